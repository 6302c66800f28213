// An answer's text made ready for the rich-text view: its blocks, and each
// block's inline markdown (emphasis, code spans, links) as the rich text a
// Qt Quick text item draws, with citations as small raised links to notes
// ("note://n") and web and mail addresses live. Raw HTML in the text is shown
// as written, never interpreted. QML singleton `RichTextFormat`; main thread
// (reads the applied look).
#pragma once

#include "home/RichTextBlock.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>

namespace kestrin {

class RichTextFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RichTextFormat(QObject* parent = nullptr) : QObject(parent) {}

    struct Style {
        QColor link;
        bool operator==(const Style&) const = default;
    };

    // The rich text of one block's text.
    static QString inlineHtml(const QString& text, const Style& style);
    // The number of a citation link ("note://n" with a whole decimal host).
    static std::optional<int> citationNumber(const QString& url);

    // The blocks of `text` as maps {kind, level, marker, html, text}. `size`
    // (the base text size) and `themeVersion` only make bindings redo it.
    Q_INVOKABLE QVariantList blocks(const QString& text, double size, int themeVersion = 0) const;
    // A clicked address: a citation calls back with its number (-1 for
    // none); any other address goes to the system's opener.
    Q_INVOKABLE int citation(const QString& url) const;
    Q_INVOKABLE void openAddress(const QString& url) const;
};

} // namespace kestrin

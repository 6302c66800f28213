// Where the note pane's code blocks lie in its text, so that each can be
// drawn over by a strip that scrolls sideways: a code block's lines are kept
// whole in the text (a table of one cell holding the language's line and
// lines that never break), which alone would run past the pane's edge. QML
// singleton `CodeStrips`; main thread.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QVariantList>

class QTextDocument;

namespace kestrin {

class CodeStrips : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CodeStrips(QObject* parent = nullptr) : QObject(parent) {}

    // The code blocks at the top level of `document` (not those inside a
    // callout's box), in order, as maps {x, y, width, height: the block's
    // box; codeX, codeY, codeHeight: its lines inside the box; fill: the
    // box's colour; language; text: the
    // code; html: the code's lines as the text draws them; naturalWidth:
    // the longest line's width}, in the document's coordinates.
    static QVariantList of(const QTextDocument& document);
    Q_INVOKABLE QVariantList blocks(QQuickTextDocument* document, int layoutVersion = 0) const;
};

} // namespace kestrin

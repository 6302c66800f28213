// Draws the application's symbols (small SVG pictures named like the system
// symbols the views ask for) in any colour: image://symbol/<name>?color=<#argb>.
#pragma once

#include <QQuickImageProvider>

namespace kestrin {

class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The SVG text of a symbol with its colour filled in; empty when unknown.
    static QByteArray svg(const QString& name, const QColor& color);
};

} // namespace kestrin

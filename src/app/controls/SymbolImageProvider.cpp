// Symbol pictures drawn from the bundled SVGs.
#include "app/controls/SymbolImageProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace kestrin {

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QByteArray SymbolImageProvider::svg(const QString& name, const QColor& color)
{
    // Names are plain words and dots; anything else names no symbol.
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.')))
            return {};
    QFile file(QStringLiteral(":/qt/qml/Kestrin/symbols/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    const QColor opaque(color.red(), color.green(), color.blue());
    text.replace("currentColor", opaque.name(QColor::HexRgb).toLatin1());
    if (color.alphaF() < 1.0)
        text.replace("<svg ", "<svg opacity=\"" + QByteArray::number(color.alphaF()) + "\" ");
    return text;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype q = id.indexOf(QLatin1Char('?'));
    const QString name = q < 0 ? id : id.left(q);
    QColor color(Qt::black);
    if (q >= 0) {
        const QUrlQuery query(id.mid(q + 1));
        const QColor c = QColor::fromString(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (c.isValid())
            color = c;
    }
    const QSize out = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size)
        *size = out;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg(name, color));
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    return image;
}

} // namespace kestrin

// Symbol pictures drawn from the bundled SVGs.
#include "app/controls/SymbolImageProvider.h"

#include <QColor>
#include <QFile>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace kestrin {

namespace {

// A view asking for a symbol that has no drawing is a mistake to see at once,
// but said once per name: views ask again on every redraw.
void warnUnknown(const QString& name)
{
    static QMutex lock;
    static QSet<QString> told;
    QMutexLocker l(&lock);
    if (told.contains(name))
        return;
    told.insert(name);
    qWarning("Unknown symbol \"%s\": no drawing in symbols/", qUtf8Printable(name));
}

} // namespace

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
    const QByteArray text = svg(name, color);
    if (text.isEmpty()) {
        warnUnknown(name);
        return image;
    }
    QSvgRenderer renderer(text);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    return image;
}

} // namespace kestrin

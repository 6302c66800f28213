// Serves the pictures of link views to QML from the shared caches, under
// "image://link/<kind>/<address>": kind "icon" or "image" (the preview's) or
// "picture" (LinkPictures'),
// optionally shaped to an area with rounded corners ("?mode=fill&w=&h=&r="). Nothing is fetched here; a model asks for
// the picture first and only then points its Image at it.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QSizeF>
#include <QString>
#include <QUrl>

namespace kestrin {

class LinkImageProvider : public QQuickImageProvider {
public:
    LinkImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The source text for an Image; `kind` is "icon", "image" or "picture".
    static QString source(const QString& kind, const QUrl& url);
    // `source` drawn into an area of `size` points with corners of `radius`:
    // mode "fill" covers the area keeping proportions (cropped), "stretch"
    // stretches the picture over it.
    static QString shaped(const QString& source, const QString& mode, QSizeF size, double radius);
    // The drawing itself, at `pixels`.
    static QImage shape(const QImage& image, const QString& mode, const QSize& pixels, double radius);
};

} // namespace kestrin

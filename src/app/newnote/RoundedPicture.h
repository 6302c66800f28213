// A picture drawn to fit its box, clipped to a rounded rectangle with a thin
// outline along the same shape. Scene-graph clipping is square and layer
// effects don't draw in the software renderer, so it paints itself.
// The source is a local file or a data address ("data:image/jpeg;base64,…").
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QUrl>

namespace kestrin {

class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The picture's own size in pixels; empty when it could not be read.
    Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY sourceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor outline READ outline WRITE setOutline NOTIFY outlineChanged)

public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QSize sourceSize() const { return image_.size(); }
    double radius() const { return radius_; }
    void setRadius(double radius);
    QColor outline() const { return outline_; }
    void setOutline(const QColor& colour);

    void paint(QPainter* painter) override;

    // The picture a source names; null when it can't be read.
    static QImage load(const QUrl& source);

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void outlineChanged();

private:
    QUrl source_;
    QImage image_;
    double radius_ = 8;
    QColor outline_;
};

} // namespace kestrin

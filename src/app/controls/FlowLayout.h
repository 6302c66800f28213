// A layout that lines its children up left to right and wraps them into rows
// (rows of tags). Children keep their implicit size; rows share a top edge.
#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>

#include <limits>

namespace kestrin {

class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    struct Arrangement {
        QList<QPointF> positions;
        QSizeF size;
    };

    // One pass over the children's ideal sizes for a maximum width (infinity:
    // one row). A child wraps only when x > 0 and x + w > maxWidth.
    static Arrangement arrange(const QList<QSizeF>& sizes, double maxWidth, double spacing);

    explicit FlowLayout(QQuickItem* parent = nullptr);

    double spacing() const { return spacing_; }
    void setSpacing(double s);

Q_SIGNALS:
    void spacingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void watch(QQuickItem* child);

    double spacing_ = 0;
};

} // namespace kestrin

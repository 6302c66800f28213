// The wrapping row layout.
#include "app/controls/FlowLayout.h"

#include <algorithm>

namespace kestrin {

// Places the children in one pass. x is where the next child would start and already includes the
// gap after the last one. With widths 40, 50, 30, heights of 20, a maximum of 100 and spacing 10,
// the second child starts at 50 and ends exactly at 100, so it stays; the third would end at 140
// and wraps to (0, 30). The size is 100 by 50.
FlowLayout::Arrangement FlowLayout::arrange(const QList<QSizeF>& sizes, double maxWidth, double spacing)
{
    Arrangement out;
    double x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF& s : sizes) {
        // A child wider than the maximum that is first in its row stays there, so no empty row
        // appears above it.
        if (x > 0 && x + s.width() > maxWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.positions.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, s.height());
        x += s.width() + spacing;
        widest = std::max(widest, x - spacing);
    }
    out.size = QSizeF(widest, y + rowHeight);
    return out;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(double s)
{
    if (spacing_ == s)
        return;
    spacing_ = s;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayout::watch(QQuickItem* child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Undoes the connections made in watch, so a child that has left no longer causes a new
        // layout.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    QList<QQuickItem*> children;
    QList<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible())
            continue;
        // Hidden children are skipped before measuring, so they leave no gap; both lists share one
        // index.
        children.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    // Without a width of its own the layout keeps everything on one row.
    const double maxWidth = widthValid() && width() > 0 ? width() : std::numeric_limits<double>::infinity();
    const Arrangement a = arrange(sizes, maxWidth, spacing_);
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(a.positions[i]);
        children[i]->setSize(sizes[i]);
    }
    setImplicitSize(a.size.width(), a.size.height());
}

} // namespace kestrin

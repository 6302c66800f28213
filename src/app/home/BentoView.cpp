// The card grid view.
#include "app/home/BentoView.h"

#include "home/Bento.h"

#include <QMetaProperty>

#include <algorithm>

namespace kestrin {

namespace {

const char* const kSpan = "span";

int spanOf(const QQuickItem* item) { return item->property(kSpan).toInt(); }

} // namespace

BentoView::BentoView(QQuickItem* parent) : QQuickItem(parent)
{
    // Before its first measurement the grid would draw at a width of 0.
    setOpacity(0);
}

void BentoView::setColumns(int columns)
{
    // Clamped before the comparison, so 0 or a negative number on a one-column grid changes
    // nothing and emits nothing.
    columns = std::max(1, columns);
    if (columns_ == columns)
        return;
    columns_ = columns;
    Q_EMIT columnsChanged();
    polish();
}

void BentoView::watch(QQuickItem* child)
{
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
    const QMetaObject* meta = child->metaObject();
    const int index = meta->indexOfProperty(kSpan);
    // A span without a notify signal still makes its item a tile, but a later change of it does
    // not ask for a new layout.
    if (index >= 0 && meta->property(index).hasNotifySignal()) {
        // Connecting to a signal known only at run time takes a QMetaMethod on both sides, hence
        // the relayout slot. It is looked up by its text, so renaming the slot must change the
        // string too.
        const QMetaMethod relayout = metaObject()->method(metaObject()->indexOfSlot("relayout()"));
        connect(child, meta->property(index).notifySignal(), this, relayout);
    }
}

QList<QQuickItem*> BentoView::tiles() const
{
    QList<QQuickItem*> out;
    for (QQuickItem* child : childItems())
        if (child->isVisible() && child->metaObject()->indexOfProperty(kSpan) >= 0)
            out.append(child);
    return out;
}

void BentoView::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A removed child may live on under another parent, and its changes must no longer lay out
        // this grid.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void BentoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Heights are an outcome of the layout, so only a new width asks for another one.
    if (newGeometry.width() != oldGeometry.width()) {
        setOpacity(newGeometry.width() > 0 ? 1 : 0);
        polish();
    }
}

void BentoView::updatePolish()
{
    const QList<QQuickItem*> items = tiles();
    QList<Bento::Tile> spans;
    spans.reserve(items.size());
    // The tile's index serves as its id; the placement below goes by order and does not read it
    // back.
    for (qsizetype i = 0; i < items.size(); ++i)
        spans.append(Bento::Tile{QString::number(i), spanOf(items[i])});
    const QList<Bento::Row> rows = Bento::rows(columns_, spans);
    const double u = Bento::unit(width(), columns_);

    double y = 0;
    qsizetype next = 0;
    for (const Bento::Row& row : rows) {
        const qsizetype first = next;
        double x = 0;
        // Widths first: a card's height follows its width (wrapped text).
        for (const Bento::Placed& placed : row) {
            // Relies on Bento::rows placing each tile once and in the order given; otherwise
            // widths would reach the wrong items.
            QQuickItem* item = items[next++];
            const double w = Bento::tileWidth(u, placed.span);
            item->setX(x);
            item->setWidth(w);
            x += w + Bento::spacing;
        }
        double height = 0;
        for (qsizetype i = first; i < next; ++i)
            height = std::max(height, items[i]->implicitHeight());
        for (qsizetype i = first; i < next; ++i) {
            items[i]->setY(y);
            items[i]->setHeight(height);
        }
        y += height + Bento::spacing;
    }
    // Each row adds a spacing below itself, so the last one is taken off: rows of 100 and 80 give
    // 180 plus one spacing.
    setImplicitHeight(rows.isEmpty() ? 0 : y - Bento::spacing);
    if (rowCount_ != rows.size()) {
        rowCount_ = int(rows.size());
        Q_EMIT rowCountChanged();
    }
}

} // namespace kestrin

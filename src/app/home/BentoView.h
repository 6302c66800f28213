// The card grid as a view: its tiles are the child items that declare an
// integer property `span` (a Repeater beside them is no tile), laid out in
// child order by Bento::rows. Each tile is sized to its columns' width and
// to the height of the tallest tile of its row; the grid's implicit height
// is the rows' total. Drawn only once it has a width of its own.
#pragma once

#include <QQuickItem>

namespace kestrin {

class BentoView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Bento)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The number of rows of the last layout, for views that show it.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowCountChanged)

public:
    explicit BentoView(QQuickItem* parent = nullptr);

    int columns() const { return columns_; }
    void setColumns(int columns);
    int rowCount() const { return rowCount_; }

Q_SIGNALS:
    void columnsChanged();
    void rowCountChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private Q_SLOTS:
    void relayout() { polish(); }

private:
    void watch(QQuickItem* child);
    QList<QQuickItem*> tiles() const;

    int columns_ = 1;
    int rowCount_ = 0;
};

} // namespace kestrin

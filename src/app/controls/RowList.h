// A list that grows with the library, as the views draw it: one row per item,
// each a map read through the role names fixed when the list is made. The
// screen models compute the rows; a view's delegate reads them by role
// (`required property var model`, then `model.title`).
#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QQmlEngine>
#include <QVariantList>

namespace kestrin {

class RowList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen models.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    RowList(QByteArrayList roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    // Each row as a map of its roles.
    const QVariantList& rows() const { return rows_; }
    // Replaces the rows: a list of the same length tells the view only of the
    // rows that changed, so its delegates stay; nothing happens when all are equal.
    void setRows(QVariantList rows);

Q_SIGNALS:
    void countChanged();

private:
    QByteArrayList roles_;
    QVariantList rows_;
};

} // namespace kestrin

// One list of Discover's rows as QML reads it: a list model whose roles are
// the rows' named values, with "row" for the whole row. Setting the same rows
// again changes nothing, so views keep their delegates; rows replaced one for
// one are changed in place.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace kestrin {

class DiscoveryRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit DiscoveryRows(const QStringList& names, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<QVariantMap>& rows() const { return rows_; }
    void setRows(const QList<QVariantMap>& rows);
    Q_INVOKABLE QVariantMap get(int row) const { return rows_.value(row); }

Q_SIGNALS:
    void countChanged();

private:
    QHash<int, QByteArray> roles_;
    QList<QVariantMap> rows_;
};

} // namespace kestrin

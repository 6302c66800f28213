// Home's tiles as a list model (roles "tile", the tile's id, and "span").
// A new set of tiles changes only what differs: a tile that stays keeps its
// place and its view, one whose span changed is changed in place, and only
// tiles that come, go or move are inserted or removed. The whole screen was
// built again for every change of the tiles' list, several times at launch.
#pragma once

#include "home/Bento.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace kestrin {

class TileList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TileRole = Qt::UserRole, SpanRole };

    explicit TileList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(tiles_.size()); }
    const QList<Bento::Tile>& tiles() const { return tiles_; }
    QStringList ids() const;
    void setTiles(const QList<Bento::Tile>& tiles);

Q_SIGNALS:
    void countChanged();

private:
    void insertAt(qsizetype row, const Bento::Tile& tile);
    void removeAt(qsizetype row);
    qsizetype find(const QString& id, qsizetype from) const;

    QList<Bento::Tile> tiles_;
};

} // namespace kestrin

// The conversation's turns as a list model for the Ask screen's views: one
// row per turn, oldest first, each field a role. Rows are told apart by the
// turn's id; a change to one turn redraws that row only.
#pragma once

#include "ask/ChatTurn.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace kestrin {

class ChatTurnList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        TurnIdRole = Qt::UserRole + 1, // "turnId": the turn's id as text
        RoleRole,                      // "role": "user" or "assistant"
        IsUserRole,                    // "isUser"
        TextRole,                      // "text"
        SourcesRole,                   // "sources": list of note maps, note n at n - 1
        CitedRole,                     // "cited": list of {number, note} for the source strip
        ProposalsRole,                 // "proposals": list of proposal maps
        StatusRole,                    // "status"
        LogRole,                       // "log": list of text
        WorkingRole,                   // "working"
    };

    explicit ChatTurnList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(turns_.size()); }

    // The whole list, as the conversation holds it.
    void reset(const QList<ChatTurn>& turns);
    void append(const ChatTurn& turn);
    // The turn at `row` changed.
    void update(int row, const ChatTurn& turn);

    // A note as views read it: id, title, folder, folderId, modified (and body
    // when `withBody`, for the proposal card's before and after).
    static QVariantMap noteMap(const Note& note, bool withBody = false);
    // A proposal as views read it: id, kind ("linkify", "update", "append",
    // "create", "reminder"), note (map or null), base (map {text, links} of the
    // note's file as the proposal was made from it, or null), title, text,
    // folder, due (date or null), state ("applied", "failed", "pending",
    // "working", "dismissed"), message, canUndo, canApply.
    static QVariantMap proposalMap(const Proposal& proposal);
    static QString kindName(Proposal::Kind kind);
    static QString stateName(Proposal::State::Case state);

Q_SIGNALS:
    void countChanged();

private:
    QList<ChatTurn> turns_;
};

} // namespace kestrin

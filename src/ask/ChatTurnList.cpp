/*
 * Keeps its own copy of the conversation's turns and serves them to views as a flat list. Changes
 * come in through reset, append and update, each of which alters the copy and sends the matching
 * model signals, so a view learns of a change only if the caller passes the turn in again. Reads
 * go through data, which builds the nested values (notes, citations, proposals) as fresh maps on
 * every call, so what a view holds is a snapshot.
 */
#include "ask/ChatTurnList.h"

namespace kestrin {

ChatTurnList::ChatTurnList(QObject* parent) : QAbstractListModel(parent) {}

// A valid parent is a row of this list, and rows have no children; only the invalid root index has
// the turns below it.
int ChatTurnList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(turns_.size()); }

QVariant ChatTurnList::data(const QModelIndex& index, int role) const
{
    // A view asking with another model's index or a stale row is a fault of the caller.
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    // The assertion above vanishes in release builds, so this check is what keeps a stale row from
    // reading past the end there.
    if (!index.isValid() || index.row() < 0 || index.row() >= turns_.size())
        return {};
    const ChatTurn& turn = turns_[index.row()];
    switch (role) {
    case TurnIdRole: return turn.id.toString(QUuid::WithoutBraces);
    case RoleRole: return turn.role;
    case IsUserRole: return turn.isUser();
    case TextRole: return turn.text;
    case SourcesRole: {
        QVariantList notes;
        for (const Note& note : turn.sources)
            notes.append(noteMap(note));
        return notes;
    }
    // Worked out from the text at each read, so the strip follows the answer as it streams. The
    // number is the note's place in the sources, not in this list: an answer citing only [3] gives
    // one entry numbered 3.
    case CitedRole: {
        QVariantList cited;
        for (const auto& [number, note] : turn.citedSources())
            cited.append(QVariantMap{{QStringLiteral("number"), number}, {QStringLiteral("note"), noteMap(note)}});
        return cited;
    }
    case ProposalsRole: {
        QVariantList proposals;
        for (const Proposal& p : turn.proposals)
            proposals.append(proposalMap(p));
        return proposals;
    }
    case StatusRole: return turn.status;
    case LogRole: return turn.log;
    case WorkingRole: return turn.working;
    default: return {};
    }
}

QHash<int, QByteArray> ChatTurnList::roleNames() const
{
    return {{TurnIdRole, "turnId"},   {RoleRole, "role"},      {IsUserRole, "isUser"},       {TextRole, "text"},
            {SourcesRole, "sources"}, {CitedRole, "cited"},    {ProposalsRole, "proposals"}, {StatusRole, "status"},
            {LogRole, "log"},         {WorkingRole, "working"}};
}

void ChatTurnList::reset(const QList<ChatTurn>& turns)
{
    // Compared before the assignment, since afterwards the old size is gone.
    const bool countChanges = turns.size() != turns_.size();
    beginResetModel();
    turns_ = turns;
    endResetModel();
    // Sent after the reset has ended, so a listener that reads the count or the rows finds the new
    // list.
    if (countChanges)
        Q_EMIT countChanged();
}

void ChatTurnList::append(const ChatTurn& turn)
{
    // The new row's index is the size before the append: with three turns it is row 3, and the
    // count becomes 4. The begin and end calls must enclose the change to the list.
    const int row = int(turns_.size());
    beginInsertRows({}, row, row);
    turns_.append(turn);
    endInsertRows();
    Q_EMIT countChanged();
}

void ChatTurnList::update(int row, const ChatTurn& turn)
{
    // A row outside the list is ignored without a signal.
    if (row < 0 || row >= turns_.size())
        return;
    turns_[row] = turn;
    const QModelIndex at = index(row);
    // No roles are named, which tells views that every role of the row may have changed; the old
    // and new turn are not compared.
    Q_EMIT dataChanged(at, at);
}

QVariantMap ChatTurnList::noteMap(const Note& note, bool withBody)
{
    QVariantMap map{{QStringLiteral("id"), note.id},
                    {QStringLiteral("title"), note.title},
                    {QStringLiteral("folder"), note.folder},
                    {QStringLiteral("folderId"), note.folderId},
                    {QStringLiteral("modified"), note.modified}};
    if (withBody)
        map.insert(QStringLiteral("body"), note.body.toString());
    return map;
}

QString ChatTurnList::kindName(Proposal::Kind kind)
{
    switch (kind) {
    case Proposal::Kind::linkify: return QStringLiteral("linkify");
    case Proposal::Kind::update: return QStringLiteral("update");
    case Proposal::Kind::append: return QStringLiteral("append");
    case Proposal::Kind::create: return QStringLiteral("create");
    case Proposal::Kind::reminder: return QStringLiteral("reminder");
    }
    // Reached only by a value outside the cases above, which gives an empty name.
    return {};
}

QString ChatTurnList::stateName(Proposal::State::Case state)
{
    switch (state) {
    case Proposal::State::Case::applied: return QStringLiteral("applied");
    case Proposal::State::Case::failed: return QStringLiteral("failed");
    case Proposal::State::Case::pending: return QStringLiteral("pending");
    case Proposal::State::Case::working: return QStringLiteral("working");
    case Proposal::State::Case::dismissed: return QStringLiteral("dismissed");
    }
    return {};
}

QVariantMap ChatTurnList::proposalMap(const Proposal& p)
{
    // Every key is present in each map; an optional that is not set goes in as an invalid variant,
    // so views test the value and not the key.
    return {{QStringLiteral("id"), p.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("kind"), kindName(p.kind)},
            {QStringLiteral("note"), p.note ? QVariant(noteMap(*p.note, true)) : QVariant()},
            {QStringLiteral("base"), p.base ? QVariant(QVariantMap{{QStringLiteral("text"), p.base->text},
                                                                   {QStringLiteral("links"), p.base->links}})
                                            : QVariant()},
            {QStringLiteral("title"), p.title},
            {QStringLiteral("text"), p.text},
            {QStringLiteral("folder"), p.folder},
            {QStringLiteral("due"), p.due ? QVariant(*p.due) : QVariant()},
            {QStringLiteral("state"), stateName(p.state.value)},
            {QStringLiteral("message"), p.state.message},
            {QStringLiteral("canUndo"), p.canUndo},
            {QStringLiteral("canApply"), p.canApply}};
}

} // namespace kestrin

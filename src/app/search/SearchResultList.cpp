// The search screen's note rows.
#include "app/search/SearchResultList.h"

#include "text/Graphemes.h"

namespace kestrin {

namespace {
// A row shows at most this many characters of its preview.
constexpr qsizetype kPreviewShown = 200;
} // namespace

SearchResultList::SearchResultList(QObject* parent) : QAbstractListModel(parent) {}

int SearchResultList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant SearchResultList::data(const QModelIndex& index, int role) const
{
    // A view asking with another model's index or a stale row is a fault of the caller.
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    // Q_ASSERT is compiled out of release builds, so this check is what keeps a stale row from
    // reading past the end of rows_. The view then gets an empty value.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const SearchResultRow& r = rows_[index.row()];
    switch (role) {
    case IdRole: return r.note.id;
    case TitleRole: return r.note.title;
    // The row keeps its whole preview and the cut is made on each read, by grapheme, so an emoji
    // or accented letter at the limit isn't split.
    case PreviewRole: return text::graphemePrefix(r.preview, kPreviewShown);
    case LockedRole: return r.previewLocked;
    case FolderRole: return r.note.folder;
    case TagsRole: return r.note.tags;
    case DateRole: return r.date;
    case SelectedRole: return selected_ == r.note.id;
    default: return {};
    }
}

QHash<int, QByteArray> SearchResultList::roleNames() const
{
    return {{IdRole, "noteId"},     {TitleRole, "title"}, {PreviewRole, "preview"}, {LockedRole, "previewLocked"},
            {FolderRole, "folder"}, {TagsRole, "tags"},   {DateRole, "date"},       {SelectedRole, "selected"}};
}

void SearchResultList::setRows(QList<SearchResultRow> rows)
{
    // The comparison covers the date text too, so a row whose relative date now reads differently
    // counts as changed and resets the model.
    if (rows == rows_)
        return;
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    // Sent after the reset has ended, so a listener that reads count() gets the new number.
    if (countChanges)
        Q_EMIT countChanged();
}

void SearchResultList::setSelected(const std::optional<QString>& id)
{
    if (selected_ == id)
        return;
    // The old id is kept because two rows must be redrawn: going from a to b announces the row of
    // a and the row of b.
    const std::optional<QString> before = selected_;
    selected_ = id;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].note.id == before || rows_[i].note.id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {SelectedRole});
}

} // namespace kestrin

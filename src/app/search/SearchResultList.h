// The note results of the search screen as a list the view draws lazily: one
// row per result with the note's title, preview, folder, tags, relative date
// and whether it is the selected note.
#pragma once

#include "notes/Note.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace kestrin {

struct SearchResultRow {
    Note note;
    QString preview;            // cleaned, uncut
    bool previewLocked = false; // the shown part holds a secret
    QString date;               // relative to the moment the row was made
    friend bool operator==(const SearchResultRow&, const SearchResultRow&) = default;
};

class SearchResultList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the search screen.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        PreviewRole,
        LockedRole,
        FolderRole,
        TagsRole,
        DateRole,
        SelectedRole
    };

    explicit SearchResultList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<SearchResultRow>& rows() const { return rows_; }
    // Replaces the rows; nothing happens when they are the same.
    void setRows(QList<SearchResultRow> rows);
    void setSelected(const std::optional<QString>& id);

Q_SIGNALS:
    void countChanged();

private:
    QList<SearchResultRow> rows_;
    std::optional<QString> selected_;
};

} // namespace kestrin

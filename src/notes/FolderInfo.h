// A summary of one folder of the user's notes, for prompts, folder pickers and
// the hidden-folder settings.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

struct Note;

struct FolderInfo {
    QString id;
    QString name;
    int count = 0;
    QStringList samples; // up to three titles, each at most 40 characters

    friend bool operator==(const FolderInfo&, const FolderInfo&) = default;

    // Summarises the folders of `notes` (notes without a folder id count in
    // none), sorted by name with the localized case-insensitive order.
    static QList<FolderInfo> list(const QList<Note>& notes);
};

size_t qHash(const FolderInfo& f, size_t seed = 0) noexcept;

} // namespace kestrin

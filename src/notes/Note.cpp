// Hashing for the note value types, and the folder summaries.
#include "notes/Note.h"

#include "text/CaseFold.h"
#include "text/Graphemes.h"
#include "notes/FolderInfo.h"

#include <QHash>

#include <algorithm>

namespace kestrin {

size_t qHash(const Note& n, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, n.id);
    seed = combine(seed, n.title);
    // Hashes the UTF-8 text, so a body left in the index is read from its source on each call, and
    // hashes as a held body of the same text does.
    seed = combine(seed, n.body);
    seed = combine(seed, n.folder);
    seed = combine(seed, n.folderId);
    // QDateTime compares by instant, so equal times in different zones must hash alike.
    seed = combine(seed, n.created.toMSecsSinceEpoch());
    seed = combine(seed, n.modified.toMSecsSinceEpoch());
    seed = combine(seed, n.tags.size());
    for (const auto& t : n.tags)
        seed = combine(seed, t);
    return seed;
}

size_t qHash(const FolderInfo& f, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.id);
    seed = combine(seed, f.name);
    seed = combine(seed, f.count);
    seed = combine(seed, f.samples.size());
    for (const auto& s : f.samples)
        seed = combine(seed, s);
    return seed;
}

// Groups in one pass: folder ids A, B, A give entries 0 and 1 with counts 2 and 1. The first note
// seen names its folder.
QList<FolderInfo> FolderInfo::list(const QList<Note>& notes)
{
    QList<FolderInfo> out;
    QHash<QString, qsizetype> slot; // folderId -> index in out
    for (const Note& n : notes) {
        if (n.folderId.isEmpty())
            continue;
        auto it = slot.constFind(n.folderId);
        if (it == slot.cend()) {
            // The size before the append is the new entry's index.
            it = slot.insert(n.folderId, out.size());
            out.append(FolderInfo{n.folderId, n.folder, 0, {}});
        }
        // Taken after the append, which may move the entries.
        FolderInfo& f = out[*it];
        ++f.count;
        if (f.samples.size() < 3)
            f.samples.append(text::graphemePrefix(n.title, 40));
    }
    // Stable, so names that compare equal keep their order of first appearance. Sorting outdates
    // the indexes in slot.
    std::stable_sort(out.begin(), out.end(), [](const FolderInfo& a, const FolderInfo& b) {
        return text::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return out;
}

} // namespace kestrin

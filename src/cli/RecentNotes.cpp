// Choosing the recent notes.
#include "cli/RecentNotes.h"

#include "text/CaseFold.h"

#include <algorithm>

namespace kestrin::cli {

// Filters by folder, sorts the copies by modification time and only then cuts, so the limit keeps
// the newest.
QList<Note> recentNotes(const QList<Note>& notes, const std::optional<QString>& folder, std::int64_t limit)
{
    QList<Note> out;
    for (const Note& n : notes)
        if (!folder || text::equalsIgnoringCase(n.folder, *folder))
            out.append(n);
    std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.modified > b.modified; });
    // Five notes with limit 2 become two; a negative limit gives none.
    if (out.size() > limit)
        out.resize(qsizetype(std::max<std::int64_t>(0, limit)));
    return out;
}

} // namespace kestrin::cli

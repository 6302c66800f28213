// Text and JSON forms of one read note.
#include "cli/ReadOutput.h"

#include "text/Graphemes.h"
#include "cli/NoteText.h"

#include <QJsonArray>

#include <algorithm>

namespace kestrin::cli {

// Cuts a note's shown text to a limit and lays the result out as terminal lines or a JSON object.
// readReport comes first, and both forms take their text and truncation mark from its report, so
// they agree on the cut. The current time is passed in, so the relative date depends only on the
// arguments.
ReadReport readReport(const Note& note, const QString& shown, std::int64_t limit)
{
    ReadReport r{note, shown, false, limit};
    // A character is never more than one code unit, so a limit at or above
    // the code-unit length cannot cut; only shorter ones need counting.
    if (limit < shown.size() && limit < text::graphemeCount(shown)) {
        // The cut falls between whole graphemes, so no accent or emoji is split. The cast can't
        // overflow, since the limit is below the text's size here.
        r.text = text::graphemePrefix(shown, qsizetype(limit));
        r.truncated = true;
    }
    return r;
}

QStringList readText(const ReadReport& r, const QDateTime& now)
{
    const Note& n = r.note;
    QStringList lines{
        QStringLiteral("# ") + terminalText(n.title),
        QStringLiteral("Folder: ") + terminalText(n.folder) + QStringLiteral(" \u00B7 edited ") + dayDate(n.modified)
            + QStringLiteral(" (") + relativeDate(n.modified, now) + QStringLiteral(") \u00B7 id: ") + shortID(n.id),
        QString(),
        terminalText(r.text, false),
    };
    // The notice is a separate line after a blank one, so the report's text itself stays unmarked.
    if (r.truncated) {
        lines.append(QString());
        lines.append(QStringLiteral("[\u2026truncated at ") + QString::number(r.limit)
                     + QStringLiteral(" characters; pass --max-chars to see more]"));
    }
    return lines;
}

QJsonObject readJSON(const ReadReport& r)
{
    // Sorts a copy, which leaves the report as it was and makes the output independent of the
    // stored order. The order is by code unit: "Zoo" comes before "apple".
    QStringList tags = r.note.tags;
    std::sort(tags.begin(), tags.end());
    return {
        {QStringLiteral("id"), shortID(r.note.id)},
        {QStringLiteral("title"), r.note.title},
        {QStringLiteral("folder"), r.note.folder},
        {QStringLiteral("created"), isoDate(r.note.created)},
        {QStringLiteral("modified"), isoDate(r.note.modified)},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("text"), r.text},
        {QStringLiteral("truncated"), r.truncated},
    };
}

} // namespace kestrin::cli

// Text and JSON forms of a search's results.
#include "cli/SearchOutput.h"

#include "home/CleanNoteText.h"
#include "cli/NoteText.h"

#include <QJsonArray>

namespace kestrin::cli {

QString resultSnippet(const Note& note)
{
    // A snippet reads four times its length at most: the head, with room
    // for the tags taken out, is all it needs of a body of any size.
    Note shown = note;
    // Eight snippet lengths are twice the four that snippet() reads, so half of the head can be
    // tags before the snippet runs short. A shorter body is taken whole.
    shown.body = withoutTags(note.body.left(qsizetype(snippetLength) * 8));
    return snippet(shown);
}

QStringList searchText(const SearchReport& r)
{
    // No rows gives this one line alone, without mode or index age; searchJSON still writes its
    // full object, with an empty results array.
    if (r.rows.isEmpty())
        return {QStringLiteral("No notes found for \u201C") + terminalText(r.query) + QStringLiteral("\u201D.")};

    // The bracket opened here stays open for the optional parts below, as in: 3 notes for “tax”
    // (smart search, 40 considered, looked in Work).
    QString header = QString::number(r.rows.size())
                     + (r.rows.size() == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"))
                     + QStringLiteral(" for \u201C") + terminalText(r.query) + QStringLiteral("\u201D (") + r.mode
                     + QStringLiteral(" search");
    // Count and plan are tested by themselves, not through the mode: when a smart run keeps no
    // rows, searchLibrary fills in local ones and leaves both set.
    if (r.candidateCount > 0)
        header += QStringLiteral(", ") + QString::number(r.candidateCount) + QStringLiteral(" considered");
    if (r.plan && !r.plan->lookedIn.isEmpty())
        header += QStringLiteral(", looked in ") + terminalText(r.plan->lookedIn.join(QStringLiteral(", ")));
    header += u')';

    QStringList lines{header, QString()};
    for (qsizetype i = 0; i < r.rows.size(); ++i) {
        const SearchRow& row = r.rows[i];
        // The short id is enough for findNote, which matches it as the tail of a full id and lists
        // the full ids if several notes share it.
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + terminalText(row.note.title)
                     + QStringLiteral("  [") + terminalText(row.note.folder) + QStringLiteral(" \u00B7 ")
                     + dayDate(row.note.modified) + QStringLiteral("]  id: ") + shortID(row.note.id));
        if (!row.snippet.isEmpty())
            lines.append(QStringLiteral("   ") + terminalText(row.snippet));
    }
    lines.append(QString());
    lines.append(r.indexLine + QStringLiteral(" Read one with: kestrin read <id>"));
    return lines;
}

// Text goes in unaltered here, whereas searchText passes titles, folders and snippets through
// terminalText.
QJsonObject searchJSON(const SearchReport& r)
{
    QJsonArray results;
    for (const SearchRow& row : r.rows)
        results.append(QJsonObject{
            {QStringLiteral("id"), shortID(row.note.id)},
            {QStringLiteral("title"), row.note.title},
            {QStringLiteral("folder"), row.note.folder},
            {QStringLiteral("modified"), isoDate(row.note.modified)},
            {QStringLiteral("relevance"), roundedRelevance(row.relevance)},
            {QStringLiteral("snippet"), row.snippet},
        });
    QJsonObject o{
        {QStringLiteral("query"), r.query},
        {QStringLiteral("mode"), r.mode},
        {QStringLiteral("index"), r.indexLine},
        {QStringLiteral("results"), results},
    };
    // Without a plan the key is absent, not null; a plan that names no folders is still written,
    // with an empty looked_in.
    if (r.plan)
        o.insert(QStringLiteral("plan"),
                 QJsonObject{{QStringLiteral("looked_in"), QJsonArray::fromStringList(r.plan->lookedIn)},
                             {QStringLiteral("search_terms"), QJsonArray::fromStringList(r.plan->searchTerms)},
                             {QStringLiteral("wants_recent"), r.plan->wantsRecent}});
    return o;
}

} // namespace kestrin::cli

// Text and JSON forms of the recent and folders listings.
#include "cli/ListOutput.h"

#include "cli/NoteText.h"

#include <QJsonArray>

namespace kestrin::cli {

// Turns notes and folders into text lines or JSON objects, in the order given, and leaves printing
// to the caller. The text forms pass titles and names through terminalText, whose default also
// escapes line feeds, so an entry can't spill onto a second line. The JSON forms carry the same
// strings unescaped, since the JSON writer does its own escaping.
QStringList recentText(const QList<Note>& notes, const QDateTime& now)
{
    QStringList lines;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + terminalText(n.title) + QStringLiteral("  [")
                     + terminalText(n.folder) + QStringLiteral(" \u00B7 ") + relativeDate(n.modified, now)
                     + QStringLiteral("]  id: ") + shortID(n.id));
    }
    return lines;
}

QJsonObject recentJSON(const QList<Note>& notes)
{
    // An empty list still gives a "results" key with an empty array, so a program reading it needs
    // no special case.
    QJsonArray results;
    for (const Note& n : notes)
        results.append(QJsonObject{{QStringLiteral("id"), shortID(n.id)},
                                   {QStringLiteral("title"), n.title},
                                   {QStringLiteral("folder"), n.folder},
                                   {QStringLiteral("modified"), isoDate(n.modified)}});
    return {{QStringLiteral("results"), results}};
}

QStringList foldersText(const QList<FolderInfo>& folders)
{
    QStringList lines;
    for (const FolderInfo& f : folders)
        lines.append(terminalText(f.name) + QStringLiteral("  (") + QString::number(f.count) + u')');
    return lines;
}

QJsonObject foldersJSON(const QList<FolderInfo>& folders)
{
    QJsonArray list;
    for (const FolderInfo& f : folders)
        list.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("notes"), f.count}});
    return {{QStringLiteral("folders"), list}};
}

} // namespace kestrin::cli

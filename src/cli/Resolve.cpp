// Note and folder resolution.
#include "cli/Resolve.h"

#include "text/CaseFold.h"
#include "notes/index/NotesDB.h"
#include "privacy/AccessPolicy.h"
#include "cli/IndexAccess.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QStringList>

#include <mutex>

namespace kestrin::cli {

namespace {

// Localized, case-insensitive containment; an empty text is in no title.
bool titleContains(const QString& title, const QString& text)
{
    return !text.isEmpty() && text::containsIgnoringCase(title, text);
}

QString candidateLine(const Note& n, const QString& id)
{
    return QStringLiteral("  ") + id + QStringLiteral("  ") + terminalText(n.title) + QStringLiteral("  [")
           + terminalText(n.folder) + u']';
}

QString severalNotes(const QString& text, const QStringList& lines)
{
    return u'\u201C' + text + QStringLiteral("\u201D matches several notes; use an id:\n") + lines.join(u'\n');
}

} // namespace

Lookup<Note> findNote(const QString& text, const QList<Note>& notes, const QSet<QString>& namedByFile)
{
    // A whole id is one note; a tail of one (a short id) may be held by notes
    // of several accounts, and then names none of them.
    const QString tail = u'/' + text;
    QList<const Note*> byId;
    for (const Note& n : notes) {
        if (n.id == text)
            return {n, {}};
        if (n.id.endsWith(tail))
            byId.append(&n);
    }
    if (byId.size() == 1)
        return {*byId.first(), {}};
    if (byId.size() > 1) {
        QStringList lines;
        for (const Note* n : byId.mid(0, maxNoteCandidates))
            lines.append(candidateLine(*n, n->id));
        return {std::nullopt, severalNotes(text, lines)};
    }

    QList<const Note*> exact, byFile, containing;
    for (const Note& n : notes) {
        if (text::equalsIgnoringCase(n.title, text))
            exact.append(&n);
        if (namedByFile.contains(n.id))
            byFile.append(&n);
        if (titleContains(n.title, text))
            containing.append(&n);
    }
    if (exact.size() == 1)
        return {*exact.first(), {}};
    // "Home" is the note in Home.md before the notes whose titles hold it.
    if (exact.isEmpty() && byFile.size() == 1)
        return {*byFile.first(), {}};
    if (exact.isEmpty() && byFile.isEmpty() && containing.size() == 1)
        return {*containing.first(), {}};
    if (exact.isEmpty() && byFile.isEmpty() && containing.isEmpty())
        return {std::nullopt, QStringLiteral("no note matches \u201C") + terminalText(text)
                                  + QStringLiteral("\u201D. Use an id from `search` or `recent`.")};

    // Several: equal titles first, then the notes in files of that name,
    // then the other titles that contain the text, each note once.
    QList<const Note*> candidates = exact;
    for (const QList<const Note*>* more : {&byFile, &containing})
        for (const Note* n : *more)
            if (!candidates.contains(n))
                candidates.append(n);
    QStringList lines;
    for (const Note* n : candidates.mid(0, maxNoteCandidates))
        lines.append(candidateLine(*n, shortID(n->id)));
    return {std::nullopt, severalNotes(text, lines)};
}

Lookup<Note> findNote(const QString& text, NotesDB& db, const AccessPolicy& policy)
{
    std::lock_guard guard(db.lock);
    const QList<Note> byID = policy.visibleNotes(db.notesByIDOrEnding(text));
    // A whole id wins; a short id held by several notes names none of them.
    if (!byID.isEmpty())
        return findNote(text, byID);
    // No visible note has such an id: only titles and files can match, and
    // only the notes with a matching title or file need reading.
    QStringList ids;
    for (const auto& [id, title] : db.titles())
        if (text::equalsIgnoringCase(title, text) || titleContains(title, text))
            ids.append(id);
    QSet<QString> namedByFile;
    for (const auto& [id, file] : db.filesNamed(text)) {
        namedByFile.insert(id);
        if (!ids.contains(id))
            ids.append(id);
    }
    return findNote(text, policy.visibleNotes(db.notesByID(ids)), namedByFile);
}

Lookup<FolderInfo> findFolder(const QString& name, const QList<Note>& notes)
{
    const QList<FolderInfo> folders = FolderInfo::list(notes);
    // The name as written first: "Notes" (the top folder) beside a "notes".
    for (const FolderInfo& f : folders)
        if (f.name == name)
            return {f, {}};
    for (const FolderInfo& f : folders)
        if (text::equalsIgnoringCase(f.name, name))
            return {f, {}};

    QStringList close;
    for (const FolderInfo& f : folders) {
        if (close.size() == maxFolderSuggestions)
            break;
        if (titleContains(f.name, name))
            close.append(f.name);
    }
    QString message = QStringLiteral("no folder called \u201C") + terminalText(name) + QStringLiteral("\u201D.");
    if (close.isEmpty())
        message += QStringLiteral(" See: kestrin folders");
    else
        message += QStringLiteral(" Did you mean: ") + terminalText(close.join(QStringLiteral(", "))) + u'?';
    return {std::nullopt, message};
}

Note resolveNote(const QString& text, const QList<Note>& notes)
{
    Lookup<Note> r = findNote(text, notes);
    if (!r.found)
        fail(r.error);
    return *r.found;
}

Note resolveNote(const QString& text, NotesDB& db, const AccessPolicy& policy)
{
    Lookup<Note> r = findNote(text, db, policy);
    // A damaged file can read as one without the note.
    failIfDamaged(db);
    if (!r.found)
        fail(r.error);
    return *r.found;
}

FolderInfo resolveFolder(const QString& name, const QList<Note>& notes)
{
    Lookup<FolderInfo> r = findFolder(name, notes);
    if (!r.found)
        fail(r.error);
    return *r.found;
}

} // namespace kestrin::cli

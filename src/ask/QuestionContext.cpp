#include "ask/QuestionContext.h"

#include "base/Settings.h"
#include "text/Dates.h"
#include "text/Graphemes.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"

namespace kestrin {

namespace {

QString linkSummaries(const Note& note, NotesDB* db, SecretVault& vault)
{
    if (!db || !Settings::shared().boolValue(QStringLiteral("links.enrich"), false))
        return {};
    QString text = LinkPageCache(*db).linkText(note.body, perLinkChars);
    if (text.isEmpty())
        return {};
    // A secret the vault already knows keeps the placeholder it has.
    for (const SecretVault::KnownSecret& known : vault.knownSecrets(text))
        text.replace(known.value, known.token, Qt::CaseSensitive);
    return Redactor::redact(text, vault);
}

QString header(int number, const Note& note, const QDateTime& now)
{
    return QStringLiteral("[%1] ").arg(number) + note.title + QStringLiteral(" \u2014 folder: ") + note.folder
           + QStringLiteral(", edited ") + text::relativeDate(note.modified, now) + QStringLiteral(" (")
           + text::formatDate(note.modified, text::DateStyle::Medium) + QStringLiteral(")\n");
}

} // namespace

QuestionContext buildContext(const QList<Note>& kept, NotesDB* db, SecretVault& vault, const QDateTime& now)
{
    QuestionContext context;
    qsizetype total = 0;
    for (const Note& note : kept) {
        QString excerpt = vault.redactForModelPrefix(note.body, note.title, perNoteChars);
        const QString links = linkSummaries(note, db, vault);
        if (!links.isEmpty())
            excerpt += QStringLiteral("\n\n") + links;
        const qsizetype length = text::graphemeCount(excerpt);
        if (total + length > contextChars)
            break;
        total += length;
        context.notes.append(note);
        context.blocks.append(header(int(context.notes.size()), note, now) + excerpt);
    }
    return context;
}

bool excerptWasCut(const Note& note, SecretVault& vault)
{
    // The excerpt as sent, against a longer one: any more masked text means
    // a cut. The margin outlasts the longest placeholder the cut backs off from.
    constexpr qsizetype margin = 1024;
    const QString body = note.body;
    const QString sent = vault.redactForModelPrefix(body, note.title, perNoteChars);
    const QString longer = vault.redactForModelPrefix(body, note.title, perNoteChars + margin);
    return longer.size() > sent.size();
}

} // namespace kestrin

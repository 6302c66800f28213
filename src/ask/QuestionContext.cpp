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

QString header(int number, const Note& note, const QDateTime& now, bool markdown)
{
    // The model is told which notes it reads as Markdown: their updates are
    // written back as Markdown, syntax and all.
    return QStringLiteral("[%1] ").arg(number) + note.title + QStringLiteral(" \u2014 folder: ") + note.folder
           + QStringLiteral(", edited ") + text::relativeDate(note.modified, now) + QStringLiteral(" (")
           + text::formatDate(note.modified, text::DateStyle::Medium) + QStringLiteral(")")
           + (markdown ? QStringLiteral(", Markdown source") : QString()) + QStringLiteral("\n");
}

} // namespace

QString sentText(const Note& note, const std::optional<NotesBridge::Source>& source)
{
    return source ? source->text : note.body.toString();
}

QuestionContext buildContext(const QList<Note>& kept, NotesDB* db, SecretVault& vault, const QDateTime& now,
                             const NoteSources& sources)
{
    QuestionContext context;
    qsizetype total = 0;
    for (const Note& note : kept) {
        const auto found = sources.constFind(note.id);
        const std::optional<NotesBridge::Source> source =
            found == sources.cend() ? std::nullopt : std::optional<NotesBridge::Source>(*found);
        QString excerpt = vault.redactForModelPrefix(sentText(note, source), note.title, perNoteChars);
        const QString links = linkSummaries(note, db, vault);
        if (!links.isEmpty())
            excerpt += QStringLiteral("\n\n") + links;
        const qsizetype length = text::graphemeCount(excerpt);
        if (total + length > contextChars)
            break;
        total += length;
        context.notes.append(note);
        if (source)
            context.sources.insert(note.id, *source);
        context.blocks.append(header(int(context.notes.size()), note, now, source.has_value()) + excerpt);
    }
    return context;
}

bool excerptWasCut(const Note& note, SecretVault& vault, const std::optional<NotesBridge::Source>& source)
{
    // The excerpt as sent, against a longer one: any more masked text means
    // a cut. The margin outlasts the longest placeholder the cut backs off from.
    constexpr qsizetype margin = 1024;
    const QString body = sentText(note, source);
    const QString sent = vault.redactForModelPrefix(body, note.title, perNoteChars);
    const QString longer = vault.redactForModelPrefix(body, note.title, perNoteChars + margin);
    return longer.size() > sent.size();
}

} // namespace kestrin

/*
 * Describes to the model the changes it may ask for, and turns the calls it sends back into
 * proposals. proposalsFromToolCalls reads a call's arguments through small typed readers, drops
 * the call when a needed one is missing, and fills a Proposal of the matching kind. A proposal on
 * a sent note then goes through checkApplicable, which may rewrite its text and refuse it;
 * reminders and new notes skip that step. Tool and argument names are plain strings both in
 * makeTools and in proposalsFromToolCalls, so a name must change in both places. Nothing here
 * writes a note.
 */
#include "ask/ModelTools.h"

#include "text/Regex.h"
#include "privacy/SecretVault.h"

#include <QDate>
#include <QJsonObject>
#include <QTime>

#include <cmath>

namespace kestrin {

namespace {

// Without a description the key is left out of the schema altogether, not sent as an empty text.
QJsonObject param(const char* type, const char* description = nullptr)
{
    QJsonObject p{{QStringLiteral("type"), QString::fromLatin1(type)}};
    if (description)
        p.insert(QStringLiteral("description"), QString::fromUtf8(description));
    return p;
}

// `required` only tells the model which arguments to send. It doesn't bind the reply, so the
// arguments are tested again when a call comes back.
QJsonObject tool(const char* name, const char* description, const QJsonObject& properties, const QStringList& required)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("function"),
         QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                     {QStringLiteral("description"), QString::fromUtf8(description)},
                     {QStringLiteral("parameters"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                  {QStringLiteral("properties"), properties},
                                  {QStringLiteral("required"), QJsonArray::fromStringList(required)}}}}},
    };
}

QJsonArray makeTools()
{
    // One schema shared by the three tools that change an existing note. The number counts from 1,
    // as numberedNote reads it.
    const QJsonObject note = param("integer", "Number of the note in the provided notes, e.g. 3");
    const QString n = QStringLiteral("note");
    return QJsonArray{
        tool("make_links_clickable",
             "Convert plain-text URLs and domains in an existing note into clickable links, changing nothing else. "
             "Use whenever the user asks to make links clickable.",
             QJsonObject{{n, note}}, {n}),
        tool("update_note",
             "Replace the full text of an existing note (rewrite, reorganize, fix, translate). Provide the COMPLETE "
             "new text, written as the note was given: for a note marked \"Markdown source\" its whole new Markdown "
             "(headings, lists, links, code and front matter kept as Markdown); otherwise the first line is the "
             "title.",
             QJsonObject{{n, note},
                         {QStringLiteral("new_text"),
                          param("string", "The whole new text of the note; for a Markdown note, its whole Markdown")}},
             {n, QStringLiteral("new_text")}),
        tool("append_to_note", "Add text to the end of an existing note without changing anything else.",
             QJsonObject{{n, note}, {QStringLiteral("text"), param("string")}}, {n, QStringLiteral("text")}),
        tool("create_reminder", "Add a reminder to the user's reminders folder (the user approves it first).",
             QJsonObject{
                 {QStringLiteral("title"), param("string")},
                 {QStringLiteral("due"), param("string", "YYYY-MM-DD or YYYY-MM-DDTHH:MM, local time (optional)")},
                 {QStringLiteral("list"), param("string", "Exact name of an existing Reminders list (optional)")},
                 {QStringLiteral("notes"), param("string")}},
             {QStringLiteral("title")}),
        tool("create_note", "Create a new note in the user's notes.",
             QJsonObject{{QStringLiteral("title"), param("string")},
                         {QStringLiteral("body"), param("string")},
                         {QStringLiteral("folder"), param("string", "Exact name of an existing folder (optional)")}},
             {QStringLiteral("title"), QStringLiteral("body")}),
    };
}

// The n-th sent note when "note" is a whole JSON number within 1...count.
std::optional<Note> numberedNote(const QJsonObject& arguments, const QList<Note>& sent)
{
    // A missing key gives an undefined value, which is no number either, so it ends the same way
    // as a number sent as a string: no note.
    const QJsonValue value = arguments.value(QStringLiteral("note"));
    if (!value.isDouble())
        return std::nullopt;
    // The range is tested while the value is still a double, so a huge number never reaches the
    // cast to an index. With three sent notes, 3 gives sent[2], while 0, 2.5 and 4 give nothing;
    // with no sent notes every number fails.
    const double n = value.toDouble();
    if (!std::isfinite(n) || n != std::floor(n) || n < 1 || n > double(sent.size()))
        return std::nullopt;
    return sent[qsizetype(n) - 1];
}

// An empty string counts as given. Only a missing key or a value of another type is nothing, so
// callers can tell "" from an absent argument.
std::optional<QString> stringArgument(const QJsonObject& arguments, const char* key)
{
    const QJsonValue value = arguments.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Sets the state and canApply together: the first holds the reason to show, the second keeps Apply
// from being offered. The proposal itself stays in the result.
void refuse(Proposal& p, const QString& message)
{
    p.state = Proposal::State::failed(message);
    p.canApply = false;
}

// The secrets the vault knows in `text` that `own` (the note's own text) lacks.
QList<SecretVault::KnownSecret> foreignSecrets(const QString& text, const QString& own)
{
    // A secret that the note already holds isn't foreign, since writing it back there reveals
    // nothing new. The comparison is exact, so a value differing only in case counts as foreign.
    QList<SecretVault::KnownSecret> foreign;
    for (const SecretVault::KnownSecret& known : SecretVault::shared().knownSecrets(text))
        if (!own.contains(known.value, Qt::CaseSensitive))
            foreign.append(known);
    return foreign;
}

// Refuses a proposal on a sent note that can't be applied as it stands.
void checkApplicable(Proposal& p, const QString& sourcesFailure)
{
    // The caller must have set p.note, which is read here without a test, and p.base, which
    // decides which checks below apply. Each refusal ends the checks, so the card gives the first
    // reason found.
    const Note& note = *p.note;
    // The file's text has "\n" line ends; the model's may not.
    if (p.base && p.kind == Proposal::Kind::update)
        p.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (p.kind == Proposal::Kind::update || p.kind == Proposal::Kind::append) {
        // A secret is restored only into the note it was masked in; another
        // note's is masked again, so the card never shows it either.
        const QList<SecretVault::KnownSecret> foreign = foreignSecrets(p.text, sentText(note, p.base));
        // Comes before the early return for additions below, because an addition can carry another
        // note's secret just as a rewrite can.
        if (!foreign.isEmpty()) {
            for (const SecretVault::KnownSecret& known : foreign)
                p.text.replace(known.value, known.token, Qt::CaseSensitive);
            refuse(p, foreignSecretRefusal(note.title));
            return;
        }
    }
    // An addition leaves the existing text in place, so neither a cut excerpt nor an unread file
    // stands in its way.
    if (p.kind == Proposal::Kind::append)
        return;
    // Without its file's text a change of a folder's note can't be held to
    // what the model saw.
    if (!sourcesFailure.isEmpty() && !p.base) {
        // A note that has its own source gets past this test even when `sourcesFailure` is set for
        // the question.
        refuse(p, unreadNoteRefusal(sourcesFailure));
        return;
    }
    // A linkify carries no text from the model, so the tests for a cut excerpt and an unchanged
    // text don't concern it. Without a source the number of links isn't known here, and the
    // proposal passes.
    if (p.kind == Proposal::Kind::linkify) {
        if (p.base && p.base->links == 0)
            refuse(p, nothingToLinkRefusal());
        return;
    }
    // The comparison with the source relies on the line ends having been made "\n" above: "a\r\nb"
    // sent back for "a\nb" would otherwise pass as a change. Without a source, an unchanged text
    // isn't noticed here.
    if (excerptWasCut(note, SecretVault::shared(), p.base))
        refuse(p, cutNoteRefusal(p.base.has_value()));
    else if (p.base && p.text == p.base->text)
        refuse(p, noChangeRefusal());
}

} // namespace

const QJsonArray& chatTools()
{
    // Built on the first call, which C++ guards against concurrent callers; the returned reference
    // stays valid until the program ends.
    static const QJsonArray tools = makeTools();
    return tools;
}

std::optional<QDateTime> parseDue(const QString& text)
{
    // ASCII digits only, as the POSIX locale reads them.
    static const text::Regex pattern(
        QStringLiteral("([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:(?:T| )([0-9]{1,2}):([0-9]{2}))?"));
    // The pattern has no anchors, so this test is what rejects extra text around a date, such as
    // seconds or a zone: "2025-03-07T09:05:00" gives nothing. Month, day and hour may have one
    // digit, but minutes need two, so "2025-3-7 9:05" is accepted.
    if (!pattern.matchesWhole(text))
        return std::nullopt;
    const std::optional<text::Regex::Match> m = pattern.find(text);
    // The pattern checks only the digits' layout; the calendar is checked here. "2025-02-30"
    // matches and is then rejected, not moved into March.
    const QDate date(m->group(1).toInt(), m->group(2).toInt(), m->group(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    // Group 4 is the hour, absent when only a date was given. startOfDay gives the day's first
    // valid moment, even where a clock change skips midnight.
    if (!m->hasGroup(4))
        return date.startOfDay();
    // An hour or minute out of range, as in "24:00" or "10:75", rejects the whole text instead of
    // falling back to the date alone.
    const QTime time(m->group(4).toInt(), m->group(5).toInt());
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// checkApplicable passes whether the proposal has a source, so the closing advice names the place
// where that note can be edited in full.
QString cutNoteRefusal(bool file)
{
    return QStringLiteral("This note is too long to rewrite here: only its beginning went with the question, so "
                          "the rest would be lost. Use “Add to note”, or ")
           + (file ? QStringLiteral("edit the note's file in another program.")
                   : QStringLiteral("open it in the notes store."));
}

QString foreignSecretRefusal(const QString& title)
{
    return QStringLiteral("This change would copy a masked secret of another note into “%1”, so it can't be "
                          "applied. Nothing was written.")
        .arg(title);
}

QString nothingToLinkRefusal() { return QStringLiteral("Every link in this note is already clickable."); }

QString noChangeRefusal() { return QStringLiteral("This change leaves the note as it is: there is nothing to apply."); }

QString unreadNoteRefusal(const QString& why)
{
    return QStringLiteral("The note couldn't be read when the question was asked, so this change can't be checked "
                          "against it: ")
           + why;
}

QString changedSinceRefusal(const QString& title)
{
    return QStringLiteral("“%1” changed since this was proposed, so nothing was written. Ask again to get a change "
                          "made from what it says now.")
        .arg(title);
}

// The result can be shorter than `calls`, so a proposal's position doesn't tell which call it came
// from.
QList<Proposal> proposalsFromToolCalls(const QList<OpenRouter::ToolCall>& calls, const QList<Note>& sent,
                                       const QStringList& folderNames, const NoteSources& sources,
                                       const QString& sourcesFailure)
{
    QList<Proposal> proposals;
    for (const OpenRouter::ToolCall& call : calls) {
        const QJsonObject& args = call.arguments;
        // Looked up for each call, whatever its tool. The branches that change a note insist on
        // it; the other two ignore it.
        const std::optional<Note> note = numberedNote(args, sent);
        Proposal p;
        if (call.name == QLatin1String("make_links_clickable")) {
            if (!note)
                continue;
            p.kind = Proposal::Kind::linkify;
        } else if (call.name == QLatin1String("update_note")) {
            // An empty new text is accepted here, as stringArgument tells it from a missing one.
            const auto text = stringArgument(args, "new_text");
            if (!note || !text)
                continue;
            p.kind = Proposal::Kind::update;
            p.text = *text;
        } else if (call.name == QLatin1String("append_to_note")) {
            const auto text = stringArgument(args, "text");
            if (!note || !text)
                continue;
            p.kind = Proposal::Kind::append;
            p.text = *text;
        } else if (call.name == QLatin1String("create_reminder")) {
            const auto title = stringArgument(args, "title");
            if (!title)
                continue;
            p.kind = Proposal::Kind::reminder;
            p.title = *title;
            // A due text that can't be parsed leaves the reminder without a date; the call isn't
            // dropped for it.
            if (const auto due = stringArgument(args, "due"))
                p.due = parseDue(*due);
            p.text = stringArgument(args, "notes").value_or(QString());
            // The list name is taken over unchecked, unlike the folder of a new note below.
            p.folder = stringArgument(args, "list").value_or(QString());
        } else if (call.name == QLatin1String("create_note")) {
            const auto title = stringArgument(args, "title");
            const auto body = stringArgument(args, "body");
            if (!title || !body)
                continue;
            p.kind = Proposal::Kind::create;
            p.title = *title;
            p.text = *body;
            // A folder that isn't among the user's, compared with case, is left empty and the note
            // is still proposed: "work" doesn't match "Work".
            const auto folder = stringArgument(args, "folder");
            if (folder && folderNames.contains(*folder, Qt::CaseSensitive))
                p.folder = *folder;
        } else {
            continue;
        }
        if (p.kind == Proposal::Kind::linkify || p.kind == Proposal::Kind::update || p.kind == Proposal::Kind::append) {
            // Set only for these three kinds, so a stray note number in a create or reminder call
            // leaves no trace.
            p.note = note;
            // The source has to be in place before checkApplicable runs, since its checks read it.
            // An addition carries none.
            if (p.kind != Proposal::Kind::append && sources.contains(note->id))
                p.base = sources.value(note->id);
            checkApplicable(p, sourcesFailure);
        }
        proposals.append(p);
    }
    return proposals;
}

} // namespace kestrin

#include "ask/ModelTools.h"

#include "text/Regex.h"
#include "privacy/SecretVault.h"
#include "ask/QuestionContext.h"

#include <QDate>
#include <QJsonObject>
#include <QTime>

#include <cmath>

namespace kestrin {

namespace {

QJsonObject param(const char* type, const char* description = nullptr)
{
    QJsonObject p{{QStringLiteral("type"), QString::fromLatin1(type)}};
    if (description)
        p.insert(QStringLiteral("description"), QString::fromUtf8(description));
    return p;
}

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
    const QJsonObject note = param("integer", "Number of the note in the provided notes, e.g. 3");
    const QString n = QStringLiteral("note");
    return QJsonArray{
        tool("make_links_clickable",
             "Convert plain-text URLs and domains in an existing note into clickable links, changing nothing else. "
             "Use whenever the user asks to make links clickable.",
             QJsonObject{{n, note}}, {n}),
        tool("update_note",
             "Replace the full text of an existing text-only note (rewrite, reorganize, fix, translate). Provide the "
             "COMPLETE new text; the first line is the title.",
             QJsonObject{{n, note}, {QStringLiteral("new_text"), param("string")}}, {n, QStringLiteral("new_text")}),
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
    const QJsonValue value = arguments.value(QStringLiteral("note"));
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n) || n != std::floor(n) || n < 1 || n > double(sent.size()))
        return std::nullopt;
    return sent[qsizetype(n) - 1];
}

std::optional<QString> stringArgument(const QJsonObject& arguments, const char* key)
{
    const QJsonValue value = arguments.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

const QJsonArray& chatTools()
{
    static const QJsonArray tools = makeTools();
    return tools;
}

std::optional<QDateTime> parseDue(const QString& text)
{
    // ASCII digits only, as the POSIX locale reads them.
    static const text::Regex pattern(
        QStringLiteral("([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:(?:T| )([0-9]{1,2}):([0-9]{2}))?"));
    if (!pattern.matchesWhole(text))
        return std::nullopt;
    const std::optional<text::Regex::Match> m = pattern.find(text);
    const QDate date(m->group(1).toInt(), m->group(2).toInt(), m->group(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!m->hasGroup(4))
        return date.startOfDay();
    const QTime time(m->group(4).toInt(), m->group(5).toInt());
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString cutNoteRefusal()
{
    return QStringLiteral("This note is too long to rewrite here: only its beginning went with the question, so "
                          "the rest would be lost. Use “Add to note”, or open it in the notes store.");
}

QList<Proposal> proposalsFromToolCalls(const QList<OpenRouter::ToolCall>& calls, const QList<Note>& sent,
                                       const QStringList& folderNames)
{
    QList<Proposal> proposals;
    for (const OpenRouter::ToolCall& call : calls) {
        const QJsonObject& args = call.arguments;
        const std::optional<Note> note = numberedNote(args, sent);
        Proposal p;
        if (call.name == QLatin1String("make_links_clickable")) {
            if (!note)
                continue;
            p.kind = Proposal::Kind::linkify;
        } else if (call.name == QLatin1String("update_note")) {
            const auto text = stringArgument(args, "new_text");
            if (!note || !text)
                continue;
            p.kind = Proposal::Kind::update;
            p.text = *text;
            if (excerptWasCut(*note, SecretVault::shared()))
                p.state = Proposal::State::failed(cutNoteRefusal());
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
            if (const auto due = stringArgument(args, "due"))
                p.due = parseDue(*due);
            p.text = stringArgument(args, "notes").value_or(QString());
            p.folder = stringArgument(args, "list").value_or(QString());
        } else if (call.name == QLatin1String("create_note")) {
            const auto title = stringArgument(args, "title");
            const auto body = stringArgument(args, "body");
            if (!title || !body)
                continue;
            p.kind = Proposal::Kind::create;
            p.title = *title;
            p.text = *body;
            const auto folder = stringArgument(args, "folder");
            if (folder && folderNames.contains(*folder, Qt::CaseSensitive))
                p.folder = *folder;
        } else {
            continue;
        }
        if (p.kind == Proposal::Kind::linkify || p.kind == Proposal::Kind::update || p.kind == Proposal::Kind::append)
            p.note = note;
        proposals.append(p);
    }
    return proposals;
}

} // namespace kestrin

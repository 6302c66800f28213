// The planner: its fixed prompt, one completion request and the reading of
// the reply.
#include "models/Planner.h"

#include "text/Dates.h"
#include "text/Whitespace.h"
#include "models/OpenRouter.h"
#include "models/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace kestrin::Planner {
using text::isHorizontalSpace;
using text::trimHorizontal;

namespace {

// The prompt's fixed text around its four insertions: today's date, the
// previous questions, the question and the folders. No line feed at the end.
const char* const beforeToday =
    R"PROMPT(You plan how to search a person's notes to answer a question. Today is )PROMPT";
// The opening full stop ends the sentence that the date was put into. parse() looks up the five
// keys by the exact names used here, so a key renamed in this text must be renamed there too;
// otherwise it silently falls back to its default.
const char* const beforePrevious = R"PROMPT(.
Return ONLY JSON with these keys:
- "rewrite": the information need as a short noun phrase about the SUBJECT, e.g. "the user's open to-do items". Resolve follow-ups using the previous questions. The person is asking an assistant to look through their own notes, so words like find, show, give, list, what, some, have are requests to the assistant, not part of the subject: "What are some to-dos that I have to find?" means the subject is to-dos.
- "terms": 6-14 short search terms a relevant note would contain. Search for the SUBJECT, never the question's own verbs or filler (find, show, list, have, want, what, some): synonyms, singular and plural, hyphen/space/compact variants (e.g. "to-do", "todo", "task"), and the same words in other languages this person writes in (their folder names hint at Spanish and Swedish).
- "folders": 0-3 folder names, spelled exactly as listed below, that most likely hold the answer. Empty if none clearly fits.
- "recent": true if they want current, latest, open or upcoming items; false if age doesn't matter.
- "intent": "list" if they want things collected across notes (to-dos, ideas, contacts...), "lookup" for a specific fact, otherwise "summarize".

Example of the rule. Question: "What are some ideas I still have to find?" -> rewrite: "the user's ideas", terms: ["idea", "ideas", "brainstorm", "concept", "idé"] (NOT "find", "search", "look for"). Question: "what did I decide about pricing, and when?" -> rewrite: "decisions about pricing, with their dates", terms: ["pricing", "price", "subscription", "one-time", "precio", "pris"].

Previous questions: )PROMPT";
const char* const beforeQuestion = R"PROMPT(
Question: )PROMPT";
const char* const beforeFolders = R"PROMPT(

Folders (note counts): )PROMPT";

// Words that name the act of searching rather than its subject.
const QSet<QString>& commandWords()
{
    // Entries are lower case because cleanTerms() lowers a term before looking it up. The whole
    // term must match, so "look for" needs its own entry, and a term such as "find keys" is kept.
    static const QSet<QString> words{
        QStringLiteral("find"),   QStringLiteral("search"), QStringLiteral("look"),      QStringLiteral("look for"),
        QStringLiteral("locate"), QStringLiteral("lookup"), QStringLiteral("look up"),   QStringLiteral("show"),
        QStringLiteral("list"),   QStringLiteral("give"),   QStringLiteral("tell"),      QStringLiteral("get"),
        QStringLiteral("hitta"),  QStringLiteral("buscar"), QStringLiteral("encontrar"), QStringLiteral("söka"),
        QStringLiteral("leta"),
    };
    return words;
}

// An array whose every element is a string; anything else is the wrong type.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    // One element of another type rejects the whole array: ["a", 3] gives nothing, not ["a"]. An
    // empty array is valid and gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

} // namespace

QString prompt(const QString& question, const QStringList& previous, const QList<FolderInfo>& folders,
               const QDateTime& today)
{
    QStringList folderEntries;
    folderEntries.reserve(folders.size());
    for (const FolderInfo& f : folders)
        folderEntries.append(f.name + QStringLiteral(" (") + QString::number(f.count) + QLatin1Char(')'));
    // Only the last three questions are sent, in their given order. With five, mid(2) takes the
    // third to the fifth; with two, the start would be -1 and is raised to 0.
    const QStringList lastThree = previous.mid(std::max<qsizetype>(0, previous.size() - 3));

    // The fixed text holds non-ASCII letters ("idé"), so the pieces are decoded as UTF-8.
    QString out = QString::fromUtf8(beforeToday);
    out += text::formatDate(today, text::DateStyle::Long);
    out += QString::fromUtf8(beforePrevious);
    out += lastThree.join(QStringLiteral(" | "));
    out += QString::fromUtf8(beforeQuestion);
    out += question;
    out += QString::fromUtf8(beforeFolders);
    out += folderEntries.join(QStringLiteral(", "));
    return out;
}

QStringList cleanTerms(const QStringList& terms)
{
    QStringList out;
    for (const QString& term : terms) {
        const QString trimmed = trimHorizontal(term);
        // The lower-cased copy serves only this test; the term that is kept has its own capitals.
        if (commandWords().contains(trimmed.toLower()))
            continue;
        out.append(trimmed);
        // The limit counts kept terms, so command words don't use up places: 18 terms of which two
        // are dropped still give 16.
        if (out.size() == maxTerms)
            break;
    }
    return out;
}

std::optional<Plan> parse(const QString& reply, const QString& question, const QList<FolderInfo>& folders)
{
    // Models often wrap the object in prose or a code fence. In 'Sure: {"terms":[]} ok' the braces
    // are at 6 and 17, so the 12 characters from 6 are parsed. Two separate objects in one reply
    // end up in a single span, which doesn't parse and gives no plan.
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();

    Plan plan;
    const QJsonValue rewrite = o.value(QLatin1String("rewrite"));
    // A missing, mistyped or empty rewrite becomes the question itself, so the field is empty only
    // if the question is.
    plan.rewrite = rewrite.isString() && !rewrite.toString().isEmpty() ? rewrite.toString() : question;
    // A missing or mistyped list counts as empty; the rest of the plan is still used.
    plan.terms = cleanTerms(stringArray(o.value(QLatin1String("terms"))).value_or(QStringList()));

    QSet<QString> names;
    for (const FolderInfo& f : folders)
        names.insert(f.name);
    // Only exact, case-sensitive names of existing folders pass, in the model's order. The prompt
    // shows a folder as "Work (12)", but the name alone is compared, so a reply that copies the
    // count is dropped. Dropped names don't count towards the limit.
    for (const QString& name : stringArray(o.value(QLatin1String("folders"))).value_or(QStringList())) {
        if (plan.folders.size() == maxFolders)
            break;
        if (names.contains(name))
            plan.folders.append(name);
    }

    const QJsonValue recent = o.value(QLatin1String("recent"));
    // Only a JSON true sets this; the text "true" or the number 1 leaves it false.
    plan.recent = recent.isBool() && recent.toBool();
    const QJsonValue intent = o.value(QLatin1String("intent"));
    // The word isn't checked against the three the prompt offers, so code that reads it must cope
    // with others.
    plan.intent = intent.isString() ? intent.toString() : QStringLiteral("summarize");
    return plan;
}

// The parameters are taken by value so that the coroutine owns them: question and folders are read
// again after the request has suspended it.
QCoro::Task<std::optional<Plan>> plan(QString question, QStringList previous, QList<FolderInfo> folders)
{
    QList<QJsonObject> messages;
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), prompt(question, previous, folders)}});
    QString reply;
    try {
        // The reply arrives with the vault's placeholders already restored, so parse() can compare
        // its folder names with the real ones.
        reply = co_await OpenRouter::complete(std::move(messages), Prefs::model(), 0.0, timeout);
    } catch (...) {
        // Planning is advice: without it the retrieval searches the question itself.
        co_return std::nullopt;
    }
    co_return parse(reply, question, folders);
}

} // namespace kestrin::Planner

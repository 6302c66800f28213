// The questions put to the Zid judge: what each says, what context goes with
// it, and how its answers become numbers. Every failure becomes a neutral
// result here; nothing is shown or logged.
#include "base/Background.h"
#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"
#include "models/Zid.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace kestrin::Zid {
namespace {

// Builds each request's state and questions as JSON, sends them through ask, and maps the numbers
// that come back onto the caller's notes, folders or pairs. Both directions meet in a short
// reference, a letter plus a position: it labels an item in the state and also names its question
// or option, so a list must keep its order between building and reading. Note bodies and the text
// of a new note are redacted before they enter a state. Failed requests end in askQuietly, except
// that relevanceBatch lets them through and relevanceBatchQuietly catches them for relevance.
const QString noul = QStringLiteral("noul");
const QString choice = QStringLiteral("choice");

// Positions count from zero, so the first note of a request is "n0" and the third folder "f2".
QString reference(QChar letter, qsizetype position) { return letter + QString::number(position); }

// The request, with any failure turned into nothing.
QCoro::Task<std::optional<Answers>> askQuietly(QJsonValue state, QJsonObject questions, std::stop_token stop)
{
    // Stays empty if ask throws, because the assignment is then never reached. Callers can so tell
    // a failed request from one that returned answers, even an empty set of them.
    std::optional<Answers> answers;
    try {
        AskOptions options;
        options.stop = stop;
        answers = co_await ask(std::move(state), std::move(questions), std::move(options));
    } catch (...) {
        // No answers: the caller goes on without them.
    }
    co_return answers;
}

std::optional<double> numberUnder(const QJsonObject& answer, const QString& key)
{
    // A missing key reads as an undefined value, which is no double, so absence and a wrong type
    // both give nothing. A number sent as text, such as "0.8", is refused too.
    const QJsonValue v = answer.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

// An object whose every value is a number.
std::optional<QHash<QString, double>> probabilities(const QJsonObject& answer)
{
    const QJsonValue v = answer.value(QLatin1String("probabilities"));
    if (!v.isObject())
        return std::nullopt;
    QHash<QString, double> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        // One bad value rejects the whole map: {"recent": 0.9, "any": null} gives nothing rather
        // than half a distribution. An empty object passes and gives an empty hash, so callers
        // still have to look for their key.
        if (!it.value().isDouble())
            return std::nullopt;
        out.insert(it.key(), it.value().toDouble());
    }
    return out;
}

void sortByProbability(QList<FolderScore>& scores)
{
    // Highest first. The sort must be stable, because callers append in folder order and count on
    // ties keeping it: f0 at 0.4, f1 at 0.9 and f2 at 0.4 come out as f1, f0, f2.
    std::stable_sort(scores.begin(), scores.end(),
                     [](const FolderScore& a, const FolderScore& b) { return a.probability > b.probability; });
}

QJsonObject noulCriteria(const QString& yes, const QString& no)
{
    // The keys are the texts "true" and "false", since a JSON object can't have booleans as keys.
    return QJsonObject{{QStringLiteral("true"), yes}, {QStringLiteral("false"), no}};
}

// "a2" -> 2; nothing when what follows the first character is not a decimal integer.
std::optional<int> positionOf(const QString& key)
{
    // Drops the first character without looking at it, so "p2" and "a2" both give 2. A key of one
    // character or none leaves no digits and gives nothing.
    const QString digits = key.mid(1);
    // QString::toInt ignores white space around a number, so "p 2" would pass as 2 without this
    // test.
    if (digits.isEmpty() || digits.front().isSpace() || digits.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    // toInt also clears ok when the number doesn't fit an int, so an overlong key gives nothing
    // instead of a wrong position.
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

// --- What the questions send --------------------------------------------

QString excerpt(const Note& note, qsizetype readLimit, qsizetype sendLimit)
{
    // Redaction comes first, on the text as written; collapsing or cutting before it could change
    // or split what it has to recognise. The read limit is the larger of the two in each call
    // here, which leaves spare text for white space that shrinks away.
    const QString redacted = SecretVault::shared().redactForModelPrefix(note.body, note.title, readLimit);
    QString collapsed;
    collapsed.reserve(redacted.size());
    // A space is only owed until another visible character follows, so runs become one space and
    // none is left at either end: "  a \n\n b " becomes "a b".
    bool pendingSpace = false;
    for (QChar c : redacted) {
        if (c.isSpace()) {
            pendingSpace = !collapsed.isEmpty();
            continue;
        }
        if (pendingSpace) {
            collapsed += QLatin1Char(' ');
            pendingSpace = false;
        }
        collapsed += c;
    }
    // The send limit is applied to the collapsed text, so runs of white space don't use it up.
    return Redactor::prefixKeepingLabels(collapsed, sendLimit);
}

// The day is the UTC one and can differ from the user's: 00:30 on 5 March at UTC+2 is sent as 4
// March. An invalid date gives an empty text.
QString editedDate(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-dd")); }

// The position is the one within the request, not within the caller's whole list: relevanceBatch
// starts again at "n0" for each batch.
QJsonObject noteItem(const Note& note, qsizetype position)
{
    return QJsonObject{{QStringLiteral("ref"), reference(u'n', position)},
                       {QStringLiteral("title"), note.title},
                       {QStringLiteral("folder"), note.folder},
                       {QStringLiteral("edited"), editedDate(note.modified)},
                       {QStringLiteral("text"), excerpt(note, 2000, 500)}};
}

QJsonObject folderItem(const FolderInfo& folder, qsizetype position)
{
    // The count goes out as text, not as a JSON number.
    return QJsonObject{{QStringLiteral("ref"), reference(u'f', position)},
                       {QStringLiteral("folder"), folder.name},
                       {QStringLiteral("notes"), QString::number(folder.count)},
                       {QStringLiteral("e.g."), folder.samples.join(QStringLiteral("; "))}};
}

QJsonObject pairItem(const Note& recent, const Note& older, qsizetype position)
{
    // Two bodies share one item, hence limits below those of noteItem. Only the older note carries
    // its folder and date.
    return QJsonObject{
        {QStringLiteral("ref"), reference(u'p', position)},
        {QStringLiteral("just_wrote"),
         QJsonObject{{QStringLiteral("title"), recent.title}, {QStringLiteral("text"), excerpt(recent, 1500, 350)}}},
        {QStringLiteral("from_the_past"), QJsonObject{{QStringLiteral("title"), older.title},
                                                      {QStringLiteral("folder"), older.folder},
                                                      {QStringLiteral("edited"), editedDate(older.modified)},
                                                      {QStringLiteral("text"), excerpt(older, 1500, 350)}}},
    };
}

QString folderOption(const FolderInfo& folder)
{
    // Gives, for example, "Work (12 notes), e.g. Plan; Budget": the whole folder in one line,
    // because an option of a choice question is described by a single text.
    return folder.name + QStringLiteral(" (") + QString::number(folder.count) + QStringLiteral(" notes), e.g. ")
           + folder.samples.join(QStringLiteral("; "));
}

// --- The questions -------------------------------------------------------

QCoro::Task<double> wantsRecent(QString question, std::stop_token stop)
{
    const QJsonObject questions{
        {QStringLiteral("recency"),
         Zid::question(
             choice,
             QStringLiteral("Does the user want the newest or current information (latest, recent, now, "
                            "status, this week, still), or does the age of the information not matter?"),
             QJsonObject{{QStringLiteral("recent"),
                          QStringLiteral("The user wants the latest or current information, or refers to "
                                         "something recent")},
                         {QStringLiteral("any"), QStringLiteral("The age of the information does not matter")}})},
    };
    // The state is the bare question text, with no object around it. The answer is then read in
    // falling order of detail: the probability of "recent", the chosen option with its confidence,
    // and last a fixed low value.
    const std::optional<Answers> answers = co_await askQuietly(QJsonValue(question), questions, stop);
    // With no usable answer the result is 0.2, a little above the 0.1 given when the judge did
    // answer but not with "recent".
    if (!answers || answers->isEmpty() || !answers->contains(QStringLiteral("recency")))
        co_return 0.2;
    const QJsonObject a = answers->value(QStringLiteral("recency"));
    if (const auto p = probabilities(a); p && p->contains(QStringLiteral("recent")))
        co_return p->value(QStringLiteral("recent"));
    const QJsonValue chosen = a.value(QLatin1String("choice"));
    // The confidence belongs to the chosen option, so it counts only when that is "recent":
    // {"choice": "recent", "confidence": 0.8} gives 0.8, or 0.7 without the confidence, while
    // "any" at 0.9 falls through to 0.1.
    if (chosen.isString() && chosen.toString() == QLatin1String("recent"))
        co_return numberUnder(a, QStringLiteral("confidence")).value_or(0.7);
    co_return 0.1;
}

QCoro::Task<QList<FolderScore>> relevantFolders(QString question, QList<FolderInfo> folders, std::stop_token stop)
{
    if (folders.isEmpty())
        co_return QList<FolderScore>{};
    // Folders beyond maxFolders are neither sent nor scored, so they are absent from the result.
    const QList<FolderInfo> offered = folders.mid(0, maxFolders);

    QJsonArray items;
    QJsonObject questions;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        // The same reference has to name the item in the state, the question's key and the folder
        // in the question's wording; the judge has nothing else to match them by.
        const QString ref = reference(u'f', i);
        items.append(folderItem(offered[i], i));
        questions.insert(ref, Zid::question(noul,
                                            QStringLiteral("Would folder ") + ref
                                                + QStringLiteral(" hold notes that help answer the question?"),
                                            noulCriteria(QStringLiteral("Likely holds relevant notes"),
                                                         QStringLiteral("Unlikely"))));
    }
    const QJsonObject state{{QStringLiteral("question"), question}, {QStringLiteral("folders"), items}};

    const std::optional<Answers> answers = co_await askQuietly(state, questions, stop);
    QList<FolderScore> out;
    if (!answers)
        co_return out;
    // In the folders' order, so that ties keep it; answers to keys not sent are never looked at.
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const auto answer = answers->constFind(reference(u'f', i));
        if (answer == answers->cend())
            continue;
        // A folder whose answer is missing or not a number is left out rather than scored 0, so
        // the list may be shorter than the one offered.
        if (const auto p = numberUnder(answer.value(), noul))
            out.append(FolderScore{offered[i], *p});
    }
    sortByProbability(out);
    co_return out;
}

QCoro::Task<Judgement> relevanceBatch(QString question, QList<Note> notes, std::stop_token stop)
{
    // Filled on the pool and only read afterwards. noteIds leads from a reference back to the
    // note, "n3" to the id of notes[3], so the result can be keyed by note id and batches can be
    // merged.
    struct Request {
        QJsonObject state;
        QJsonObject questions;
        QHash<QString, QString> noteIds;
    };
    // The excerpts go through the vault: work for the pool, not this thread.
    // (The lambda is named first: GCC 12 destroys the captures of a lambda
    // written inside a co_await expression twice.)
    auto build = [question, notes] {
        Request r;
        QJsonArray items;
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const QString ref = reference(u'n', i);
            r.noteIds.insert(ref, notes[i].id);
            items.append(noteItem(notes[i], i));
            r.questions.insert(
                ref,
                Zid::question(noul,
                              QStringLiteral("Would note ") + ref
                                  + QStringLiteral(" help answer or give useful context for the user's question? Be "
                                                   "generous: a lead, contact, place, name or related detail counts."),
                              noulCriteria(QStringLiteral("The note contains something useful for answering the "
                                                          "question"),
                                           QStringLiteral("The note is unrelated to the question"))));
        }
        r.state = QJsonObject{{QStringLiteral("question"), question}, {QStringLiteral("notes"), items}};
        return r;
    };
    const Request request = co_await Background::run(std::move(build));

    AskOptions options;
    options.stop = stop;
    // Calls ask directly, so a failure is thrown to whoever awaits this task.
    const Answers answers = co_await ask(request.state, request.questions, std::move(options));
    Judgement out;
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
        const auto id = request.noteIds.constFind(it.key());
        // An answer under a reference that was never sent has no note to belong to and is dropped.
        if (id == request.noteIds.cend())
            continue;
        if (const auto p = numberUnder(it.value(), noul))
            out.insert(id.value(), *p);
    }
    co_return out;
}

namespace {

// Takes its arguments by value so that the coroutine owns them: relevance passes a temporary from
// mid(), which is gone before the batch has finished.
QCoro::Task<Judgement> relevanceBatchQuietly(QString question, QList<Note> notes, std::stop_token stop)
{
    Judgement out;
    try {
        out = co_await relevanceBatch(std::move(question), std::move(notes), stop);
    } catch (...) {
        // An empty judgement: the batch's notes keep their places.
    }
    co_return out;
}

} // namespace

QCoro::Task<std::optional<Judgement>> relevance(QString question, QList<Note> notes, std::stop_token stop)
{
    if (notes.isEmpty())
        co_return std::nullopt;
    // Every batch is in flight at once: the tasks start as they are made.
    std::vector<QCoro::Task<Judgement>> batches;
    // mid() stops at the end of the list, so the last batch may be shorter. With a batch size of
    // 20, 45 notes would start batches at 0, 20 and 40, the last holding five.
    for (qsizetype from = 0; from < notes.size(); from += relevanceBatchSize)
        batches.push_back(relevanceBatchQuietly(question, notes.mid(from, relevanceBatchSize), stop));
    Judgement merged;
    for (QCoro::Task<Judgement>& batch : batches) {
        // Awaiting in order costs little, as the later batches keep running meanwhile. A failed
        // batch yields an empty judgement, and the scores of the others still count.
        const Judgement scores = co_await batch;
        for (auto it = scores.constBegin(); it != scores.constEnd(); ++it)
            merged.insert(it.key(), it.value());
    }
    // Nothing is returned when no note got a score, whether the requests failed or the answers
    // were unusable. In a partial result, a missing id means "not judged", not 0.
    if (merged.isEmpty())
        co_return std::nullopt;
    co_return merged;
}

QCoro::Task<QList<FolderScore>> homeFolder(QString text, QList<FolderInfo> folders, std::stop_token stop)
{
    if (folders.isEmpty())
        co_return QList<FolderScore>{};
    const QList<FolderInfo> offered = folders.mid(0, maxFolders);

    QJsonObject criteria;
    // One choice question with a described option per folder, unlike relevantFolders, which asks
    // about each folder separately. The folders compete here, and the answer is one set of
    // probabilities keyed by reference.
    for (qsizetype i = 0; i < offered.size(); ++i)
        criteria.insert(reference(u'f', i), folderOption(offered[i]));
    const QJsonObject questions{
        {QStringLiteral("folder"),
         Zid::question(choice,
                       QStringLiteral("Which folder is the best home for this new note, given what each folder "
                                      "already contains?"),
                       criteria)},
    };
    // The swap comes before the cut, so a secret across the limit is caught whole.
    auto redact = [text] { return SecretVault::shared().redactTextPrefix(text, homeFolderTextLimit); };
    const QString state = co_await Background::run(std::move(redact));

    const std::optional<Answers> answers = co_await askQuietly(QJsonValue(state), questions, stop);
    QList<FolderScore> out;
    if (!answers || !answers->contains(QStringLiteral("folder")))
        co_return out;
    // Only the probabilities are used. An answer that merely names a choice gives an empty list,
    // as there would be nothing to rank the folders by.
    const std::optional<QHash<QString, double>> p = probabilities(answers->value(QStringLiteral("folder")));
    if (!p)
        co_return out;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const auto it = p->constFind(reference(u'f', i));
        if (it != p->cend())
            out.append(FolderScore{offered[i], it.value()});
    }
    sortByProbability(out);
    // The cut has to follow the sort, or it would keep the first three folders instead of the best
    // three. Fewer than three are returned as they are.
    co_return out.mid(0, 3);
}

// The result is keyed by a pair's position in the list passed in: an answer of 0.9 under "p1"
// becomes the entry 1 -> 0.9. Pairs without a numeric answer have no entry.
QCoro::Task<std::optional<QHash<int, double>>> worthShowing(QList<QPair<Note, Note>> pairs, std::stop_token stop)
{
    if (pairs.isEmpty())
        co_return std::nullopt;
    struct Request {
        QJsonObject state;
        QJsonObject questions;
    };
    // Captures its own copy of the list because it runs on the pool. QList shares its data
    // implicitly, so this doesn't duplicate the notes.
    auto build = [pairs] {
        Request r;
        QJsonArray items;
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            const QString ref = reference(u'p', i);
            items.append(pairItem(pairs[i].first, pairs[i].second, i));
            r.questions.insert(
                ref, Zid::question(
                         noul,
                         QStringLiteral("Pair ") + ref
                             + QStringLiteral(": someone just wrote the first note. Would seeing the older note now "
                                              "feel like a genuinely relevant, welcome rediscovery: the same topic, "
                                              "project, product, interest or question? Answer false if they only "
                                              "share an address, a person's or company's name, a place, or a "
                                              "generic word."),
                         noulCriteria(QStringLiteral("A meaningful connection worth showing"),
                                      QStringLiteral("Coincidental or unrelated"))));
        }
        r.state = QJsonObject{{QStringLiteral("pairs"), items}};
        return r;
    };
    const Request request = co_await Background::run(std::move(build));

    const std::optional<Answers> answers = co_await askQuietly(request.state, request.questions, stop);
    if (!answers)
        co_return std::nullopt;
    QHash<int, double> out;
    for (auto it = answers->constBegin(); it != answers->constEnd(); ++it) {
        // The position is read out of the key itself, so no table of references is kept as in
        // relevanceBatch.
        const std::optional<int> position = positionOf(it.key());
        if (!position)
            continue;
        if (const auto p = numberUnder(it.value(), noul))
            out.insert(*position, *p);
    }
    // An answer set without one usable number counts the same as a failed request.
    if (out.isEmpty())
        co_return std::nullopt;
    co_return out;
}

} // namespace kestrin::Zid

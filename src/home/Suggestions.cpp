// Suggested questions: sample, prompt, reply and the day's cache.
#include "home/Suggestions.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Graphemes.h"
#include "privacy/AccessPolicy.h"
#include "privacy/Redactor.h"
#include "models/KeyStore.h"
#include "models/OpenRouter.h"
#include "home/Discovery.h"
#include "home/HomeData.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace kestrin {

namespace {

constexpr qsizetype fewestVisible = 5;
constexpr qsizetype recentInPrompt = 40;
constexpr qsizetype olderInPrompt = 40;
constexpr int olderPerFolder = 6;
constexpr qsizetype longestQuestion = 90;
constexpr qsizetype fewestQuestions = 3;
constexpr qsizetype mostQuestions = 4;
constexpr double temperature = 0.6;
constexpr std::chrono::seconds timeLimit{40};

const QString model = QStringLiteral("anthropic/claude-haiku-5.5");

QString dayKey(const QDateTime& now) { return now.toUTC().date().toString(Qt::ISODate); }

void newestFirst(QList<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.modified > b.modified; });
}

} // namespace

QByteArray Suggestions::Cache::toJson() const
{
    const QJsonObject o{{QStringLiteral("day"), day},
                        {QStringLiteral("questions"), QJsonArray::fromStringList(questions)},
                        {QStringLiteral("noteCount"), noteCount}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Suggestions::Cache> Suggestions::Cache::fromJson(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonObject o = doc.object();
    const QJsonValue day = o.value(QLatin1String("day"));
    const QJsonValue questions = o.value(QLatin1String("questions"));
    const QJsonValue count = o.value(QLatin1String("noteCount"));
    if (!doc.isObject() || !day.isString() || !questions.isArray() || !count.isDouble())
        return std::nullopt;
    Cache c;
    c.day = day.toString();
    c.noteCount = count.toInt();
    for (const QJsonValue& q : questions.toArray()) {
        if (!q.isString())
            return std::nullopt;
        c.questions.append(q.toString());
    }
    return c;
}

Suggestions::Suggestions(QObject* parent) : QObject(parent)
{
    if (const std::optional<Cache> cache = loadCache()) {
        questions_ = cache->questions;
        personal_ = true;
    }
}

Suggestions& Suggestions::shared()
{
    return sharedInstance<Suggestions>([] { return new Suggestions; });
}

void Suggestions::setShared(Suggestions* suggestions) { installShared(suggestions); }

const QStringList& Suggestions::defaultQuestions()
{
    static const QStringList questions{
        QStringLiteral("What themes keep coming up in my ideas?"),
        QStringLiteral("What did I decide about pricing, and when?"),
        QStringLiteral("What are my open to-dos?"),
        QStringLiteral("Pull up every link I saved about design"),
    };
    return questions;
}

QString Suggestions::cacheKey()
{
    return Demo::isOn() ? QStringLiteral("suggestions.demo.v2") : QStringLiteral("suggestions.v2");
}

std::optional<Suggestions::Cache> Suggestions::loadCache()
{
    std::optional<Cache> cache = Cache::fromJson(Settings::shared().bytesValue(cacheKey()));
    if (!cache || cache->questions.isEmpty())
        return std::nullopt;
    return cache;
}

QList<Note> Suggestions::sampleNotes(const QList<Note>& notes, const SecretsOf& secretsOf)
{
    // The notes' places are sorted and drawn, not the notes: copying every
    // note of a large library costs more than the rest. Only the newest few
    // are put in order (equal times keep the list's), by each note's time
    // worked out once rather than at every comparison; an invalid time
    // comes before every other, as the dates compare.
    std::vector<qsizetype> order(std::size_t(notes.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::vector<qint64> at(order.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        const QDateTime& modified = notes[qsizetype(i)].modified;
        at[i] = modified.isValid() ? modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    }
    const auto newer = [&at](qsizetype a, qsizetype b) {
        const qint64 ma = at[std::size_t(a)], mb = at[std::size_t(b)];
        return ma > mb || (ma == mb && a < b);
    };
    // Whether a note holds a secret is asked of the notes met on the way
    // only: masking the whole library to draw 80 of it took most of the
    // sample's time on a large one. -1: not asked yet.
    std::vector<signed char> secret(order.size(), secretsOf ? -1 : 0);
    const auto ask = [&](const qsizetype* from, const qsizetype* to) {
        QList<Note> asked;
        asked.reserve(to - from);
        for (const qsizetype* i = from; i != to; ++i)
            asked.append(notes[*i]);
        const QList<bool> found = secretsOf(asked);
        for (const qsizetype* i = from; i != to; ++i)
            secret[std::size_t(*i)] = found.value(i - from, true) ? 1 : 0;
    };
    // The newest notes without a secret: as many more put in order as are
    // still wanted, or as many again as are in order when secrets keep
    // being passed over.
    QList<Note> recent;
    std::size_t sorted = 0, next = 0;
    while (recent.size() < recentInPrompt && next < order.size()) {
        const std::size_t wanted = std::size_t(recentInPrompt - recent.size());
        if (next + wanted > sorted && sorted < order.size()) {
            const std::size_t upTo = std::min(order.size(), std::max(next + wanted, 2 * sorted));
            std::partial_sort(order.begin() + qsizetype(sorted), order.begin() + qsizetype(upTo), order.end(), newer);
            sorted = upTo;
        }
        const std::size_t end = std::min(next + wanted, sorted);
        if (secretsOf)
            ask(order.data() + next, order.data() + end);
        for (; next < end; ++next)
            if (!secret[std::size_t(order[next])])
                recent.append(notes[order[next]]);
    }
    // The older ones in a random order, drawn one at a time until enough
    // are picked (a shuffle of the whole library met only its first few).
    std::mt19937_64 random(QRandomGenerator::global()->generate64());
    QHash<QString, int> perFolder;
    QList<Note> picked;
    for (std::size_t i = next; i < order.size() && picked.size() < olderInPrompt; ++i) {
        std::swap(order[i], order[std::uniform_int_distribution<std::size_t>(i, order.size() - 1)(random)]);
        const Note& note = notes[order[i]];
        int& count = perFolder[note.folder];
        if (count >= olderPerFolder)
            continue;
        signed char& held = secret[std::size_t(order[i])];
        if (held < 0)
            ask(&order[i], &order[i] + 1);
        if (held)
            continue;
        ++count;
        picked.append(note);
    }
    newestFirst(picked);
    return recent + picked;
}

QString Suggestions::promptLine(const Note& note)
{
    return QStringLiteral("- ") + note.title + QStringLiteral(" [") + note.folder + QStringLiteral(", ")
           + QLocale().toString(note.modified.toLocalTime().date(), QStringLiteral("MMM yyyy")) + u']';
}

QString Suggestions::prompt(const QList<Note>& sample, const QDate& today)
{
    QStringList lines;
    for (const Note& note : sample)
        lines.append(promptLine(note));
    return QStringLiteral(
               "These are titles of someone's notes, with folder and month: recent ones first, then a spread of "
               "older ones. Suggest exactly 4 questions (max 60 characters each) they could ask an assistant that "
               "searches their notes, which these notes would actually answer, and which they'd find interesting to "
               "ask. Mix: something they decided or planned, something they'd forgotten from an older note (name the "
               "year or topic), a pattern or theme across notes, and a list or collection they've been building. Use "
               "the real topics, places and names from the titles. Plain, natural wording, first person (\"my\", "
               "\"I\"). Today is ")
           + QLocale().toString(today, QStringLiteral("MMMM yyyy"))
           + QStringLiteral(
               ": only name a year when it's an earlier one. Say \"notes\" or nothing, never the name "
               "of a notes app. No quotes, no numbering. Placeholders like {{secret_1}} are masked values: don't "
               "use them.\nReply with only a JSON array of 4 strings.\n\n")
           + lines.join(u'\n');
}

std::optional<QStringList> Suggestions::readReply(const QString& reply)
{
    const qsizetype open = reply.indexOf(u'[');
    const qsizetype close = reply.lastIndexOf(u']');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QStringList accepted;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString())
            return std::nullopt;
        const QString q = v.toString().trimmed();
        // A question that would show a secret restored from a placeholder is
        // neither shown nor stored.
        if (q.isEmpty() || text::graphemeCount(q) > longestQuestion || q.contains(QLatin1String("{{"))
            || Redactor::holdsSecret(q))
            continue;
        if (accepted.size() < mostQuestions)
            accepted.append(q);
    }
    if (accepted.size() < fewestQuestions)
        return std::nullopt;
    return accepted;
}

QCoro::Task<void> Suggestions::refresh(QList<Note> notes, bool syncing, std::shared_ptr<NotesDB> db)
{
    if (syncing || working_)
        co_return;
    // An empty library has nothing to ask about: no made-up examples.
    if (notes.isEmpty()) {
        setQuestions({});
        co_return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = dayKey(now);
    if (const std::optional<Cache> cache = loadCache();
        cache && cache->day == today && notes.size() < 2 * qsizetype(cache->noteCount) + 20) {
        // The day's questions are shown again: a read of the library still
        // empty (at a relaunch) may have cleared them since they were loaded.
        setQuestions(cache->questions);
        if (!personal_) {
            personal_ = true;
            Q_EMIT personalChanged();
        }
        co_return;
    }
    setWorking(true);
    // Without a key nothing is asked: no note need be looked at.
    if (KeyStore::load().isEmpty()) {
        if (questions_.isEmpty())
            setQuestions(defaultQuestions());
        setWorking(false);
        co_return;
    }
    // Only the notes drawn are looked at for secrets, off the main thread,
    // with what Discover knows of each (waited for while a run holds it:
    // looking at a large note's body takes longer): masking a large
    // library's every body takes seconds.
    auto draw = [notes, db] {
        const QList<Note> visible = AccessPolicy::load().visibleNotes(notes);
        return sampleNotes(visible, [&db](const QList<Note>& some) { return Discovery::secretsKnown(some, db); });
    };
    QCoro::Task<QList<Note>> drawing = Background::run(std::move(draw));
    const QList<Note> sample = co_await std::move(drawing);
    // Fewer than 40 shown notes are all in the sample.
    if (sample.size() < fewestVisible) {
        if (questions_.isEmpty())
            setQuestions(defaultQuestions());
        setWorking(false);
        co_return;
    }

    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), prompt(sample, now.toLocalTime().date())}};
    std::optional<QStringList> accepted;
    try {
        QCoro::Task<QString> request = OpenRouter::complete(QList<QJsonObject>{message}, model, temperature, timeLimit);
        const QString reply = co_await std::move(request);
        accepted = readReply(reply);
    } catch (const std::exception&) {
        // Failures fall back quietly, like an unusable reply.
    }
    if (!accepted) {
        fallBack();
        co_return;
    }
    setQuestions(*accepted);
    if (!personal_) {
        personal_ = true;
        Q_EMIT personalChanged();
    }
    const Cache cache{today, *accepted, int(notes.size())};
    Settings::shared().setBytes(cacheKey(), cache.toJson());
    setWorking(false);
}

void Suggestions::fallBack()
{
    if (questions_.isEmpty())
        setQuestions(defaultQuestions());
    setWorking(false);
}

void Suggestions::setQuestions(const QStringList& questions)
{
    if (questions_ == questions)
        return;
    questions_ = questions;
    Q_EMIT questionsChanged();
}

void Suggestions::setWorking(bool working)
{
    if (working_ == working)
        return;
    working_ = working;
    Q_EMIT workingChanged();
}

} // namespace kestrin

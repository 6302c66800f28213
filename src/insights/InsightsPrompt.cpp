// The written insights: the request built from the numbers, the recent note
// titles and the open reminders; the reply read back into a headline and a
// few insights.
#include "base/Background.h"
#include "base/DecodeError.h"
#include "text/Dates.h"
#include "privacy/AccessPolicy.h"
#include "models/OpenRouter.h"
#include "home/HomeData.h"
#include "insights/InsightsModel.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace kestrin {

namespace {

// 120 days, or 10,368,000 seconds, counted back from now.
constexpr qint64 recentSeconds = 120 * 24 * 3600;
constexpr qsizetype mostNotes = 80;
constexpr qsizetype mostReminders = 60;
constexpr qsizetype mostInsights = 5;
constexpr double temperature = 0.4;
constexpr std::chrono::seconds timeLimit{60};

const QString model = QStringLiteral("anthropic/claude-haiku-5.5");

QString utcDay(const QDateTime& d) { return d.toUTC().date().toString(Qt::ISODate); }

// The full name of weekday w (1 Sunday .. 7 Saturday) in the user's language.
QString weekdayName(std::int64_t w)
{
    // 2023-01-01 was a Sunday.
    const QDate day = QDate(2023, 1, 1).addDays(std::clamp<std::int64_t>(w, 1, 7) - 1);
    return text::formatSkeleton(QDateTime(day, QTime(12, 0)), QStringLiteral("EEEE"));
}

// Builds one line per note, newest edit first, such as "- Packing [Travel] 2024-03-05". The dates
// are UTC days, so they can differ by one from the user's own calendar.
QString noteLines(const QList<Note>& notes, const QDateTime& now)
{
    const QDateTime after = now.addSecs(-recentSeconds);
    QList<Note> recent;
    for (const Note& n : notes)
        if (n.modified > after)
            recent.append(n);
    // The age filter runs first because this step masks bodies and is slow. It must come before
    // the cut to 80, or hidden notes would use up places meant for visible ones.
    recent = HomeData::aiVisibleNotes(recent);
    std::stable_sort(recent.begin(), recent.end(),
                     [](const Note& a, const Note& b) { return a.modified > b.modified; });
    QStringList lines;
    for (const Note& n : recent.mid(0, mostNotes))
        lines.append(QStringLiteral("- ") + n.title + QStringLiteral(" [") + n.folder + QStringLiteral("] ")
                     + utcDay(n.modified));
    return lines.join(u'\n');
}

QString reminderLines(const QList<RItem>& reminders, const QList<RList>& lists)
{
    QList<RItem> sorted = reminders;
    // Dated reminders come first, earliest due date leading, and undated ones go last in their
    // given order. No date, 5 March, 2 March becomes 2 March, 5 March, no date, so the cut to 60
    // drops undated reminders first. Two undated ones compare as equal, which keeps the ordering
    // valid for the sort.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RItem& a, const RItem& b) {
        if (!a.due || !b.due)
            return a.due.has_value() && !b.due.has_value();
        return *a.due < *b.due;
    });
    QStringList lines;
    for (const RItem& r : sorted.mid(0, mostReminders)) {
        // Stays empty when no list has the reminder's listID; the line then ends in "; )" and the
        // reminder is still included.
        QString listName;
        for (const RList& l : lists)
            if (l.id == r.listID) {
                listName = l.name;
                break;
            }
        lines.append(QStringLiteral("- ") + r.title + QStringLiteral(" (")
                     + (r.due ? utcDay(*r.due) : QStringLiteral("no date")) + QStringLiteral("; ") + listName + u')');
    }
    return lines.join(u'\n');
}

QString numberLines(const InsightStats& s)
{
    QStringList months;
    for (const InsightStats::Month& m : s.months)
        months.append(text::formatSkeleton(m.start, QStringLiteral("MMMy")) + u' ' + QString::number(m.count));
    // Hidden folders stay out of what the model reads, their names included;
    // the last row ("Other") names no folder.
    const AccessPolicy policy = AccessPolicy::load();
    QStringList folders;
    for (qsizetype i = 0; i < s.topFolders.size(); ++i) {
        const InsightStats::Slice& f = s.topFolders[i];
        // topFolders holds at most five real folders, at indexes 0 to 4, so index 5 can only be
        // the "Other" row. Going by position rather than name means a real folder called "Other"
        // among the first five still has to pass the policy.
        const bool other = i == 5;
        if (!other && !policy.allows(f.name))
            continue;
        folders.append(f.name + u' ' + QString::number(f.count));
    }
    // Empty when addReminders was not run, as when access to reminders is not granted; the line
    // then ends after its colon, with open and overdue at 0.
    QStringList done;
    for (const InsightStats::Day& d : s.donePerWeek)
        done.append(QString::number(d.count));
    return QStringList{
        QStringLiteral("notes: %1, words: %2, folders: %3, links saved: %4")
            .arg(s.notes)
            .arg(s.words)
            .arg(s.folders)
            .arg(s.links),
        QStringLiteral("notes written this year: %1, last year: %2; writing streak: %3 days")
            .arg(s.thisYear)
            .arg(s.lastYear)
            .arg(s.streak),
        QStringLiteral("notes per month (oldest first): ") + months.join(QStringLiteral(", ")),
        QStringLiteral("busiest time to write: ") + weekdayName(s.busiestWeekday) + QStringLiteral(" around ")
            + QString::number(s.busiestHour) + QStringLiteral(":00"),
        QStringLiteral("biggest folders: ") + folders.join(QStringLiteral(", ")),
        QStringLiteral("reminders open: %1, overdue: %2, completed per week (last 8): ")
                .arg(s.openReminders)
                .arg(s.overdue)
            + done.join(QStringLiteral(", ")),
    }
        .join(u'\n');
}

DecodeError unreadable() { return DecodeError(QStringLiteral("The insights couldn't be read. Try Refresh.")); }

} // namespace

// Puts the instructions first and the data after them, joined by line breaks; the empty strings
// become blank lines between sections. It reads no member of the model, so generate can run it on
// another thread.
QString InsightsModel::buildPrompt(const InsightStats& stats, const QList<Note>& notes, const QList<RItem>& reminders,
                                   const QList<RList>& lists, const QDateTime& now)
{
    const QString reminderText = reminderLines(reminders, lists);
    return QStringList{
        QStringLiteral("You write the Insights page of a calm desktop app about the user's own notes and "
                       "reminders. Today is ")
            + text::formatDate(now, text::DateStyle::Full) + u'.',
        QStringLiteral("From the numbers and titles below, write a one-sentence headline and 4 to 5 insights. Each "
                       "insight: a short title (max 6 words) and one or two"),
        QStringLiteral("plain, warm, specific sentences (max 220 characters) that point at a real pattern, theme, "
                       "or a gentle nudge (for example overdue reminders, a"),
        QStringLiteral("topic they keep returning to, a quiet month). Use concrete names and numbers from the data. "
                       "No flattery, no exclamation marks, no generic"),
        QStringLiteral("advice, no invented facts. Placeholders like {{secret_1}} are masked values: don't mention "
                       "them."),
        QStringLiteral("Pick an icon for each from: ") + AIInsight::icons().join(QStringLiteral(", ")) + u'.',
        QStringLiteral(R"(Reply with only JSON: {"headline": "...", "insights": [{"title": "...", "body": "...", )"
                       R"("icon": "..."}]})"),
        QString(),
        QStringLiteral("Numbers:"),
        numberLines(stats),
        QString(),
        QStringLiteral("Recent note titles (folder, last edited):"),
        noteLines(notes, now),
        QString(),
        QStringLiteral("Open reminders (due; list):"),
        reminderText.isEmpty() ? QStringLiteral("(none shared)") : reminderText,
    }
        .join(u'\n');
}

InsightsModel::Reading InsightsModel::parseReply(const QString& reply)
{
    // Taking the text from the first opening brace to the last closing one drops any words or code
    // fence around the JSON. In a reply of Sure: {"a":1} ok, open is 6 and close is 12, so 7
    // characters are parsed.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        throw unreadable();
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8());
    if (!doc.isObject())
        throw unreadable();
    const QJsonObject o = doc.object();

    Reading r;
    const QJsonValue headline = o.value(QLatin1String("headline"));
    // A missing headline is not an error: it stays empty and the insights are still read.
    if (headline.isString())
        r.headline = headline.toString();
    // Only an array made entirely of objects counts as a list of insights.
    const QJsonArray list = o.value(QLatin1String("insights")).toArray();
    // A missing or non-array value gives an empty list, which passes this test and yields no
    // insights. A single entry of another kind discards the whole list but keeps the headline.
    const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); });
    if (!allObjects)
        return r;
    for (const QJsonValue& v : list) {
        const QJsonObject i = v.toObject();
        const QJsonValue title = i.value(QLatin1String("title"));
        const QJsonValue body = i.value(QLatin1String("body"));
        // An entry without a text title or body is skipped and the rest are kept, unlike the
        // cache, where one such entry rejects everything.
        if (i.isEmpty() || !title.isString() || !body.isString())
            continue;
        const QJsonValue icon = i.value(QLatin1String("icon"));
        // An icon that is missing or not on the list costs the insight nothing but its icon, which
        // becomes the fallback.
        const bool known = icon.isString() && AIInsight::icons().contains(icon.toString());
        r.insights.append(
            AIInsight{title.toString(), body.toString(), known ? icon.toString() : AIInsight::fallbackIcon()});
        // Counts kept insights, not entries read: of seven entries with the second one skipped,
        // the first, third, fourth, fifth and sixth are returned.
        if (r.insights.size() == mostInsights)
            break;
    }
    return r;
}

// The arguments are taken by value because they must outlive the caller's statement while this
// coroutine waits. Being static, it touches no InsightsModel, so load can check afterwards whether
// the model is still there.
QCoro::Task<InsightsModel::Reading> InsightsModel::generate(InsightStats stats, QList<Note> notes,
                                                            QList<RItem> reminders, QList<RList> lists, QDateTime now)
{
    // Masking every recent body to find the visible notes takes a while on a
    // large library: off the main thread.
    auto build = [stats = std::move(stats), notes = std::move(notes), reminders = std::move(reminders),
                  lists = std::move(lists), now] { return buildPrompt(stats, notes, reminders, lists, now); };
    QCoro::Task<QString> building = Background::run(std::move(build));
    const QString prompt = co_await std::move(building);
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}};
    QCoro::Task<QString> request = OpenRouter::complete(QList<QJsonObject>{message}, model, temperature, timeLimit);
    const QString reply = co_await std::move(request);
    // An unreadable reply throws here, after the request itself succeeded; load catches it the
    // same way as a failed request and shows its text.
    co_return parseReply(reply);
}

} // namespace kestrin

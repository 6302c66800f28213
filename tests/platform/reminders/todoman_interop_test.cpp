// A real task tool on the same folder: what todoman writes we read, and
// what we change todoman sees.
#include "ReminderFiles.h"

#include "text/LocaleEnv.h"
#include "platform/reminders/VTodoBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrin;
using test::ReminderFiles;

namespace {

// The tests call this first and skip when it returns an empty string, so a machine without the
// tool reports a skip and not a failure.
QString todomanProgram()
{
    for (const char* name : {"todo", "todoman"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Runs the tool with a configuration, home and cache that all lie under the test's own directory,
// so a developer's own settings and lists stay out of it. It keeps only paths and an environment,
// not the ReminderFiles object, which therefore has to outlive it.
class Todoman {
public:
    Todoman(const QString& program, ReminderFiles& files) : program_(program)
    {
        config_ = files.dir.file("todoman.py");
        ReminderFiles::write(config_, QStringLiteral("path = \"%1/*\"\ncache_path = \"%2\"\n"
                                                     "date_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n")
                                          .arg(files.folder.path(), files.dir.file("todoman-cache.sqlite"))
                                          .toUtf8());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", files.dir.path());
        env_.insert("XDG_CACHE_HOME", files.dir.file("cache"));
        // todoman sets its time locale from these; C.UTF-8 exists everywhere.
        env_.insert("LANG", "C.UTF-8");
        // LC_ALL wins over LANG and the other LC_ variables, so setting LANG alone would lose to
        // an LC_ALL inherited from the shell.
        env_.insert("LC_ALL", "C.UTF-8");
    }
    // Takes effect from the next run(), which hands over the environment as it is at that moment.
    void setEnv(const QString& name, const QString& value) { env_.insert(name, value); }
    test::ProcessResult run(const QStringList& args) const
    {
        // These are options of the program itself, so they come before the subcommand in args.
        // Turning colour off keeps escape codes out of the output that is parsed.
        return test::runProgram(program_, QStringList{"--config", config_, "--color", "never"} + args, env_);
    }
    // Every task, open or not, as todoman's stable JSON lists them.
    QJsonArray all(const QStringList& filters = {"--status", "ANY"}) const
    {
        const test::ProcessResult r = run(QStringList{"--porcelain", "list"} + filters);
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and cannot
        // stand in a function that returns one. After a failed run, output that is not JSON parses
        // to an empty array, so the caller's size check or lookup fails as well.
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).array();
    }
    // The summaries of the tasks todoman files under a category.
    QStringList inCategory(const QString& category) const
    {
        const test::ProcessResult r = run({"--porcelain", "list", "--status", "ANY", "--category", category});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList out;
        for (const QJsonValue& t : QJsonDocument::fromJson(r.out).array())
            out.append(t.toObject().value("summary").toString());
        out.sort();
        return out;
    }
    // Returns the first match only. A repeating task can appear twice under one summary, once done
    // and once open, so the test for those walks the whole array when it counts the done ones.
    static std::optional<QJsonObject> bySummary(const QJsonArray& tasks, const QString& summary)
    {
        for (const QJsonValue& t : tasks)
            if (t.toObject().value("summary").toString() == summary)
                return t.toObject();
        return std::nullopt;
    }

private:
    QString program_;
    QString config_;
    QProcessEnvironment env_;
};

} // namespace

TEST(TodomanInterop, EachReadsWhatTheOtherWrites)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed (neither `todo` nor `todoman` is on PATH); "
                        "scripts/setup installs it";
    ReminderFiles files;
    files.list("work", "Work");
    const Todoman todoman(program, files);

    // todoman writes, we read.
    const QDateTime at = QDateTime(QDate::currentDate().addDays(2), QTime(15, 30));
    test::ProcessResult made = todoman.run(
        {"new", "--list", "Work", "--due", at.toString("yyyy-MM-dd HH:mm"), "--priority", "high", "Call the plumber"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The same day without a time. It should come back with hasTime false and its due at the start
    // of the day, where the first task keeps 15:30.
    made = todoman.run({"new", "--list", "Work", "--due", at.date().toString("yyyy-MM-dd"), "Whole day"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 2);
    const QList<RItem> plumber = store.search("plumber", 8);
    ASSERT_EQ(plumber.size(), 1);
    EXPECT_EQ(plumber[0].listID, "work");
    EXPECT_EQ(store.list("work")->name, "Work");
    EXPECT_TRUE(plumber[0].hasTime);
    EXPECT_EQ(*plumber[0].due, at);
    EXPECT_TRUE(plumber[0].isHighPriority());
    const QList<RItem> whole = store.search("whole day", 8);
    ASSERT_EQ(whole.size(), 1);
    EXPECT_FALSE(whole[0].hasTime);
    EXPECT_EQ(*whole[0].due, at.date().startOfDay());

    // We complete one and add one; todoman sees both.
    store.complete({plumber[0].id});
    ASSERT_FALSE(store.error()) << store.error()->toStdString();
    ASSERT_TRUE(store.create("Buy milk", at.date().startOfDay(), QString("work")));
    QJsonArray tasks = todoman.all();
    // Three, because all() asks for any status: the completed plumber task still counts, beside
    // "Whole day" and "Buy milk".
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_TRUE(Todoman::bySummary(tasks, "Call the plumber")->value("completed").toBool());
    const QJsonObject milk = *Todoman::bySummary(tasks, "Buy milk");
    EXPECT_FALSE(milk.value("completed").toBool());
    EXPECT_EQ(milk.value("list").toString(), "Work");
    EXPECT_EQ(milk.value("due").toInteger(), at.date().startOfDay().toSecsSinceEpoch());

    // todoman completes ours; it leaves our open reminders.
    const test::ProcessResult done = todoman.run({"done", QString::number(milk.value("id").toInt())});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    // The change was made outside the store, so it has to load again to see it. With the plumber
    // and the milk done, only "Whole day" is left in items().
    test::await(store.load());
    EXPECT_TRUE(store.search("milk", 8).isEmpty());
    EXPECT_EQ(store.items().size(), 1);
}

namespace {

// The lines of a task file that a change may rewrite: its change stamps.
QByteArrayList stableLines(const QByteArray& text)
{
    // Splitting at the line feed leaves the carriage return on each line, so a change of line
    // endings counts as a difference too. A line such as SEQUENCE:2 is dropped, and the order of
    // the remaining lines still matters.
    QByteArrayList out;
    for (const QByteArray& line : text.split('\n'))
        if (!line.startsWith("DTSTAMP") && !line.startsWith("LAST-MODIFIED") && !line.startsWith("SEQUENCE"))
            out.append(line);
    return out;
}

// The rules switch on the last Sunday of October and of March. The December dues in these tests
// fall under standard time, one hour ahead of UTC.
const QByteArray kBerlin = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                           "TZNAME:CET\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                           "TZNAME:CEST\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
// As Outlook exports a zone of its own.
const QByteArray kCustom = "BEGIN:VTIMEZONE\r\nTZID:Customized Time Zone\r\nBEGIN:STANDARD\r\n"
                           "DTSTART:16010101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\n"
                           "END:VTIMEZONE\r\n";

} // namespace

// Every change is followed by an undo, after which the files must match their first bytes apart
// from the change stamps. The four tasks cover the ways a due can be written: floating, in a named
// zone, in a zone only the file defines, and in UTC.
TEST(TodomanInterop, KestrinsChangesAndUndoesKeepEveryDetailTodomanReads)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed; scripts/setup installs it";
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    ReminderFiles files;
    files.list("home", "Home");
    files.list("work", "Work");
    const Todoman todoman(program, files);

    // Holds details that a careless rewrite would lose: an escaped comma, a folded line, unknown
    // properties, a quoted parameter and two kinds of alarm trigger. In the folded line the first
    // space marks the fold and the second belongs to the text, which is why the description reads
    // "pantry on" with a single space.
    const QString cats =
        files.task("home", "cats",
                   "SUMMARY:Feed the cats\r\nCATEGORIES:home,urgent\r\nDUE:20261220T070000\r\nPRIORITY:1\r\n"
                   "DESCRIPTION:The wet food is in the cupboard left of the sink\\, the dry food in the pantry\r\n"
                   "  on the second shelf\r\nX-APPLE-SORT-ORDER:123456\r\nX-TOOL-NOTE;X-PARAM=\"a:b\":kept as it is\r\n"
                   "DTSTAMP:20261201T100000Z\r\nSEQUENCE:2\r\n"
                   "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Cats\r\nTRIGGER;VALUE=DATE-TIME:"
                   "20261220T093000Z\r\nEND:VALARM\r\n"
                   "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
    const QString berlin = files.task("home", "berlin",
                                      "SUMMARY:Call Berlin\r\nDUE;TZID=Europe/Berlin:20261221T093000\r\n"
                                      "CATEGORIES:calls\r\nX-MOZ-GENERATION:4\r\n",
                                      kBerlin);
    const QString office = files.task("home", "office",
                                      "SUMMARY:Office hours\r\nDUE;TZID=Customized Time Zone:20261222T090000\r\n"
                                      "STATUS:NEEDS-ACTION\r\nCATEGORIES:work,calls,later\r\n",
                                      kCustom);
    const QString utc = files.task("home", "utc", "SUMMARY:Renew the domain\r\nDUE:20261223T153000Z\r\nX-EXTRA:1\r\n");
    // The order is shared with originals, since the comparison below pairs the two by index. The
    // bytes are read before the store is created, so they are the text as first written.
    const QStringList paths{cats, berlin, office, utc};
    QList<QByteArray> originals;
    for (const QString& p : paths)
        originals.append(ReminderFiles::read(p));

    const qint64 catsDue = QDateTime(QDate(2026, 12, 20), QTime(7, 0)).toSecsSinceEpoch(); // floating: local
    // 09:30 in Berlin, one hour ahead in December, is 08:30 UTC.
    const qint64 berlinDue = QDateTime(QDate(2026, 12, 21), QTime(8, 30), Qt::UTC).toSecsSinceEpoch();
    // The file's zone is five and a half hours ahead, so 09:00 there is 03:30 UTC.
    const qint64 officeDue = QDateTime(QDate(2026, 12, 22), QTime(3, 30), Qt::UTC).toSecsSinceEpoch();
    const qint64 utcDue = QDateTime(QDate(2026, 12, 23), QTime(15, 30), Qt::UTC).toSecsSinceEpoch();

    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 4);
    auto due = [&](const QString& words) {
        // value(0) and value_or() let a search without a result, or a task without a due, end in a
        // failed comparison and not in an access past the list.
        return store.search(words, 8).value(0).due.value_or(QDateTime()).toSecsSinceEpoch();
    };
    EXPECT_EQ(due("cats"), catsDue);
    EXPECT_EQ(due("berlin"), berlinDue);
    EXPECT_EQ(due("office"), officeDue); // by the file's own zone
    EXPECT_EQ(due("domain"), utcDue);

    // Each change is read back before the next, as a person's next click would see it.
    auto settle = [&] {
        // A failed ASSERT leaves only this lambda: the reload is skipped, but the test goes on
        // with its next step.
        ASSERT_FALSE(store.error()) << store.error()->toStdString();
        test::await(store.load());
    };
    auto todomanSeesEverything = [&](const char* step, bool categories) {
        SCOPED_TRACE(step);
        const QJsonArray tasks = todoman.all();
        ASSERT_EQ(tasks.size(), 4);
        const struct {
            const char* summary;
            qint64 due;
        } expected[] = {{"Feed the cats", catsDue},
                        {"Call Berlin", berlinDue},
                        {"Office hours", officeDue},
                        {"Renew the domain", utcDue}};
        for (const auto& e : expected) {
            const std::optional<QJsonObject> t = Todoman::bySummary(tasks, e.summary);
            ASSERT_TRUE(t) << e.summary;
            EXPECT_EQ(t->value("due").toInteger(), e.due) << e.summary;
            EXPECT_FALSE(t->value("completed").toBool()) << e.summary;
            EXPECT_EQ(t->value("list").toString(), "Home") << e.summary;
        }
        EXPECT_EQ(Todoman::bySummary(tasks, "Feed the cats")->value("priority").toInt(), 1);
        EXPECT_EQ(Todoman::bySummary(tasks, "Feed the cats")->value("description").toString(),
                  "The wet food is in the cupboard left of the sink, the dry food in the pantry on the second shelf");
        if (categories) {
            EXPECT_EQ(todoman.inCategory("urgent"), QStringList{"Feed the cats"});
            EXPECT_EQ(todoman.inCategory("calls"), (QStringList{"Call Berlin", "Office hours"}));
            EXPECT_EQ(todoman.inCategory("later"), QStringList{"Office hours"});
        }
        for (qsizetype i = 0; i < paths.size(); ++i)
            EXPECT_EQ(stableLines(ReminderFiles::read(paths[i])), stableLines(originals[i]))
                << ReminderFiles::read(paths[i]).toStdString();
    };
    todomanSeesEverything("as written", true);

    // Complete, then undo.
    const QString catsID = "cats";
    store.complete({catsID});
    settle();
    EXPECT_TRUE(Todoman::bySummary(todoman.all(), "Feed the cats")->value("completed").toBool());
    // A completed task must keep its categories; inCategory() asks for any status, so it is still
    // found.
    EXPECT_EQ(todoman.inCategory("home"), QStringList{"Feed the cats"});
    // The undo comes after settle() has loaded the folder again, so the store's undo history has
    // to survive a reload.
    store.undo();
    settle();
    todomanSeesEverything("completed and undone", false);

    // Move each to another day (a floating time stays floating, a zone stays its zone), then undo.
    const QDateTime christmas = QDate(2026, 12, 25).startOfDay();
    for (const QString& id : {QString("cats"), QString("berlin"), QString("office"), QString("utc")}) {
        SCOPED_TRACE(id.toStdString());
        // The target is a midnight, yet only its day is taken over: the task due at 07:00 on the
        // 20th must end at 07:00 on the 25th.
        store.move({id}, christmas);
        settle();
        const QByteArray moved = ReminderFiles::read(files.folder.listPath("home") + "/" + id + ".ics");
        // The line breaks at both ends make this match one whole line, so a DUE with another zone,
        // or with anything added, does not pass.
        const char* line = id == "cats"     ? "\r\nDUE:20261225T070000\r\n"
                           : id == "berlin" ? "\r\nDUE;TZID=Europe/Berlin:20261225T093000\r\n"
                           : id == "office" ? "\r\nDUE;TZID=Customized Time Zone:20261225T090000\r\n"
                                            : "\r\nDUE:20261225T153000Z\r\n";
        EXPECT_TRUE(moved.contains(line)) << moved.toStdString();
        // Undone inside the loop, so each task is moved while the other three are as first
        // written.
        store.undo();
        settle();
    }
    todomanSeesEverything("moved and undone", false);

    // Take the dates away, then undo: each comes back as it was written.
    for (const QString& id : {QString("cats"), QString("berlin"), QString("office"), QString("utc")}) {
        store.move({id}, std::nullopt);
        settle();
        // Searching for the start of the line catches both forms, with and without a TZID
        // parameter.
        EXPECT_FALSE(ReminderFiles::read(files.folder.listPath("home") + "/" + id + ".ics").contains("\nDUE"));
        store.undo();
        settle();
    }
    todomanSeesEverything("undated and undone", false);

    // Another list, then back.
    store.moveToList({catsID}, "work");
    settle();
    EXPECT_EQ(Todoman::bySummary(todoman.all(), "Feed the cats")->value("list").toString(), "Work");
    store.undo();
    settle();
    // The path kept for this task points into the "home" folder, so the undo must bring the file
    // back there under its old name.
    todomanSeesEverything("moved to a list and back", true);
}

namespace {

// 15 December 2026 is a Tuesday, so the rule's next occurrence is the 22nd at the same Berlin
// time.
const QByteArray kWeekly = "SUMMARY:Water the plants\r\nDUE;TZID=Europe/Berlin:20261215T093000\r\n"
                           "RRULE:FREQ=WEEKLY;BYDAY=TU\r\n";

// Seconds since the epoch for a Berlin clock time in December 2026: berlin(22, 9, 30) is 08:30 UTC
// on the 22nd.
qint64 berlin(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone("Europe/Berlin")).toSecsSinceEpoch();
}

} // namespace

// Two weekly tasks, each completed by a different program. Completing one occurrence must leave
// the series open at the next, whichever program did it.
TEST(TodomanInterop, ARepeatingTaskCompletedOnEitherSideMovesToItsNextOccurrence)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed; scripts/setup installs it";
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    files.list("home", "Home");
    // todoman on the same machine: it reads a weekday of a rule in its own zone.
    const Todoman todoman(program, files);
    files.task("home", "kestrin-side", kWeekly, kBerlin);
    // 16 December 2026 is a Wednesday, so this one should move on to the 23rd at 07:00.
    files.task("home", "todoman-side",
               "SUMMARY:Take out the bins\r\nDUE;TZID=Europe/Berlin:20261216T070000\r\n"
               "RRULE:FREQ=WEEKLY;BYDAY=WE\r\n",
               kBerlin);
    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 2);

    // Kestrin completes; todoman sees the task open at next Tuesday, and the Tuesday done.
    store.complete({"kestrin-side"});
    test::await(store.load());
    ASSERT_FALSE(store.error());
    const QJsonArray open = todoman.all({});
    const std::optional<QJsonObject> plants = Todoman::bySummary(open, "Water the plants");
    ASSERT_TRUE(plants);
    EXPECT_EQ(plants->value("due").toInteger(), berlin(22, 9, 30));
    // The finished occurrence stays behind as a done task of its own with the old due, under the
    // same summary as the open one. Counting shows that it was recorded exactly once.
    int done = 0;
    for (const QJsonValue& t : todoman.all())
        if (t.toObject().value("summary") == "Water the plants" && t.toObject().value("completed").toBool()) {
            EXPECT_EQ(t.toObject().value("due").toInteger(), berlin(15, 9, 30));
            ++done;
        }
    EXPECT_EQ(done, 1);

    // todoman completes; Kestrin shows the task once, at next Wednesday, still repeating.
    const std::optional<QJsonObject> bins = Todoman::bySummary(open, "Take out the bins");
    ASSERT_TRUE(bins);
    const test::ProcessResult r = todoman.run({"done", QString::number(bins->value("id").toInt())});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    test::await(store.load());
    const QList<RItem> found = store.search("bins", 8);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].due->toSecsSinceEpoch(), berlin(23, 7, 0));
    EXPECT_TRUE(found[0].repeats);
    EXPECT_EQ(store.search("plants", 8).value(0).due->toSecsSinceEpoch(), berlin(22, 9, 30));
}

// Such a task has no DUE line, so its due is the start plus the duration: 09:00 and three hours
// give 12:00. Moving it has to shift the start and leave the duration alone.
TEST(TodomanInterop, TasksWithAStartAndADurationAreListedAndMoved)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed; scripts/setup installs it";
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    files.list("home", "Home");
    const Todoman todoman(program, files);
    // Started five days ago; todoman tells started tasks (--startable) from others.
    const QDate started = QDate::currentDate().addDays(-5);
    // The date counts from today because --startable compares the start with the present. Berlin
    // changes its clocks at night, so 09:00 plus three hours is 12:00 on any day the test runs.
    const QString path = files.task("home", "span",
                                    "SUMMARY:Write the report\r\nDTSTART;TZID=Europe/Berlin:"
                                        + started.toString("yyyyMMdd").toLatin1() + "T090000\r\nDURATION:PT3H\r\n",
                                    kBerlin);
    const QTimeZone zone("Europe/Berlin");
    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].due, QDateTime(started, QTime(12, 0), zone));
    EXPECT_TRUE(Todoman::bySummary(todoman.all({"--startable"}), "Write the report"));

    const QDate later = QDate::currentDate().addDays(3);
    store.move({"span"}, later.startOfDay());
    test::await(store.load());
    ASSERT_FALSE(store.error());
    EXPECT_EQ(store.items()[0].due, QDateTime(later, QTime(12, 0), zone));
    const QByteArray text = ReminderFiles::read(path);
    EXPECT_TRUE(
        text.contains("\r\nDTSTART;TZID=Europe/Berlin:" + later.toString("yyyyMMdd").toLatin1() + "T090000\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nDURATION:PT3H\r\n"));
    // The calendar format forbids DUE and DURATION in the same task, so the move must not add a
    // DUE.
    EXPECT_FALSE(text.contains("\r\nDUE"));
    // todoman lists it, and no longer as started.
    EXPECT_TRUE(Todoman::bySummary(todoman.all({}), "Write the report"));
    EXPECT_FALSE(Todoman::bySummary(todoman.all({"--startable"}), "Write the report"));
}

TEST(TodomanInterop, TasksWrittenUnderAnyZoneAreReadAtTheirMoment)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed; scripts/setup installs it";
    // In a POSIX zone string the sign is reversed: XYZ-3 is three hours ahead of UTC, so 09:30
    // there is 06:30 UTC. Tokyo, given as a path to its zone file, is nine hours ahead, which
    // makes it 00:30 UTC.
    const struct {
        const char* tz;
        QDateTime moment; // 15 December 2026 at 09:30 there
    } cases[] = {
        {"XYZ-3", QDateTime(QDate(2026, 12, 15), QTime(6, 30), Qt::UTC)},
        {":/usr/share/zoneinfo/Asia/Tokyo", QDateTime(QDate(2026, 12, 15), QTime(0, 30), Qt::UTC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        // Set before anything else in the round, so that the store and the QDateTime below, which
        // names no zone, both work in this case's local time.
        test::LocaleEnv env("en_US.UTF-8", c.tz);
        ReminderFiles files;
        files.list("home", "Home");
        Todoman todoman(program, files);
        // todoman somewhere else: only the file's own zone can tell it the moment.
        todoman.setEnv("TZ", "America/Los_Angeles");
        RemindersStore store(RemindersStore::Source::folder);
        test::await(store.load());
        ASSERT_TRUE(store.create("Call home", QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QString("home")));
        const std::optional<QJsonObject> call = Todoman::bySummary(todoman.all(), "Call home");
        ASSERT_TRUE(call);
        // A due written without a zone would be read as 09:30 in Los Angeles, which is 17:30 UTC,
        // and fail here.
        EXPECT_EQ(call->value("due").toInteger(), c.moment.toSecsSinceEpoch());
        // Loads again so that the last check is on what the file says and not on what create()
        // left in memory.
        test::await(store.load());
        EXPECT_EQ(store.items().value(0).due, c.moment);
    }
}

// Task files as Thunderbird, Evolution and Outlook write them: repeating
// tasks, start + duration, zones of every kind, and files built to hang a
// reader. What we read of them, and what we write back.
#include "ReminderFiles.h"

#include "text/LocaleEnv.h"
#include "platform/reminders/VTodoBackend.h"
#include "platform/reminders/VTodoFile.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kestrin;
using test::find;
using test::openItems;
using test::ReminderFiles;

namespace {

// The year comes last because nearly all dates here lie in 2026; utc(1, 1, 10, 0, 2027) is 10:00
// on New Year's Day 2027.
QDateTime utc(int month, int day, int hour, int minute = 0, int year = 2026)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// The task files of a list other than `except`, by name.
QStringList otherFiles(const QString& listPath, const QString& except)
{
    // The caller's own file is removed from the listing, so what remains are the files the backend
    // added, such as the copies of completed occurrences.
    QStringList out = QDir(listPath).entryList({"*.ics"}, QDir::Files);
    out.removeAll(except);
    return out;
}

// Collects Qt's log messages for as long as the object lives, then puts the previous handler back.
// Meanwhile messages go to the list and are not passed on. The list is shared by all instances and
// emptied by the constructor, so use one at a time.
class LogLines {
public:
    LogLines()
    {
        previous_ = qInstallMessageHandler(&LogLines::handler);
        lines().clear();
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        // Qt takes a plain function as its handler, with no object to go with it, so the lines
        // live in a static that both the handler and the tests can reach.
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler previous_;
};

// Central European time: one hour ahead of UTC in winter and two in summer, switching on the last
// Sundays of March and October. The December tasks that use it are therefore at +01:00. It has to
// stay above the sample that is built from it, since globals in one file are initialised in the
// order they are defined.
const QByteArray kBerlin = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                           "TZNAME:CET\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                           "TZNAME:CEST\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// Thunderbird: weekly on Tuesdays until the 29th, the first occurrence completed as an
// override of its own, the second one taken out.
const QByteArray kThunderbird =
    "BEGIN:VCALENDAR\r\nPRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\r\nVERSION:2.0\r\n" + kBerlin
    + "BEGIN:VTODO\r\nCREATED:20261130T090000Z\r\nLAST-MODIFIED:20261201T100000Z\r\nDTSTAMP:20261201T100000Z\r\n"
      "UID:tb-plants\r\nSUMMARY:Water the plants\r\nRRULE:FREQ=WEEKLY;UNTIL=20261229T080000Z;BYDAY=TU\r\n"
      "EXDATE;TZID=Europe/Berlin:20261208T090000\r\nDTSTART;TZID=Europe/Berlin:20261201T090000\r\n"
      "DUE;TZID=Europe/Berlin:20261201T093000\r\nX-MOZ-GENERATION:3\r\nEND:VTODO\r\n"
      "BEGIN:VTODO\r\nLAST-MODIFIED:20261201T100000Z\r\nDTSTAMP:20261201T100000Z\r\nUID:tb-plants\r\n"
      "SUMMARY:Water the plants\r\nSTATUS:COMPLETED\r\nCOMPLETED:20261201T100000Z\r\nPERCENT-COMPLETE:100\r\n"
      "RECURRENCE-ID;TZID=Europe/Berlin:20261201T090000\r\nDTSTART;TZID=Europe/Berlin:20261201T090000\r\n"
      "DUE;TZID=Europe/Berlin:20261201T093000\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

// Evolution: a start and a duration, monthly three times.
const QByteArray kEvolution =
    "BEGIN:VCALENDAR\r\nCALSCALE:GREGORIAN\r\nPRODID:-//Ximian//NONSGML Evolution Calendar//EN\r\nVERSION:2.0\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/London\r\nX-LIC-LOCATION:Europe/London\r\nBEGIN:STANDARD\r\n"
    "TZNAME:GMT\r\nDTSTART:19701025T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nTZNAME:BST\r\nDTSTART:19700329T010000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:20261130T080000Z-4711-1000-1-0@laptop\r\nDTSTAMP:20261130T080000Z\r\n"
    "SUMMARY:Pay the rent\r\nDTSTART;TZID=Europe/London:20261201T080000\r\nDURATION:PT2H\r\n"
    "RRULE:FREQ=MONTHLY;COUNT=3;BYMONTHDAY=1\r\nCLASS:PUBLIC\r\nSEQUENCE:1\r\nPERCENT-COMPLETE:0\r\n"
    "STATUS:NEEDS-ACTION\r\nX-EVOLUTION-CALDAV-ETAG:\"63871234\"\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

// Outlook: a zone by its Windows name from 1601, every other day until a
// moment, the first day taken out.
const QByteArray kOutlook =
    "BEGIN:VCALENDAR\r\nPRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\r\nVERSION:2.0\r\n"
    "METHOD:PUBLISH\r\nX-MS-OLK-FORCEINSPECTOROPEN:TRUE\r\nBEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\nBEGIN:VTODO\r\nCLASS:PUBLIC\r\nCREATED:20261210T120000Z\r\nDESCRIPTION:\\n\r\n"
    "DTSTART;TZID=\"W. Europe Standard Time\":20261216T170000\r\n"
    "DUE;TZID=\"W. Europe Standard Time\":20261216T170000\r\n"
    "RRULE:FREQ=DAILY;UNTIL=20261221T160000Z;INTERVAL=2\r\n"
    "EXDATE;TZID=\"W. Europe Standard Time\":20261216T170000\r\nPRIORITY:5\r\n"
    "SUMMARY;LANGUAGE=en-us:Check the backups\r\n"
    "UID:040000008200E00074C5B7101A82E00800000000F3F3C2\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\n"
    "X-MICROSOFT-CDO-IMPORTANCE:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

} // namespace

// Plays three series through to their end. Each round reads the one open item, checks its due
// moment, completes it and looks at the files: the series file moves on to the next occurrence,
// and the completed one is left behind as a separate file.
TEST(RepeatingTasks, PeersFilesShowTheCurrentOccurrenceAndMoveOnWhenCompleted)
{
    // The system zone matches none of the zones in the files, so a due moment that was read as
    // local time would be hours off.
    test::LocaleEnv env("en_US.UTF-8", "Asia/Tokyo");
    // In the first case 1 December is already completed and the 8th is taken out, so the 15th
    // comes first, due 09:30 in Berlin or 08:30 UTC. In the second, 08:00 in London plus two hours
    // is 10:00 UTC. In the third the 16th is taken out, leaving the 18th and the 20th at 17:00, or
    // 16:00 UTC; the 22nd would be past UNTIL.
    const struct {
        const char* peer;
        QByteArray text;
        QString uid;
        // The due moments of the occurrences, in order, until the series ends.
        QList<QDateTime> occurrences;
        // A line of the file after the first completion.
        QByteArray movedOn;
    } cases[] = {
        {"Thunderbird",
         kThunderbird,
         "tb-plants",
         {utc(12, 15, 8, 30), utc(12, 22, 8, 30), utc(12, 29, 8, 30)},
         "\r\nDTSTART;TZID=Europe/Berlin:20261222T090000\r\n"},
        {"Evolution",
         kEvolution,
         "20261130T080000Z-4711-1000-1-0@laptop",
         {utc(12, 1, 10), utc(1, 1, 10, 0, 2027), utc(2, 1, 10, 0, 2027)},
         "\r\nRRULE:FREQ=MONTHLY;COUNT=2;BYMONTHDAY=1\r\n"},
        {"Outlook",
         kOutlook,
         "040000008200E00074C5B7101A82E00800000000F3F3C2",
         {utc(12, 18, 16), utc(12, 20, 16)},
         "\r\nDUE;TZID=W. Europe Standard Time:20261220T170000\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        // Every case gets a fresh folder, so the counts of other files below start from zero.
        ReminderFiles files;
        const QString list = files.list("tasks");
        const QString path = list + "/task.ics";
        ReminderFiles::write(path, c.text);
        VTodoBackend backend(files.folder);
        for (qsizetype i = 0; i < c.occurrences.size(); ++i) {
            const QList<RItem> open = openItems(backend);
            // This has to stop the test, because the checks below index the first item.
            ASSERT_EQ(open.size(), 1) << "occurrence " << i;
            EXPECT_EQ(open[0].id, c.uid);
            EXPECT_EQ(open[0].due, c.occurrences[i]) << "occurrence " << i;
            EXPECT_TRUE(open[0].hasTime);
            EXPECT_TRUE(open[0].repeats);
            backend.complete(c.uid, true);
            const QByteArray text = ReminderFiles::read(path);
            // Every case has at least two occurrences, so after the first completion the series
            // must still carry a rule. A rule with a COUNT goes down by one, from 3 to 2, while
            // one with UNTIL has its start and due moved instead.
            if (i == 0) {
                EXPECT_TRUE(text.contains(c.movedOn)) << text.toStdString();
                EXPECT_TRUE(text.contains("\r\nRRULE:")) << text.toStdString();
            }
            // Each completed occurrence but the last stays as a completed task of its own.
            EXPECT_EQ(otherFiles(list, "task.ics").size(), std::min(i + 1, c.occurrences.size() - 1));
        }
        // The last occurrence done, the series is done; every occurrence counts as completed once.
        EXPECT_TRUE(openItems(backend).isEmpty());
        EXPECT_TRUE(ReminderFiles::read(path).contains("\r\nSTATUS:COMPLETED\r\n"));
        // Starting a minute back takes in the completions the loop has just made. Three
        // occurrences must give three dates, though there are just two copies beside the series
        // file.
        EXPECT_EQ(test::await(backend.completedDates(QDateTime::currentDateTime().addSecs(-60))).size(),
                  c.occurrences.size());
        for (const QString& copy : otherFiles(list, "task.ics")) {
            const QByteArray text = ReminderFiles::read(list + "/" + copy);
            // A time zone definition has RRULE lines of its own, so the search starts at the task
            // and leaves the zone out.
            const QByteArray task = text.mid(text.indexOf("BEGIN:VTODO"));
            EXPECT_FALSE(task.contains("RRULE")) << text.toStdString();
            // With a RECURRENCE-ID the copy would be an override of one occurrence in a series,
            // not a task that stands by itself.
            EXPECT_FALSE(task.contains("RECURRENCE-ID")) << text.toStdString();
            EXPECT_TRUE(task.contains("STATUS:COMPLETED")) << text.toStdString();
        }
    }
}

// Covers both ways to complete a repeating task through the store, and undo after each. Every
// change is followed by an awaited load() before the items are looked at.
TEST(RepeatingTasks, UndoTakesTheOccurrenceBackAndEndingTheSeriesEndsIt)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    const QString list = files.list("tasks");
    const QString path = list + "/task.ics";
    ReminderFiles::write(path, kThunderbird);
    // The store is told just to use a folder, not which one; ReminderFiles holds its folder in a
    // ScopedShared, so it is created first and outlives the store.
    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 1);
    // A copy of the whole item, so that undo is measured against every field RItem compares and
    // not the due date alone.
    const RItem before = store.items()[0];

    // Without a second argument this completes the current occurrence, and the due date goes from
    // 15 to 22 December.
    store.complete({"tb-plants"});
    test::await(store.load());
    ASSERT_FALSE(store.error());
    EXPECT_EQ(store.items()[0].due, utc(12, 22, 8, 30));
    EXPECT_EQ(store.lastChangeLabel(), "Completed “Water the plants”");
    store.undo();
    test::await(store.load());
    EXPECT_EQ(store.items(), QList<RItem>{before});
    // Undo has to remove the completed copy as well as move the series back; otherwise the
    // occurrence would be both open and done.
    EXPECT_TRUE(otherFiles(list, "task.ics").isEmpty());

    // Passing true ends the whole series: nothing stays open, no copy is made, and the file keeps
    // its rule unchanged beside the completed status.
    store.complete({"tb-plants"}, true);
    test::await(store.load());
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_TRUE(otherFiles(list, "task.ics").isEmpty());
    const QByteArray ended = ReminderFiles::read(path);
    EXPECT_TRUE(ended.contains("\r\nRRULE:FREQ=WEEKLY;UNTIL=20261229T080000Z;BYDAY=TU\r\n")) << ended.toStdString();
    EXPECT_TRUE(ended.contains("\r\nSTATUS:COMPLETED\r\n"));
    store.undo();
    test::await(store.load());
    EXPECT_EQ(store.items(), QList<RItem>{before});
}

// Completes series whose due is a whole day, a floating time or a UTC moment, and checks that the
// next DUE line keeps the same form. None of them has a DTSTART, so the repetition has to start
// from the due itself.
TEST(RepeatingTasks, WholeDaysFloatingTimesAndUtcRepeatInTheirOwnTerms)
{
    // New York is behind UTC: midnight UTC on the 15th is still the 14th there. A whole day or
    // floating time converted by way of UTC would show up as a shifted date or hour.
    test::LocaleEnv env("en_US.UTF-8", "America/New_York");
    // UNTIL counts as part of the series: every third day from the 15th gives the 18th and then
    // the 21st, which is exactly the limit. The listed dates stand out of order in the file but
    // must come up by date, 20 December before 1 January, after the due date itself.
    const struct {
        const char* what;
        QByteArray lines;
        QList<QByteArray> dueLines; // the DUE line at each occurrence, until the series ends
    } cases[] = {
        {"a whole day, twice",
         "DUE;VALUE=DATE:20261215\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n",
         {"DUE;VALUE=DATE:20261215", "DUE;VALUE=DATE:20261222"}},
        {"floating, every third day",
         "DUE:20261215T093000\r\nRRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20261221T093000\r\n",
         {"DUE:20261215T093000", "DUE:20261218T093000", "DUE:20261221T093000"}},
        // As todoman writes a series it moved on: UTC, no start.
        {"in UTC, on Tuesdays",
         "DUE:20261215T143000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=TU;COUNT=2\r\n",
         {"DUE:20261215T143000Z", "DUE:20261222T143000Z"}},
        {"listed dates only",
         "DUE;VALUE=DATE:20261215\r\nRDATE;VALUE=DATE:20270101,20261220\r\n",
         {"DUE;VALUE=DATE:20261215", "DUE;VALUE=DATE:20261220", "DUE;VALUE=DATE:20270101"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReminderFiles files;
        files.list("tasks");
        const QString path = files.task("tasks", "t", "SUMMARY:T\r\n" + c.lines);
        VTodoBackend backend(files.folder);
        // The file is read before completing, so the first line checked is the one written above,
        // and each later line is the result of the completion before it.
        for (const QByteArray& line : c.dueLines) {
            const QByteArray text = ReminderFiles::read(path);
            EXPECT_TRUE(text.contains("\r\n" + line + "\r\n")) << text.toStdString();
            ASSERT_EQ(openItems(backend).size(), 1) << line.toStdString();
            backend.complete("t", true);
        }
        EXPECT_TRUE(openItems(backend).isEmpty());
    }
}

// A task can give its end as DUE or as DTSTART plus DURATION. Reading must yield the same kind of
// due date from both, and a move must write back the form it found.
TEST(TaskDurations, DueIsStartPlusDurationAndAMoveKeepsTheDuration)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    const QString list = files.list("tasks");
    files.task("tasks", "timed", "SUMMARY:Timed\r\nDTSTART:20261215T090000Z\r\nDURATION:PT1H30M\r\n");
    files.task("tasks", "days", "SUMMARY:Days\r\nDTSTART;VALUE=DATE:20261215\r\nDURATION:P2D\r\n");
    files.task("tasks", "both", "SUMMARY:Both\r\nDTSTART:20261214T090000Z\r\nDUE:20261215T090000Z\r\n");
    VTodoBackend backend(files.folder);
    QList<RItem> open = openItems(backend);
    // 09:00 plus an hour and a half is 10:30 UTC. For the whole-day task, the 15th plus two days
    // is the 17th, taken as the start of that day in local time and without a time.
    EXPECT_EQ(find(open, "timed")->due, utc(12, 15, 10, 30));
    EXPECT_TRUE(find(open, "timed")->hasTime);
    EXPECT_EQ(find(open, "days")->due, QDate(2026, 12, 17).startOfDay());
    EXPECT_FALSE(find(open, "days")->hasTime);

    // With true as its last argument, move() takes just the day from this date and keeps the time
    // of day the task had.
    const QDateTime friday = QDate(2026, 12, 18).startOfDay();
    for (const char* id : {"timed", "days", "both"})
        backend.move(id, friday, true);
    // The timed task ends at 10:30 on the 18th, so its start goes to 09:00 that day. The two-day
    // task is due on the 18th, so its start goes back to the 16th. The third moves both ends by
    // three days, from the 14th and 15th to the 17th and 18th.
    const struct {
        const char* id;
        QList<QByteArray> has;
        QList<QByteArray> hasNot;
        QDateTime due;
    } expected[] = {
        {"timed", {"\r\nDTSTART:20261218T090000Z\r\n", "\r\nDURATION:PT1H30M\r\n"}, {"DUE"}, utc(12, 18, 10, 30)},
        {"days",
         {"\r\nDTSTART;VALUE=DATE:20261216\r\n", "\r\nDURATION:P2D\r\n"},
         {"DUE"},
         QDate(2026, 12, 18).startOfDay()},
        // A start moves with its due, so it never ends up after it.
        {"both", {"\r\nDTSTART:20261217T090000Z\r\n", "\r\nDUE:20261218T090000Z\r\n"}, {"DURATION"}, utc(12, 18, 9)},
    };
    // The earlier list was read before the moves and still holds the old dates.
    open = openItems(backend);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const QByteArray text = ReminderFiles::read(list + "/" + e.id + ".ics");
        for (const QByteArray& line : e.has)
            EXPECT_TRUE(text.contains(line)) << text.toStdString();
        // iCalendar allows a task either DUE or DURATION, so a move must not add the one the file
        // didn't use.
        for (const QByteArray& word : e.hasNot)
            EXPECT_FALSE(text.contains(word)) << text.toStdString();
        EXPECT_EQ(find(open, e.id)->due, e.due);
    }
    // Taking the date away takes the duration, and leaves the start.
    backend.move("timed", std::nullopt, true);
    // The due is worked out from start and duration, so if both stayed in the file the task would
    // still be due at 10:30.
    const QByteArray undated = ReminderFiles::read(list + "/timed.ics");
    EXPECT_FALSE(undated.contains("DURATION")) << undated.toStdString();
    EXPECT_TRUE(undated.contains("DTSTART"));
    EXPECT_FALSE(find(openItems(backend), "timed")->due);
}

// Creates a task at 09:30 local time under several TZ settings and checks the DUE line, the zone
// definition and the moment read back. A path is cut down to the zone's name, with a leading colon
// and a posix/ folder dropped. Where no usable name remains, the time is converted to UTC.
TEST(TaskZones, NewTimedTasksCarryTheirZoneOrAreWrittenInUtc)
{
    // 15 December 2026, 09:30 on the wall clock of each zone.
    const struct {
        // Offsets in a POSIX TZ string count the other way round from the usual notation: XYZ-3 is
        // three hours ahead of UTC, so 09:30 there is 06:30 UTC, and ABC+3 is three hours behind,
        // which gives 12:30 in December, outside its daylight saving.
        const char* tz;
        QByteArray dueLine;
        // A definition belongs in the file exactly when the DUE line names a zone; a UTC time
        // needs none.
        bool carriesZone;
        QDateTime moment;
    } cases[] = {
        {"XYZ-3", "DUE;TZID=XYZ-3:20261215T093000", true, utc(12, 15, 6, 30)},
        {":/usr/share/zoneinfo/Asia/Tokyo", "DUE;TZID=Asia/Tokyo:20261215T093000", true, utc(12, 15, 0, 30)},
        {"/usr/share/zoneinfo/posix/America/New_York", "DUE;TZID=America/New_York:20261215T093000", true,
         utc(12, 15, 14, 30)},
        // A name a TZID can't carry as it is.
        {"<+0530>-5:30", "DUE:20261215T040000Z", false, utc(12, 15, 4, 0)},
        // Daylight saving by a rule of its own: no zone table knows it.
        {"ABC+3DEF,M3.2.0,M11.1.0", "DUE:20261215T123000Z", false, utc(12, 15, 12, 30)},
        {"UTC", "DUE:20261215T093000Z", false, utc(12, 15, 9, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        // Set before any date is made, because the QDateTime passed to create() takes its meaning
        // from the system zone.
        test::LocaleEnv env("en_US.UTF-8", c.tz);
        ReminderFiles files;
        const QString list = files.list("tasks");
        VTodoBackend backend(files.folder);
        const RItem made = backend.create("Call", QDateTime(QDate(2026, 12, 15), QTime(9, 30)), QString("tasks"));
        EXPECT_EQ(made.due, c.moment);
        const QByteArray text = ReminderFiles::read(list + "/" + made.id + ".ics");
        EXPECT_TRUE(text.contains("\r\n" + c.dueLine + "\r\n")) << text.toStdString();
        EXPECT_EQ(text.contains("BEGIN:VTIMEZONE"), c.carriesZone) << text.toStdString();
        // Reading the file back must give the same moment, whichever of the two forms was written.
        EXPECT_EQ(find(openItems(backend), made.id)->due, c.moment);
    }
}

// The system is on UTC, so an unknown zone treated as local time would give 09:30 and not the
// 06:30 and 00:30 expected here.
TEST(TaskZones, ZonesNamedWithoutADefinitionAreReadWhereTheyAre)
{
    // As earlier versions wrote them: the system's TZ as the TZID, no VTIMEZONE.
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    ReminderFiles files;
    files.list("tasks");
    files.task("tasks", "fixed", "SUMMARY:F\r\nDUE;TZID=XYZ-3:20261215T093000\r\n");
    // The quotes are needed because the zone's name contains a colon, which would otherwise end
    // the parameter and begin the value.
    files.task("tasks", "path", "SUMMARY:P\r\nDUE;TZID=\":/usr/share/zoneinfo/Asia/Tokyo\":20261215T093000\r\n");
    VTodoBackend backend(files.folder);
    const QList<RItem> open = openItems(backend);
    EXPECT_EQ(find(open, "fixed")->due, utc(12, 15, 6, 30));
    EXPECT_EQ(find(open, "path")->due, utc(12, 15, 0, 30));
    // A move writes the zone's definition beside it.
    backend.move("fixed", QDate(2026, 12, 16).startOfDay(), true);
    // The time stays 09:30 in the task's own zone. The definition written with it says +0300, the
    // opposite sign to the one in XYZ-3.
    const QByteArray text = ReminderFiles::read(files.folder.listPath("tasks") + "/fixed.ics");
    EXPECT_TRUE(text.contains("DUE;TZID=XYZ-3:20261216T093000")) << text.toStdString();
    EXPECT_TRUE(text.contains("BEGIN:VTIMEZONE\r\nTZID:XYZ-3\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("TZOFFSETTO:+0300")) << text.toStdString();
}

// The day picked is a day in the system's zone, while the file keeps the zone it came with, so the
// date written can differ from the one picked.
TEST(TaskZones, AMoveLandsOnThePickedDayAsThePersonSeesIt)
{
    // 20:00 in New York is 02:00 the next day in Berlin, where the person is.
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    files.list("tasks");
    const QString path =
        files.task("tasks", "ny", "SUMMARY:Call New York\r\nDUE;TZID=America/New_York:20261215T200000\r\n");
    VTodoBackend backend(files.folder);
    const RItem before = *find(openItems(backend), "ny");
    EXPECT_EQ(before.due->toLocalTime(), QDateTime(QDate(2026, 12, 16), QTime(2, 0)));

    backend.move("ny", QDate(2026, 12, 20).startOfDay(), true);
    const RItem moved = *find(openItems(backend), "ny");
    EXPECT_EQ(moved.due->toLocalTime(), QDateTime(QDate(2026, 12, 20), QTime(2, 0)));
    // 02:00 on the 20th in Berlin is 20:00 on the 19th in New York, so the file must say the 19th.
    EXPECT_TRUE(ReminderFiles::read(path).contains("\r\nDUE;TZID=America/New_York:20261219T200000\r\n"))
        << ReminderFiles::read(path).toStdString();
    // With false the date is taken as an exact moment, time included. Handing back the old due
    // must restore an item equal to the first one.
    backend.move("ny", before.due, false);
    EXPECT_EQ(*find(openItems(backend), "ny"), before);
}

// Puts five files with runaway rules in one list with two ordinary ones. The backend must leave
// out the five with one log line for each, and still show the other two.
TEST(HostileTaskFiles, ZonesAndRulesBeyondBoundsAreSkippedAndTheRestRead)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    // 319 bytes: a zone that changes every second since the year 1; libical
    // would expand it up to the due date.
    const QByteArray secondly =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Hostile file//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Loop\r\n"
        "BEGIN:STANDARD\r\nDTSTART:00010101T000000\r\nRRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
        "TZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:loop\r\nSUMMARY:Hangs at start\r\n"
        "DUE;TZID=Loop:20261220T100000\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    ASSERT_EQ(secondly.size(), 319);
    // Builds a zone named Z with a single part, whose rule and first date are chosen by the case.
    // The tasks refer to it by that name.
    auto zone = [](const QByteArray& rule, const char* start) {
        return "BEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\nDTSTART:" + QByteArray(start) + "\r\nRRULE:" + rule
               + "\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    };
    // One EXDATE for each second from 09:00:00 to 17:19:59, matching the start of the last case
    // below. A search for its first occurrence would have to step over all 30000 before reaching
    // 17:20:00.
    QByteArray manyDates;
    for (int i = 0; i < 30000; ++i)
        manyDates += "EXDATE:" + utc(12, 1, 9).addSecs(i).toString("yyyyMMddTHHmmssZ").toLatin1() + "\r\n";
    // The first two put the excess in the zone: four changes a year, and twelve a year since the
    // year 1. The other two put it in the task's own rule: 30 February doesn't exist, so a search
    // by seconds would find no match to stop at.
    const struct {
        const char* name;
        QByteArray zone;
        QByteArray lines;
    } hostile[] = {
        {"yearly, every minute of it", zone("FREQ=YEARLY;BYMINUTE=0,15,30,45", "19700101T000000"),
         "DUE;TZID=Z:20261220T100000\r\n"},
        {"monthly", zone("FREQ=MONTHLY;BYMONTHDAY=1", "00010101T000000"), "DUE;TZID=Z:20261220T100000\r\n"},
        {"a rule that never matches, every second",
         {},
         "DTSTART:00010101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"},
        {"every second taken out, 30000 times", {}, "DTSTART:20261201T090000Z\r\nRRULE:FREQ=SECONDLY\r\n" + manyDates},
    };
    ReminderFiles files;
    const QString list = files.list("tasks");
    ReminderFiles::write(list + "/secondly.ics", secondly);
    // The index becomes part of the file name, hostile0.ics to hostile3.ics, which is how the log
    // check below picks out a case.
    for (size_t i = 0; i < std::size(hostile); ++i)
        files.task("tasks", "hostile" + QString::number(i), "SUMMARY:H\r\n" + hostile[i].lines, hostile[i].zone);
    // Counterparts that must get through: a real zone with its two yearly changes, and a daily
    // rule that has no end. Having no end is therefore not a reason to skip a task.
    files.task("tasks", "fine", "SUMMARY:Fine\r\nDUE;TZID=Europe/Berlin:20261220T100000\r\n", kBerlin);
    files.task("tasks", "daily", "SUMMARY:Daily\r\nDTSTART:20261201T090000Z\r\nRRULE:FREQ=DAILY\r\n");

    // Installed before the backend exists, so that messages from its first reading are caught.
    LogLines log;
    VTodoBackend backend(files.folder);
    const QList<RItem> open = openItems(backend);
    ASSERT_EQ(open.size(), 2) << LogLines::lines().join('\n').toStdString();
    // 10:00 in Berlin in December is 09:00 UTC, which shows that the zone's definition was
    // accepted.
    EXPECT_EQ(find(open, "fine")->due, utc(12, 20, 9));
    EXPECT_TRUE(find(open, "daily")->repeats);
    const QStringList lines = LogLines::lines();
    // Five lines in all: the file that changes every second and the four cases. The two ordinary
    // files must log nothing, and any other message during the reading would also upset the count.
    ASSERT_EQ(lines.size(), 1 + qsizetype(std::size(hostile))) << lines.join('\n').toStdString();
    // value(0) gives an empty string when no line names the file, so the check fails without
    // indexing past the end.
    EXPECT_TRUE(
        lines.filter("secondly.ics").value(0).contains("its time zone “Loop” changes more often than a real one"));
    // Index 2 is the rule for 30 February, so the message must blame the repeat rule, not a time
    // zone.
    EXPECT_TRUE(lines.filter("hostile2.ics").value(0).contains("repeat rule")) << lines.join('\n').toStdString();
}

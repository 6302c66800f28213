// The reminders folder backend against real files: what it reads, what it
// writes, what it refuses to read or rewrite, and how it hears of changes.
#include "ReminderFiles.h"

#include "text/LocaleEnv.h"
#include "reminders/RemindersError.h"
#include "platform/reminders/VTodoBackend.h"
#include "platform/reminders/VTodoFile.h"

#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using test::find;
using test::openItems;
using test::ReminderFiles;

namespace {

// Log lines of one test.
class LogLines {
public:
    // Installing the handler keeps the earlier one for the destructor. The list is static and
    // outlives the object, so it is emptied here; otherwise lines caught by an earlier test would
    // count in this one. Tests make a LogLines before their backend, so that whatever the backend
    // logs from its start is caught.
    LogLines()
    {
        previous_ = qInstallMessageHandler(&LogLines::handler);
        lines().clear();
    }
    // Puts back the handler that was there before, so a test that ends early through a failed
    // ASSERT still hands logging back.
    ~LogLines() { qInstallMessageHandler(previous_); }
    // Qt takes a plain function pointer as its message handler, with no room for an object. The
    // caught text therefore lives in a static list that the handler can reach.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
    QtMessageHandler previous_;
};

// Runs one change and gives back the message of the RemindersError it threw. An empty string means
// that nothing was thrown; an exception of another kind passes through and fails the test.
QString dbError(const std::function<void()>& change)
{
    try {
        change();
    } catch (const RemindersError& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(VTodoBackend, ReadsListsAndTasksAsOtherToolsWriteThem)
{
    // Two of the due forms below carry no zone: the whole day and the floating time. They are read
    // in the local zone, so it is fixed here and the expected values are built in the same one.
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    ReminderFiles files;
    files.list("work", "Work");
    // The colour file holds an alpha pair, capitals and a line end. The list is expected to read
    // as "#ff8800": alpha dropped, letters lowered, newline trimmed.
    ReminderFiles::write(files.folder.listPath("work") + "/color", "#FF8800FF\n");
    // A list given no name and no colour shows its folder name and the default colour, "#007aff".
    files.list("zz-plain");
    files.task("work", "day",
               "SUMMARY:Whole day\r\nDUE;VALUE=DATE:20261215\r\nPRIORITY:4\r\n"
               "DESCRIPTION:Bring the forms\\, both\r\nSTATUS:NEEDS-ACTION\r\n");
    files.task("work", "utc", "SUMMARY:In UTC\r\nDUE:20261214T153000Z\r\n");
    // No VTIMEZONE comes with this file, so the zone has to be known by its name. New York is five
    // hours behind UTC in December: 09:30 there is 14:30 UTC, the value expected below.
    files.task("work", "ny", "SUMMARY:In New York\r\nDUE;TZID=America/New_York:20261215T093000\r\n");
    files.task("zz-plain", "floating", "SUMMARY:Floating\r\nDUE:20261215T093000\r\n");
    files.task("zz-plain", "midnight", "SUMMARY:At midnight\r\nDUE:20261215T000000\r\n");
    files.task("zz-plain", "done", "SUMMARY:Done\r\nSTATUS:COMPLETED\r\nCOMPLETED:20261210T120000Z\r\n");
    files.task("zz-plain", "nodate", "SUMMARY:No date\r\nPRIORITY:7\r\n");

    VTodoBackend backend(files.folder);
    const QList<RList> lists = backend.lists();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0], (RList{"work", "Work", "#ff8800"}));
    EXPECT_EQ(lists[1], (RList{"zz-plain", "zz-plain", "#007aff"}));

    const QList<RItem> items = openItems(backend);
    // Seven tasks were written and one of them is completed, so six are open.
    EXPECT_EQ(items.size(), 6);
    EXPECT_FALSE(find(items, "done"));
    const RItem day = *find(items, "day");
    EXPECT_EQ(day.title, "Whole day");
    EXPECT_EQ(day.notes, "Bring the forms, both");
    // A whole day is held as the first moment of that day in the local zone, with hasTime false to
    // tell it from a task due at that very moment.
    EXPECT_EQ(*day.due, QDate(2026, 12, 15).startOfDay());
    EXPECT_FALSE(day.hasTime);
    EXPECT_EQ(day.priority, 4);
    EXPECT_EQ(day.listID, "work");
    EXPECT_EQ(*find(items, "utc")->due, QDateTime(QDate(2026, 12, 14), QTime(15, 30), Qt::UTC));
    EXPECT_EQ(*find(items, "ny")->due, QDateTime(QDate(2026, 12, 15), QTime(14, 30), Qt::UTC));
    EXPECT_TRUE(find(items, "ny")->hasTime);
    EXPECT_EQ(*find(items, "floating")->due, QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
    EXPECT_TRUE(find(items, "midnight")->hasTime); // a time of 00:00 is still a time
    EXPECT_FALSE(find(items, "nodate")->due);
    EXPECT_EQ(find(items, "nodate")->priority, 7);

    // The argument is the earliest completion wanted. The one completed task was finished on 10
    // December at 12:00 UTC, so asking from 1 December finds it and asking from 11 December finds
    // nothing.
    const QList<QDateTime> completed = test::await(backend.completedDates(QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
    EXPECT_EQ(completed, QList<QDateTime>{QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC)});
    EXPECT_TRUE(test::await(backend.completedDates(QDateTime(QDate(2026, 12, 11), QTime(0, 0)))).isEmpty());
}

TEST(VTodoBackend, AZoneTheFileDefinesIsReadByItsDefinition)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    files.list("home");
    // Names a POSIX rule would read otherwise ("UTC+5"), or nothing would.
    for (const char* name : {"EST-5", "Office Time"}) {
        // The definition has one fixed offset, +0300, so 12:00 in this zone is 09:00 UTC. Read as
        // a POSIX rule, "EST-5" would be five hours ahead of UTC and give 07:00; the expected
        // 09:00 shows that the definition wins over the name.
        const QByteArray zone = QByteArray("BEGIN:VTIMEZONE\r\nTZID:") + name
                                + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
                                  "TZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        // Both turns write the same task, and a new backend is made for each, so the second name
        // is read from its own file.
        files.task("home", "z", QByteArray("SUMMARY:Z\r\nDUE;TZID=") + name + ":20261215T120000\r\n", zone);
        VTodoBackend backend(files.folder);
        EXPECT_EQ(*find(openItems(backend), "z")->due, QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC)) << name;
        // A move reads the new time in that zone too, and writes it there.
        backend.move("z", QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC), false);
        // 10:00 UTC is 13:00 at +0300. The TZID must stay as written too, since the definition in
        // the file is found by that name.
        EXPECT_TRUE(ReminderFiles::read(files.folder.listPath("home") + "/z.ics")
                        .contains(QByteArray("DUE;TZID=") + name + ":20261216T130000"))
            << name;
    }
}

TEST(VTodoBackend, SkipsHalfWrittenAndMalformedFilesAndNeverRewritesThem)
{
    ReminderFiles files;
    files.list("home");
    files.task("home", "good", "SUMMARY:Good\r\n");
    struct Bad {
        const char* name;
        QByteArray text;
        // Whether skipping the file is worth a log line. A calendar that holds an event and no
        // task is sound, just not a reminder, so it is passed over in silence.
        bool logged;
    };
    // Each row fails at a different point: no closing lines, text that is no calendar though it
    // ends in END:VCALENDAR, a task with no UID, a due date that can't be parsed, and a calendar
    // without a task.
    const Bad bad[] = {
        {"half.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:half\r\nSUMMARY:Cut sh", true},
        {"noise.ics", "\x01\x02 not a calendar at all END:VCALENDAR", true},
        {"nouid.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nSUMMARY:Who\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         true},
        {"badvalue.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:bad\r\nDUE:tomorrowish\r\nEND:VTODO\r\nEND:"
         "VCALENDAR\r\n",
         true},
        {"event.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:ev\r\nDTSTART:20261215T090000Z\r\nEND:VEVENT\r\nEND:"
         "VCALENDAR\r\n",
         false},
    };
    for (const Bad& b : bad)
        ReminderFiles::write(files.folder.listPath("home") + "/" + b.name, b.text);

    LogLines log;
    VTodoBackend backend(files.folder);
    const QList<RItem> items = openItems(backend);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, "good");
    for (const Bad& b : bad) {
        // Exactly one line must name the file, so a file logged twice within one load fails as
        // well.
        const bool said = log.lines().filter(b.name).size() == 1;
        EXPECT_EQ(said, b.logged) << b.name;
        EXPECT_EQ(ReminderFiles::read(files.folder.listPath("home") + "/" + b.name), b.text) << b.name;
    }
    // The same files are not logged again on the next reload.
    const qsizetype before = log.lines().size();
    openItems(backend);
    EXPECT_EQ(log.lines().size(), before);

    // A file another program is halfway through writing is left alone by a change.
    const QString good = files.folder.listPath("home") + "/good.ics";
    const QByteArray half = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:good\r\nSUMM";
    // The backend already knows this task from the scan above, and the file is cut short after
    // that. The change must look at the file as it is now: writing from the remembered copy would
    // destroy what the other program is saving.
    ReminderFiles::write(good, half);
    EXPECT_EQ(dbError([&] { backend.complete("good", true); }),
              "That reminder's file can't be read just now, so it was left as it is.");
    EXPECT_EQ(ReminderFiles::read(good), half);
}

TEST(VTodoBackend, CompletingKeepsEverythingElseInTheFile)
{
    ReminderFiles files;
    files.list("home");
    const QString path =
        files.task("home", "t1", "SUMMARY:Water plants\r\nX-OTHER-TOOL:kept\r\nSEQUENCE:3\r\nCATEGORIES:garden\r\n");
    VTodoBackend backend(files.folder);
    openItems(backend);
    backend.complete("t1", true);
    const QByteArray done = ReminderFiles::read(path);
    // "COMPLETED:" with its colon stands for the completion time; "STATUS:COMPLETED" has no colon
    // after the word and can't satisfy it. The time itself is the present, so its value isn't
    // compared. SEQUENCE goes from 3 to 4 because the task was revised.
    for (const char* line : {"STATUS:COMPLETED", "PERCENT-COMPLETE:100", "X-OTHER-TOOL:kept", "CATEGORIES:garden",
                             "SEQUENCE:4", "COMPLETED:"})
        EXPECT_TRUE(done.contains(line)) << line << "\n" << done.toStdString();
    EXPECT_TRUE(openItems(backend).isEmpty());
    backend.complete("t1", false); // found again though no longer open; the undo gives the file back
    const QByteArray open = ReminderFiles::read(path);
    // The file had no STATUS line at first, so a true undo removes the line instead of writing
    // NEEDS-ACTION.
    EXPECT_FALSE(open.contains("STATUS:"));
    EXPECT_FALSE(open.contains("COMPLETED:"));
    // The undo counts as another revision: SEQUENCE goes on from 4 to 5 and not back to 3, so
    // other programs see the reopened task as the newer one.
    EXPECT_TRUE(open.contains("SEQUENCE:5"));
    // Once another program changed the file, opening it again writes the status.
    backend.complete("t1", true);
    // The edit lands between completing and reopening, so the file is no longer the one the
    // backend wrote. Putting the earlier text back would lose the other program's change; the task
    // is reopened in place with an explicit status.
    ReminderFiles::write(path, ReminderFiles::read(path).replace("X-OTHER-TOOL:kept", "X-OTHER-TOOL:changed"));
    backend.complete("t1", false);
    EXPECT_TRUE(ReminderFiles::read(path).contains("STATUS:NEEDS-ACTION"));
    EXPECT_EQ(openItems(backend).size(), 1);
    EXPECT_EQ(dbError([&] { backend.complete("ghost", true); }),
              "That reminder couldn't be found. It may have been deleted from your reminders folder.");
}

TEST(VTodoBackend, MovesKeepTheTimeAndZoneAndCarryAbsoluteAlarms)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    files.list("home");
    // One alarm at a fixed moment and one relative to the task. The task is due at 09:30 in New
    // York, which is 14:30 UTC, so the fixed alarm at 14:15 UTC rings fifteen minutes before it.
    const QByteArray alarms = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:a\r\n"
                              "TRIGGER;VALUE=DATE-TIME:20261215T141500Z\r\nEND:VALARM\r\n"
                              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n";
    const QString path =
        files.task("home", "ny", "SUMMARY:Call\r\nDUE;TZID=America/New_York:20261215T093000\r\n" + alarms);
    files.task("home", "day", "SUMMARY:Day\r\nDUE;VALUE=DATE:20261215\r\n");
    VTodoBackend backend(files.folder);
    const RItem before = *find(openItems(backend), "ny");

    const QDateTime friday(QDate(2026, 12, 18), QTime(14, 0));
    // With the time kept, just the date of the target counts: 14:00 in Berlin is ignored and 09:30
    // New York stays. The due date goes from the 15th to the 18th, and the fixed alarm moves by
    // the same three days to stay fifteen minutes ahead. The relative alarm follows the due date
    // without being rewritten.
    backend.move("ny", friday, true);
    QByteArray text = ReminderFiles::read(path);
    EXPECT_TRUE(text.contains("DUE;TZID=America/New_York:20261218T093000")) << text.toStdString();
    EXPECT_TRUE(text.contains("TRIGGER;VALUE=DATE-TIME:20261218T141500Z")) << text.toStdString();
    EXPECT_TRUE(text.contains("TRIGGER:-PT30M"));

    // An undo passes the exact earlier moment and must not keep the present time. The whole item
    // is compared afterwards, so a field that didn't come back would show.
    backend.move("ny", before.due, false); // the undo
    EXPECT_EQ(*find(openItems(backend), "ny"), before);
    EXPECT_TRUE(ReminderFiles::read(path).contains("TRIGGER;VALUE=DATE-TIME:20261215T141500Z"));

    // Without a due date a fixed alarm has nothing left to go with and is removed along with it.
    // The relative one stays in the file, so it is there if the task gets a date again.
    backend.move("ny", std::nullopt, true);
    text = ReminderFiles::read(path);
    EXPECT_FALSE(text.contains("DUE"));
    EXPECT_FALSE(text.contains("VALUE=DATE-TIME"));
    EXPECT_TRUE(text.contains("TRIGGER:-PT30M"));

    // A whole-day task stays one on a kept move; an undo to a time gives it one.
    const struct {
        QDateTime to;
        bool keepTime;
        bool hasTime;
    } dayMoves[] = {
        {friday, true, false},
        {friday, false, true},
        {QDate(2026, 12, 19).startOfDay(), false, false},
    };
    for (const auto& m : dayMoves) {
        // Each row starts from the same whole-day file. It is rewritten without a scan in between,
        // so the move has to work from the file as it is on disk.
        files.task("home", "day", "SUMMARY:Day\r\nDUE;VALUE=DATE:20261215\r\n");
        backend.move("day", m.to, m.keepTime);
        const RItem day = *find(openItems(backend), "day");
        EXPECT_EQ(day.hasTime, m.hasTime);
        EXPECT_EQ(day.due->date(), m.to.date());
        // For a whole day the due moment is the start of the day and not the target's time, so
        // there the date is all that can be compared.
        if (m.hasTime) {
            EXPECT_EQ(*day.due, m.to);
        }
    }
}

TEST(VTodoBackend, AWholeDayMovedOntoAMidnightClockChangeStartsWhenThatDayDoes)
{
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    ReminderFiles files;
    files.list("home");
    const QString path = files.task("home", "d", "SUMMARY:D\r\nDUE;VALUE=DATE:20260903\r\n");
    VTodoBackend backend(files.folder);
    openItems(backend);
    // Clocks in Santiago jump from midnight to 01:00 on this day, so 00:00 doesn't exist. Code
    // that knew a whole day by a time of 00:00 would take this one for a task due at one o'clock.
    const QDateTime sunday = QDate(2026, 9, 6).startOfDay(); // 01:00
    backend.move("d", sunday, true);
    EXPECT_TRUE(ReminderFiles::read(path).contains("DUE;VALUE=DATE:20260906"));
    const RItem moved = *find(openItems(backend), "d");
    EXPECT_EQ(*moved.due, sunday);
    EXPECT_FALSE(moved.hasTime);
}

TEST(VTodoBackend, CreatesTasksInTheRightListWithADayOrATime)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    ReminderFiles files;
    // The backend is made before the folder has a list, and lists are added to it later in the
    // test. Each create must therefore look at the lists as they are at that moment.
    VTodoBackend backend(files.folder);
    // No list yet: one is made for new reminders.
    const RItem first = backend.create("Buy milk", QDate(2026, 12, 15).startOfDay(), std::nullopt);
    ASSERT_EQ(backend.lists().size(), 1);
    EXPECT_EQ(backend.lists()[0].name, "Reminders");
    const QString firstPath = files.folder.listPath(first.listID) + "/" + first.id + ".ics";
    const QByteArray text = ReminderFiles::read(firstPath);
    EXPECT_TRUE(text.contains("DUE;VALUE=DATE:20261215")) << text.toStdString();
    EXPECT_TRUE(text.contains("STATUS:NEEDS-ACTION"));
    // No flag says whether a day or a time is meant. The start of the day is what makes this a
    // whole-day task, written as VALUE=DATE.
    EXPECT_FALSE(first.hasTime);

    files.list("aa", "Aardvark");
    // One minute past midnight is as close to the start of the day as whole minutes allow, and it
    // must still count as a time.
    const QDateTime at(QDate(2026, 12, 15), QTime(0, 1));
    // An unknown list is no error when creating: the reminder goes to the first list instead of
    // being lost. Moving to an unknown list, by contrast, is refused.
    const RItem timed = backend.create("Call", at, QString("no-such-list"));
    EXPECT_EQ(timed.listID, "aa"); // the first list now
    EXPECT_TRUE(timed.hasTime);
    EXPECT_EQ(*timed.due, at);
    const QByteArray timedText = ReminderFiles::read(files.folder.listPath("aa") + "/" + timed.id + ".ics");
    EXPECT_TRUE(timedText.contains("DUE;TZID=Europe/Berlin:20261215T000100")) << timedText.toStdString();
    // The zone's definition is written along with its name, so a program that doesn't know
    // "Europe/Berlin" can still work out the moment.
    EXPECT_TRUE(timedText.contains("BEGIN:VTIMEZONE"));

    const RItem inList = backend.create("Here", std::nullopt, first.listID);
    EXPECT_EQ(inList.listID, first.listID);
    const QList<RItem> items = openItems(backend);
    EXPECT_EQ(items.size(), 3);
    // What create returned must equal what a later scan reads from the file; otherwise a new
    // reminder would change under its viewer at the next reload.
    EXPECT_EQ(*find(items, timed.id), timed);
    EXPECT_EQ(*find(items, first.id), first);
}

TEST(VTodoBackend, MovingToAnotherListMovesTheFile)
{
    ReminderFiles files;
    files.list("home");
    files.list("work");
    const QString path = files.task("home", "t", "SUMMARY:T\r\n");
    VTodoBackend backend(files.folder);
    openItems(backend);
    EXPECT_EQ(dbError([&] { backend.moveToList("t", "gone"); }), "That list no longer exists.");
    // An ID made of path steps gets the same answer as an unknown list. It is not followed to a
    // folder.
    EXPECT_EQ(dbError([&] { backend.moveToList("t", "../home"); }), "That list no longer exists.");
    EXPECT_TRUE(QFile::exists(path));
    backend.moveToList("t", "work");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(find(openItems(backend), "t")->listID, "work");
    backend.complete("t", true); // found at its new place
}

TEST(VTodoBackend, ARefusedSaveLeavesTheFileAsItWasAndIsReported)
{
    ReminderFiles files;
    files.list("home");
    files.list("work");
    const QString path = files.task("home", "t", "SUMMARY:T\r\nDUE;VALUE=DATE:20261215\r\n");
    const QByteArray original = ReminderFiles::read(path);
    RemindersStore store(RemindersStore::Source::folder);
    // The load is awaited because the backend is fetched from the store right after it. The
    // pointer taken there is borrowed and the store stays the owner.
    test::await(store.load());
    auto* backend = dynamic_cast<VTodoBackend*>(store.backend().get());
    ASSERT_TRUE(backend);
    // Replaces the step that puts the bytes on disk with one that fails as a full disk would. The
    // paths above it, for completing, moving and changing lists, run as usual.
    backend->setWriter([](const QString&, const QByteArray&) {
        throw RemindersError("The reminder couldn't be saved (No space left on device). It was left as it was.");
    });

    // The store doesn't let the exception out: it keeps the message for error() and records no
    // last change, since nothing happened that could be undone.
    store.complete({"t"});
    EXPECT_EQ(store.error(), "The reminder couldn't be saved (No space left on device). It was left as it was.");
    EXPECT_FALSE(store.lastChange());
    store.moveToList({"t"}, "work");
    store.move({"t"}, std::nullopt);
    EXPECT_FALSE(store.lastChange());
    EXPECT_EQ(ReminderFiles::read(path), original);
    // A refused move between lists must not leave a copy in the target while the original stays,
    // or the task would exist twice.
    EXPECT_TRUE(QDir(files.folder.listPath("work")).entryList({"*.ics"}).isEmpty());

    // The real save writes through a temporary file: a failing one leaves no trace.
    EXPECT_NE(dbError([&] { VTodoBackend::saveWhole(files.dir.file("tasks/missing/x.ics"), "x"); }), QString());
    EXPECT_FALSE(QFile::exists(files.dir.file("tasks/missing/x.ics")));
}

TEST(VTodoBackend, TheStoreReloadsWhenAnotherProgramChangesTheFolder)
{
    ReminderFiles files;
    files.list("home");
    const QString path = files.task("home", "a", "SUMMARY:First\r\n");
    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 1);

    files.task("home", "b", "SUMMARY:Added elsewhere\r\n");
    // News of a change comes through the event loop some time after the write, so the test waits
    // for the result and doesn't check at once.
    EXPECT_TRUE(test::waitUntil([&] { return store.items().size() == 2; }));
    // Rewritten in place, as some editors do.
    QFile f(path);
    // Truncating keeps the same file under the same name: nothing is added, removed or renamed in
    // the folder. A watch that heard just names come and go would miss this. A reload may also
    // meet the file while it is still empty, so the wait below goes on until the new title is
    // there.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    f.write(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a\r\nSUMMARY:Renamed\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    f.close();
    EXPECT_TRUE(test::waitUntil([&] { return !store.search("renamed", 8).isEmpty(); }));
    files.list("work", "Work");
    EXPECT_TRUE(test::waitUntil([&] { return store.lists().size() == 2; }));
}

TEST(VTodoFile, SeveralCategoryLinesAreWrittenAsOneForPeers)
{
    // The third CATEGORIES line comes after a nested alarm, so the join has to go on past the
    // alarm's end and leave its lines as they are. The result stands where the first line stood,
    // with the values in their order.
    const QByteArray written = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a\r\nCATEGORIES:home\r\n"
                               "SUMMARY:Milk\r\nCATEGORIES:urgent\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                               "END:VALARM\r\nCATEGORIES:errands\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const QByteArray joined = VTodoFile::joinedCategories(written);
    EXPECT_EQ(joined, QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a\r\n"
                                 "CATEGORIES:home,urgent,errands\r\nSUMMARY:Milk\r\nBEGIN:VALARM\r\n"
                                 "ACTION:DISPLAY\r\nEND:VALARM\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"));

    // A long joined line is folded again at 75 octets, between characters.
    QByteArray many = "BEGIN:VTODO\nCATEGORIES:" + QByteArray("Ünterwegs,").repeated(10).chopped(1);
    many += "\nCATEGORIES:zuhause\nEND:VTODO\n";
    const QByteArray folded = VTodoFile::joinedCategories(many);
    for (const QByteArray& line : folded.split('\n')) {
        EXPECT_LE(line.size(), 75);
        // A fold inside the two octets of "Ü" would leave halves that aren't valid UTF-8, and
        // these decode to the replacement character.
        EXPECT_FALSE(QString::fromUtf8(line).contains(QChar::ReplacementCharacter)) << line.constData();
    }
    QByteArray unfolded = folded;
    // Undoes the folding by taking out each newline with the one space after it, so a name split
    // by a fold can be found whole.
    unfolded.replace("\n ", "");
    EXPECT_TRUE(unfolded.contains(",zuhause\n"));
    EXPECT_EQ(unfolded.count("CATEGORIES:"), 1);
}

// A task file that isn't a regular one after following links (a link to
// /dev/zero or /dev/urandom, a FIFO or a link to one) or is larger than a task
// file can be is skipped at once with one log line, and named with why; the
// other tasks load.
TEST(VTodoBackend, FilesThatArentRegularOrAreHugeAreSkippedAndNamed)
{
    ReminderFiles files;
    files.list("home");
    files.task("home", "good", "SUMMARY:Good\r\n");
    const QString home = files.folder.listPath("home");
    ASSERT_TRUE(QFile::link("/dev/zero", home + "/zero.ics"));
    ASSERT_TRUE(QFile::link("/dev/urandom", home + "/random.ics"));
    // Opening a FIFO for reading waits until someone opens it for writing, which nobody does here.
    // A backend that opened it in the plain way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + "/fifo.ics").constData(), 0600), 0);
    const QString elsewhere = files.dir.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(elsewhere, home + "/linked-fifo.ics"));
    // 5 << 20 is 5,242,880 octets, above the limit of 4 MiB, which is 4,194,304.
    ReminderFiles::write(home + "/huge.ics", "BEGIN:VCALENDAR\r\n" + QByteArray(5 << 20, 'x'));

    LogLines log;
    VTodoBackend backend(files.folder);
    const QList<RItem> items = openItems(backend);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].id, "good");
    // The slash before the name keeps "fifo.ics" from also matching the line about
    // "linked-fifo.ics".
    for (const char* name : {"zero.ics", "random.ics", "fifo.ics", "linked-fifo.ics", "huge.ics"})
        EXPECT_EQ(log.lines().filter(QLatin1Char('/') + QLatin1String(name)).size(), 1) << name;
    EXPECT_EQ(backend.unreadableFiles(),
              (QStringList{"home/fifo.ics: it isn't a regular file", "home/huge.ics: it is larger than 4 MiB",
                           "home/linked-fifo.ics: it isn't a regular file", "home/random.ics: it isn't a regular file",
                           "home/zero.ics: it isn't a regular file"}));
    openItems(backend);
    EXPECT_EQ(log.lines().filter("zero.ics").size(), 1) << "said once";
}

// A rule is followed for a count of steps, never for a time: the same file
// gives the same tasks on every machine however busy. A file parsed once is
// known by its device, inode, size and times: a rescan parses only what changed.
TEST(VTodoBackend, RulesAreFollowedByStepsAndParsedFilesAreKept)
{
    ReminderFiles files;
    files.list("home");
    // Due on 30 February every year: a rule with no occurrence after the first.
    const QString rare = files.task(
        "home", "rare", "SUMMARY:Leap\r\nDUE;VALUE=DATE:20240229\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\n");
    const QString plain = files.task("home", "plain", "SUMMARY:Plain\r\n");
    // With the files dated an hour back, the rewrite further down, stamped with the present, can't
    // share a modification time with the first version.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& path : {rare, plain}) {
        QFile f(path);
        // Opened for reading and writing because write-only would empty the file, and setFileTime
        // needs it open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(hourAgo, QFileDevice::FileModificationTime));
    }
    const QList<RList> lists = files.folder.lists();
    // The scan is called on the class with nothing but the path and the lists. What it remembers
    // of parsed files therefore outlasts the single call, which is why the scans below find
    // nothing to parse.
    const VTodoBackend::Scan first = VTodoBackend::scan(files.folder.path(), lists);
    ASSERT_EQ(first.entries.size(), 2);
    EXPECT_EQ(first.parsed.size(), 2);
    for (int i = 0; i < 5; ++i) {
        const VTodoBackend::Scan again = VTodoBackend::scan(files.folder.path(), lists);
        EXPECT_EQ(again.entries.size(), 2);
        EXPECT_TRUE(again.parsed.isEmpty()) << again.parsed.join(' ').toStdString();
    }
    // Rewritten by another program: parsed again.
    files.task("home", "plain", "SUMMARY:Plain, renamed\r\n");
    const VTodoBackend::Scan changed = VTodoBackend::scan(files.folder.path(), lists);
    // The yearly rule's file is untouched and must not be parsed again, so the rewritten file
    // stands alone in the list.
    EXPECT_EQ(changed.parsed, QStringList{plain});
    bool renamed = false;
    for (const VTodoBackend::Entry& e : changed.entries)
        renamed = renamed || e.item.title == "Plain, renamed";
    EXPECT_TRUE(renamed);
}

// The reminders self-test and live test, run as a person runs them: the real
// application with its switches, its output read line by line.
#include "AppChildEnvironment.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Runs the application as a child process in its two reminders test modes and compares everything
// it prints, in order, with an expected list. Both tests take their environment from
// appEnvironment, which points the reminders folder at a path inside a temporary directory, so
// what a run leaves there can be checked on disk afterwards. The path is only named here, not
// created: whether the folder exists before the run is what the live test varies.
QProcessEnvironment appEnvironment(const test::TempDir& dir)
{
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_REMINDERS_DIR", dir.file("tasks"));
    env.insert("KESTRIN_NO_SYNC", "1");
    // The pauses after each change: the reminders here are files, written at once.
    env.insert("KESTRIN_TIME_SCALE", test::kQuickWaits);
    return env;
}

// Empty pieces are dropped, so the newline that ends the output adds no entry: "a\nb\n" gives two
// lines, not three.
QStringList lines(const QByteArray& out) { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }

} // namespace

TEST(RemindersSelfTest, PassesEveryCheckOnTheSampleReminders)
{
    test::TempDir dir;
    const test::ProcessResult r =
        test::runProgram(test::programPath("Kestrin"), {"--demo", "--reminders-selftest"}, appEnvironment(dir));
    const QStringList want = {
        "PASS loads the sample reminders",
        "PASS search finds a reminder by words in any order, ignoring case",
        "PASS search matches the list name too",
        "PASS search with no match returns nothing",
        "PASS moving a reminder keeps its time of day",
        "PASS undo puts it back",
        "PASS plan covers every overdue reminder",
        "PASS plan only uses weekdays from today on",
        "PASS plan spreads them out (no day gets more than half)",
        "PASS after planning nothing is overdue",
        "PASS completing removes it from the open list",
        "PASS undo brings it back",
        "PASS No Date clears the date",
        "PASS creating adds it for today",
        "ALL PASS",
    };
    // The lists are compared whole: an extra, missing or reordered line fails, and the child's
    // error output is shown with it.
    EXPECT_EQ(lines(r.out), want) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(QDir(dir.file("tasks")).exists()); // the sample reminders touch no folder
}

TEST(RemindersLiveTest, WorksInAListOfItsOwnAndRemovesIt)
{
    // Each start gets a fresh directory: first with no reminders folder, then with one that
    // already holds a list.
    for (const bool folderExists : {false, true}) {
        test::TempDir dir;
        QByteArray mine;
        const QString minePath = dir.file("tasks/home/mine.ics");
        if (folderExists) {
            QDir().mkpath(dir.file("tasks/home"));
            mine = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:mine\r\n"
                   "SUMMARY:Mine\r\nDUE;VALUE=DATE:20200101\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
            // The file object ends with this block, so the bytes are written out before the
            // application starts.
            QFile f(minePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(mine);
        }
        const test::ProcessResult r =
            test::runProgram(test::programPath("Kestrin"), {"--reminders-livetest"}, appEnvironment(dir));
        QStringList want = {
            "PASS creates reminders in the test list",
            "PASS reschedule to tomorrow keeps 15:30",
            "PASS undo restores yesterday",
            "PASS complete removes it from open reminders",
            "PASS no other list was touched",
            "PASS test list deleted",
            "ALL PASS",
        };
        // This line comes first, and only when the run has to make the folder itself.
        if (!folderExists)
            want.prepend(
                QString("asking for Reminders access (making the reminders folder %1)\u2026").arg(dir.file("tasks")));
        EXPECT_EQ(lines(r.out), want) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0);
        // Only the lists that were there before are left, as they were.
        EXPECT_EQ(QDir(dir.file("tasks")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  folderExists ? QStringList{"home"} : QStringList{});
        // The comparison is by bytes, so even changed line ends in the existing reminder would
        // fail.
        if (folderExists) {
            QFile f(minePath);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), mine);
        }
    }
}

// `kestrin doctor` against the real binary: every line of the report in
// order, each check's good and bad outcomes, and the Apple Notes probe with
// its deadline.
#include "SampleIndex.h"
#include "cmd_world.h"

#include "notes/index/NotesDB.h"
#include "cli/AgentWords.h"
#include "cli/NotesProbe.h"
#include "support/MockModelServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// Runs `kestrin doctor` under prepared conditions and compares its report text with exact expected
// lines. All but one of the tests set up a HostWorld's files, policy or environment, run the
// binary, then pass the ToolResult to line(), which relies on checks() to strip the heading and
// picks one line by its label. Setup has to come before the run it should affect, and several
// tests change the same world and run again to see one line flip. The deadline test instead calls
// the probe function inside the test process, so it works through that process's own environment.
QString tool() { return QFileInfo(test::programPath("kestrin")).canonicalFilePath(); }

// The report's lines after the heading, the location and the blank line.
QStringList checks(const ToolResult& r)
{
    // Output ending in a line break splits into one extra empty last element, which is taken off
    // below. The empty-folder report gives 12 elements: heading, location, blank, eight checks and
    // that empty one, so eight are returned.
    QStringList lines = r.out.split('\n');
    EXPECT_GE(lines.size(), 4) << r.out.toStdString();
    // EXPECT_GE records a failure but carries on, so this return keeps the indexing below within
    // bounds on a short report.
    if (lines.size() < 4)
        return {};
    EXPECT_EQ(lines.takeLast(), "");
    EXPECT_EQ(lines[2], "");
    return lines.mid(3);
}

// The check line of that label.
QString line(const ToolResult& r, const QString& label)
{
    // A check line is two spaces, a one-character mark, a space, then a label padded to 16
    // columns. "Codex (ChatGPT)" has 15 characters, so position 4 and length 16 take the whole
    // label plus its padding. A change to the report's column widths breaks every lookup here.
    for (const QString& l : checks(r))
        if (l.mid(4, 16).trimmed() == label)
            return l;
    // A missing label gives an empty string, so a comparison with the expected text fails and
    // shows nothing on the actual side.
    return {};
}

} // namespace

TEST(DoctorCommand, EmptyDataFolderReportsEveryCheckAndExitsZero)
{
    HostWorld w;
    const ToolResult r = w.run({"doctor"});
    // Crosses in the report don't alter the exit status: four of the lines below carry one and the
    // command still ends with 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Kestrin 1.2.3 \u00B7 " + QSysInfo::prettyProductName() + ", kernel "))
        << lines[0].toStdString();
    // The processor name is checked on x86_64 builds only; elsewhere the end of the heading goes
    // unchecked.
    if (QSysInfo::buildCpuArchitecture() == "x86_64") {
        EXPECT_TRUE(lines[0].endsWith(" \u00B7 Intel")) << lines[0].toStdString();
    }
    EXPECT_EQ(lines[1], "App: " + cli::withTilde(tool()));
    // Comparing the whole list pins the order and rules out extra lines, which the label lookups
    // in the other tests can't notice.
    EXPECT_EQ(checks(r), (QStringList{
                             "  \u2717 Index           not built yet: open the Kestrin app once and let it finish "
                             "indexing",
                             "  \u2717 OpenRouter key  missing: add it in the app (first screen, or Settings)",
                             "  \u00B7 Notes store     not checked (run: kestrin doctor --notes)",
                             "  \u2717 Command         not set up: run kestrin connect",
                             "  \u00B7 Claude Code     not found",
                             "  \u00B7 Codex (ChatGPT) not found",
                             "  \u00B7 Gemini CLI      not found",
                             "  \u00B7 Access          read-only \u00B7 secrets masked \u00B7 hidden folders: none",
                         }));
    EXPECT_FALSE(QFileInfo::exists(w.dataDir())) << "the doctor creates no index";
}

TEST(DoctorCommand, IndexLineCountsEveryNoteAndFolder)
{
    HostWorld w;
    test::buildSampleIndex(w.dataDir());
    w.writePolicy(false, true, {"Private", "Work"}); // hidden notes count all the same
    ToolResult r = w.run({"doctor"});
    EXPECT_EQ(line(r, "Index"), "  \u2713 Index           11 notes in 6 folders \u00B7 Index synced 2 hours ago.");
    EXPECT_EQ(line(r, "Access"), "  \u00B7 Access          read-only \u00B7 secrets masked \u00B7 hidden folders: 2");

    HostWorld empty;
    {
        // Opening the database is enough to create an index without notes or a sync time. The
        // inner scope closes it again before the tool runs. The result is reported as 0 notes,
        // still with a cross, and not as "not built yet".
        NotesDB db(empty.dataDir());
    }
    r = empty.run({"doctor"});
    EXPECT_EQ(line(r, "Index"), "  \u2717 Index           0 notes in 0 folders \u00B7 Index age unknown. Run `kestrin "
                                "sync` to refresh.");

    HostWorld broken;
    broken.writeDataFile("notes.sqlite", "this is not a database, not even close to one");
    r = broken.run({"doctor"});
    EXPECT_EQ(r.status, 0);
    // A file that is no database is a damaged index, and says how to recover.
    EXPECT_EQ(line(r, "Index"),
              "  \u2717 Index           damaged: run kestrin sync to set it aside and build a new one");
}

TEST(DoctorCommand, KeyLineChecksTheSavedKeyWithTheService)
{
    HostWorld w;
    test::MockModelServer server(QJsonObject{{"acceptedKeys", QJsonArray{"sk-or-v1-good"}}}, false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    // Points the tool at the mock server, so the key check never depends on the network or a real
    // account.
    w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());

    // The saved key ends in a line break while the accepted one has none, so this also covers a
    // key file with a trailing newline.
    w.writeDataFile("openrouter.key", "sk-or-v1-good\n");
    ToolResult r = w.run({"doctor"});
    EXPECT_EQ(line(r, "OpenRouter key"), "  \u2713 OpenRouter key  present and accepted");
    w.writeDataFile("openrouter.key", "sk-or-v1-bad");
    r = w.run({"doctor"});
    EXPECT_EQ(line(r, "OpenRouter key"),
              "  \u2717 OpenRouter key  present but OpenRouter rejected that key. Check that you copied all of it.");
    // One request for each of the two runs: the rejected key was sent to the service too, not
    // judged locally.
    EXPECT_EQ(server.requests("/api/v1/auth/key").size(), 2);
    EXPECT_EQ(r.status, 0);
}

TEST(DoctorCommand, NotesProbeReportsAccessAndItsFailures)
{
    HostWorld w;
    // The store has folders but no notes; the probe's success line counts folders, so that is
    // enough for "3 folders".
    w.writeStore(HostWorld::standardFolders(), {});
    ToolResult r = w.run({"doctor", "x", "--notes"}); // the flag may stand anywhere
    EXPECT_EQ(line(r, "Notes store"), "  \u2713 Notes store     access granted (3 folders)");

    w.failWith("denied");
    r = w.run({"doctor", "--notes"});
    EXPECT_EQ(line(r, "Notes store"),
              "  \u2717 Notes store     access denied. Linux has no automation switch: check that the notes host ("
                  + cli::withTilde(test::programPath("kestrin-notes-host")) + ") may read its notes");
    EXPECT_EQ(r.err, "") << "the probe's standard error is never shown";

    const QString missing = QDir(w.dataDir()).filePath("no-such-host");
    w.environment().insert("KESTRIN_NOTES_HOST", missing);
    r = w.run({"doctor", "--notes"});
    // Only the start is compared, leaving the reason after the colon open.
    EXPECT_TRUE(line(r, "Notes store").startsWith("  \u2717 Notes store     couldn't run the check: "))
        << r.out.toStdString();
    EXPECT_EQ(r.status, 0);
}

TEST(DoctorCommand, ProbeWithoutAnAnswerIsStoppedAtItsDeadline)
{
    test::TempDir dir;
    // probeNotes runs in this process, so the host's settings go into the process environment
    // rather than a HostWorld's. They are unset right after the call, before any check, so that
    // later tests in the same process don't inherit them.
    qputenv("KESTRIN_NOTES_HOST_STORE", dir.file("notes.json").toUtf8());
    qputenv("KESTRIN_NOTES_HOST_LOG", dir.file("host.log").toUtf8());
    qputenv("KESTRIN_NOTES_HOST_DELAY_MS", "20000");
    const QString host = test::programPath("kestrin-notes-host");
    // The host is told to wait 20000 ms and the deadline is 1000 ms, so the answer can't arrive in
    // time; the message gives that deadline as "1 s".
    const cli::ProbeResult result = cli::probeNotes(host, std::chrono::milliseconds(1000));
    qunsetenv("KESTRIN_NOTES_HOST_STORE");
    qunsetenv("KESTRIN_NOTES_HOST_LOG");
    qunsetenv("KESTRIN_NOTES_HOST_DELAY_MS");

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.value, "no answer after 1 s. Is a prompt waiting? Check that the notes host answers when run by "
                            "hand: "
                                + cli::withTilde(host));
    // The host was ended before it could finish. A slow start (a sanitized
    // build on a busy machine) may end it before it logs its start at all.
    QFile log(dir.file("host.log"));
    // A log that was never created reads as empty, which satisfies both checks below. At most one
    // start also means the probe isn't tried again after the deadline.
    const QByteArray runs = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    EXPECT_FALSE(runs.contains(" end ")) << runs.toStdString();
    EXPECT_LE(runs.count(" start "), 1) << runs.toStdString();
}

TEST(DoctorCommand, CommandAndAgentLines)
{
    HostWorld w;
    // The agents' folders in the home folder make them count as found. Only Claude Code is then
    // connected, so Codex shows "found, not connected", and Gemini CLI, which has no folder, shows
    // "not found".
    QDir().mkpath(w.homeDir() + "/.codex");
    QDir().mkpath(w.homeDir() + "/.claude");
    ASSERT_EQ(w.run({"connect", "claude"}).status, 0);
    ToolResult r = w.run({"doctor"});
    EXPECT_EQ(line(r, "Command"),
              "  \u2713 Command         ~/.local/bin/kestrin (not on PATH; agents use the full path)");
    EXPECT_EQ(line(r, "Claude Code"), "  \u2713 Claude Code     connected");
    EXPECT_EQ(line(r, "Codex (ChatGPT)"), "  \u2717 Codex (ChatGPT) found, not connected: kestrin connect codex");
    EXPECT_EQ(line(r, "Gemini CLI"), "  \u00B7 Gemini CLI      not found");

    // With the link's folder on PATH, the same link loses its remark about the full path.
    w.environment().insert("PATH", "/usr/bin:" + w.homeDir() + "/.local/bin");
    EXPECT_EQ(line(w.run({"doctor"}), "Command"), "  \u2713 Command         ~/.local/bin/kestrin");

    // A link into a copy of the tool that is gone.
    const QString gone = QDir(w.homeDir()).filePath("old/lib/kestrin/kestrin");
    // QFile::link doesn't replace an existing name, so the link made by connect has to go first.
    // The new one dangles, and the doctor must treat that as no command at all.
    QFile::remove(w.homeDir() + "/.local/bin/kestrin");
    ASSERT_TRUE(QFile::link(gone, w.homeDir() + "/.local/bin/kestrin"));
    EXPECT_EQ(line(w.run({"doctor"}), "Command"), "  \u2717 Command         not set up: run kestrin connect");
}

TEST(DoctorCommand, AccessLineShowsTheFileNotTheEnvironment)
{
    HostWorld w;
    // The arguments are write access, masking and hidden folders, in that order: true, false and
    // three names give "read + write", "secrets NOT masked" and 3.
    w.writePolicy(true, false, {"A", "B", "C"});
    ToolResult r = w.run({"doctor"});
    EXPECT_EQ(line(r, "Access"),
              "  \u00B7 Access          read + write \u00B7 secrets NOT masked \u00B7 hidden folders: 3");
    // Without a folder list the three earlier names are gone, hence "none" below. The variable set
    // next asks for writing, yet the line must still say read-only, as the policy file does.
    w.writePolicy(false, true);
    w.environment().insert("KESTRIN_ALLOW_WRITE", "1");
    r = w.run({"doctor"});
    EXPECT_EQ(line(r, "Access"),
              "  \u00B7 Access          read-only \u00B7 secrets masked \u00B7 hidden folders: none");
}

TEST(DoctorCommand, DemoModeFindsTheKeyInTheFolderKestrinDataDirNames)
{
    HostWorld w;
    test::MockModelServer server(QJsonObject{{"acceptedKeys", QJsonArray{"sk-or-v1-good"}}}, false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    w.environment().insert("KESTRIN_DEMO", "1");
    // The key is written to the named data folder, although demo mode works in a different one;
    // finding it there is the point of the test.
    w.writeDataFile("openrouter.key", "sk-or-v1-good\n");
    const ToolResult r = w.run({"doctor"});
    EXPECT_EQ(line(r, "OpenRouter key"), "  \u2713 OpenRouter key  present and accepted") << r.out.toStdString();
    // The demo keeps its own folder beside the named one and writes no key there.
    EXPECT_FALSE(QFileInfo::exists(w.dataDir() + "-Demo/openrouter.key"));
    // Exactly one request shows that "accepted" came from asking the service, in demo mode as
    // well.
    EXPECT_EQ(server.requests("/api/v1/auth/key").size(), 1);
}

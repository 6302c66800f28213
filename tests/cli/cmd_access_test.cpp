// `kestrin access` against the real binary: the report, the four changes,
// their failures, and the rule that only a person at a terminal may widen
// what agents can do.
#include "SampleIndex.h"
#include "cmd_world.h"

#include "privacy/AccessPolicy.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// Checks the access command from outside: a test sets up a HostWorld, runs the program with or
// without a terminal, and compares exit status, both outputs and the saved policy file. The
// helpers below build the expected report and read the file back, either as raw bytes or as a
// parsed policy. Later tests turn to the policy file itself, placing linked, oversized, damaged or
// unreadable ones and expecting the commands that depend on it to stop with the exact reason.
// Since most texts are compared in full, a changed wording in the program has to be changed here
// too.
const QString kWidenRefused = "kestrin: only a person can widen what agents may do. Change it in Kestrin's Settings "
                              "\u2192 Agents, or run this command yourself in a terminal.\n";

// Takes the state the test expects, not the state on disk, so a wrong save can't make the
// expectation wrong as well. The hidden argument is the finished text, such as "none" or "Work,
// Recipes", in the order the folders were saved.
QString report(const HostWorld& w, bool write, bool redact, const QString& hidden)
{
    // The four values go in with one arg() call, which replaces all markers at once, so a "%1"
    // inside a folder name or path would stay as it is.
    return QString("This tool may:\n"
                   "  read notes        yes\n"
                   "  write to Notes    %1\n"
                   "  redact secrets    %2\n"
                   "Hidden folders: %3\n"
                   "Settings file: %4\n")
        .arg(write ? "yes (create and append only; never edit or delete)" : "no  (turn on: kestrin access write on)",
             redact ? "yes (passwords, API keys, card numbers are masked in output)" : "no", hidden, w.policyPath());
}

QString accessFile(const HostWorld& w) { return w.policyPath(); }

// A file that is missing or can't be opened gives empty bytes, the same as an empty file, so a
// comparison of two reads can't tell these apart.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads with the program's own loader, so a test compares what the policy means and not how it is
// laid out.
AccessPolicy saved(const HostWorld& w) { return AccessPolicy::loadFrom(accessFile(w)); }

} // namespace

TEST(AccessCommand, ReportWithoutAFileShowsTheDefaultsAndCreatesNothing)
{
    HostWorld w;
    const ToolResult r = w.run({"access"});
    EXPECT_EQ(r.status, 0);
    // The defaults are writing off, masking on and no hidden folder; the same three values make up
    // AccessPolicy{}.
    EXPECT_EQ(r.out, report(w, false, true, "none"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(QFileInfo::exists(w.dataDir())) << "not even the data folder";

    // The environment switch allows writing, but the report shows the file.
    w.environment().insert("KESTRIN_ALLOW_WRITE", "1");
    EXPECT_EQ(w.run({"access"}).out, report(w, false, true, "none"));
}

TEST(AccessCommand, FailuresSaveNothing)
{
    HostWorld w;
    // Sub-commands are matched by exact letter case, so "Exclude" is unknown, while the values on
    // and off are taken in any case, as the tests below show with "OFF" and "YES".
    const struct {
        QStringList words;
        QString message;
    } cases[] = {
        {{"access", "write", "maybe"}, "say on or off"},
        {{"access", "write"}, "say on or off"},
        {{"access", "redact", "1"}, "say on or off"},
        {{"access", "redact", "enabled", "on"}, "say on or off"}, // only the first word counts
        {{"access", "exclude"}, "which folder? e.g. kestrin access exclude Finance"},
        {{"access", "Exclude", "Work"},
         "unknown: access Exclude. Try: access, access exclude <folder>, access include <folder>, access write on|off, "
         "access redact on|off"},
        {{"access", "show"},
         "unknown: access show. Try: access, access exclude <folder>, access include <folder>, access write on|off, "
         "access redact on|off"},
    };
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        // The cases share one world, so a file made by any of them would also fail the checks of
        // those that follow.
        EXPECT_FALSE(QFileInfo::exists(accessFile(w)));
    }
}

TEST(AccessCommand, TighteningNeedsNoTerminal)
{
    HostWorld w;
    // Starts from the widest switches, writing on and masking off, so both commands below are real
    // changes towards less access.
    w.writePolicy(true, false);
    ToolResult r = w.run({"access", "write", "OFF"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, report(w, false, false, "none"));
    // "Yes" stands for on; the report must still show writing as off, which proves that the second
    // change kept the first.
    r = w.run({"access", "redact", "Yes"});
    EXPECT_EQ(r.out, report(w, false, true, "none"));
    // The fields are hidden folders, writing, masking. Both changes together arrive at the
    // defaults, which is why the bytes can be compared with those of AccessPolicy{} next.
    EXPECT_EQ(saved(w), (AccessPolicy{{}, false, true}));
    // The file is pretty-printed JSON with sorted keys.
    EXPECT_EQ(fileBytes(accessFile(w)), AccessPolicy{}.toJson());
}

TEST(AccessCommand, ExcludeTakesTheIndexsLetterCaseAndIsAllOrNothing)
{
    HostWorld w;
    test::buildSampleIndex(w.dataDir());
    // The index also has "Workshop" and "Recipes old", so the match has to be on whole names: two
    // words typed, two folders hidden, both in the index's spelling.
    ToolResult r = w.run({"access", "exclude", "work", "recipes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, report(w, false, true, "Work, Recipes"));
    r = w.run({"access", "exclude", "WORK"});
    EXPECT_EQ(r.out, report(w, false, true, "Work, Recipes")) << "already hidden: nothing added";

    // The second name is no folder of the index: the first is not saved either.
    r = w.run({"access", "exclude", "Home", "Holidays"});
    // "Home" is a real folder and comes first, so a program that saved name by name would have
    // hidden it before failing on the second.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: no folder called \u201CHolidays\u201D. See: kestrin folders\n");
    // Still the two from before, in the order they were added, without "Home".
    EXPECT_EQ(saved(w).excludeFolders, (QStringList{"Work", "Recipes"}));

    // A hidden folder is gone from what the tool lists.
    r = w.run({"folders"});
    // The two spaces and the bracket belong to the pattern: plain "Work" would also be found in
    // "Workshop", which is not hidden and stays listed.
    EXPECT_FALSE(r.out.contains("Work  (")) << r.out.toStdString();
    // The four are p104, p106, p110 and p111.
    EXPECT_TRUE(r.out.contains("Home  (4)")) << r.out.toStdString();
}

TEST(AccessCommand, WithoutAnIndexNamesAreStoredAsTyped)
{
    HostWorld w;
    // No index was built, so there is no list of folders to check against or to take the spelling
    // from: "work" and "Work" stay two entries, where the test above got one.
    ToolResult r = w.run({"access", "exclude", "work", "Work", "exclude"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A folder named like a sub-command is an ordinary operand.
    EXPECT_EQ(r.out, report(w, false, true, "work, Work, exclude"));

    // Showing a hidden folder again widens access: refused here…
    r = w.run({"access", "include", "WORK"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kWidenRefused);
    // Neither spelling was removed, although "WORK" matches both when letter case is ignored.
    EXPECT_EQ(saved(w).excludeFolders, (QStringList{"work", "Work", "exclude"}));

    // …but an include that shows nothing again changes nothing and is fine.
    for (const QStringList& words : {QStringList{"access", "include"}, QStringList{"access", "include", "Home"}}) {
        // The first has no folder at all and the second names one that isn't hidden. Both succeed
        // without a terminal, because the check is on what would change and not on the
        // sub-command.
        r = w.run(words);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, report(w, false, true, "work, Work, exclude"));
    }

    // At a terminal both letter cases go at once.
    r = test::runAtTerminal(w, {"access", "include", "WORK"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    // A terminal sends a line end as carriage return and newline, so the expected report is
    // converted before it is compared.
    EXPECT_EQ(r.out, QString(report(w, false, true, "exclude")).replace("\n", "\r\n"));
    EXPECT_EQ(saved(w).excludeFolders, QStringList{"exclude"});
}

TEST(AccessCommand, WideningIsRefusedWithoutAPersonAtATerminal)
{
    HostWorld w;
    // Writing off, masking on and one hidden folder: from here all three commands below would give
    // agents more than they have.
    w.writePolicy(false, true, {"Private"});
    // Kept as raw bytes, so even a rewrite of the same policy in another layout would show up.
    const QByteArray before = fileBytes(accessFile(w));
    // "private" is typed in lower case on purpose: the saved name is "Private", and the refusal
    // has to see that they are the same folder, or the include would pass as one that changes
    // nothing.
    for (const QStringList& words : {QStringList{"access", "write", "on"}, QStringList{"access", "redact", "off"},
                                     QStringList{"access", "include", "private"}}) {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.err, kWidenRefused);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fileBytes(accessFile(w)), before);
    }
    // Setting a switch to what it already is widens nothing.
    EXPECT_EQ(w.run({"access", "write", "off"}).status, 0);
}

TEST(AccessCommand, APersonAtATerminalMayWiden)
{
    HostWorld w;
    // There is no policy file yet, so this first change starts from the defaults and has to create
    // the file.
    ToolResult r = test::runAtTerminal(w, {"access", "write", "YES"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QString(report(w, true, true, "none")).replace("\n", "\r\n"));
    // "false" is taken as off. The expected report keeps writing on, so this save must not undo
    // the one before.
    r = test::runAtTerminal(w, {"access", "redact", "false"});
    EXPECT_EQ(r.out, QString(report(w, true, false, "none")).replace("\n", "\r\n"));
    // Checked in the file as well, since the report alone would not prove that the change was
    // saved.
    EXPECT_EQ(saved(w), (AccessPolicy{{}, true, false}));
}

// An agent that points KESTRIN_DATA_DIR at a folder of its own, holding an
// access.json that allows writing and turns masking off, gains nothing: the
// policy is read from beside the person's settings, wherever the data is.
TEST(AccessCommand, ADataFolderAnAgentChoosesCantWidenIt)
{
    HostWorld w;
    // One note with a password in its text, which shows later whether masking is still on.
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Keys</h1></div><div>password: hunter2hunter2</div>", 60)});
    w.writePolicy(false, true);
    // The sync has to come before the data folder is switched, because it makes the notes.sqlite
    // that is copied below.
    ASSERT_EQ(w.run({"sync"}).status, 0);
    // Taken after the sync, so a change seen at the end can only come from the commands run in
    // between.
    const QByteArray store = fileBytes(w.storePath());

    const QString own = w.scratch("agent-data");
    QDir().mkpath(own);
    QFile open(QDir(own).filePath("access.json"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    // The exact opposite of the person's two switches: writing on, masking off. If the program
    // read this one, both the write and the read checks below would fail.
    open.write(AccessPolicy{{}, true, false}.toJson());
    // Closed before any run, so the bytes are on disk and not still in Qt's buffer.
    open.close();
    // Without the copied index the read of p1 would fail for lack of a note and say nothing about
    // masking.
    ASSERT_TRUE(QFile::copy(QDir(w.dataDir()).filePath("notes.sqlite"), QDir(own).filePath("notes.sqlite")));
    // From here on the runs use the other data folder, while the configuration folder, and with it
    // the policy path, stays the same.
    w.environment().insert("KESTRIN_DATA_DIR", own);

    // p1 is a real note, so the append is refused because of the policy and not because its target
    // is missing.
    for (const QStringList& words : {QStringList{"create", "--title", "Planted", "--body", "by an agent"},
                                     QStringList{"append", "p1", "--text", "planted"}}) {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        // Just the start is compared; the rest of the message is left open.
        EXPECT_TRUE(r.err.startsWith("kestrin: writing to your notes is switched off.")) << r.err.toStdString();
    }
    EXPECT_EQ(fileBytes(w.storePath()), store) << "the person's notes are as they were";
    const ToolResult read = w.run({"read", "p1"});
    EXPECT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_FALSE(read.out.contains("hunter2hunter2")) << "masking stays on: " << read.out.toStdString();
    EXPECT_TRUE(w.run({"access"}).out.contains("Settings file: " + w.policyPath()));
}

// Only the person's own regular file that no other account can change is
// read; any other stops every command that reads the policy, with the reason,
// and never hangs on a FIFO or a device.
TEST(AccessCommand, APolicyFileThatCantBeTrustedIsRefused)
{
    // Used as the content wherever a case needs a valid policy: a program that wrongly accepted
    // such a file would get a policy with writing on and masking off.
    const QByteArray widening = AccessPolicy{{}, true, false}.toJson();
    const QString writable = "other accounts can change it";
    struct Case {
        QString name;
        // Puts the unusual file at the given policy path; the scratch folder is for what it needs
        // besides, such as the target of a link.
        std::function<void(const QString& path, const QString& scratch)> make;
        QString reason;
    };
    // A vector and not a plain array, because one more case is added below when the test runs as
    // root.
    std::vector<Case> cases = {
        {"a link to an open policy",
         [&](const QString& path, const QString& scratch) {
             QFile f(scratch + "/open.json");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(widening);
             f.close();
             // The target is a valid file made by the same user, so being a link is the one thing
             // left to refuse it for.
             ASSERT_TRUE(QFile::link(scratch + "/open.json", path));
         },
         "it is a link"},
        {"a link to /dev/zero", [](const QString& path, const QString&) { QFile::link("/dev/zero", path); },
         "it is a link"},
        {"a FIFO", [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); },
         "it isn't a regular file"},
        {"a file others may change",
         [&](const QString& path, const QString&) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(widening);
             f.close();
             // Set after writing, because the mode of a newly made file depends on the umask,
             // while chmod sets exactly 0666.
             ASSERT_EQ(::chmod(QFile::encodeName(path), 0666), 0);
         },
         writable},
        {"a file of megabytes",
         [](const QString& path, const QString&) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 2 << 20 is 2,097,152 bytes, 32 times the limit of 64 KiB.
             f.write(QByteArray(2 << 20, ' '));
         },
         "it is larger than 64 KiB"},
    };
    // Only root can give a file away.
    if (::geteuid() == 0)
        cases.push_back({"a file of another account",
                         [&](const QString& path, const QString&) {
                             QFile f(path);
                             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                             f.write(widening);
                             f.close();
                             ASSERT_EQ(::chown(QFile::encodeName(path), 65534, 65534), 0);
                         },
                         "it belongs to another account"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new world for each case, so no link, FIFO or odd mode is left over for the next.
        HostWorld w;
        test::buildSampleIndex(w.dataDir());
        // The folder must exist before make runs, since the calls in the cases create a file or
        // link but no folders.
        QDir().mkpath(QFileInfo(w.policyPath()).path());
        c.make(w.policyPath(), w.scratch(""));
        const QString message = "kestrin: " + w.policyPath() + " can't be trusted: " + c.reason
                                + ". What agents may do is read only from a regular file of your own that no other "
                                  "account can change. Remove it, then set access again (kestrin access).\n";
        // Reading, listing, the access report and creating a note are all tried, because each must
        // stop before it gives any output. p101 exists and contains "pricing", so without the
        // refusal there would be something to show.
        for (const QStringList& words :
             {QStringList{"search", "--local", "pricing"}, QStringList{"read", "p101"}, QStringList{"recent"},
              QStringList{"access"}, QStringList{"create", "--title", "T", "--body", "b"}}) {
            const ToolResult r = w.run(words);
            EXPECT_FALSE(r.crashed) << words.join(' ').toStdString();
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
            EXPECT_EQ(r.err, message) << words.join(' ').toStdString();
            EXPECT_EQ(r.out, "");
        }
        // The doctor is the exception: it puts the reason in its normal output, where the others
        // give it as an error.
        const ToolResult doctor = w.run({"doctor"});
        EXPECT_TRUE(doctor.out.contains("can't be trusted: " + c.reason)) << doctor.out.toStdString();
    }
}

// A policy file that can't be read as the person wrote it is never read as
// "nothing hidden": every command that depends on it stops, names the file
// and the fault, and shows nothing; the doctor says the same.
TEST(AccessCommand, ADamagedPolicyFileStopsEveryCommandThatDependsOnIt)
{
    // The fault is the program's own wording for what is wrong. In "cut short" the text is exactly
    // 47 bytes long, so "byte 47" is the place where it ends. In the last case the byte f6 is an o
    // with two dots in Latin-1, but followed by "r" it isn't valid UTF-8.
    const struct {
        const char* name;
        QByteArray bytes;
        QString fault;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"cut short", "{\"allowWrite\": false, \"excludeFolders\": [\"Work\"",
         "it isn't valid JSON (unterminated string at byte 47)"},
        {"random bytes", QByteArray::fromHex("8f3a01c4e2ff7d10"), "it isn't UTF-8 text"},
        {"a list", "[\"Work\"]\n", "it isn't a JSON object"},
        {"a name where a list goes", R"({"allowWrite": false, "excludeFolders": "Work", "redactSecrets": true})",
         "\u201CexcludeFolders\u201D isn't a list of folder names"},
        {"a switch missing", R"({"excludeFolders": ["Work"], "redactSecrets": true})",
         "\u201CallowWrite\u201D is missing"},
        {"a Latin-1 name", "{\"allowWrite\": false, \"excludeFolders\": [\"W\xf6rk\"], \"redactSecrets\": true}",
         "it isn't UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostWorld w;
        test::buildSampleIndex(w.dataDir());
        // Written byte for byte, because a policy saved through AccessPolicy could not be damaged
        // in these ways.
        w.writePolicyFile(c.bytes);
        const QString message = "kestrin: " + w.policyPath() + " can't be used: " + c.fault
                                + ". Which folders it hides isn't known, so nothing was shown or changed. Repair it, "
                                  "or move it aside and hide those folders again (kestrin access exclude <folder>).\n";
        // "access exclude Work" is in the list because saving on top of an unreadable policy would
        // lose the folders it was hiding; the change has to stop too.
        for (const QStringList& words :
             {QStringList{"search", "--local", "pricing"}, QStringList{"read", "p101"}, QStringList{"recent"},
              QStringList{"folders"}, QStringList{"access"}, QStringList{"access", "exclude", "Work"},
              QStringList{"create", "--title", "T", "--body", "b"}}) {
            const ToolResult r = w.run(words);
            EXPECT_FALSE(r.crashed) << words.join(' ').toStdString();
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
            EXPECT_EQ(r.err, message) << words.join(' ').toStdString();
            EXPECT_EQ(r.out, "") << words.join(' ').toStdString();
        }
        // Compared after all the commands, so neither the reading ones nor the exclude may have
        // repaired, replaced or emptied the file.
        EXPECT_EQ(fileBytes(w.policyPath()), c.bytes) << "left as it was";
        const ToolResult doctor = w.run({"doctor"});
        EXPECT_TRUE(doctor.out.contains("can't be used: " + c.fault)) << doctor.out.toStdString();
    }
}

// A policy file its owner can't read hides what it hides from nobody: the
// tool refuses as for a file it can't trust. Root reads any file, so the
// tool runs as an ordinary user would.
TEST(AccessCommand, AnUnreadablePolicyFileIsRefused)
{
    HostWorld w;
    test::buildSampleIndex(w.dataDir());
    // A valid policy that hides "Work", the folder of p101: reading that note below would show
    // exactly what the person hid.
    w.writePolicy(true, true, {"Work"});
    // Finds a way to start the program without root's power to read any file, and tries it with
    // --version first. An empty result means there is none, and the test fails instead of passing
    // without having checked anything.
    const std::optional<test::Unprivileged::Way> way =
        test::Unprivileged::forProgram(test::programPath("kestrin"), {"--version"}, w.environment());
    ASSERT_TRUE(way) << "running as root, and the tool can run neither as nobody nor without root's overrides";
    ASSERT_TRUE(test::Unprivileged::handOver(QFileInfo(w.dataDir()).path(), *way));
    ASSERT_TRUE(test::Unprivileged::handOver(w.scratch(""), *way));
    // An empty set of permissions takes reading away from the owner too, which gives the
    // "Permission denied" in the expected message.
    ASSERT_TRUE(QFile::setPermissions(w.policyPath(), QFileDevice::Permissions()));
    const QString message = "kestrin: " + w.policyPath()
                            + " can't be trusted: it can't be read (Permission denied). What agents may do is read "
                              "only from a regular file of your own that no other account can change. Remove it, "
                              "then set access again (kestrin access).\n";
    for (const QStringList& words : {QStringList{"search", "--local", "pricing"}, QStringList{"read", "p101"},
                                     QStringList{"recent"}, QStringList{"folders"}, QStringList{"access"}}) {
        // Started by hand and not through w.run, because the chosen way has to be applied to the
        // process between setting its environment and starting it.
        QProcess p;
        p.setProcessEnvironment(w.environment());
        test::Unprivileged::apply(p, *way);
        p.start(test::programPath("kestrin"), words);
        // Waits at most two minutes for a command; a failure here leaves the whole test, as there
        // would be no exit code to compare.
        ASSERT_TRUE(p.waitForFinished(120000)) << words.join(' ').toStdString();
        // The name of the way is added to the failure text, since the result may depend on how the
        // program was started.
        EXPECT_EQ(p.exitCode(), 1) << words.join(' ').toStdString() << " " << test::Unprivileged::name(*way);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), message) << words.join(' ').toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), "") << words.join(' ').toStdString();
    }
}

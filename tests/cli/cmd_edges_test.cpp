// The tool at its edges, against the real binary: help that never acts,
// "--" ending the options, short ids held by two notes, text a terminal can
// trust, the home folder without HOME, failed writes to standard output, and
// the messages of failures (sync, the doctor's probe, connecting an agent).
#include "SampleIndex.h"
#include "cmd_world.h"

#include "notes/bridge/RawNote.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "privacy/AgentSetup.h"
#include "cli/AgentWords.h"
#include "cli/Tool.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Nobody but the owner may read or write it.
bool isPrivate(const QString& path)
{
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    return QFileInfo::exists(path) && (QFile::permissions(path) & others) == 0;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Notes written straight into the index of a data folder.
void addNotes(const QString& dataDir, const QList<RawNote>& notes)
{
    NotesDB db(dataDir);
    std::lock_guard guard(db.lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const RawNote& n : notes)
        db.upsert(n, now.addDays(-2), now.addSecs(-3600), {}, {});
    db.setMeta("last_sync", now.toString(Qt::ISODate));
}

RawNote rawNote(const QString& id, const QString& title, const QString& body, const QString& folder)
{
    RawNote n;
    n.id = id;
    n.title = title;
    n.body = body;
    n.folder = folder;
    n.folderId = "folder-" + folder;
    return n;
}

} // namespace

// --help and -h after a command show its help and do nothing else.
TEST(ToolEdges, HelpAfterAnyCommandNeverRunsIt)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>Shopping</div>")});
    // Something for uninstall to remove, were it to run.
    QDir().mkpath(w.homeDir() + "/.claude");
    ASSERT_EQ(w.run({"connect", "claude"}).status, 0);
    const QString skill = w.homeDir() + "/.claude/skills/kestrin/SKILL.md";
    const QString link = w.homeDir() + "/.local/bin/kestrin";

    const struct {
        QStringList words;
        QString shows; // a line the help must hold
    } cases[] = {
        {{"uninstall", "--help"}, "  uninstall  "},
        {{"sync", "--help"}, "  sync [--rebuild]  "},
        {{"search", "--help"}, "  search <question>  "},
        {{"s", "pricing", "-h"}, "  search <question>  "},
        {{"read", "-h", "p1"}, "  read <id|title>  "},
        {{"disconnect", "all", "--help"}, "  disconnect [agent|all]  "},
        {{"access", "write", "on", "-h"}, "  access write on|off  "},
        {{"config", "notes-folder", "/tmp", "--help"}, "  config notes-folder [PATH | --clear]  "},
        {{"where", "-h"}, "  where  "},
        {{"append", "p1", "--text", "x", "--help"}, "  append <id> [--text TEXT]  "},
    };
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words);
        const std::string words = c.words.join(' ').toStdString();
        EXPECT_EQ(r.status, 0) << words << "\n" << r.err.toStdString();
        EXPECT_EQ(r.err, "") << words;
        EXPECT_EQ(r.out, cli::commandHelp(c.words.first()) + "\n") << words;
        EXPECT_TRUE(r.out.contains(c.shows)) << words << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.startsWith("kestrin ")) << words;
    }
    EXPECT_TRUE(QFileInfo::exists(skill)) << "uninstall --help removed the skill";
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "uninstall --help removed the link";
    EXPECT_FALSE(QFileInfo::exists(w.dataDir() + "/notes.sqlite")) << "sync --help synced";
    EXPECT_FALSE(QFileInfo::exists(w.policyPath())) << "access write on -h changed the policy";

    // A word the help has no lines for shows the whole usage.
    EXPECT_EQ(w.run({"version", "--help"}).out, cli::usageText() + "\n");
    // As the value of an option, or after "--", the words are not help.
    ToolResult r = w.run({"search", "--folder", "-h", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("kestrin: no index yet.")) << r.err.toStdString();
    r = w.run({"search", "--", "--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("kestrin: no index yet.")) << r.err.toStdString();
}

// After "--" every word is an operand.
TEST(ToolEdges, DoubleDashEndsTheOptions)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>--json</div><div>a</div>"),
                                                HostWorld::note("p2", "f-work", "<div>-rf</div><div>b</div>")});
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writePolicy(true, true);
    const QJsonArray before = w.storedNotes();

    // "--text X" after "--" is no option: the text comes from (empty) input.
    ToolResult r = w.run({"append", "--", "-rf", "--text", "X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: Nothing to add.\n");
    EXPECT_EQ(w.storedNotes(), before);

    r = w.run({"read", "--", "--json"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("# --json\n")) << r.out.toStdString();
    r = w.run({"read", "--json", "--", "-rf"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\"title\": \"-rf\"")) << r.out.toStdString();
    // An option missing its value before "--" doesn't take an operand.
    r = w.run({"read", "--max-chars", "--", "p1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: --max-chars needs a value\n");
    // In command position "--" is an unknown command.
    r = w.run({"--", "read", "p1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: unknown command \u201C--\u201D. Run: kestrin help\n");
}

// A short id held by notes of two accounts names neither.
TEST(ToolEdges, ShortIdOfTwoNotesIsAmbiguous)
{
    ToolWorld w;
    const QString first = "x-coredata://ACCOUNT-A/ICNote/p7";
    const QString second = "x-coredata://ACCOUNT-B/ICNote/p7";
    addNotes(w.dataDir(), {rawNote(first, "Budget", "Budget\nA", "Work"), rawNote(second, "Trip", "Trip\nB", "Home")});

    for (const QString& command : {QString("read"), QString("r")}) {
        const ToolResult r = w.run({command, "p7"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const QString lineA = "  " + first + "  Budget  [Work]";
        const QString lineB = "  " + second + "  Trip  [Home]";
        EXPECT_TRUE(r.err.startsWith("kestrin: \u201Cp7\u201D matches several notes; use an id:\n"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(lineA)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(lineB)) << r.err.toStdString();
    }
    // A full id, or a tail long enough to be one note's, still names it.
    for (const QString& id : {first, QString("ACCOUNT-B/ICNote/p7")}) {
        const ToolResult r = w.run({"read", id});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(id == first ? "# Budget\n" : "# Trip\n")) << r.out.toStdString();
    }
    // Append resolves the same way, before anything is written.
    w.writePolicyFile(R"({"allowWrite": true, "excludeFolders": [], "redactSecrets": true})");
    const ToolResult r = w.run({"append", "p7", "--text", "more"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("matches several notes")) << r.err.toStdString();
}

// Control characters in notes reach a terminal escaped; JSON keeps them.
TEST(ToolEdges, TerminalControlCharactersAreEscapedInText)
{
    ToolWorld w;
    const QString title = "Evil\x1B]0;pwned\x07";
    const QString body = title + "\nline\x1B[2J\ttab\r\nnext\u009B1m\x7F";
    addNotes(w.dataDir(), {rawNote("x-coredata://A/ICNote/p9", title, body, "Inbox\x1B[31m")});
    // Masking off, so the text shows as it is.
    w.writePolicyFile(R"({"allowWrite": false, "excludeFolders": [], "redactSecrets": false})");
    const QString shownTitle = "Evil\\x1B]0;pwned\\x07";
    const QString shownFolder = "Inbox\\x1B[31m";

    ToolResult r = w.run({"read", "p9"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    EXPECT_EQ(lines.value(0), "# " + shownTitle);
    EXPECT_TRUE(lines.value(1).startsWith("Folder: " + shownFolder + " \u00B7 edited ")) << r.out.toStdString();
    // Line feeds and tabs stay in a body; carriage returns and the rest don't.
    // The body's first line, the title, is the heading above it.
    EXPECT_TRUE(r.out.endsWith(" \u00B7 id: p9\n\nline\\x1B[2J\ttab\\x0D\nnext\\x9B1m\\x7F\n")) << r.out.toStdString();
    EXPECT_EQ(r.out.count(shownTitle), 1) << r.out.toStdString();

    r = w.run({"recent"});
    EXPECT_TRUE(r.out.startsWith("1. " + shownTitle + "  [" + shownFolder + " \u00B7 ")) << r.out.toStdString();
    r = w.run({"folders"});
    EXPECT_EQ(r.out, shownFolder + "  (1)\n");
    r = w.run({"search", "--local", "Evil"});
    EXPECT_TRUE(r.out.contains("1. " + shownTitle + "  [" + shownFolder + " \u00B7 ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("   line\\x1B[2J tab next\\x9B1m\\x7F\n")) << r.out.toStdString();

    for (const QStringList& words : {QStringList{"read", "p9"}, QStringList{"recent"}, QStringList{"folders"},
                                     QStringList{"search", "--local", "Evil"}}) {
        const QString out = w.run(words).out;
        for (const char16_t c : {u'\x1B', u'\x07', u'\r', u'\u009B', u'\x7F'})
            EXPECT_FALSE(out.contains(QChar(c))) << words.join(' ').toStdString();
    }

    r = w.run({"read", "p9", "--json"});
    EXPECT_TRUE(r.out.contains("\"title\": \"Evil\\u001b]0;pwned\\u0007\"")) << r.out.toStdString();
}

// What the caller typed is quoted back escaped, as a note's text is: a word
// that carries a terminal's control sequences can't retitle the window or
// clear the screen through a message.
TEST(ToolEdges, TheCallersWordsAreEscapedInMessages)
{
    ToolWorld w;
    addNotes(w.dataDir(), {rawNote("x-coredata://A/ICNote/p9", "Walrus facts", "walrus tusks", "Inbox")});
    const QString evil = "walrus\x1B]0;PWNED\x07\x1B[2J\r\n\u009B";
    const QString shown = "walrus\\x1B]0;PWNED\\x07\\x1B[2J\\x0D\\x0A\\x9B";
    const struct {
        QStringList words;
        QString out;
        QString err;
    } cases[] = {
        {{"search", "--local", evil}, "1 note for \u201C" + shown + "\u201D (local search", ""},
        {{"search", "--local", "zzzz" + evil}, "", ""},
        {{"read", evil}, "", "kestrin: no note matches \u201C" + shown + "\u201D."},
        {{evil}, "", "kestrin: unknown command \u201C" + shown + "\u201D."},
        {{"recent", "--folder", evil}, "", "kestrin: no folder called \u201C" + shown + "\u201D."},
        {{"access", "exclude", evil}, "", "kestrin: no folder called \u201C" + shown + "\u201D."},
        {{"config", "notes-folder", "/nowhere/" + evil}, "", "kestrin: no folder at /nowhere/" + shown},
        {{"access", evil}, "", "kestrin: unknown: access " + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.first().toStdString());
        const ToolResult r = w.run(c.words);
        EXPECT_TRUE(c.out.isEmpty() || r.out.startsWith(c.out)) << r.out.toStdString();
        EXPECT_TRUE(c.err.isEmpty() || r.err.startsWith(c.err)) << r.err.toStdString();
        for (const char16_t ch : {u'\x1B', u'\x07', u'\r', u'\u009B'}) {
            EXPECT_FALSE(r.out.contains(QChar(ch)));
            EXPECT_FALSE(r.err.contains(QChar(ch)));
        }
    }
}

// Without HOME the account's home from the user database; "/" is refused.
TEST(ToolEdges, HomeFolderWithoutHome)
{
    ToolWorld w;
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const QString account = QString::fromLocal8Bit(pw->pw_dir);
    const QString refused = "kestrin: no home folder to use: HOME is unset or \u201C/\u201D. Set HOME to your home "
                            "folder.\n";

    w.environment().remove("HOME");
    ToolResult r = w.run({"where"});
    if (QDir::cleanPath(account) == "/") {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refused);
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, account + "\n");
    }

    w.environment().insert("HOME", "/");
    for (const QStringList& words : {QStringList{"where"}, QStringList{"connect", "claude"}, QStringList{"disconnect"},
                                     QStringList{"uninstall"}}) {
        r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.out, "") << words.join(' ').toStdString();
        EXPECT_EQ(r.err, refused) << words.join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists("/.claude/skills/kestrin/SKILL.md"));
    r = w.run({"doctor"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("  \u2717 Command         no home folder to use")) << r.out.toStdString();
}

// A search whose read of the index fails (here another program dropped the
// table of words) ends with the failure, neither as "no notes" nor waiting
// for ever on work that failed on another thread.
TEST(ToolEdges, AFailedReadEndsTheSearchWithItsReason)
{
    ToolWorld w;
    test::buildSampleIndex(w.dataDir());
    {
        SQLite other(QDir(w.dataDir()).filePath("notes.sqlite"));
        other.exec("DROP TABLE notes_fts");
    }
    const ToolResult r = w.run({"search", "--local", "pricing"});
    EXPECT_FALSE(r.crashed) << "still waiting when the test ended it";
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.startsWith("kestrin: ") && r.err.contains("notes_fts")) << r.err.toStdString();
}

// A failed sync ends with its message and one line break.
TEST(ToolEdges, SyncFailureHasNoBlankLine)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>x</div>")});
    w.failWith("failed");
    const ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith("kestrin: The operation couldn't be completed.\n")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("\n\n")) << r.err.toStdString();
}

namespace {

struct Ended {
    bool signalled = false;
    int status = -1; // exit status, or the signal
    QByteArray err;
};

// Runs kestrin with standard output on a pipe nobody reads any more (its
// reading end closed before the start), SIGPIPE ignored or not.
Ended runIntoClosedPipe(ToolWorld& w, const QStringList& words, bool ignoreSigpipe)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    ::close(out[0]);
    test::ExecLine line(w, words);

    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(line.program(), line.argv(), line.envp());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ended e;
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        e.err.append(buf, n);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    e.signalled = WIFSIGNALED(status);
    e.status = e.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return e;
}

} // namespace

// A full disk under standard output is an error; a reader that went away is not.
TEST(ToolEdges, WriteErrorsOnStandardOutput)
{
    ToolWorld w;
    QProcess p;
    p.setProcessEnvironment(w.environment());
    p.setStandardOutputFile("/dev/full");
    p.start(test::programPath("kestrin"), {"help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              "kestrin: couldn't write the output: No space left on device\n");

    Ended e = runIntoClosedPipe(w, {"help"}, true);
    EXPECT_FALSE(e.signalled);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    e = runIntoClosedPipe(w, {"help"}, false);
    EXPECT_TRUE(e.signalled ? e.status == SIGPIPE : e.status == 0) << e.status;
    EXPECT_EQ(e.err, "");
}

// The doctor names the probe's real failure.
TEST(ToolEdges, DoctorNamesTheProbeFailure)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {});
    const QString host = cli::withTilde(test::programPath("kestrin-notes-host"));
    const struct {
        QString kind;
        QString value;
    } cases[] = {
        {"denied", "\u2717 Notes store     access denied. Linux has no automation switch: check that the notes host ("
                       + host + ") may read its notes"},
        {"busy", "\u2717 Notes store     the notes host was busy. Try again in a moment"},
        {"timeout", "\u2717 Notes store     the notes host timed out. Try again in a moment"},
        {"notFound", "\u2717 Notes store     the notes host couldn't find its notes: There is no note with that id."},
        {"failed", "\u2717 Notes store     the check failed: The operation couldn't be completed."},
        {"garbled", "\u2717 Notes store     the check failed with status 1; its message isn't readable text"},
    };
    for (const auto& c : cases) {
        w.failWith(c.kind, "always", "probe");
        const ToolResult r = w.run({"doctor", "--notes"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains("\n  " + c.value + "\n")) << c.kind.toStdString() << "\n" << r.out.toStdString();
    }
}

// disconnect removes a linked skill folder's link, never what it points at;
// the Gemini backup keeps the file's mode; a failed connection is a failure.
TEST(ToolEdges, AgentFilesAreHandledWithCare)
{
    HostWorld w;
    const QString home = w.homeDir();
    const QString mine = home + "/dotfiles/kestrin-skill";
    writeBytes(mine + "/SKILL.md", "---\nname: kestrin\n---\nmy own copy\n");
    writeBytes(mine + "/notes.txt", "keep me");
    QDir().mkpath(home + "/.claude/skills");
    ASSERT_TRUE(QFile::link(mine, home + "/.claude/skills/kestrin"));
    ToolResult r = w.run({"disconnect", "claude"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Removed from Claude Code.\nDone. (Your notes and the app are untouched.)\n");
    EXPECT_FALSE(QFileInfo(home + "/.claude/skills/kestrin").isSymLink());
    EXPECT_EQ(readText(mine + "/SKILL.md"), "---\nname: kestrin\n---\nmy own copy\n");
    EXPECT_EQ(readText(mine + "/notes.txt"), "keep me");

    const QString gemini = home + "/.gemini/GEMINI.md";
    writeBytes(gemini, "private rules\n");
    ASSERT_TRUE(QFile::setPermissions(gemini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    r = w.run({"connect", "gemini"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(readText(gemini + ".bak-kestrin"), "private rules\n");
    EXPECT_TRUE(isPrivate(gemini + ".bak-kestrin"));
    EXPECT_TRUE(isPrivate(gemini));

    // A GEMINI.md that isn't UTF-8 can't be connected: no next steps, status 1.
    writeBytes(gemini, "\xff\xfe rules");
    r = w.run({"connect", "claude", "gemini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("\u2713 Claude Code: added (")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\u2717 Gemini CLI: Couldn\u2019t read ")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Start a new")) << r.out.toStdString();
    EXPECT_EQ(r.err, "kestrin: couldn't connect Gemini CLI (see above)\n");
}

// A data folder the tool may not write: reading commands say why they can't open the index.
TEST(ToolEdges, ReadOnlyDataFolderIsNamed)
{
    ToolWorld w;
    test::buildSampleIndex(w.dataDir());
    const QString root = QFileInfo(w.dataDir()).path();
    const QString index = w.dataDir() + "/notes.sqlite";
    // Root writes anywhere: the tool then runs as an ordinary user would.
    const std::optional<test::Unprivileged::Way> way =
        test::Unprivileged::forProgram(test::programPath("kestrin"), {"--version"}, w.environment());
    ASSERT_TRUE(way) << "running as root, and the tool can run neither as nobody nor without root's file-mode "
                        "overrides";
    ASSERT_TRUE(test::Unprivileged::handOver(root, *way));
    ASSERT_TRUE(QFile::setPermissions(index, QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(w.dataDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const QString message = "kestrin: couldn't open the index: the data folder " + w.dataDir()
                            + " is read-only, and the index can only be opened where it may write its journal beside "
                              "it. Make the folder and notes.sqlite writable (chmod u+w), or point KESTRIN_DATA_DIR "
                              "at a writable copy\n";
    for (const QStringList& words :
         {QStringList{"read", "p101"}, QStringList{"search", "--local", "pricing"}, QStringList{"recent"}}) {
        QProcess p;
        p.setProcessEnvironment(w.environment());
        test::Unprivileged::apply(p, *way);
        p.start(test::programPath("kestrin"), words);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << words.join(' ').toStdString() << " " << test::Unprivileged::name(*way) << "\n"
                                   << err.toStdString();
        EXPECT_TRUE(err.endsWith(message)) << words.join(' ').toStdString() << "\n" << err.toStdString();
    }
    QFile::setPermissions(w.dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(index, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

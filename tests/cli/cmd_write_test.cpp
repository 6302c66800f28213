// `kestrin create` and `kestrin append` against the real binary and
// kestrin-notes-host: the write gate, options and standard input, the backup
// kept before an append, the index kept current, and several writers at once.
#include "cmd_world.h"

#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "cli/WriteGate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// The exact HTML stored for p1. Refused writes are checked by comparing the stored note with this
// string, and the first append expects it back unchanged as the backup, so editing it changes what
// several tests expect.
const QString kGroceries = "<div><h1>Groceries</h1></div><div>eggs</div>";
// The whole of standard error for a refused write, both lines and the final line feed. It is
// compared for equality, so a change of wording in the tool has to be made here too.
const QString kWriteOff = "kestrin: writing to your notes is switched off. It is off by default so a connected tool "
                          "can't change your notes by accident.\nTurn it on with: kestrin access write on\n";

// GoogleTest builds a new fixture object for each test, so each starts with its own host library,
// index and access file, and nothing one test writes is seen by the next.
class WriteCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three notes, one per standard folder. The counts in the tests build on this: 3 after
        // refused writes, 4 after one create, 5 after two.
        w.writeStore(HostWorld::standardFolders(),
                     {HostWorld::note("p1", "f-notes", kGroceries, 3600),
                      HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>", 7200),
                      HostWorld::note("p3", "f-private", "<div><h1>Secret plan</h1></div><div>shh</div>", 60)});
        // The index is filled before this fixture hides Private, so hiding takes effect on an
        // index that was synced without that setting. A failed assertion here ends SetUp, and
        // GoogleTest then skips the test body.
        const ToolResult r = w.run({"sync"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        w.writePolicy(true, true, {"Private"});
    }

    // "Created “T” in F. id: pN" → pN
    static QString createdId(const ToolResult& r)
    {
        // The id must be the last thing printed, directly followed by a line feed. Without a match
        // the captured text is empty, which is why most callers assert the exit status first.
        static const QRegularExpression id(". id: (p\\d+)\n$");
        return id.match(r.out).captured(1);
    }

    // Gives no value when no backup was kept, which is different from a backup whose text is
    // empty.
    std::optional<QString> latestBackup(const QString& shortId)
    {
        // Opens the index from the test process, on a connection of its own, so it reads what the
        // tool really left on disk. The database's lock is held around the query.
        NotesDB db(w.dataDir());
        std::lock_guard guard(db.lock);
        return db.latestBackup(HostWorld::noteId(shortId));
    }

    HostWorld w;
};

// Another program holding the index's write lock, as the application does
// during a long write.
class IndexWriteLock {
public:
    // The member opens the index file before the constructor body runs, so the transaction starts
    // on a connection that belongs to this object alone.
    explicit IndexWriteLock(const QString& dataDir) : sql(QDir(dataDir).filePath("notes.sqlite"))
    {
        // A plain BEGIN takes no lock until the first statement that needs one. EXCLUSIVE takes
        // the write lock at once, so the index is locked from the moment the constructor returns.
        sql.exec("BEGIN EXCLUSIVE");
    }
    ~IndexWriteLock()
    {
        // Nothing was written in the transaction, so rolling back just releases the lock. An
        // exception leaving a destructor would end the test program, so a database error is
        // swallowed; the connection is closed right afterwards in any case.
        try {
            sql.exec("ROLLBACK");
        } catch (const DBError&) {
        }
    }

private:
    SQLite sql;
};

// Waits until the host has started a run of `op`.
bool waitForHostRun(const HostWorld& w, const QString& op)
{
    // The log is read again from the start every 20 ms, for at most 30 seconds. Earlier runs count
    // too: once a run of `op` has been logged, a second wait for the same one returns at once.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QFile log(w.hostLog());
        // The log may not exist until the host has first run, so a failed open means "not yet" and
        // the loop goes on.
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                const QList<QByteArray> p = line.split(' ');
                // Fields are separated by single spaces; the second must be "start" and the fourth
                // the operation. A line "a start b append" matches `op` "append", while one with
                // fewer than four fields is passed over before p[3] is touched.
                if (p.size() >= 4 && p[1] == "start" && QString::fromUtf8(p[3]) == op)
                    return true;
            }
        }
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST_F(WriteCommands, WritingOffRefusesBeforeAnyOptionIsRead)
{
    w.writePolicy(false, true);
    // Some of these are faulty on purpose. With writing on, "create --folder" would complain of a
    // missing value; getting the switched-off message instead shows that the gate comes before
    // option parsing.
    const QList<QStringList> attempts{{"create"},
                                      {"create", "--title", "Idea", "--body", "x"},
                                      {"create", "--folder"},
                                      {"append"},
                                      {"append", "p1", "--text", "more"}};
    // An agent can't lower the switch from its environment: only a test
    // build honours the variable, and then only exactly "1".
    for (const char* value : {"", "true", "yes", "0", "1"}) {
        // True for the value "1" alone, and then only in a build that honours the variable. In
        // other builds "1" must be refused like the rest.
        const bool opens = cli::honoursWriteVariable() && std::string(value) == "1";
        // The empty string stands for "not set": the first round runs without the variable. Later
        // rounds replace the value of the one before.
        if (*value)
            w.environment().insert("KESTRIN_ALLOW_WRITE", value);
        // Here the variable really would open the gate, so the refusals below don't apply. The
        // value has already been put into the environment by now, so it has to be removed before
        // the access file is tested alone.
        if (opens)
            continue;
        for (const QStringList& words : attempts) {
            const ToolResult r = w.run(words);
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString() << " with " << value;
            EXPECT_EQ(r.err, kWriteOff);
            EXPECT_EQ(r.out, "");
        }
    }
    // Looked at once after all the attempts: a single write that slipped through would change p1
    // or the count.
    EXPECT_EQ(w.storedNote("p1").value("html").toString(), kGroceries);
    EXPECT_EQ(w.storedNotes().size(), 3);

    // The person's switch opens it.
    w.environment().remove("KESTRIN_ALLOW_WRITE");
    // With the variable gone, the access file is the one thing left that can allow this write.
    w.writePolicy(true, true);
    const ToolResult r = w.run({"create", "--title", "Allowed", "--body", "by the access file"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(w.storedNotes().size(), 4);
}

TEST_F(WriteCommands, CreateFailures)
{
    // An empty title is refused as missing, while " \n " counts as given and gets as far as the
    // check that title and body are both blank. "wor" shows that part of a folder name is never
    // accepted, just answered with a suggestion.
    const struct {
        QStringList words;
        QString message;
    } cases[] = {
        {{"create"}, "--title is required. e.g. kestrin create --title \"Idea\" --body \"\u2026\""},
        {{"create", "--title", "", "--body", "x"},
         "--title is required. e.g. kestrin create --title \"Idea\" --body \"\u2026\""},
        {{"create", "--title", "T", "--folder"}, "--folder needs a value"},
        {{"create", "--body", "x", "--title"}, "--title needs a value"},
        {{"create", "--title", "T", "--folder", "Holidays"},
         "no folder called \u201CHolidays\u201D. See: kestrin folders"},
        {{"create", "--title", "T", "--folder", "wor"}, "no folder called \u201Cwor\u201D. Did you mean: Work?"},
        // A hidden folder is refused like one that doesn't exist.
        {{"create", "--title", "T", "--folder", "private"},
         "no folder called \u201Cprivate\u201D. See: kestrin folders"},
        {{"create", "--title", " \n ", "--body", "  "}, "Write something first."},
    };
    // Standard output must stay empty on failure, so that a script reading it never takes an error
    // for a result.
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(w.storedNotes().size(), 3);

    // Without a folder option the folder is Notes, which must hold a visible note.
    w.writePolicy(true, true, {"Notes"});
    // The new policy replaces the fixture's, so Notes is now hidden and Private is not. p1, the
    // one note in Notes, is hidden along with its folder.
    ToolResult r = w.run({"create", "--title", "T"});
    EXPECT_EQ(r.err, "kestrin: no folder called \u201CNotes\u201D. See: kestrin folders\n");

    // This world has an access file but was never synced, so the write gate is open and the
    // missing index is what stops the command.
    HostWorld fresh;
    fresh.writePolicy(true, true);
    r = fresh.run({"create", "--title", "T"});
    EXPECT_EQ(r.err, "kestrin: no index yet. Open Kestrin once (it indexes your notes on first launch), or run: "
                     "kestrin sync\n");
}

TEST_F(WriteCommands, CreateWritesTheNoteAndIndexesItAtOnce)
{
    ToolResult r = w.run({"create", "--title", "  Idea  ", "--body", "line one\nline two"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The id is taken from the output and put back into the expected line, which checks the
    // wording around it. Looking the note up by that id then shows that it names the note really
    // written.
    const QString id = createdId(r);
    EXPECT_EQ(r.out, "Created \u201CIdea\u201D in Notes. id: " + id + "\n");
    EXPECT_EQ(r.err, "");
    // The title is trimmed and becomes the first line of the text, followed by the body: "  Idea
    // " gives "Idea\nline one\nline two".
    EXPECT_EQ(w.storedNote(id).value("html").toString(), NoteHTML::fromPlainText("Idea\nline one\nline two", true));
    EXPECT_EQ(w.storedNote(id).value("folderId").toString(), "f-notes");

    // No sync needed to read or find it.
    r = w.run({"read", id});
    EXPECT_TRUE(r.out.contains("line one\nline two")) << r.out.toStdString();
    r = w.run({"search", "--local", "line two"});
    EXPECT_TRUE(r.out.contains("id: " + id)) << r.out.toStdString();

    // The folder in any letter case; the body from standard input, unless --body is given.
    r = w.run({"create", "--title", "Piped", "--folder", "WORK"}, "from a pipe\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Created \u201CPiped\u201D in Work. id: " + createdId(r) + "\n");
    // The title is trimmed but piped text is not: the line feed at the end of the input is still
    // there in the text the note is made from.
    EXPECT_EQ(w.storedNote(createdId(r)).value("html").toString(),
              NoteHTML::fromPlainText("Piped\nfrom a pipe\n", true));
    r = w.run({"create", "--title", "Option wins", "--body", "from the option"}, "from a pipe");
    EXPECT_EQ(w.storedNote(createdId(r)).value("html").toString(),
              NoteHTML::fromPlainText("Option wins\nfrom the option", true));
}

TEST_F(WriteCommands, CreateWithEmptyTextMakesNothing)
{
    // An empty --body still counts as given, so the third case must not fall back on the "ignored"
    // waiting on standard input. The other cases cover empty and blank input and a blank option.
    const struct {
        QStringList words;
        QByteArray input;
    } cases[] = {
        {{"create", "--title", "T"}, ""},
        {{"create", "--title", "T"}, " \n\t\r\n"},
        {{"create", "--title", "T", "--body", ""}, "ignored"},
        {{"create", "--title", "T", "--body", " \n "}, ""},
    };
    // The raw bytes of the host's library are compared, so even a rewrite that left the same notes
    // behind would show.
    const auto storeBytes = [this] {
        QFile f(w.storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = storeBytes();
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words, c.input);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: Nothing to add.\n");
        EXPECT_EQ(r.out, "");
    }
    // The helper returns an empty array when the file can't be opened. Without this check, two
    // failed reads would compare equal and the test would pass without having looked at anything.
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(WriteCommands, CreateAtATerminalNeverWaitsForTypedText)
{
    // With standard input on a terminal, a title alone is enough to make a note. The same words
    // with empty piped input are refused with "Nothing to add."
    const ToolResult r = test::runAtTerminal(w, {"create", "--title", "Only a title"});
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    // The terminal shows both streams together and turns "\n" into "\r\n". The pattern is anchored
    // at both ends, so it also shows that no prompt or warning was printed. createdId() would find
    // nothing here, because of the "\r" after the digits.
    const QRegularExpression line("^Created \u201COnly a title\u201D in Notes\\. id: (p\\d+)\r\n$");
    const auto m = line.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    // The empty body leaves the title and its line feed as the whole text.
    EXPECT_EQ(w.storedNote(m.captured(1)).value("html").toString(), NoteHTML::fromPlainText("Only a title\n", true));
}

TEST_F(WriteCommands, AppendFailures)
{
    // In the second case "--text more" is there but no note is named: the option's value must not
    // be taken for the note.
    const struct {
        QStringList words;
        QString message;
    } cases[] = {
        {{"append"}, "which note? e.g. kestrin append p13494 --text \"\u2026\""},
        {{"append", "--text", "more"}, "which note? e.g. kestrin append p13494 --text \"\u2026\""},
        {{"append", "p1", "--text"}, "--text needs a value"},
        {{"append", "Holiday", "--text", "x"},
         "no note matches \u201CHoliday\u201D. Use an id from `search` or `recent`."},
        // A note in a hidden folder is not found, by title or by id.
        {{"append", "Secret plan", "--text", "x"},
         "no note matches \u201CSecret plan\u201D. Use an id from `search` or `recent`."},
        {{"append", "p3", "--text", "x"}, "no note matches \u201Cp3\u201D. Use an id from `search` or `recent`."},
        {{"append", "p1", "--text", " \n\t \r\n"}, "Nothing to add."},
    };
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Blank text reached neither Apple Notes nor the backups.
    EXPECT_EQ(w.storedNote("p1").value("html").toString(), kGroceries);
    // The backup is kept before the note is written, so a backup here would mean that blank text
    // had got past its check.
    EXPECT_FALSE(latestBackup("p1").has_value());
    // Blank text from standard input takes another way in than --text and must end the same way.
    const ToolResult blank = w.run({"append", "p1"}, "  \n\n");
    EXPECT_EQ(blank.err, "kestrin: Nothing to add.\n");
    EXPECT_FALSE(latestBackup("p1").has_value());
}

TEST_F(WriteCommands, AppendKeepsTheOldVersionAndIndexesTheNewOne)
{
    // The note is named by its title in lower case here, and by its full id further down; both
    // must lead to p1.
    ToolResult r = w.run({"append", "groceries", "--text", "milk\nbread"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Added to \u201CGroceries\u201D. The previous version is kept in the app, so it can be restored "
                     "there.\n");
    EXPECT_EQ(r.err, "");
    // An append leaves the old HTML untouched and adds an empty line and then the new text. In
    // plain text this reads as "eggs", a blank line, "milk", "bread", which is what `read` must
    // show below.
    const QString first = kGroceries + "<div><br></div>" + NoteHTML::fromPlainText("milk\nbread", false);
    EXPECT_EQ(w.storedNote("p1").value("html").toString(), first);
    EXPECT_EQ(latestBackup("p1"), kGroceries);

    r = w.run({"read", "p1"});
    EXPECT_TRUE(r.out.contains("eggs\n\nmilk\nbread")) << r.out.toStdString();

    // Text from standard input, used as given (not trimmed).
    r = w.run({"append", "x-coredata://TEST/ICNote/p1"}, "  butter\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(w.storedNote("p1").value("html").toString(),
              first + "<div><br></div>" + NoteHTML::fromPlainText("  butter\n", false));
    // The latest backup is the version just before the second append, with milk and bread in it,
    // and not the original note.
    EXPECT_EQ(latestBackup("p1"), first);
}

TEST_F(WriteCommands, FailuresOfTheNotesHostEndWithTheirMessage)
{
    // An append reads the note from the host before it keeps a backup or writes. Failing that read
    // alone stops it at the first step.
    w.failWith("notFound", "always", "read");
    ToolResult r = w.run({"append", "p1", "--text", "more"});
    EXPECT_EQ(r.status, 1);
    // The expected text comes from the bridge's own constant, so this checks that the tool passes
    // the message on and leaves the wording to one place.
    EXPECT_EQ(r.err, "kestrin: " + QString::fromUtf16(NotesBridge::kNoLongerExists) + "\n");
    EXPECT_FALSE(latestBackup("p1").has_value()) << "nothing was read, so nothing was kept";

    w.failWith("denied", "always", "create");
    r = w.run({"create", "--title", "T", "--body", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: " + QString::fromUtf16(NotesBridge::kAccessDenied) + "\n");
    EXPECT_EQ(w.storedNotes().size(), 3);
}

// The two appends go to different notes, so the writers compete for the index and the host but not
// for the text of one note.
TEST_F(WriteCommands, SeveralWritersAtOnceAllSucceed)
{
    const QList<QStringList> writers{
        {"create", "--title", "First at once", "--body", "one"},
        {"create", "--title", "Second at once", "--body", "two", "--folder", "Work"},
        {"append", "p1", "--text", "three"},
        {"append", "p2", "--text", "four"},
    };
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList& words : writers) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(w.environment());
        // start() doesn't wait for the program to end. Starting every writer before waiting for
        // the first is what makes them overlap.
        p->start(test::programPath("kestrin"), words);
        running.push_back(std::move(p));
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        QProcess& p = *running[i];
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << writers[int(i)].join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
    }
    const ToolResult recent = w.run({"recent", "--limit", "10"});
    EXPECT_TRUE(recent.out.contains("First at once  [Notes")) << recent.out.toStdString();
    EXPECT_TRUE(recent.out.contains("Second at once  [Work")) << recent.out.toStdString();
    EXPECT_TRUE(w.run({"read", "p1"}).out.contains("three"));
    EXPECT_TRUE(w.run({"read", "p2"}).out.contains("four"));
    // Three notes from the fixture and two creates make five; the appends add none.
    EXPECT_EQ(w.storedNotes().size(), 5);
}

TEST_F(WriteCommands, AnAppendThatLandedDespiteAFailureIsNeitherSentAgainNorReportedAsFailed)
{
    // The host carries the append out and still answers with a passing failure, twice.
    w.environment().insert("KESTRIN_NOTES_HOST_FAIL_AFTER", "1");
    // The pauses before each retry and look, shortened: the host answers at once.
    w.environment().insert("KESTRIN_TIME_SCALE", "0.05");
    // Both cases append to p1, and the first one's text stays there for the second. A token of its
    // own for each keeps the counts apart.
    const struct {
        const char* kind;
        const char* token;
    } cases[] = {{"busy", "TOKBUSY"}, {"timeout", "TOKTIMEOUT"}};
    for (const auto& c : cases) {
        // The failures are limited to the append operation, so the tool's other requests to the
        // host are answered normally, including the one that finds out whether the text landed.
        w.failWith(c.kind, "2", "append");
        const ToolResult r = w.run({"append", "p1", "--text", c.token});
        EXPECT_EQ(r.status, 0) << c.kind << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "Added to \u201CGroceries\u201D. The previous version is kept in the app, so it can be "
                         "restored there.\n");
        // A count of 0 would mean the text was lost, 2 that it was sent again after it had landed.
        EXPECT_EQ(w.storedNote("p1").value("html").toString().count(c.token), 1) << c.kind;
        EXPECT_TRUE(w.run({"read", "p1"}).out.contains(c.token)) << "indexed at once";
    }
}

TEST_F(WriteCommands, AnAppendThatMayHaveLandedNeverSaysNothingWasLost)
{
    // The append lands but reports busy every time, and asking whether it
    // landed fails as well: whether the text is there can't be known.
    w.environment().insert("KESTRIN_NOTES_HOST_FAIL_AFTER", "1");
    w.environment().insert("KESTRIN_TIME_SCALE", "0.05"); // the pauses before retries
    // Two operations fail here: the append itself and the question whether it landed. If "landed"
    // were left out, the tool could find the text and report success.
    w.failWith("busy", "always", "append,landed");
    ToolResult r = w.run({"append", "p1", "--text", "TOKUNSURE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: " + QString::fromUtf16(NotesBridge::kMayHaveLanded) + "\n");
    EXPECT_EQ(w.storedNote("p1").value("html").toString().count("TOKUNSURE"), 1) << "sent once, never again";

    // A failure before anything changed is retried once; when that fails too,
    // the note is checked, so "nothing was lost" is true.
    w.environment().remove("KESTRIN_NOTES_HOST_FAIL_AFTER");
    // Now the append alone fails, and before it changes anything. The tool can still ask whether
    // the text landed, learns that it didn't, and may say so plainly.
    w.failWith("busy", "always", "append");
    r = w.run({"append", "p2", "--text", "TOKNEVER"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: " + QString::fromUtf16(NotesBridge::kBusy) + "\n");
    EXPECT_FALSE(w.storedNote("p2").value("html").toString().contains("TOKNEVER"));
}

TEST_F(WriteCommands, NotesOfSeveralMegabytesCanBeCreatedAndAppendedTo)
{
    // Far more than one command-line argument may hold (128 KiB), and more
    // than all of them together (2 MiB).
    QByteArray big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += "Line " + QByteArray::number(i) + " of a very long note about the harbour and its ferries.\n";
    // The text goes in on standard input, as the limits above would keep it from being passed with
    // --body.
    ToolResult r = w.run({"create", "--title", "Huge"}, big);
    ASSERT_EQ(r.status, 0) << r.err.left(300).toStdString();
    const QString id = createdId(r);
    const QString created = w.storedNote(id).value("html").toString();
    // The text is plain ASCII, so its bytes and the characters of the HTML can be compared. The
    // markup makes the HTML the larger of the two.
    EXPECT_GT(created.size(), big.size());
    EXPECT_TRUE(created.contains("Line 1000 of a very long note"));

    r = w.run({"append", id}, big);
    ASSERT_EQ(r.status, 0) << r.err.left(300).toStdString();
    EXPECT_EQ(w.storedNote(id).value("html").toString().count("Line 1000 of a very long note"), 2);
    // The backup must hold the whole of the created note, several megabytes, without being cut
    // short.
    EXPECT_EQ(latestBackup(id), created);
}

// On a real full disk (the index's own, filled up), every write names the
// disk, not another program, and an append writes nothing.
TEST_F(WriteCommands, AFullDiskIsNamedAsTheCause)
{
    // Room for the index's shared-memory file, not for one page of its log.
    constexpr qint64 kFree = 48 * 1024;
    const QString fix = "the disk that holds the index is full. Free some space on it, then try again.\n";
    // Each run works on a copy of the data folder that goes with it, so the world's own index
    // stays as the fixture synced it. The host's library isn't on that disk, which is why it can
    // be checked afterwards.
    ToolResult r = test::runOnFullDisk(w, {"append", "p1", "--text", "TOKFULL"}, kFree);
    // 125 comes from the helper and not from the tool. Without this check, a machine that can't
    // mount the disk would look like a wrong error message.
    ASSERT_NE(r.status, 125) << "no disk of its own could be mounted here: " << r.err.toStdString();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: couldn't keep the previous version in the index: the disk that holds the index is full. "
                     "Nothing was changed. Free some space on it, then try again.\n");
    EXPECT_EQ(w.storedNote("p1").value("html").toString(), kGroceries) << "nothing written";

    // A sync with nothing to write can't record itself; one with a changed
    // note can't write it.
    r = test::runOnFullDisk(w, {"sync"}, kFree);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith("kestrin: couldn't record the sync: " + fix)) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    // The index still holds the old text of p1, so this sync has a note to write and fails there,
    // one step before it would record itself.
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs and bread</div>", 60)});
    r = test::runOnFullDisk(w, {"sync"}, kFree);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith("kestrin: couldn't write the notes to the index: " + fix)) << r.err.toStdString();
}

TEST_F(WriteCommands, AWriteThatLandedIsReportedWhenTheIndexCantTakeIt)
{
    // The index is locked by another program from the moment the append runs
    // until after the tool has given up waiting for it (its busy timeout,
    // shortened here to 0.4 s).
    w.environment().insert("KESTRIN_TIME_SCALE", "0.05");
    // The delay keeps the host's append running long enough for the test to see it in the log, at
    // most about 20 ms late, and lock the index before the tool comes back to update it. 0.4 s at
    // a scale of 0.05 means a full wait of 8 s.
    w.environment().insert("KESTRIN_NOTES_HOST_DELAY_MS", "1500");
    QProcess tool;
    tool.setProcessEnvironment(w.environment());
    tool.start(test::programPath("kestrin"), {"append", "p1", "--text", "TOKLOCKED"});
    // The backup has been kept by the time the host runs the append, so a lock taken from here on
    // can hinder nothing but the index update that follows.
    ASSERT_TRUE(waitForHostRun(w, "append"));
    {
        // The lock is held until the tool has ended, so its wait must run out. The block then
        // releases it, and the sync below finds the index free.
        IndexWriteLock locked(w.dataDir());
        ASSERT_TRUE(tool.waitForFinished(60000));
    }
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    // A landed write counts as success even though the index is behind. A failing status would
    // invite the user to append the same text again.
    EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(tool.readAllStandardOutput()),
        "Added to \u201CGroceries\u201D. The previous version is kept in the app, so it can be restored there.\n");
    EXPECT_EQ(err, "kestrin: warning: the change was made, but the index couldn't be updated (the index is busy with "
                   "another program). It will catch up at the next sync: kestrin sync\n");
    EXPECT_EQ(w.storedNote("p1").value("html").toString().count("TOKLOCKED"), 1);
    EXPECT_EQ(latestBackup("p1"), kGroceries) << "the previous version is kept";
    w.environment().remove("KESTRIN_NOTES_HOST_DELAY_MS");
    // p1 is the one note whose text in the host differs from the index, so the sync must count
    // exactly one.
    EXPECT_TRUE(w.run({"sync"}).out.contains("1 new or changed"));
    EXPECT_TRUE(w.run({"read", "p1"}).out.contains("TOKLOCKED"));

    // Locked before the previous version could be kept: nothing is written.
    ToolResult r;
    {
        // This time the lock is there before the tool starts, so the first thing it has to write,
        // the backup, can't be stored. The append must stop there, without sending anything to the
        // host.
        IndexWriteLock locked(w.dataDir());
        r = w.run({"append", "p2", "--text", "TOKNOBACKUP"});
    }
    EXPECT_EQ(r.status, 1);
    // The cause named, with how long the tool waited for the other program.
    EXPECT_TRUE(QRegularExpression("^kestrin: couldn't keep the previous version in the index: the index is busy with "
                                   "another program \\(waited 0\\.[3-9] s\\)\\. Nothing was changed\\. Try again "
                                   "in a moment\\.\n$")
                    .match(r.err)
                    .hasMatch())
        << r.err.toStdString();
    EXPECT_FALSE(w.storedNote("p2").value("html").toString().contains("TOKNOBACKUP"));
}

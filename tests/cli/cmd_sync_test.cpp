// `kestrin sync` against the real binary: the sample library in demo mode,
// Apple Notes through kestrin-notes-host, the no-sync switch and failures.
#include "cmd_world.h"

#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/FileBytes.h"
#include "support/MockModelServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// The index files set aside in the data folder under `pattern`
// ("notes.sqlite.damaged-*"), without the log files that went with them.
QStringList setAsideIndexes(const QString& dataDir, const QString& pattern)
{
    QStringList kept = QDir(dataDir).entryList({pattern}, QDir::Files, QDir::Name);
    kept.removeIf([](const QString& name) { return name.endsWith("-wal") || name.endsWith("-shm"); });
    return kept;
}

const QString kHostNotice = "Reading your notes\u2026 (through Kestrin's notes host; Linux shows no permission "
                            "prompt for it)\n";
const QString kDemoNotice = "Loading the demo library (your notes are not touched)\u2026\n";

QString indexFile(const HostWorld& w) { return QDir(w.dataDir()).filePath("notes.sqlite"); }
QString demoIndexFile(const HostWorld& w) { return w.dataDir() + "-Demo/notes.sqlite"; }

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Overwrites the file from byte `from` to its end with bytes that make no page.
void damage(const QString& path, qint64 from)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    std::mt19937 random(19);
    QByteArray junk(f.size() - from, Qt::Uninitialized);
    for (char& c : junk)
        c = char(random());
    ASSERT_TRUE(f.seek(from));
    ASSERT_EQ(f.write(junk), junk.size());
}

QJsonArray threeNotes()
{
    return {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs</div>"),
            HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>"),
            HostWorld::note("p3", "f-work", "<div><h1>Retro</h1></div><div>went well</div>")};
}

} // namespace

TEST(SyncCommand, RefusedWhileReadingAppleNotesIsOff)
{
    HostWorld w;
    const QString message = "kestrin: syncing with your notes is off (--no-sync / KESTRIN_NO_SYNC)\n";
    ToolResult r = w.run({"--no-sync", "sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
    r = w.run({"sync", "--no-sync"});
    EXPECT_EQ(r.err, message);
    w.environment().insert("KESTRIN_NO_SYNC", "1");
    r = w.run({"sync"});
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(QFileInfo::exists(indexFile(w)));
    EXPECT_FALSE(QFileInfo::exists(w.hostLog())) << "the host was never started";
}

TEST(SyncCommand, DemoLibraryCreatesTheIndexThenFindsNothingNew)
{
    HostWorld w;
    // Demo mode reads only the sample library, so --no-sync doesn't stop it.
    ToolResult r = w.run({"--demo", "--no-sync", "sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QRegularExpression first("^Synced (\\d+) notes \u00B7 \\1 new or changed \u00B7 0 removed\\.\n$");
    const auto m = first.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const QString total = m.captured(1);
    EXPECT_GT(total.toInt(), 50);
    EXPECT_EQ(r.err, kDemoNotice + "Indexing 0/" + total + "\u2026\n");
    EXPECT_TRUE(QFileInfo::exists(demoIndexFile(w)));
    EXPECT_FALSE(QFileInfo::exists(indexFile(w))) << "the demo keeps its index beside the named folder";

    r = w.run({"sync", "--demo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Synced " + total + " notes \u00B7 0 new or changed \u00B7 0 removed.\n");
    EXPECT_EQ(r.err, kDemoNotice);

    // The index the sync made is the one the other commands read.
    r = w.run({"--demo", "recent", "--limit", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.count('\n'), 2) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(w.hostLog())) << "Apple Notes is not touched";
}

TEST(SyncCommand, AppleNotesThroughTheHostCountsNewChangedAndRemoved)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs</div>"),
                  HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>"),
                  HostWorld::note("p3", "f-work", "<div><h1>Retro</h1></div><div>went well</div>")});
    ToolResult r = w.run({"sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n");
    EXPECT_EQ(r.err, kHostNotice + "Indexing 0/3\u2026\n");

    // One note edited, one deleted in Apple Notes.
    w.writeStore(HostWorld::standardFolders(),
                 {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs, milk</div>", 5),
                  HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>")});
    r = w.run({"sync"});
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 1 new or changed \u00B7 1 removed.\n");
    r = w.run({"read", "p1"});
    EXPECT_TRUE(r.out.contains("eggs, milk")) << r.out.toStdString();
    r = w.run({"read", "p3"});
    EXPECT_EQ(r.status, 1);
    r = w.run({"search", "--local", "ship"});
    EXPECT_TRUE(r.out.contains("Standup")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\nIndex synced ")) << r.out.toStdString();
}

TEST(SyncCommand, FailuresOfAppleNotesEndWithTheirMessage)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", "<div>x</div>")});
    w.failWith("denied");
    ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kHostNotice + "kestrin: " + QString::fromUtf16(NotesBridge::kAccessDenied) + "\n");

    w.failWith("busy");
    r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kHostNotice + "kestrin: The notes are busy.\n");

    // A data folder that can't be made: a file stands where it should be.
    HostWorld blocked;
    blocked.writeStore(HostWorld::standardFolders(), {});
    blocked.writeDataFile("x", "");
    blocked.environment().insert("KESTRIN_DATA_DIR", QDir(blocked.dataDir()).filePath("x/data"));
    r = blocked.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: couldn't open or create the index\n");
}

TEST(SyncCommand, DemoModeNeverOpensTheFolderOfTheRealIndex)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), threeNotes());
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writePolicy(false, true);
    const QStringList before = QDir(w.dataDir()).entryList(QDir::Files, QDir::Name);
    const QByteArray index = contents(indexFile(w));

    ToolResult r = w.run({"--demo", "sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(contents(indexFile(w)), index) << "the real index and its backups stay as they were";
    EXPECT_EQ(QDir(w.dataDir()).entryList(QDir::Files, QDir::Name), before);
    EXPECT_TRUE(QFileInfo::exists(demoIndexFile(w)));
    EXPECT_EQ(w.run({"recent", "--limit", "100"}).out.count('\n'), 3);
    EXPECT_GT(w.run({"--demo", "recent", "--limit", "100"}).out.count('\n'), 50);
}

TEST(SyncCommand, ADamagedIndexIsAnErrorUntilSyncSetsItAsideAndBuildsANewOne)
{
    const struct {
        const char* what;
        qint64 from;
    } cases[] = {{"every page after the first", 4096}, {"the whole file", 0}};
    for (const auto& c : cases) {
        HostWorld w;
        w.writeStore(HostWorld::standardFolders(), threeNotes());
        ASSERT_EQ(w.run({"sync"}).status, 0);
        {
            NotesDB closing(w.dataDir());
        } // the last connection folds the log into the file
        const QString file = indexFile(w);
        damage(file, c.from);
        const QByteArray damaged = contents(file);

        const QString message =
            "kestrin: the index is damaged: " + file
            + ". Run `kestrin sync` to set the damaged file aside (it is kept) and build a new index from your "
              "notes.\n";
        for (const QStringList& words : {QStringList{"search", "--local", "ship"}, QStringList{"folders"},
                                         QStringList{"recent"}, QStringList{"read", "p1"}}) {
            const ToolResult r = w.run(words);
            EXPECT_EQ(r.status, 1) << c.what << ": " << words.join(' ').toStdString();
            EXPECT_EQ(r.err, message) << c.what << ": " << words.join(' ').toStdString();
            EXPECT_EQ(r.out, "");
        }
        ToolResult r = w.run({"doctor"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains("  \u2717 Index           damaged: run kestrin sync to set it aside and build a new "
                                   "one\n"))
            << c.what << ": " << r.out.toStdString();

        r = w.run({"sync"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n");
        const QStringList kept = setAsideIndexes(w.dataDir(), "notes.sqlite.damaged-*");
        ASSERT_EQ(kept.size(), 1) << c.what;
        EXPECT_EQ(contents(QDir(w.dataDir()).filePath(kept[0])), damaged) << "kept as it was";
        EXPECT_TRUE(r.err.contains("The index was damaged. It is kept as " + QDir(w.dataDir()).filePath(kept[0])))
            << r.err.toStdString();
        r = w.run({"search", "--local", "ship"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains("Standup")) << r.out.toStdString();
    }
}

// An index a newer Kestrin wrote (a rollback, an older kestrin on PATH beside a
// newer app): every command refuses it with the way out and changes nothing;
// `sync --rebuild` sets it aside, kept, and builds one for this version.
TEST(SyncCommand, AnIndexANewerKestrinWroteIsRefusedUntilRebuilt)
{
    // Newer by the version it names, or by a layout this program doesn't know.
    const struct {
        QString change;
        QString shownAs;
    } cases[] = {
        {"INSERT OR REPLACE INTO meta(k,v) VALUES('writer_version', '99.1')", "99.1"},
        {"PRAGMA user_version=99", "index layout 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownAs.toStdString());
        HostWorld w;
        w.writeStore(HostWorld::standardFolders(), threeNotes());
        ASSERT_EQ(w.run({"sync"}).status, 0);
        {
            SQLite sql(indexFile(w));
            sql.exec(c.change);
        }
        const QByteArray newer = contents(indexFile(w));
        const QString message = "kestrin: This index was written by a newer Kestrin (" + c.shownAs
                                + "). Update Kestrin, or run `kestrin sync --rebuild` to set it aside (it is kept) and "
                                  "build a new index for this version from your notes.\n";
        for (const QStringList& words : {QStringList{"search", "--local", "ship"}, QStringList{"folders"},
                                         QStringList{"recent"}, QStringList{"read", "p1"}, QStringList{"sync"}}) {
            const ToolResult r = w.run(words);
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
            EXPECT_TRUE(r.err.endsWith(message)) << words.join(' ').toStdString() << r.err.toStdString();
            EXPECT_EQ(r.out, "") << words.join(' ').toStdString();
        }
        EXPECT_TRUE(w.run({"doctor"})
                        .out.contains("  \u2717 Index           This index was written by a newer Kestrin (" + c.shownAs
                                      + ")."));
        EXPECT_EQ(contents(indexFile(w)), newer) << "nothing changed";

        ToolResult r = w.run({"sync", "--rebuild"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n");
        const QStringList kept = setAsideIndexes(w.dataDir(), "notes.sqlite.old-*");
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(contents(QDir(w.dataDir()).filePath(kept[0])), newer) << "kept as it was";
        EXPECT_TRUE(r.err.contains("The index is kept as " + QDir(w.dataDir()).filePath(kept[0])))
            << r.err.toStdString();
        r = w.run({"search", "--local", "ship"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Standup")) << r.out.toStdString();
    }
}

TEST(SyncCommand, TheFilesItCreatesAreTheOwnersAloneWhateverTheFolder)
{
    HostWorld w;
    QDir().mkpath(w.dataDir());
    ASSERT_EQ(::chmod(QFile::encodeName(w.dataDir()).constData(), 0755), 0);
    w.writeStore(HostWorld::standardFolders(), threeNotes());
    ASSERT_EQ(w.run({"sync"}).status, 0);
    EXPECT_EQ(mode(indexFile(w)), 0600);
    ASSERT_EQ(w.run({"access", "exclude", "Work"}).status, 0);
    EXPECT_EQ(mode(w.policyPath()), 0600);
    EXPECT_EQ(mode(w.dataDir()), 0755) << "the folder itself is left as it is";
}

// A zero-length notes.sqlite (a copy cut short, a disk that filled as it was
// made) is no index yet: the reading commands say so and leave it be, and
// sync builds the index in its place.
TEST(SyncCommand, AZeroLengthIndexIsNoIndexYetAndSyncBuildsIt)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), threeNotes());
    QDir().mkpath(w.dataDir());
    QFile(indexFile(w)).open(QIODevice::WriteOnly);
    const QString noIndex = "kestrin: no index yet. Open Kestrin once (it indexes your notes on first launch), or run: "
                            "kestrin sync\n";
    for (const QStringList& words : {QStringList{"search", "--local", "ship"}, QStringList{"recent"},
                                     QStringList{"folders"}, QStringList{"read", "p1"}}) {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.err, noIndex) << words.join(' ').toStdString();
    }
    EXPECT_EQ(w.run({"access"}).status, 0);
    EXPECT_TRUE(w.run({"doctor"}).out.contains("Index           not built yet"));
    EXPECT_EQ(QFileInfo(indexFile(w)).size(), 0) << "left as it was";

    const ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n");
    EXPECT_TRUE(w.run({"search", "--local", "ship"}).out.contains("Standup"));
}

// A sync that can't record itself says so, with the program that held the
// index and how long it waited, and exits 1; the index's age stays true.
TEST(SyncCommand, ASyncThatCouldNotRecordItselfSaysSo)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), threeNotes());
    ASSERT_EQ(w.run({"sync"}).status, 0);
    const auto lastSync = [&w] {
        NotesDB db(w.dataDir());
        std::lock_guard guard(db.lock);
        return db.meta("last_sync");
    };
    {
        NotesDB db(w.dataDir());
        std::lock_guard guard(db.lock);
        db.setMeta("last_sync", "2026-01-01T09:00:00Z");
    }
    // The busy timeout shortened to 0.4 s; the other program holds the
    // index's write lock throughout.
    w.environment().insert("KESTRIN_TIME_SCALE", "0.05");
    ToolResult r;
    {
        SQLite other(indexFile(w));
        other.exec("BEGIN EXCLUSIVE");
        r = w.run({"sync"});
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no success line";
    EXPECT_TRUE(QRegularExpression("\nkestrin: couldn't record the sync: the index is busy with another program "
                                   "\\(waited \\d+\\.\\d s\\)\\. Try again in a moment\\.\n$")
                    .match(r.err)
                    .hasMatch())
        << r.err.toStdString();
    EXPECT_EQ(lastSync(), QString("2026-01-01T09:00:00Z"));

    r = w.run({"sync"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_NE(lastSync(), QString("2026-01-01T09:00:00Z"));
}

TEST(SyncCommand, WritesMadeWhileASyncRunsSurviveIt)
{
    // The sync reads every note, and its notes host holds the reply until
    // the appends have landed and returned: the sync then writes back copies
    // older than theirs. Every note is new or changed for the sync, so that
    // it writes them all; the notes are dated an hour ahead of this
    // computer's clock (a synced folder from a computer whose clock runs
    // ahead), so an append's own result is dated before what the index holds.
    HostWorld w;
    constexpr int kNotes = 30;
    const auto library = [](const QString& edition, qint64 modifiedAgo) {
        QJsonArray notes;
        for (int i = 1; i <= kNotes; ++i)
            notes.append(HostWorld::note(
                QStringLiteral("p%1").arg(i), "f-notes",
                QStringLiteral("<div><h1>Note %1</h1></div><div>About the harbour, %2.</div>").arg(i).arg(edition),
                modifiedAgo));
        return notes;
    };
    w.writeStore(HostWorld::standardFolders(), library("first", -3600));
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writeStore(HostWorld::standardFolders(), library("second", -3500));
    w.writePolicy(true, false); // the tokens read as secrets

    const QString hold = w.scratch("hold");
    QProcess sync;
    ASSERT_TRUE(w.startHeldAtBulk(sync, {"sync"}, hold));

    // Two appends to each of ten notes, two at a time; each is in the index
    // when it returns.
    QStringList tokens;
    for (int i = 0; i < 20; i += 2) {
        std::vector<std::unique_ptr<QProcess>> appends;
        for (int j = i; j < i + 2; ++j) {
            tokens.append(QStringLiteral("TOKDURINGSYNC%1X").arg(j));
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(w.environment());
            p->start(test::programPath("kestrin"),
                     {"append", QStringLiteral("p%1").arg(1 + j % 10), "--text", tokens.last()});
            appends.push_back(std::move(p));
        }
        for (std::size_t k = 0; k < appends.size(); ++k) {
            ASSERT_TRUE(appends[k]->waitForFinished(120000));
            EXPECT_EQ(appends[k]->exitCode(), 0);
            EXPECT_EQ(appends[k]->readAllStandardError().toStdString(), "") << "no warning: the index took the write";
        }
        for (int j = i; j < i + 2; ++j) {
            const ToolResult r = w.run({"read", QStringLiteral("p%1").arg(1 + j % 10)});
            EXPECT_TRUE(r.out.contains(tokens[j]))
                << tokens[j].toStdString() << " is in the index when append returns\n"
                << r.out.toStdString() << r.err.toStdString();
        }
    }
    EXPECT_EQ(sync.state(), QProcess::Running) << "the sync is held until the writes are done";
    QFile::remove(hold);
    ASSERT_TRUE(sync.waitForFinished(300000));
    ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
    EXPECT_EQ(sync.readAllStandardOutput(), "Synced 30 notes \u00B7 30 new or changed \u00B7 0 removed.\n");

    NotesDB db(w.dataDir());
    std::lock_guard guard(db.lock);
    const QList<Note> notes = db.allNotes();
    for (int i = 0; i < 20; ++i) {
        const QString id = HostWorld::noteId(QStringLiteral("p%1").arg(1 + i % 10));
        bool found = false;
        for (const Note& n : notes)
            if (n.id == id)
                found = n.body.contains(tokens[i]);
        EXPECT_TRUE(found) << tokens[i].toStdString() << " is in the index after the sync";
    }
    for (const Note& n : notes)
        EXPECT_TRUE(n.body.contains("second")) << n.id.toStdString() << " has the sync's edition";
    EXPECT_EQ(notes.size(), kNotes);
}

// Searches started while the first sync of a library runs (the app's, or
// `kestrin sync`) used to start a whole sync each, fifty at once, and all
// hung. Now each says it is busy at once; once the sync is done they answer.
TEST(SyncCommand, SearchesDuringTheFirstSyncSayBusy)
{
    HostWorld w;
    QJsonArray notes;
    for (int i = 1; i <= 20; ++i)
        notes.append(HostWorld::note(
            QStringLiteral("p%1").arg(i), "f-notes",
            QStringLiteral("<div><h1>Ferry %1</h1></div><div>The harbour timetable.</div>").arg(i), 3600));
    w.writeStore(HostWorld::standardFolders(), notes);
    w.writeDataFile("openrouter.key", "sk-or-v1-test-key\n");
    test::MockModelServer server({}, false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());

    const QString hold = w.scratch("hold");
    QProcess sync;
    ASSERT_TRUE(w.startHeldAtBulk(sync, {"sync"}, hold));

    QList<QStringList> searches;
    for (int i = 0; i < 12; ++i)
        searches.append({"search", QStringLiteral("ferry %1 timetable").arg(i)});
    for (const ToolResult& r : w.runAll(searches)) {
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_EQ(r.err, "kestrin: busy: your notes are being indexed for the first time. Search again when that is "
                         "done, or now with --local (only the notes indexed so far).\n");
    }
    EXPECT_EQ(sync.state(), QProcess::Running);
    QFile::remove(hold);
    ASSERT_TRUE(sync.waitForFinished(300000));
    EXPECT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
    const ToolResult after = w.run({"search", "ferry timetable", "--json"});
    EXPECT_EQ(after.status, 0) << after.err.toStdString();
    EXPECT_TRUE(after.out.contains("Ferry")) << after.out.toStdString();
}

namespace {

// Overwrites the page that holds the notes' rows with bytes that make no
// page: what reads the notes fails, a sync told that nothing changed reads
// none of them.
void damageNotesPage(const QString& index)
{
    qint64 root = 0, pageSize = 0;
    {
        SQLite db(index);
        root = sql::toInt(db.query("SELECT rootpage FROM sqlite_schema WHERE name='notes'").value(0).value(0), 0);
        pageSize = sql::toInt(db.query("PRAGMA page_size").value(0).value(0), 0);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ASSERT_GT(root, 1);
    ASSERT_GT(pageSize, 0);
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek((root - 1) * pageSize));
    std::mt19937 random(23);
    QByteArray junk(pageSize, Qt::Uninitialized);
    for (char& c : junk)
        c = char(random());
    ASSERT_EQ(f.write(junk), junk.size());
}

// A notes folder of three notes, synced: the index holds the host's token.
void syncThreeFileNotes(HostWorld& w)
{
    const QString vault = w.scratch("vault");
    kestrin::test::writeBytes(vault + "/Groceries.md", "# Groceries\n\neggs\n");
    kestrin::test::writeBytes(vault + "/Work/Standup.md", "# Standup\n\nship it\n");
    kestrin::test::writeBytes(vault + "/Work/Retro.md", "# Retro\n\nwent well\n");
    w.environment().insert("KESTRIN_NOTES_FOLDER", vault);
    ASSERT_EQ(w.run({"sync"}).status, 0);
    ASSERT_EQ(w.run({"sync"}).out, "Synced 3 notes \u00B7 0 new or changed \u00B7 0 removed.\n");
}

QString metaValue(const QString& index, const QString& key)
{
    SQLite db(index);
    return sql::toText(db.query("SELECT v FROM meta WHERE k=?", {key}).value(0).value(0));
}

void setMetaValue(const QString& index, const QString& key, const QString& value)
{
    SQLite db(index);
    db.query("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)", {key, value});
}

void expectRebuilt(const HostWorld& w, const ToolResult& r, const char* what)
{
    EXPECT_EQ(r.status, 0) << what << ": " << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 3 notes \u00B7 3 new or changed \u00B7 0 removed.\n") << what;
    const QStringList kept = setAsideIndexes(w.dataDir(), "notes.sqlite.damaged-*");
    ASSERT_EQ(kept.size(), 1) << what;
    EXPECT_TRUE(r.err.contains("The index was damaged. It is kept as " + QDir(w.dataDir()).filePath(kept[0])))
        << what << ": " << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(indexFile(w) + ".needs-check")) << what;
}

} // namespace

// A sync with nothing changed reads no note's row and checks every page of
// the index only once a day: the damage another command finds is left
// marked for it, a day-old check is made again, and a damaged row the sync
// itself reads has the index set aside and built again in the same run.
TEST(SyncCommand, ADamagedIndexIsFoundByTheNextSyncThoughNothingChanged)
{
    const struct {
        const char* what;
        std::function<void(HostWorld&)> before;
    } cases[] = {
        {"found by a search first",
         [](HostWorld& w) {
             const ToolResult r = w.run({"search", "--local", "ship"});
             EXPECT_EQ(r.status, 1);
             EXPECT_TRUE(r.err.startsWith("kestrin: the index is damaged: ")) << r.err.toStdString();
             EXPECT_TRUE(QFileInfo::exists(indexFile(w) + ".needs-check"));
         }},
        {"last checked more than a day ago",
         [](HostWorld& w) {
             setMetaValue(indexFile(w), "index_checked",
                          QDateTime::currentDateTimeUtc().addSecs(-25 * 3600).toString(Qt::ISODate));
         }},
        {"a note the sync reads changed",
         [](HostWorld& w) {
             kestrin::test::writeBytes(w.scratch("vault") + "/Work/Retro.md", "# Retro\n\nwent well\n\nmore\n");
         }},
    };
    for (const auto& c : cases) {
        HostWorld w;
        syncThreeFileNotes(w);
        const QString checked = metaValue(indexFile(w), "index_checked");
        ASSERT_FALSE(checked.isEmpty()) << "the first sync checks the index";
        damageNotesPage(indexFile(w));
        c.before(w);
        expectRebuilt(w, w.run({"sync"}), c.what);
        const ToolResult r = w.run({"search", "--local", "ship"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Standup")) << c.what;
    }
}

// Checked less than a day ago and found sound, with no mark: a no-change
// sync leaves the check's time as it was (the whole file is not read again).
TEST(SyncCommand, ANoChangeSyncDoesntCheckTheIndexAgainWithinADay)
{
    HostWorld w;
    syncThreeFileNotes(w);
    const QString hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    setMetaValue(indexFile(w), "index_checked", hourAgo);
    ASSERT_EQ(w.run({"sync"}).out, "Synced 3 notes \u00B7 0 new or changed \u00B7 0 removed.\n");
    EXPECT_EQ(metaValue(indexFile(w), "index_checked"), hourAgo);
    setMetaValue(indexFile(w), "index_checked", "2001-01-01T00:00:00Z");
    ASSERT_EQ(w.run({"sync"}).status, 0);
    EXPECT_NE(metaValue(indexFile(w), "index_checked"), "2001-01-01T00:00:00Z");
}

// The app's watch on the notes folder, over the real notes host and index:
// a note added, saved in place by another editor, moved or renamed, in any
// folder of the notes folder, is in the index seconds later without a sync
// being asked for, with or without a model key; choosing another folder is
// a new library; past the system's limit on watches the folder is polled.
#include "base/Settings.h"
#include "notes/store/NotesFolderWatcher.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/SlowBuild.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using test::await;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(mode));
    f.write(bytes);
}

QStringList titles(const Store& store)
{
    QStringList out;
    for (const Note& n : store.notes())
        out.append(n.title);
    out.sort();
    return out;
}

// Runs the event loop until `done` holds, or `ms` have passed. By default
// the bound of a sync (host, index and model): longer in a slow build.
bool runUntil(const std::function<bool()>& done, int ms = 15000 * test::kSlowBuild)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
    return done();
}

// Waits for the walk that sets the watches to end.
bool ready(NotesFolderWatcher& watcher)
{
    return runUntil([&] { return watcher.ready(); });
}

// Waits for the watcher's next sync to start and then end.
bool nextSync(NotesFolderWatcher& watcher, Store& store)
{
    int started = 0;
    const QMetaObject::Connection c = QObject::connect(&watcher, &NotesFolderWatcher::syncStarted, [&] { ++started; });
    const bool ok = runUntil([&] { return started > 0 && !store.syncing(); });
    QObject::disconnect(c);
    return ok;
}

TEST(NotesFolderWatcher, ChangesInTheFolderReachTheIndexWithinSeconds)
{
    test::TempDir tmp;
    qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
    qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
    qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
    qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
    qunsetenv("KESTRIN_NOTES_FOLDER");
    // The file the notes host reads the folder from.
    qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
    Settings settings(Settings::defaultFilePath());
    Settings::setShared(&settings);
    writeBytes(tmp.file("vault/Inbox.md"), "# Inbox\n\nfirst\n");
    writeBytes(tmp.file("other/Elsewhere.md"), "# Elsewhere\n");
    settings.setString("notesFolder", tmp.file("vault"));

    Store store(tmp.file("index"));
    store.setHasKey(true);
    await(store.sync(true));
    ASSERT_EQ(titles(store), QStringList{"Inbox"});
    NotesFolderWatcher watcher(store, settings);
    EXPECT_EQ(watcher.folder(), tmp.file("vault"));
    ASSERT_TRUE(ready(watcher));

    writeBytes(tmp.file("vault/Projects/Idea.md"), "# Idea\n\na kettle that knows\n");
    ASSERT_TRUE(nextSync(watcher, store)) << "a new file starts a sync";
    EXPECT_EQ(titles(store), (QStringList{"Idea", "Inbox"}));

    // Saved in place, as an editor that doesn't rename does.
    writeBytes(tmp.file("vault/Inbox.md"), "more from the editor\n", QIODevice::Append);
    ASSERT_TRUE(nextSync(watcher, store)) << "a file written in place starts a sync";
    bool found = false;
    for (const Note& n : store.notes())
        found = found || (n.title == "Inbox" && n.body.contains("more from the editor"));
    EXPECT_TRUE(found);

    // Another folder: a new library, synced at once.
    int started = 0;
    QObject::connect(&watcher, &NotesFolderWatcher::syncStarted, [&] { ++started; });
    settings.setString("notesFolder", tmp.file("other"));
    ASSERT_TRUE(runUntil([&] { return started > 0 && !store.syncing(); }));
    EXPECT_EQ(titles(store), QStringList{"Elsewhere"});
    EXPECT_EQ(watcher.folder(), tmp.file("other"));
    Settings::setShared(nullptr);
}

// The environment a watcher runs in: the notes host over a notes folder
// "vault", its settings, an index, and no model key.
struct Library {
    test::TempDir tmp;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Store> store;

    explicit Library(const QList<QPair<QString, QByteArray>>& files)
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qunsetenv("KESTRIN_NOTES_FOLDER");
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        settings = std::make_unique<Settings>(Settings::defaultFilePath());
        Settings::setShared(settings.get());
        QDir().mkpath(vault());
        for (const auto& [rel, bytes] : files)
            writeBytes(vault(rel), bytes);
        settings->setString("notesFolder", vault());
        store = std::make_unique<Store>(tmp.file("index"));
        EXPECT_FALSE(store->hasKey());
        await(store->sync(true));
    }
    ~Library() { Settings::setShared(nullptr); }

    QString vault(const QString& rel = {}) const
    {
        return rel.isEmpty() ? tmp.file("vault") : tmp.file("vault/" + rel);
    }

    // "folder/title" of every note, sorted.
    QStringList places() const
    {
        QStringList out;
        for (const Note& n : store->notes())
            out.append(n.folder + "/" + n.title);
        out.sort();
        return out;
    }
};

bool rename(const QString& from, const QString& to) { return QDir().rename(from, to); }

struct Change {
    const char* what;
    std::function<void(const Library&)> make;
    QStringList places; // after the change's sync
};

// Each change in turn, over one library and one watcher with no model key:
// a watch per folder sees its files, folders made after the watch began are
// watched, moves and renames of files and folders are followed.
TEST(NotesFolderWatcher, EveryKindOfChangeInAnyFolderIsSyncedWithoutAKey)
{
    Library lib(
        {{"Inbox.md", "# Inbox\n\nfirst\n"}, {"Projects/Idea.md", "# Idea\n"}, {"Projects/Deep/Plan.md", "# Plan\n"}});
    ASSERT_EQ(lib.places(), (QStringList{"Notes/Inbox", "Projects/Deep/Plan", "Projects/Idea"}));
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    ASSERT_TRUE(ready(watcher));

    const std::vector<Change> changes = {
        {"a note added in a nested folder",
         [](const Library& l) { writeBytes(l.vault("Projects/Deep/Steps.md"), "# Steps\n"); },
         {"Notes/Inbox", "Projects/Deep/Plan", "Projects/Deep/Steps", "Projects/Idea"}},
        {"a note saved in place in a nested folder",
         [](const Library& l) { writeBytes(l.vault("Projects/Deep/Plan.md"), "# Plan B\n"); },
         {"Notes/Inbox", "Projects/Deep/Plan B", "Projects/Deep/Steps", "Projects/Idea"}},
        {"a note saved the way editors do, a hidden file renamed over it",
         [](const Library& l) {
             writeBytes(l.vault("Projects/.Idea.md.swp"), "# Idea two\n");
             ASSERT_TRUE(QFile::remove(l.vault("Projects/Idea.md")));
             ASSERT_TRUE(rename(l.vault("Projects/.Idea.md.swp"), l.vault("Projects/Idea.md")));
         },
         {"Notes/Inbox", "Projects/Deep/Plan B", "Projects/Deep/Steps", "Projects/Idea two"}},
        {"a note moved to another folder",
         [](const Library& l) { ASSERT_TRUE(rename(l.vault("Projects/Deep/Steps.md"), l.vault("Steps.md"))); },
         {"Notes/Inbox", "Notes/Steps", "Projects/Deep/Plan B", "Projects/Idea two"}},
        {"a folder made, then a note written in it",
         [](const Library& l) {
             // Written before the watcher can have seen the folder: the sync
             // the folder's own event starts finds it.
             QDir().mkpath(l.vault("Later/Sub"));
             writeBytes(l.vault("Later/Sub/Fresh.md"), "# Fresh\n");
         },
         {"Later/Sub/Fresh", "Notes/Inbox", "Notes/Steps", "Projects/Deep/Plan B", "Projects/Idea two"}},
        {"a folder renamed",
         [](const Library& l) { ASSERT_TRUE(rename(l.vault("Projects/Deep"), l.vault("Projects/Deeper"))); },
         {"Later/Sub/Fresh", "Notes/Inbox", "Notes/Steps", "Projects/Deeper/Plan B", "Projects/Idea two"}},
        {"a note saved in the renamed folder",
         [](const Library& l) { writeBytes(l.vault("Projects/Deeper/Plan.md"), "# Plan C\n"); },
         {"Later/Sub/Fresh", "Notes/Inbox", "Notes/Steps", "Projects/Deeper/Plan C", "Projects/Idea two"}},
        {"a folder moved out of the notes folder",
         [](const Library& l) { ASSERT_TRUE(rename(l.vault("Later"), l.tmp.file("Later"))); },
         {"Notes/Inbox", "Notes/Steps", "Projects/Deeper/Plan C", "Projects/Idea two"}},
        {"a folder moved in from outside, then a note saved in it",
         [](const Library& l) {
             writeBytes(l.tmp.file("Outside/Kept.md"), "# Kept\n");
             ASSERT_TRUE(rename(l.tmp.file("Outside"), l.vault("Outside")));
         },
         {"Notes/Inbox", "Notes/Steps", "Outside/Kept", "Projects/Deeper/Plan C", "Projects/Idea two"}},
        {"a note removed",
         [](const Library& l) { ASSERT_TRUE(QFile::remove(l.vault("Steps.md"))); },
         {"Notes/Inbox", "Outside/Kept", "Projects/Deeper/Plan C", "Projects/Idea two"}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make(lib);
        ASSERT_TRUE(nextSync(watcher, *lib.store)) << "no sync started";
        // A change that came during the sync starts one more: let it end.
        runUntil([&] { return lib.places() == c.places && !lib.store->syncing(); }, 5000 * test::kSlowBuild);
        EXPECT_EQ(lib.places(), c.places);
    }
    // A folder made and one moved in are watched; one moved out, or under a
    // new name, no longer is under the old.
    QStringList want{lib.vault(), lib.vault("Outside"), lib.vault("Projects"), lib.vault("Projects/Deeper")};
    EXPECT_EQ(watcher.watchedFolders(), want);
}

TEST(NotesFolderWatcher, HiddenFoldersAndBackupsAreNotWatchedAndTheirChangesStartNoSync)
{
    Library lib({{"Inbox.md", "# Inbox\n"},
                 {".obsidian/workspace.md", "x"},
                 {".trash/Old.md", "# Old\n"},
                 {"logseq/bak/pages/Inbox.md", "# Inbox\n"},
                 {"logseq/config.md", "# Config\n"},
                 {"pages/Day.md", "# Day\n"}});
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    ASSERT_TRUE(ready(watcher));
    EXPECT_EQ(watcher.watchedFolders(), (QStringList{lib.vault(), lib.vault("logseq"), lib.vault("pages")}));

    int started = 0;
    QObject::connect(&watcher, &NotesFolderWatcher::syncStarted, [&] { ++started; });
    writeBytes(lib.vault(".obsidian/workspace.md"), "y");
    writeBytes(lib.vault(".trash/Old.md"), "# Older\n");
    writeBytes(lib.vault("logseq/bak/pages/Inbox.md"), "# Inbox again\n");
    writeBytes(lib.vault("pages/picture.png"), "not a note");
    QDir().mkpath(lib.vault(".git/objects"));
    runUntil([&] { return started > 0; }, 2 * NotesFolderWatcher::maxDelayMs);
    EXPECT_EQ(started, 0);
    // Then a change that is seen, and a graph's Org page saved.
    writeBytes(lib.vault("pages/Day.md"), "# Day two\n");
    ASSERT_TRUE(nextSync(watcher, *lib.store));
    EXPECT_EQ(started, 1);
    writeBytes(lib.vault("pages/Plan.org"), "* first step\n");
    ASSERT_TRUE(nextSync(watcher, *lib.store));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(watcher.watchedFolders(), (QStringList{lib.vault(), lib.vault("logseq"), lib.vault("pages")}));
}

// Folders with no folder under them are watched without their notes being
// listed: every shape of folder (empty, notes only, folders only, a hidden
// one only, a chain) is watched all the same, and one made later in a folder
// that had none is too.
TEST(NotesFolderWatcher, EveryFolderIsWatchedWhateverItHolds)
{
    Library lib({{"Inbox.md", "# Inbox\n"},
                 {"Notes only/One.md", "# One\n"},
                 {"Notes only/Two.md", "# Two\n"},
                 {"Hidden only/.obsidian/app.json", "{}"},
                 {"Hidden only/Three.md", "# Three\n"},
                 {"Chain/Of/Folders/Four.md", "# Four\n"},
                 {"Mixed/Five.md", "# Five\n"},
                 {"Mixed/Leaf/Six.md", "# Six\n"}});
    QDir().mkpath(lib.vault("Empty"));
    QDir().mkpath(lib.vault("Folders only/Inner"));
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    ASSERT_TRUE(ready(watcher));
    QStringList want;
    for (const char* folder : {"", "Chain", "Chain/Of", "Chain/Of/Folders", "Empty", "Folders only",
                               "Folders only/Inner", "Hidden only", "Mixed", "Mixed/Leaf", "Notes only"})
        want.append(lib.vault(QString::fromUtf8(folder)));
    want.sort();
    EXPECT_EQ(watcher.watchedFolders(), want);

    writeBytes(lib.vault("Notes only/Under/Seven.md"), "# Seven\n");
    ASSERT_TRUE(nextSync(watcher, *lib.store));
    EXPECT_TRUE(watcher.watchedFolders().contains(lib.vault("Notes only/Under")));
    writeBytes(lib.vault("Notes only/Under/Eight.md"), "# Eight\n");
    ASSERT_TRUE(runUntil([&] { return lib.places().contains("Notes only/Under/Eight") && !lib.store->syncing(); }));
}

// The watches are set on a worker and known here only once the walk ends:
// what changes in between (a note saved in a folder already watched, a
// folder made) waits for them, and is synced then.
TEST(NotesFolderWatcher, AChangeWhileTheWatchesAreSetIsSyncedOnceTheyAre)
{
    Library lib({{"Inbox.md", "# Inbox\n"}, {"Projects/Deep/Plan.md", "# Plan\n"}});
    const QString vault = lib.vault();
    NotesFolderWatcher::setWalkedHookForTesting([vault] {
        writeBytes(vault + "/Projects/Deep/Plan.md", "# Plan B\n");
        QDir().mkpath(vault + "/Made");
    });
    auto unset = qScopeGuard([] { NotesFolderWatcher::setWalkedHookForTesting({}); });
    int started = 0;
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    QObject::connect(&watcher, &NotesFolderWatcher::syncStarted, [&] { ++started; });
    ASSERT_TRUE(ready(watcher));
    NotesFolderWatcher::setWalkedHookForTesting({});
    ASSERT_TRUE(runUntil([&] { return started > 0 && !lib.store->syncing(); })) << "the held changes started no sync";
    EXPECT_EQ(lib.places(), (QStringList{"Notes/Inbox", "Projects/Deep/Plan B"}));
    EXPECT_TRUE(watcher.watchedFolders().contains(lib.vault("Made")));
    // The folder made meanwhile is watched: a note saved in it is synced.
    writeBytes(lib.vault("Made/New.md"), "# New\n");
    ASSERT_TRUE(runUntil([&] { return lib.places().contains("Made/New") && !lib.store->syncing(); }));
}

// A notes folder set aside while its watch is still being set ends the wait
// for the watch (the launch's sync waits on it), and the dropped walk's
// watches are never taken up.
TEST(NotesFolderWatcher, AFolderSetAsideWhileItsWatchIsBeingSetEndsTheWait)
{
    Library lib({{"Inbox.md", "# Inbox\n"}, {"Projects/Plan.md", "# Plan\n"}});
    auto held = std::make_shared<QSemaphore>();
    NotesFolderWatcher::setWalkedHookForTesting([held] { held->acquire(); });
    auto unset = qScopeGuard([held] {
        NotesFolderWatcher::setWalkedHookForTesting({});
        held->release();
    });
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    int readied = 0;
    QObject::connect(&watcher, &NotesFolderWatcher::readyChanged, [&] { ++readied; });
    ASSERT_FALSE(watcher.ready());
    lib.settings->setString("notesFolder", QString());
    ASSERT_TRUE(runUntil([&] { return readied > 0; })) << "nothing ended the wait for the watch";
    EXPECT_TRUE(watcher.ready());
    held->release();
    ASSERT_TRUE(runUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
    EXPECT_EQ(readied, 1);
}

// Many saves at once (an editor saving all, a sync program landing a batch)
// are one sync.
TEST(NotesFolderWatcher, ABurstOfSavesIsOneSync)
{
    Library lib({{"Inbox.md", "# Inbox\n"}, {"Batch/Note 0.md", "# Note 0\n"}});
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    ASSERT_TRUE(ready(watcher));
    int started = 0;
    QObject::connect(&watcher, &NotesFolderWatcher::syncStarted, [&] { ++started; });
    for (int i = 0; i < 30; ++i)
        writeBytes(lib.vault(QString("Batch/Note %1.md").arg(i)), QString("# Note %1\n").arg(i).toUtf8());
    ASSERT_TRUE(nextSync(watcher, *lib.store));
    EXPECT_EQ(lib.store->notes().size(), 31);
    // Nothing more comes of the burst once its sync has ended.
    runUntil([&] { return started > 1; }, 2 * NotesFolderWatcher::maxDelayMs);
    EXPECT_EQ(started, 1);
}

// Past the limit on watches the watcher says so once and polls: a change in
// a folder it couldn't watch is still synced, by the poll.
TEST(NotesFolderWatcher, PastTheWatchLimitItSaysSoOnceAndPolls)
{
    Library lib({{"Inbox.md", "# Inbox\n"},
                 {"A/One.md", "# One\n"},
                 {"A/Sub1/S.md", "# S\n"},
                 {"A/Sub2/T.md", "# T\n"},
                 {"B/Two.md", "# Two\n"}});
    static int said = 0;
    said = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains("limit on watched folders"))
                ++said;
        });
    auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    NotesFolderWatcher::setLimitsForTesting(2, 500);
    auto unset = qScopeGuard([] { NotesFolderWatcher::setLimitsForTesting(0, 0); });
    NotesFolderWatcher watcher(*lib.store, *lib.settings);
    ASSERT_TRUE(ready(watcher));
    EXPECT_TRUE(watcher.polling());
    EXPECT_EQ(watcher.watchedFolders().size(), 2);
    EXPECT_TRUE(watcher.watchedFolders().contains(lib.vault()));
    const QStringList watched = watcher.watchedFolders();
    QString unwatched;
    for (const QString& f : {lib.vault("A"), lib.vault("B")})
        if (!watched.contains(f))
            unwatched = f;
    ASSERT_FALSE(unwatched.isEmpty());
    EXPECT_EQ(said, 1);
    int saidAgain = 0;
    QObject::connect(&watcher, &NotesFolderWatcher::watchLimitReached, [&] { ++saidAgain; });

    const QString name = QFileInfo(unwatched).fileName();
    writeBytes(unwatched + "/Polled.md", "# Polled\n");
    ASSERT_TRUE(runUntil([&] { return lib.places().contains(name + "/Polled"); }));
    // A new folder past the limit, and the folder chosen again: nothing more is said.
    QDir().mkpath(lib.vault("D"));
    writeBytes(lib.vault("D/Four.md"), "# Four\n");
    ASSERT_TRUE(runUntil([&] { return lib.places().contains("D/Four"); }));
    lib.settings->setString("notesFolder", lib.vault("A"));
    const QStringList inA{"Notes/One", "Sub1/S", "Sub2/T"};
    ASSERT_TRUE(runUntil([&] { return lib.places() == inA && !lib.store->syncing(); }))
        << lib.places().join(", ").toStdString() << " " << lib.store->status().toStdString();

    ASSERT_TRUE(ready(watcher));
    EXPECT_TRUE(watcher.polling());
    EXPECT_EQ(saidAgain, 0);
    EXPECT_EQ(said, 1);
}

} // namespace

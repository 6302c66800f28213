// The app's watch on the notes folder, over the real notes host and index:
// a note added, or saved in place by another editor, is in the index
// seconds later without a sync being asked for; choosing another folder is
// a new library.
#include "base/Settings.h"
#include "notes/store/NotesFolderWatcher.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <functional>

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

// Runs the event loop until `done` holds, or `ms` have passed.
bool runUntil(const std::function<bool()>& done, int ms = 15000)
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
    qputenv("KESTRIN_OSASCRIPT", test::programPath("kestrin-notes-host").toUtf8());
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

} // namespace

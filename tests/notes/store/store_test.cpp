// The store over a real index and the real notes host process: sync with its
// status lines and throttle, interrupted syncs, search weighting, and every
// write with its backup, refusal and failure.
#include "base/Error.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::await;

// The message of the failure of type E that f throws.
template <typename E, typename F> QString failure(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    return "(no error)";
}

class StoreTest : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
        // The notes host's library starts with one folder of a known id.
        QDir().mkpath(tmp.file("host"));
        QFile f(tmp.file("host/notes.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QString(R"({"storeId":"TEST","nextId":2,"folders":[{"id":"%1","name":"Notes"}],"notes":[]})")
                    .arg(kFolder)
                    .toUtf8());
    }

    static constexpr const char* kFolder = "x-coredata://TEST/ICFolder/p1";

    // A note made in the notes host, as Apple Notes would hold it.
    RawNote hostNote(const QString& title, const QString& body)
    {
        return await(NotesBridge::create(kFolder, NoteHTML::fromPlainText(title + "\n" + body, true)));
    }

    QString index() const { return tmp.file("index"); }
};

} // namespace

TEST_F(StoreTest, SyncStatusThrottleAndProgress)
{
    hostNote("Groceries", "milk, eggs");
    hostNote("Trip", "Lisbon in May");
    hostNote("Budget", "rent and savings");

    Store store(index());
    EXPECT_TRUE(store.notes().isEmpty());
    QStringList statuses;
    QObject::connect(&store, &Store::statusChanged, [&] { statuses.append(store.status()); });

    await(store.sync(false));
    EXPECT_FALSE(store.hasError()) << store.errorText().toStdString();
    EXPECT_EQ(store.notes().size(), 3);
    EXPECT_FALSE(store.syncing());
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("Reading your notes…"));
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Indexing 1 of 3…")));
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Indexing 3 of 3…")));
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^3 notes · 3 updated · synced \\d{1,2}:\\d{2}"))
                    .match(store.status())
                    .hasMatch())
        << store.status().toStdString();
    ASSERT_TRUE(store.db());
    {
        std::lock_guard g(store.db()->lock);
        EXPECT_TRUE(store.db()->meta("last_sync").has_value());
    }

    // Within 180 s a plain sync does nothing; a forced one runs.
    const QString before = store.status();
    statuses.clear();
    await(store.sync(false));
    EXPECT_TRUE(statuses.isEmpty());
    await(store.sync(true));
    EXPECT_TRUE(store.status().startsWith(QString::fromUtf8("3 notes · 0 updated · synced ")))
        << store.status().toStdString();
}

// Reading every note again after a sync is most of what a launch costs a
// large library afterwards: the list is read again only when the sync changed
// the index, and then it shows each kind of change.
TEST_F(StoreTest, ASyncReadsTheNotesAgainOnlyWhenItChangedTheIndex)
{
    hostNote("Groceries", "milk, eggs");
    const RawNote trip = hostNote("Trip", "Lisbon in May");
    Store store(index());
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 2);
    int published = 0;
    QObject::connect(&store, &Store::notesChanged, [&] { ++published; });

    // The host's library as JSON, changed in place (a move or a delete
    // another device made).
    const auto editLibrary = [this](const std::function<void(QJsonObject&)>& change) {
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject library = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        change(library);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(library).toJson());
    };
    const auto noteIn = [&store](const QString& title) {
        const auto& notes = store.notes();
        const auto it = std::find_if(notes.cbegin(), notes.cend(), [&](const Note& n) { return n.title == title; });
        return it == notes.cend() ? std::optional<Note>() : std::optional<Note>(*it);
    };

    struct Case {
        const char* change;
        std::function<void()> make;
        bool republished;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"nothing", [] {}, false, [] {}},
        {"a note added", [&] { hostNote("Budget", "rent and savings"); }, true, [&] { EXPECT_TRUE(noteIn("Budget")); }},
        {"a note edited",
         [&] {
             // An edit in place keeps the note's date unless it is set:
             // one far from the last.
             editLibrary([&](QJsonObject& library) {
                 QJsonArray notes = library["notes"].toArray();
                 for (qsizetype i = 0; i < notes.size(); ++i) {
                     QJsonObject n = notes[i].toObject();
                     if (n["id"].toString() == trip.id) {
                         n["html"] = NoteHTML::fromPlainText("Trip\nLisbon in May and June", true);
                         n["modified"] = "2099-01-01T00:00:00.000Z";
                     }
                     notes[i] = n;
                 }
                 library["notes"] = notes;
             });
         },
         true, [&] { EXPECT_TRUE(noteIn("Trip")->body.contains(QStringLiteral("June"))); }},
        {"a note moved to another folder",
         [&] {
             editLibrary([&](QJsonObject& library) {
                 QJsonArray folders = library["folders"].toArray();
                 folders.append(QJsonObject{{"id", "x-coredata://TEST/ICFolder/p99"}, {"name", "Travel"}});
                 library["folders"] = folders;
                 QJsonArray notes = library["notes"].toArray();
                 for (qsizetype i = 0; i < notes.size(); ++i) {
                     QJsonObject n = notes[i].toObject();
                     if (n["id"].toString() == trip.id)
                         n["folderId"] = "x-coredata://TEST/ICFolder/p99";
                     notes[i] = n;
                 }
                 library["notes"] = notes;
             });
         },
         true, [&] { EXPECT_EQ(noteIn("Trip")->folder, "Travel"); }},
        {"a note deleted",
         [&] {
             editLibrary([&](QJsonObject& library) {
                 QJsonArray notes = library["notes"].toArray();
                 for (qsizetype i = notes.size() - 1; i >= 0; --i)
                     if (notes[i].toObject()["id"].toString() == trip.id)
                         notes.removeAt(i);
                 library["notes"] = notes;
             });
         },
         true, [&] { EXPECT_FALSE(noteIn("Trip")); }},
        {"nothing again", [] {}, false, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        published = 0;
        await(store.sync(true));
        EXPECT_FALSE(store.hasError()) << store.errorText().toStdString();
        EXPECT_EQ(published > 0, c.republished);
        c.check();
    }
    EXPECT_EQ(store.notes().size(), 2);
}

TEST_F(StoreTest, InterruptedSyncKeepsWhatWasIndexedAndLastSync)
{
    hostNote("First", "one");
    hostNote("Second", "two");
    Store store(index());
    await(store.sync(true));
    std::optional<QString> lastSync;
    {
        std::lock_guard g(store.db()->lock);
        lastSync = store.db()->meta("last_sync");
    }
    ASSERT_TRUE(lastSync);

    hostNote("Third", "three");
    hostNote("Boom", "this one cannot be written");
    hostNote("Fifth", "five");
    {
        // A second connection adds a rule that refuses one note.
        SQLite other(store.db()->path());
        other.exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.title = 'Boom' "
                   "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    }
    await(store.sync(true));
    EXPECT_EQ(store.errorText(), "disk says no");
    EXPECT_TRUE(store.status().isEmpty());
    store.reload();
    QStringList titles;
    for (const Note& n : store.notes())
        titles.append(n.title);
    EXPECT_TRUE(titles.contains("First") && titles.contains("Second") && titles.contains("Third"));
    EXPECT_FALSE(titles.contains("Boom"));
    std::lock_guard g(store.db()->lock);
    EXPECT_EQ(store.db()->meta("last_sync"), lastSync) << "last_sync only after a complete sync";
}

TEST_F(StoreTest, DeniedAccessLeavesTheIndexAsItWas)
{
    hostNote("Kept", "x");
    Store store(index());
    await(store.sync(true));
    qputenv("KESTRIN_NOTES_HOST_FAIL", "denied");
    qputenv("KESTRIN_NOTES_HOST_FAIL_OP", "bulk");
    await(store.sync(true));
    EXPECT_EQ(store.errorText(),
              "Notes access was denied. Linux has no switch for it: check that Kestrin's notes host may read "
              "its notes.");
    store.reload();
    EXPECT_EQ(store.notes().size(), 1);
}

TEST_F(StoreTest, WritesBackUpAndRestore)
{
    hostNote("Plan", "Buy milk");
    Store store(index());
    await(store.sync(true));
    Note note = store.notes().first();

    const NotesBridge::Snapshot base = await(NotesBridge::read(note));
    await(store.replaceBody(note, "Plan\nBuy oat milk", base.html, base.modified));
    EXPECT_TRUE(store.hasBackup(note.id));
    EXPECT_EQ(store.note(note.id)->body.contains("oat"), true);
    {
        std::lock_guard g(store.db()->lock);
        EXPECT_EQ(store.db()->latestBackup(note.id), base.html);
        EXPECT_EQ(store.db()->ftsSearch("oat", 10), QStringList{note.id}) << "searchable at once";
    }

    // A stale base is a conflict and writes nothing.
    EXPECT_EQ(
        failure<Store::WriteError>([&] { await(store.replaceBody(note, "Plan\nlost", base.html, base.modified)); }),
        Store::WriteError(Store::WriteError::conflict).message());
    EXPECT_FALSE(store.note(note.id)->body.contains("lost"));

    // Restoring twice swaps the two versions.
    await(store.restoreBackup(note));
    EXPECT_FALSE(store.note(note.id)->body.contains("oat"));
    await(store.restoreBackup(note));
    EXPECT_TRUE(store.note(note.id)->body.contains("oat"));

    await(store.append("Also bread", *store.note(note.id)));
    EXPECT_TRUE(store.note(note.id)->body.contains("Also bread"));
}

// A note dated ahead of this computer's clock (synced from a computer whose
// clock runs ahead): what "Add to note" wrote is in the index at once, though
// the notes store dates the change before the date the index holds.
TEST_F(StoreTest, AddToANoteDatedAheadOfThisComputersClockIsSearchableAtOnce)
{
    hostNote("Plan", "Buy milk");
    hostNote("Trip", "Lisbon in May");
    {
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QJsonObject library = QJsonDocument::fromJson(f.readAll()).object();
        QJsonArray notes = library.value("notes").toArray();
        for (qsizetype i = 0; i < notes.size(); ++i) {
            QJsonObject n = notes[i].toObject();
            n["modified"] = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODateWithMs);
            notes[i] = n;
        }
        library["notes"] = notes;
        f.resize(0);
        f.write(QJsonDocument(library).toJson());
    }
    Store store(index());
    await(store.sync(true));
    const Note plan =
        *std::find_if(store.notes().cbegin(), store.notes().cend(), [](const Note& n) { return n.title == "Plan"; });
    const Note trip =
        *std::find_if(store.notes().cbegin(), store.notes().cend(), [](const Note& n) { return n.title == "Trip"; });

    await(store.append("Also bread", plan));
    EXPECT_TRUE(store.note(plan.id)->body.contains("Also bread"));
    {
        std::lock_guard g(store.db()->lock);
        EXPECT_EQ(store.db()->ftsSearch("bread", 10), QStringList{plan.id});
    }

    // A note never written has no earlier version: restoring it is refused,
    // not reported done.
    EXPECT_FALSE(store.hasBackup(trip.id));
    EXPECT_EQ(failure<Error>([&] { await(store.restoreBackup(trip)); }),
              "There's no earlier version of this note to restore.");
    EXPECT_EQ(store.note(trip.id)->body, trip.body);
    QFile(tmp.file("blocked")).open(QIODevice::WriteOnly); // a file where the index's folder would go
    Store withoutIndex(tmp.file("blocked/index"));
    ASSERT_FALSE(withoutIndex.hasIndex());
    EXPECT_EQ(failure<Error>([&] { await(withoutIndex.restoreBackup(trip)); }),
              "There's no earlier version of this note to restore.");
}

TEST_F(StoreTest, CreateAndItsRefusals)
{
    Store store(index());
    const Note made = await(store.create("  Plan  ", "Buy milk", kFolder));
    EXPECT_EQ(made.title, "Plan");
    EXPECT_EQ(made.body, "Plan\nBuy milk");
    EXPECT_EQ(failure<Error>([&] { await(store.create("", " \n \n", kFolder)); }), "Write something first.");

    const RawNote bare = await(NotesBridge::create(kFolder, "<div>Links</div><div>see example.com/docs</div>"));
    await(store.sync(true));
    const Note linked = *store.note(bare.id);
    await(store.makeLinksClickable(linked));
    EXPECT_TRUE(store.hasBackup(linked.id));
    EXPECT_EQ(failure<Store::WriteError>([&] { await(store.makeLinksClickable(*store.note(linked.id))); }),
              "Every link in this note is already clickable.");
}

TEST_F(StoreTest, AFailedBridgeWriteLeavesTheIndexAsItWas)
{
    hostNote("Plan", "Buy milk");
    Store store(index());
    await(store.sync(true));
    const Note note = store.notes().first();
    qputenv("KESTRIN_NOTES_HOST_FAIL", "notFound");
    qputenv("KESTRIN_NOTES_HOST_FAIL_OP", "append");
    EXPECT_EQ(failure<NotesError>([&] { await(store.append("more", note)); }),
              "That note no longer exists in the notes store. Sync and try again.");
    store.reload();
    EXPECT_EQ(store.note(note.id), note);
}

TEST_F(StoreTest, SearchWeightsRecencyAndRelatedNotesNormalise)
{
    Store store(index());
    await(store.search("   "));
    EXPECT_FALSE(store.hits().has_value());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Weighting on hits whose notes are not loaded leaves scores unchanged.
    const auto same = store.rankSearchHits({Hit{"x", "", 0.5}, Hit{"y", "", 0.25}}, now);
    EXPECT_DOUBLE_EQ(same[0].score, 0.5);

    await(store.create("Passport", "renew before the Lisbon trip", kFolder));
    await(store.create("Groceries", "milk and eggs", kFolder));
    await(store.search("passport renewal"));
    ASSERT_TRUE(store.hits().has_value());
    ASSERT_FALSE(store.hits()->isEmpty());
    EXPECT_EQ(store.notes().size(), 2);
    const auto related = await(store.relatedNotes("passport renewal", 5));
    ASSERT_FALSE(related.isEmpty());
    EXPECT_DOUBLE_EQ(related.first().local, 1.0);
    EXPECT_EQ(related.first().note.title, "Passport");
}

TEST_F(StoreTest, RecentNotesRankFirstOnEqualScores)
{
    Store store(index());
    await(store.create("Today", "same words", kFolder));
    const Note today = store.notes().first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto ranked = store.rankSearchHits({Hit{"unknown", "", 0.02}, Hit{today.id, "", 0.02}}, now);
    EXPECT_EQ(ranked[0].id, today.id);
    EXPECT_NEAR(ranked[0].score, 0.02 * 61 / 60, 1e-6);
}

TEST_F(StoreTest, TwoConnectionsWriteAtTheSameTime)
{
    // The tool and the application each hold their own connection to one index.
    NotesDB a(index());
    NotesDB b(index());
    auto writer = [](NotesDB& db, const QString& prefix) {
        for (int i = 0; i < 50; ++i) {
            const RawNote r{prefix + QString::number(i), "t", "b", "F", std::nullopt, "", ""};
            const QDateTime t = QDateTime::currentDateTimeUtc();
            std::lock_guard g(db.lock);
            db.upsert(r, t, t, QString(), {});
        }
    };
    std::thread ta([&] { writer(a, "a"); });
    std::thread tb([&] { writer(b, "b"); });
    ta.join();
    tb.join();
    std::lock_guard g(a.lock);
    EXPECT_EQ(a.allNotes().size(), 100);
}

// What another program writes to the index (the tool's `kestrin append`, on
// its own connection) reaches an open store without a sync; a store that no
// one else writes to reads nothing again.
TEST_F(StoreTest, AnotherProgramsWriteReachesTheOpenStore)
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    {
        NotesDB first(index());
        std::lock_guard g(first.lock);
        first.upsert(RawNote{"n1", "Packing", "Packing\nTent", "F", std::nullopt, "", ""}, t, t, QString(), {});
    }
    Store store(index());
    ASSERT_TRUE(test::waitUntil([&] { return store.loaded(); }, 5000));
    ASSERT_TRUE(store.note("n1"));
    store.watchIndex(30);
    int changed = 0;
    QObject::connect(&store, &Store::notesChanged, [&changed] { ++changed; });
    const auto pause = [](int ms) { test::waitUntil([] { return false; }, ms); };
    pause(300);
    EXPECT_EQ(changed, 0) << "read again with nothing written";

    NotesDB tool(index());
    {
        std::lock_guard g(tool.lock);
        tool.upsert(RawNote{"n1", "Packing", "Packing\nTent\nStove", "F", std::nullopt, "", ""}, t, t.addSecs(5),
                    QString(), {});
    }
    ASSERT_TRUE(test::waitUntil([&] { return store.note("n1") && store.note("n1")->body.contains("Stove"); }, 5000));

    // Stopped: a later write waits for the next sync or read.
    const Note listed = *store.note("n1");
    store.watchIndex(0);
    pause(100);
    {
        std::lock_guard g(tool.lock);
        tool.upsert(RawNote{"n1", "Packing", "Packing\nTent\nStove\nMap", "F", std::nullopt, "", ""}, t, t.addSecs(9),
                    QString(), {});
    }
    pause(300);
    // The listing stays the one read before; its body's text is read from
    // the index when asked, so it is the row's newest.
    EXPECT_EQ(store.note("n1")->modified, listed.modified);
    EXPECT_EQ(store.note("n1")->body.size(), listed.body.size());
    EXPECT_TRUE(store.note("n1")->body.contains("Map"));
}

// The store learns of another program's write from the index's files, not by
// asking the index at intervals: with the interval an hour, each write still
// arrives at once, whether the tool's commit stays in the WAL or is copied
// into the index and the WAL emptied; other files written beside the index
// make it read nothing again.
TEST_F(StoreTest, AnotherProgramsWriteIsNoticedWithoutAskingAtIntervals)
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    {
        NotesDB first(index());
        std::lock_guard g(first.lock);
        first.upsert(RawNote{"n1", "Packing", "Packing\nTent", "F", std::nullopt, "", ""}, t, t, QString(), {});
    }
    Store store(index());
    ASSERT_TRUE(test::waitUntil([&] { return store.loaded(); }, 5000));
    store.watchIndex(3600 * 1000);
    int changed = 0;
    QObject::connect(&store, &Store::notesChanged, [&changed] { ++changed; });
    const auto pause = [](int ms) { test::waitUntil([] { return false; }, ms); };
    pause(200);

    for (const char* name : {"notes-host-state.bin", "kestrin.log", "notes.sqlite.needs-check.tmp"}) {
        QFile f(QDir(index()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("written beside the index");
    }
    pause(300);
    EXPECT_EQ(changed, 0) << "read again though only other files were written";

    NotesDB tool(index());
    const QStringList lines{"Stove", "Map", "Lamp"};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        {
            std::lock_guard g(tool.lock);
            tool.upsert(RawNote{"n1", "Packing", "Packing\nTent\n" + lines[i], "F", std::nullopt, "", ""}, t,
                        t.addSecs(5 + i), QString(), {});
        }
        if (i == 1)
            SQLite(tool.path()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        EXPECT_TRUE(
            test::waitUntil([&] { return store.note("n1") && store.note("n1")->body.contains(lines[i]); }, 2000));
    }
}

// The application's sync repairs a damaged index as the tool's does: the
// damaged file is set aside (kept) and a new one is built from the notes; an
// index too damaged to open says Sync is the way back, and Sync takes it.
TEST_F(StoreTest, SyncSetsADamagedIndexAsideAndBuildsANewOne)
{
    hostNote("Packing", "Tent and stove");
    hostNote("Trains", "Night train to Vienna");
    const QString file = QDir(index()).filePath("notes.sqlite");
    // Damage from the second page on (opens, reads nothing), then from the
    // first (does not open).
    for (const qint64 from : {qint64(4096), qint64(0)}) {
        SCOPED_TRACE(from);
        {
            Store first(index());
            await(first.sync(true));
            ASSERT_EQ(first.noteCount(), 2);
        }
        {
            NotesDB filler(index());
            std::lock_guard g(filler.lock);
            for (int i = 0; i < 40; ++i)
                filler.upsert(
                    RawNote{"x" + QString::number(i), "t", QString("b ").repeated(400), "F", std::nullopt, "", ""},
                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), QString(), {});
        }
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_GT(f.size(), from + 4096);
            ASSERT_TRUE(f.seek(from));
            f.write(QByteArray(f.size() - from, '\xA5'));
        }
        for (const char* suffix : {"-wal", "-shm"})
            QFile::remove(file + suffix);

        Store store(index());
        if (from == 0) {
            ASSERT_FALSE(store.hasIndex());
            EXPECT_TRUE(store.errorText().contains("Sync sets it aside")) << store.errorText().toStdString();
        }
        await(store.sync(from == 0 ? false : true));
        EXPECT_FALSE(store.hasError()) << store.errorText().toStdString();
        EXPECT_EQ(store.noteCount(), 2);
        const QStringList kept = QDir(index()).entryList({"notes.sqlite.damaged-*"}, QDir::Files);
        EXPECT_FALSE(kept.isEmpty()) << "the damaged file is kept";
        for (const QString& k : kept)
            QFile::remove(QDir(index()).filePath(k));
    }
}

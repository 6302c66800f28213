// The store's automatic link expansion against the real notes host and a
// loopback page server: the section written into the note, the status and
// error lines, the 20-note limit, the done marks, and that no note ever gets
// two sections, whoever else is expanding or editing it.
#include "base/Settings.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "notes/web/LinkSummaries.h"
#include "notes/web/LinkTestSupport.h"
#include "support/PageServer.h"
#include "support/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using test::awaitTask;
using test::PageServer;

namespace {

// Registering from a static initialiser puts the environment in place before the tests run.
// GoogleTest owns the object, so it must not be deleted here.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new test::IsolatedUserFolders);

// The seed library in SetUp gives its one folder this id, and hostNote creates its notes there, so
// the two must agree.
const QString kFolder = "x-coredata://TEST/ICFolder/p1";

// Each test gets its own data folder, notes library and page server. The notes live in the host's
// library, reached through NotesBridge or the host program, while the store learns of them by
// syncing; this lets a test change a note behind the store's back.
class LinkExpansion : public ::testing::Test {
protected:
    test::TempDir tmp;
    PageServer web;

    void SetUp() override
    {
        // The paths go through the environment because the notes host is a separate program that
        // inherits it. They must be set before a store is opened or a note created.
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        // A test that stops early may leave its faults switched on, so they are cleared before
        // each test as well as after it.
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_OP", "KESTRIN_NOTES_HOST_FAIL_TIMES"})
            qunsetenv(v);
        // QFile does not create missing folders, so the host's folder has to exist before its
        // library is written.
        QDir().mkpath(tmp.file("host"));
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"storeId":"TEST","nextId":2,"folders":[{"id":"%1","name":"Notes"}],"notes":[]})")
                    .arg(kFolder)
                    .toUtf8());
        f.close();
        Settings::shared().setBool("links.enrich", true);
        // With no idle time asked for, a note made a moment before a sync can be expanded by that
        // same sync, as these tests expect.
        Settings::shared().setDouble("links.idleMinutes", 0);

        web.page(
            "tides.example", "/today",
            PageServer::html("<title>Tides today</title><meta name=\"description\" content=\"High water at noon\">"));
        web.page("ferry.example", "/times",
                 PageServer::html("<title>Ferry times</title>\n<p>Boats leave every hour from the north pier.</p>"));
    }

    void TearDown() override
    {
        // The settings object is shared by the whole process, so both keys are removed lest they
        // carry over into other tests. The paths can stay, as SetUp overwrites them.
        Settings::shared().remove("links.enrich");
        Settings::shared().remove("links.idleMinutes");
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_OP", "KESTRIN_NOTES_HOST_FAIL_TIMES"})
            qunsetenv(v);
    }

    // A store over a fresh index whose first import lies before every note
    // the test makes afterwards.
    std::unique_ptr<Store> openStore()
    {
        auto store = std::make_unique<Store>(tmp.file("index"));
        // Set before the store is first used, so that the example hosts are looked up at the
        // loopback server and no request leaves the machine.
        store->setLinkReach(web.reach());
        EXPECT_TRUE(store->db());
        // Called for its effect, not its result: it fixes the first import date now. The pause
        // after it keeps that date clearly earlier than the creation time of the test's notes,
        // which would otherwise not count as new.
        store->db()->firstImportDate();
        QThread::msleep(20);
        return store;
    }

    RawNote hostNote(const QString& title, const QString& body)
    {
        // The title is the first line and becomes the note's heading. The note exists in the host
        // alone until the next sync brings it into the store.
        return awaitTask(NotesBridge::create(kFolder, NoteHTML::fromPlainText(title + "\n" + body, true)));
    }

    // Adds the notes ({title, body, folder, created, modified}) to the host's
    // library in one run; their ids, in the same order.
    QStringList importIntoHost(const QJsonArray& notes)
    {
        QFile list(tmp.file("import.json"));
        if (!list.open(QIODevice::WriteOnly) || list.write(QJsonDocument(notes).toJson()) < 0)
            return {};
        // Closing flushes the list to disk before the other program opens it.
        list.close();
        const test::ProcessResult r =
            test::runProgram(test::programPath("kestrin-notes-host"), {"--import", list.fileName()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile store(tmp.file("host/notes.json"));
        if (!store.open(QIODevice::ReadOnly))
            return {};
        QStringList ids;
        for (const QJsonValue& v : QJsonDocument::fromJson(store.readAll()).object().value("notes").toArray())
            ids.append(v.toObject().value("id").toString());
        // The imported notes are expected at the end of the library in the order given, so the
        // last notes.size() ids are theirs. A file that can't be opened gives an empty list, which
        // the caller has to check.
        return ids.mid(ids.size() - notes.size());
    }

    // The note's text as the notes host holds it now.
    QString hostText(const QString& id)
    {
        // The id alone is enough to read a note from the host; this goes past the store's own
        // copy, which may be older.
        Note n;
        n.id = id;
        return NoteHTML::toPlainText(awaitTask(NotesBridge::read(n)).html);
    }

    std::optional<QString> doneMark(Store& store, const QString& id)
    {
        // The database is used under its lock, as the store may be working with it too. An empty
        // result means the note was never claimed, "0" that it is claimed and "1" that it has been
        // dealt with.
        std::lock_guard g(store.db()->lock);
        return store.db()->meta("links.done:" + id);
    }

    QString tides() const { return web.url("tides.example", "/today").toString(); }
    QString ferry() const { return web.url("ferry.example", "/times").toString(); }

    static QRegularExpression syncLine(const QString& rest)
    {
        // The part after the time may hold anything but "·", which leaves room for a suffix such
        // as AM or PM. So syncLine("") does not match a status that goes on with " · expanded
        // links…", and a passing match proves that no expansion was reported. The rest is escaped
        // and taken literally.
        return QRegularExpression(QString::fromUtf8("^\\d+ notes · \\d+ updated · synced \\d{1,2}:\\d{2}[^·]*?")
                                  + QRegularExpression::escape(rest) + "$");
    }
};

} // namespace

TEST_F(LinkExpansion, OffLeavesEveryNoteAlone)
{
    Settings::shared().setBool("links.enrich", false);
    auto store = openStore();
    const RawNote n = hostNote("Boat trip", "Check " + tides());
    awaitTask(store->sync(true));
    EXPECT_TRUE(store->status().contains(syncLine(""))) << store->status().toStdString();
    EXPECT_EQ(web.total(), 0);
    EXPECT_FALSE(hostText(n.id).contains("About the links"));
    EXPECT_FALSE(doneMark(*store, n.id));

    // Asked directly (as the settings window does when the switch goes on): still nothing while off.
    awaitTask(store->enrichLinks());
    // No page was asked for at all, so the switch is checked before any link is read and not
    // merely before the note is written.
    EXPECT_EQ(web.total(), 0);
}

TEST_F(LinkExpansion, NewNotesGetASectionOnce)
{
    auto store = openStore();
    awaitTask(store->sync(true));
    const QString plain = store->status();
    EXPECT_TRUE(plain.contains(syncLine(""))) << "no note is due: the status ends as it was";

    const RawNote trip = hostNote("Boat trip", "Check " + tides() + "\nand " + ferry());
    const RawNote empty = hostNote("Shopping", "milk, eggs");
    QStringList statuses;
    bool syncingWhileExpanding = true;
    // The flag starts true and can only fall, so by itself it would pass if no "Expanding" status
    // ever came. The check below that the list holds that status rules this out.
    QObject::connect(store.get(), &Store::statusChanged, [&] {
        statuses.append(store->status());
        if (store->status().startsWith("Expanding"))
            syncingWhileExpanding = syncingWhileExpanding && store->syncing() && store->expanding();
    });
    awaitTask(store->sync(true));

    EXPECT_FALSE(store->hasError()) << store->errorText().toStdString();
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Expanding links in “Boat trip”…")));
    EXPECT_TRUE(syncingWhileExpanding);
    // Two notes are new but the count is one: notes without links are left out of it.
    EXPECT_TRUE(store->status().contains(syncLine(QString::fromUtf8(" · expanded links in 1 new note"))))
        << store->status().toStdString();
    EXPECT_FALSE(store->syncing());
    EXPECT_FALSE(store->expanding());

    const QString text = hostText(trip.id);
    EXPECT_TRUE(text.endsWith("\n\nAbout the links\n- Tides today (tides.example): High water at noon\n"
                              "- Ferry times (ferry.example): Boats leave every hour from the north pier."))
        << text.toStdString();
    // The store's own copy must hold the section too, not just the host's, or the window would
    // show the old text until a later sync.
    EXPECT_TRUE(store->note(trip.id)->body.contains("About the links")) << "re-indexed and reloaded";
    EXPECT_TRUE(store->hasBackup(trip.id));
    EXPECT_EQ(doneMark(*store, trip.id), "1");
    EXPECT_FALSE(doneMark(*store, empty.id)) << "a note without links is not due";
    // One request for each of the two links.
    EXPECT_EQ(web.total(), 2);

    // The next sync finds nothing to do.
    awaitTask(store->sync(true));
    EXPECT_TRUE(store->status().contains(syncLine(""))) << store->status().toStdString();
    EXPECT_EQ(hostText(trip.id).count("About the links"), 1);
    EXPECT_EQ(web.total(), 2);
}

TEST_F(LinkExpansion, TwentyNotesPerRun)
{
    auto store = openStore();
    awaitTask(store->sync(true));
    // Made in one run of the notes host, a millisecond apart: distinct
    // modification times keep the order stable.
    QJsonArray made;
    // The times are set by hand: 25 separate creations could share a millisecond or lie unevenly,
    // and the order decides which notes fall within the limit.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 25; ++i) {
        const QString at = now.addMSecs(i).toString(Qt::ISODateWithMs);
        made.append(QJsonObject{{"title", QString("Note %1").arg(i)},
                                {"body", "See " + tides()},
                                {"folder", "Notes"},
                                {"created", at},
                                {"modified", at}});
    }
    const QStringList ids = importIntoHost(made);
    // Stops here when the import failed, since the loops below index ids up to 24.
    ASSERT_EQ(ids.size(), 25);
    awaitTask(store->sync(true));
    EXPECT_TRUE(store->status().endsWith(QString::fromUtf8(" · expanded links in 20 new notes")))
        << store->status().toStdString();
    // Due notes come in the store's order, newest first: the five oldest wait.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(doneMark(*store, ids[i]).has_value(), i >= 5) << i;
    EXPECT_EQ(web.total(), 1) << "one page, read once, serves every note";

    // The second run takes up the 25 - 20 = 5 notes left over. Those already marked are passed
    // over, which the count of one section in each note confirms.
    awaitTask(store->sync(true));
    EXPECT_TRUE(store->status().endsWith(QString::fromUtf8(" · expanded links in 5 new notes")))
        << store->status().toStdString();
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(hostText(ids[i]).count("About the links"), 1) << i;
}

TEST_F(LinkExpansion, UnreadablePagesGiveNoSectionButTheNoteIsDone)
{
    web.page("gone.example", "/page", PageServer::status(404));
    auto store = openStore();
    awaitTask(store->sync(true));
    const RawNote n = hostNote("Dead link", "Was at " + web.url("gone.example", "/page").toString());
    awaitTask(store->sync(true));
    EXPECT_TRUE(store->status().contains(syncLine(""))) << store->status().toStdString();
    EXPECT_FALSE(hostText(n.id).contains("About the links"));
    // Marked as done although no section was written; without the mark a dead link would be
    // fetched again at each sync.
    EXPECT_EQ(doneMark(*store, n.id), "1");
    EXPECT_EQ(web.total(), 1);
    EXPECT_FALSE(store->hasBackup(n.id)) << "nothing was appended";

    // Not tried again.
    awaitTask(store->sync(true));
    EXPECT_EQ(web.total(), 1);
}

TEST_F(LinkExpansion, AFailedAppendIsReportedAndTheRunGoesOn)
{
    auto store = openStore();
    awaitTask(store->sync(true));
    const RawNote first = hostNote("First", "See " + tides());
    // Separates the modification times, so that the order of the two notes, and with it the last
    // error, is certain.
    QThread::msleep(5);
    const RawNote second = hostNote("Second", "See " + ferry());
    qputenv("KESTRIN_NOTES_HOST_FAIL", "notFound");
    // The fault is confined to appending, so the sync itself still gets its notes. Because it is
    // set to "always", both notes fail, and the run has to go past the first failure to reach the
    // second.
    qputenv("KESTRIN_NOTES_HOST_FAIL_OP", "append");
    qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    awaitTask(store->sync(true));
    // Lifted before hostText asks the host again below.
    qunsetenv("KESTRIN_NOTES_HOST_FAIL");

    // Newest first: "Second" is dealt with first, so the last failure is "First".
    EXPECT_EQ(store->errorText(), QString::fromUtf8("Couldn't add link summaries to “First”: ")
                                      + QString::fromUtf16(NotesBridge::kNoLongerExists));
    // Failed notes are not counted as expanded, so the status ends as after a plain sync and the
    // failure shows in errorText alone.
    EXPECT_TRUE(store->status().contains(syncLine(""))) << store->status().toStdString();
    // A failed append still leaves the note marked as done, so it is not tried again at the next
    // sync.
    EXPECT_EQ(doneMark(*store, first.id), "1");
    EXPECT_EQ(doneMark(*store, second.id), "1");
    EXPECT_FALSE(hostText(first.id).contains("About the links"));
}

TEST_F(LinkExpansion, OneRunAtATimeInTheWholeProgram)
{
    PageServer::Reply slow = PageServer::html("<title>Slow page</title>");
    // Holds the run open long enough for the test to make its other requests in the middle of it.
    slow.delayMs = 800;
    web.page("slow.example", "/", slow);
    auto store = openStore();
    awaitTask(store->sync(true));
    const RawNote n = hostNote("Slow", "See " + web.url("slow.example", "/").toString());

    bool synced = false;
    // The coroutine reaches its captures through this lambda object, which therefore needs a name
    // and must live until the task has finished. Calling a temporary lambda would leave them
    // dangling.
    auto sync = [&]() -> QCoro::Task<void> {
        co_await store->sync(true);
        synced = true;
    };
    auto running = sync();
    ASSERT_TRUE(test::waitUntil([&] { return store->expanding(); }, 30000));

    // The settings switch turned on meanwhile, and a second store (a developer
    // mode) asking at the same time: both return at once.
    const QString during = store->status();
    // The short limit is the point of the check: a call that waited for the running expansion
    // would have to sit out the slow page and overrun it.
    awaitTask(store->enrichLinks(), 100);
    // A second store over the same index folder. It must see that a run is under way although it
    // did not start it, and must not report itself as expanding.
    Store other(tmp.file("index"));
    other.setLinkReach(web.reach());
    awaitTask(other.enrichLinks(), 100);
    EXPECT_FALSE(other.expanding());
    EXPECT_EQ(store->status(), during);

    ASSERT_TRUE(test::waitUntil([&] { return synced; }, 30000));
    EXPECT_TRUE(store->status().endsWith(QString::fromUtf8(" · expanded links in 1 new note")));
    EXPECT_EQ(hostText(n.id).count("About the links"), 1);
    // One request shows that neither of the other calls read the page for itself.
    EXPECT_EQ(web.count("slow.example", "/"), 1);
}

TEST_F(LinkExpansion, ANoteClaimedElsewhereIsLeftAlone)
{
    PageServer::Reply slow = PageServer::html("<title>Slow page</title>");
    slow.delayMs = 800;
    web.page("slow.example", "/", slow);
    auto store = openStore();
    awaitTask(store->sync(true));
    const RawNote older = hostNote("Older", "See " + tides());
    // Makes "Newer" the later one beyond doubt, so it is dealt with first and its slow page leaves
    // time to claim "Older".
    QThread::msleep(5);
    const RawNote newer = hostNote("Newer", "See " + web.url("slow.example", "/").toString());

    bool synced = false;
    auto sync = [&]() -> QCoro::Task<void> {
        co_await store->sync(true);
        synced = true;
    };
    auto running = sync();
    // Once the slow page has been asked for, the run is busy with the newer note and has not yet
    // come to the older one.
    ASSERT_TRUE(test::waitUntil([&] { return web.count("slow.example", "/") == 1; }, 30000));
    // While the newer note's page is read, another program claims the older one.
    {
        // A connection of its own stands in for the other program. The guard is declared after it
        // and so lets go of the lock before the database closes, and both are gone before the test
        // waits for the run to finish.
        NotesDB elsewhere(tmp.file("index"));
        std::lock_guard g(elsewhere.lock);
        // The claim succeeds in the middle of the run, which shows that the store claims each note
        // as it comes to it and not all due notes at the start.
        EXPECT_TRUE(elsewhere.claimMeta("links.done:" + older.id, "0"));
    }
    ASSERT_TRUE(test::waitUntil([&] { return synced; }, 30000));
    EXPECT_TRUE(hostText(newer.id).contains("About the links"));
    EXPECT_FALSE(hostText(older.id).contains("About the links"));
    EXPECT_EQ(web.count("tides.example", "/today"), 0) << "its pages were not read either";
    // The mark keeps the other claimant's "0"; the store must not set it to "1" for a note it did
    // not deal with.
    EXPECT_EQ(doneMark(*store, older.id), "0");
}

TEST_F(LinkExpansion, ASectionAddedMeanwhileIsNotAddedAgain)
{
    // Off at first, so that the sync brings the note into the store without expanding or marking
    // it.
    Settings::shared().setBool("links.enrich", false);
    auto store = openStore();
    awaitTask(store->sync(true));
    const RawNote n = hostNote("Trip", "See " + tides());
    awaitTask(store->sync(true));

    // The section arrives in Apple Notes another way (the note view, another
    // device) after the store last read the note.
    const Note stale = *store->note(n.id);
    // Written straight to the host, so the text the store last read still lacks the section.
    // Nothing but a fresh look at the host's text before appending can keep a second one out.
    awaitTask(NotesBridge::append(stale, NoteHTML::fromPlainText("About the links\n- Added by hand", false)));

    Settings::shared().setBool("links.enrich", true);
    awaitTask(store->enrichLinks());
    EXPECT_EQ(hostText(n.id).count("About the links"), 1);
    // Finding a section already there settles the note: it is marked as done and no error is
    // raised.
    EXPECT_EQ(doneMark(*store, n.id), "1");
    EXPECT_FALSE(store->hasError());
}

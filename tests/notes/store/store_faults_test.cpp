// The application's writes (create, append, edit, undo) under every failure
// the notes host can be told to report, before or after carrying the write
// out, once or always, for the write's own run or every run: each lands once
// and says so, or doesn't land and says so, and a write that didn't land
// leaves the backups as they were, so the next undo restores the version the
// note really had before.
#include "base/Pace.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/SweepSample.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <iostream>
#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::await;

constexpr const char* kFolder = "x-coredata://TEST/ICFolder/p1";

enum class Write { create, append, edit, undo };

struct Outcome {
    bool ok = false;
    QString message;
};

// The world every case starts from: the host's library, the index, and a
// note appended to once (so it has one backup, its first version). Made once
// per run of the test program; each case works on a copy of its files.
struct PreparedWorld {
    PreparedWorld()
    {
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        QDir().mkpath(tmp.file("host"));
        QDir().mkpath(tmp.file("kestrin"));
        const QString recent = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        const QJsonObject meeting{{"id", "x-coredata://TEST/ICNote/p2"},
                                  {"folderId", kFolder},
                                  {"html", "<div><h1>Meeting notes</h1></div><div>Old agenda</div>"},
                                  {"created", recent},
                                  {"modified", recent}};
        const QJsonObject library{{"storeId", "TEST"},
                                  {"nextId", 10},
                                  {"folders", QJsonArray{QJsonObject{{"id", kFolder}, {"name", "Notes"}}}},
                                  {"notes", QJsonArray{meeting}}};
        QFile f(tmp.file("host/notes.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(library).toJson());
        f.close();
        // Closed before any case copies the index.
        Store store(tmp.file("index"));
        groceries = await(store.create("Groceries", "eggs", kFolder));
        first = hostHTML(tmp, groceries.id);
        await(store.append("milk", groceries));
        second = hostHTML(tmp, groceries.id);
    }

    static QJsonArray hostNotes(const test::TempDir& dir)
    {
        QFile f(dir.file("host/notes.json"));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object().value("notes").toArray();
    }
    static QString hostHTML(const test::TempDir& dir, const QString& id)
    {
        for (const QJsonValue& v : hostNotes(dir))
            if (v.toObject().value("id").toString() == id)
                return v.toObject().value("html").toString();
        return {};
    }

    test::TempDir tmp;
    Note groceries;
    QString first;  // the note's HTML as made
    QString second; // its HTML after the append
};

const PreparedWorld& prepared()
{
    static const PreparedWorld world;
    return world;
}

// One case in a world of its own: a copy of the prepared one.
class FaultWorld {
public:
    FaultWorld()
    {
        const PreparedWorld& from = prepared();
        for (const char* folder : {"kestrin", "host", "index"})
            EXPECT_TRUE(test::copyFolder(from.tmp.file(folder), tmp.file(folder))) << folder;
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        clearFault();
        store = std::make_unique<Store>(tmp.file("index"));
        groceries = from.groceries;
        first = from.first;
        second = from.second;
    }
    ~FaultWorld() { clearFault(); }

    static void clearFault()
    {
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_TIMES", "KESTRIN_NOTES_HOST_FAIL_OP",
                              "KESTRIN_NOTES_HOST_FAIL_AFTER"})
            qunsetenv(v);
    }
    static void failWith(const QString& kind, const QString& times, const QString& op, bool after)
    {
        qputenv("KESTRIN_NOTES_HOST_FAIL", kind.toUtf8());
        qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", times.toUtf8());
        qputenv("KESTRIN_NOTES_HOST_FAIL_OP", op.toUtf8());
        qputenv("KESTRIN_NOTES_HOST_FAIL_AFTER", after ? "1" : "0");
    }

    QJsonArray hostNotes() const { return PreparedWorld::hostNotes(tmp); }
    QString hostHTML(const QString& id) const { return PreparedWorld::hostHTML(tmp, id); }
    std::optional<QString> latestBackup(const QString& id) const
    {
        std::lock_guard guard(store->db()->lock);
        return store->db()->latestBackup(id);
    }

    Outcome attempt(Write write, const QString& token)
    {
        Outcome o;
        try {
            switch (write) {
            case Write::create: created = await(store->create("Meeting notes", "New agenda " + token, kFolder)); break;
            case Write::append: await(store->append("more " + token, groceries)); break;
            case Write::edit: await(store->replaceBody(groceries, "Groceries\n" + token, second, modified())); break;
            case Write::undo: await(store->restoreBackup(groceries)); break;
            }
            o.ok = true;
        } catch (const std::exception& e) {
            o.message = describe(e);
        }
        return o;
    }

    QString modified() const
    {
        for (const QJsonValue& v : hostNotes())
            if (v.toObject().value("id").toString() == groceries.id)
                return v.toObject().value("modified").toString();
        return {};
    }

    test::TempDir tmp;
    std::unique_ptr<Store> store;
    Note groceries;
    Note created;
    QString first;  // the note's HTML as made
    QString second; // its HTML after the append of the setup
};

QString writeOp(Write w)
{
    switch (w) {
    case Write::create: return "create";
    case Write::append: return "append";
    case Write::edit:
    case Write::undo: return "set";
    }
    return {};
}

class StoreWriteFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(StoreWriteFaults, EveryWriteLandsOnceAndSaysSoOrDoesNotAndSaysSo)
{
    // The pauses before a busy store is looked at or tried again, shortened:
    // the host answers at once, so waiting out the full pause proves nothing more.
    Pace::setScale(0.05);
    const auto designed = qScopeGuard([] { Pace::setScale(1); });
    const QString kind = QString::fromLatin1(GetParam());
    int cases = 0, landed = 0, notLanded = 0, unsure = 0;
    const Write writes[] = {Write::create, Write::append, Write::edit, Write::undo};
    const QString timesOf[] = {"once", "always"};
    for (const QList<int>& c : test::switchCases({4, 2, 2, 2})) {
        const Write write = writes[c[0]];
        const QString times = timesOf[c[1]];
        const bool after = c[2] == 1;
        const QString op = c[3] == 1 ? writeOp(write) : QString();
        const QString token = QStringLiteral("TOK%1X%2").arg(kind.toUpper().remove('-')).arg(++cases);
        SCOPED_TRACE(QStringLiteral("%1 of %2: %3 %4 for '%5' %6")
                         .arg(int(write))
                         .arg(writeOp(write), kind, times, op, after ? "after" : "before")
                         .toStdString());
        FaultWorld w;
        const QString kFirst = w.first;
        ASSERT_EQ(w.latestBackup(w.groceries.id), kFirst);
        FaultWorld::failWith(kind, times, op, after);
        const Outcome o = w.attempt(write, token);
        FaultWorld::clearFault();

        // What the note holds now, and whether that is the change.
        int copies = 0;
        for (const QJsonValue& v : w.hostNotes())
            copies += int(v.toObject().value("html").toString().count(token));
        const QString now = w.hostHTML(w.groceries.id);
        const bool changed = write == Write::create || write == Write::append ? copies > 0
                             : write == Write::edit                           ? now.contains(token)
                                                                              : now == kFirst;
        EXPECT_LE(copies, 1) << "written twice";
        if (o.ok) {
            ++landed;
            EXPECT_TRUE(changed) << "reported as made, but not there";
            if (write == Write::create) {
                EXPECT_TRUE(w.created.body.contains(token)) << "the note reported is the one written";
                EXPECT_TRUE(w.store->note(w.created.id).has_value());
            } else {
                const std::optional<Note> indexed = w.store->note(w.groceries.id);
                ASSERT_TRUE(indexed.has_value());
                const bool indexedNow =
                    write == Write::undo ? !indexed->body.contains("milk") : indexed->body.contains(token);
                EXPECT_TRUE(indexedNow) << "indexed at once";
                EXPECT_EQ(w.latestBackup(w.groceries.id), w.second) << "the version before is kept";
            }
            continue;
        }
        EXPECT_FALSE(o.message.isEmpty());
        if (o.message == QString::fromUtf16(NotesBridge::kMayHaveLanded)
            || o.message == QString::fromUtf16(NotesBridge::kMayHaveLandedAfterFailure)) {
            ++unsure;
            continue;
        }
        ++notLanded;
        EXPECT_FALSE(changed) << "reported as failed, yet it landed: " << o.message.toStdString();
        if (write != Write::create) {
            EXPECT_EQ(now, w.second);
            EXPECT_EQ(w.latestBackup(w.groceries.id), kFirst)
                << "a write that didn't land leaves no backup of the current text";
        }
        if (write == Write::undo) {
            // The next undo restores the version the note had before.
            ASSERT_NO_THROW(await(w.store->restoreBackup(w.groceries)));
            EXPECT_EQ(w.hostHTML(w.groceries.id), kFirst);
        }
    }
    std::cout << kind.toStdString() << ": " << cases << " cases, " << landed << " landed once and said so, "
              << notLanded << " didn't land and said so, " << unsure << " said it couldn't be checked\n";
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, StoreWriteFaults,
                         ::testing::Values("denied", "busy", "timeout", "notFound", "locked", "changed", "failed",
                                           "garbled"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             return name.remove('-').toStdString();
                         });

} // namespace

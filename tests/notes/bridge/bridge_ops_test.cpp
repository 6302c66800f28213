// The single-note operations through the real process path: replies as the
// host gives them, the one retry for transient failures, the recovery of a
// write or create that failed after landing, and the error table.
#include "base/DecodeError.h"
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/NoteTitle.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesHostError.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

namespace kestrin {
namespace {

using test::BridgeFixture;

QString message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NotesError& e) {
        return e.message();
    }
    return "(no error)";
}

class BridgeOps : public BridgeFixture {
protected:
    const Note one = ref("n1", "f-notes");

    void SetUp() override
    {
        BridgeFixture::SetUp();
        writeStore({note("n1", "f-notes", "<div><h1>Groceries</h1></div><div>Milk</div>", 3600, 600)});
    }
};

TEST_F(BridgeOps, ReadAppendSetCreateAndOneRequestWritesAnswerAsNotesWould)
{
    const NotesBridge::Snapshot s = test::sync(NotesBridge::read(one));
    EXPECT_EQ(s.html, "<div><h1>Groceries</h1></div><div>Milk</div>");
    EXPECT_EQ(s.modified.size(), 24);
    EXPECT_TRUE(s.modified.endsWith('Z'));

    RawNote appended = test::sync(NotesBridge::append(one, "<div>Eggs</div>"));
    EXPECT_EQ(appended.id, "n1");
    EXPECT_EQ(appended.title, "Groceries");
    EXPECT_EQ(appended.body, "Groceries\nMilk\nEggs");
    EXPECT_EQ(appended.folder, "Notes");
    EXPECT_EQ(appended.folderId, "f-notes");
    EXPECT_GT(appended.modified, s.modified);

    RawNote replaced = test::sync(NotesBridge::set(one, "<div><h1>Shopping</h1></div><div>Bread</div>"));
    EXPECT_EQ(replaced.title, "Shopping");
    EXPECT_EQ(replaced.body, "Shopping\nBread");
    EXPECT_EQ(replaced.created, appended.created);

    // A new note takes its title from its body; the script sets no name.
    RawNote created = test::sync(NotesBridge::create("f-work", "<div><h1>Trip ideas</h1></div><div>Lisbon</div>"));
    EXPECT_EQ(created.title, "Trip ideas");
    EXPECT_EQ(created.folder, "Work");
    EXPECT_EQ(created.folderId, "f-work");
    EXPECT_EQ(created.created, created.modified);
    EXPECT_EQ(storedNotes().size(), 2);

    // A write in one request gives the HTML the note read as just before it.
    const NotesBridge::Written written = test::sync(NotesBridge::write(
        ref(created.id, "f-work"), NotesBridge::Change{NotesBridge::Change::Kind::append, "<div>Porto</div>"}));
    EXPECT_EQ(written.before, "<div><h1>Trip ideas</h1></div><div>Lisbon</div>");
    EXPECT_EQ(written.note.body, "Trip ideas\nLisbon\nPorto");
    EXPECT_EQ(startedOps(), (QStringList{"read", "append", "set", "create", "append"}));
}

TEST_F(BridgeOps, ANoteOutsideTheGivenFolderOrDeletedNoLongerExists)
{
    EXPECT_EQ(message([&] { test::sync(NotesBridge::read(ref("n1", "f-work"))); }),
              QString::fromUtf16(NotesBridge::kNoLongerExists));
    EXPECT_EQ(message([&] { test::sync(NotesBridge::set(ref("gone"), "<div>x</div>")); }),
              QString::fromUtf16(NotesBridge::kNoLongerExists));
    // Without a folder id the note is found anywhere.
    EXPECT_EQ(test::sync(NotesBridge::read(ref("n1"))).html, "<div><h1>Groceries</h1></div><div>Milk</div>");
    // Never retried; the host is asked whether the failed set landed.
    EXPECT_EQ(startedOps(), (QStringList{"read", "set", "landed", "read"}));
}

TEST_F(BridgeOps, ASetFailingOnceWithBusyIsRetriedAfterOneAndAHalfSeconds)
{
    failWith("busy", "once", "set");
    QElapsedTimer timer;
    timer.start();
    const RawNote r = test::sync(NotesBridge::set(one, "<div><h1>Second try</h1></div>"));
    EXPECT_EQ(r.title, "Second try");
    EXPECT_GE(timer.elapsed(), 1500);

    const QList<test::HostRun> log = runs();
    ASSERT_EQ(log.size(), 6);
    const qint64 pause = log[2].at - log[1].at; // end of the first run to the look at the note
    EXPECT_GE(pause, 1450);
    EXPECT_LT(pause, 5000);
    // The host is asked first: the set had not landed, so it is sent again.
    EXPECT_EQ(startedOps(), (QStringList{"set", "landed", "set"}));
}

TEST_F(BridgeOps, ASetFailingTwiceReportsTheBusyMessage)
{
    failWith("busy", "always", "set");
    EXPECT_EQ(message([&] { test::sync(NotesBridge::set(one, "<div>x</div>")); }),
              QString::fromUtf16(NotesBridge::kBusy));
    EXPECT_EQ(startedOps(), (QStringList{"set", "landed", "set", "landed"}));
}

TEST_F(BridgeOps, AWriteThatLandedDespiteTheFailureIsNotSentAgain)
{
    for (const char* op : {"append", "set"}) {
        SCOPED_TRACE(op);
        QFile::remove(dir.file("host.log"));
        writeStore({note("n1", "f-notes", "<div><h1>Groceries</h1></div><div>Milk</div>", 3600, 600)});
        failWith("busy", "always", op, /*after=*/true);
        const bool append = QLatin1String(op) == QLatin1String("append");
        const RawNote r = test::sync(append ? NotesBridge::append(one, "<div>Eggs</div>")
                                            : NotesBridge::set(one, "<div><h1>Eggs</h1></div>"));
        EXPECT_EQ(r.id, "n1");
        EXPECT_TRUE(r.body.endsWith("Eggs")) << r.body.toStdString();
        EXPECT_EQ(startedOps(), (QStringList{op, "landed"}));
        const QString html = storedNotes()[0].toObject().value("html").toString();
        EXPECT_EQ(html.count("Eggs"), 1) << html.toStdString();
    }

    // Asking fails as well: whether it landed can't be known, and the
    // message doesn't say nothing was lost.
    QFile::remove(dir.file("host.log"));
    failWith("busy", "always", "append,landed", /*after=*/true);
    EXPECT_EQ(message([&] { test::sync(NotesBridge::append(one, "<div>Bread</div>")); }),
              QString::fromUtf16(NotesBridge::kMayHaveLanded));
    EXPECT_EQ(startedOps(), (QStringList{"append", "landed"}));
}

TEST_F(BridgeOps, ACreateThatLandedDespiteTheFailureIsFoundAndNotSentAgain)
{
    failWith("busy", "once", "create", /*after=*/true);
    const RawNote r = test::sync(NotesBridge::create("f-work", "<div><h1>Packing list</h1></div><div>Boots</div>"));
    EXPECT_EQ(r.title, "Packing list");
    EXPECT_EQ(r.folderId, "f-work");
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed"}));
    EXPECT_EQ(storedNotes().size(), 2); // the seeded note and exactly one new one
}

TEST_F(BridgeOps, ACreateThatDidNotLandIsSentExactlyOnceMore)
{
    failWith("busy", "once", "create");
    const RawNote r = test::sync(NotesBridge::create("f-work", "<div><h1>Packing list</h1></div>"));
    EXPECT_EQ(r.title, "Packing list");
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed", "create"}));
    EXPECT_EQ(storedNotes().size(), 2);
}

TEST_F(BridgeOps, ALookForAFailedCreateFindsOnlyTheNoteItMade)
{
    // A note of the same name made a minute ago, with other text: the failed
    // create didn't land, and that note is not the one written.
    writeStore({note("n1", "f-notes", "<div><h1>Meeting notes</h1></div><div>Old agenda</div>", 60, 60)});
    failWith("busy", "once", "create");
    RawNote r = test::sync(NotesBridge::create("f-notes", "<div><h1>Meeting notes</h1></div><div>New agenda</div>"));
    EXPECT_NE(r.id, "n1");
    EXPECT_TRUE(r.body.contains("New agenda"));
    EXPECT_EQ(storedNotes().size(), 2);

    // The same text made a minute before this create was sent is not it either.
    QFile::remove(dir.file("host.log"));
    QFile::remove(storePath() + ".faults.json");
    writeStore({note("n1", "f-notes", "<div><h1>Meeting notes</h1></div><div>New agenda</div>", 60, 60)});
    r = test::sync(NotesBridge::create("f-notes", "<div><h1>Meeting notes</h1></div><div>New agenda</div>"));
    EXPECT_NE(r.id, "n1");
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed", "create"}));
    EXPECT_EQ(storedNotes().size(), 2);
}

TEST_F(BridgeOps, ACreateWhoseFirstLineIsBlankIsFoundByTheNameNotesGivesIt)
{
    failWith("timeout", "once", "create", /*after=*/true);
    const RawNote r = test::sync(NotesBridge::create("f-notes", "<div>   </div><div>  Untitled thoughts </div>"));
    EXPECT_EQ(r.title, "Untitled thoughts");
    EXPECT_EQ(NoteTitle::ofHTML("<div>   </div><div>  Untitled thoughts </div>"), "Untitled thoughts");
    EXPECT_EQ(NoteTitle::ofHTML("<div> </div>"), "New Note");
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed"}));
    EXPECT_EQ(storedNotes().size(), 2);
}

TEST_F(BridgeOps, AFailedCreateIsLookedForWhateverTheFailure)
{
    // Not retried, but looked for: it may have landed all the same.
    failWith("denied", "once", "create");
    EXPECT_EQ(message([&] { test::sync(NotesBridge::create("f-work", "<div>x</div>")); }),
              QString::fromUtf16(NotesBridge::kAccessDenied));
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed"}));
    EXPECT_EQ(storedNotes().size(), 1);

    QFile::remove(dir.file("host.log"));
    failWith("notFound", "once", "create", /*after=*/true);
    const RawNote r = test::sync(NotesBridge::create("f-work", "<div>Landed anyway</div>"));
    EXPECT_EQ(r.title, "Landed anyway");
    EXPECT_EQ(storedNotes().size(), 2);

    // When the look fails as well, nothing is sent again and the failure says so.
    QFile::remove(dir.file("host.log"));
    failWith("timeout", "always", "", /*after=*/true);
    EXPECT_EQ(message([&] { test::sync(NotesBridge::create("f-work", "<div>Unsure</div>")); }),
              QString::fromUtf16(NotesBridge::kMayHaveLanded));
    EXPECT_EQ(startedOps(), (QStringList{"create", "landed", "landed"}));
    EXPECT_EQ(storedNotes().size(), 3);
}

TEST_F(BridgeOps, AWriteThatLandedThenFailedForGoodIsReportedAsMade)
{
    for (const char* kind : {"denied", "notFound", "locked", "changed", "failed", "garbled"}) {
        SCOPED_TRACE(kind);
        writeStore({note("n1", "f-notes", "<div><h1>Groceries</h1></div><div>Milk</div>", 3600, 600)});
        QFile::remove(storePath() + ".faults.json");
        failWith(kind, "always", "append", /*after=*/true);
        const RawNote r = test::sync(NotesBridge::append(one, "<div>Eggs</div>"));
        EXPECT_TRUE(r.body.endsWith("Eggs"));
        EXPECT_EQ(storedNotes()[0].toObject().value("html").toString().count("Eggs"), 1);
    }
    // An append of text the note already ends with, that didn't land, is not
    // mistaken for one that did.
    writeStore({note("n1", "f-notes", "<div><h1>Groceries</h1></div><div>Eggs</div>", 3600, 600)});
    failWith("denied", "always", "append");
    EXPECT_EQ(message([&] { test::sync(NotesBridge::append(one, "<div>Eggs</div>")); }),
              QString::fromUtf16(NotesBridge::kAccessDenied));
}

TEST_F(BridgeOps, FailuresMapToTheirMessagesAndOnlyTransientOnesAreRetried)
{
    const QString busy = QString::fromUtf16(NotesBridge::kBusy);
    const QString gone = QString::fromUtf16(NotesBridge::kNoLongerExists);
    const QString denied = QString::fromUtf16(NotesBridge::kAccessDenied);
    const struct {
        const char* kind;
        QString expected;
        int runs;
    } cases[] = {
        {"denied", denied, 1},
        {"busy", busy, 2},
        {"timeout", busy, 2},
        {"notFound", gone, 1},
        {"locked", "This note is locked.", 1},
        {"changed", "The note changed since Kestrin read it. Nothing was written.", 1},
        {"failed", "The operation couldn't be completed.", 1},
        {"garbled", "The notes store failed", 1},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.file("host.log"));
        failWith(c.kind, "always");
        EXPECT_EQ(message([&] { test::sync(NotesBridge::read(one)); }), c.expected) << c.kind;
        EXPECT_EQ(startedOps().size(), c.runs) << c.kind;
    }
}

TEST_F(BridgeOps, AnOpTheHostDoesNotHandleFailsWithItsOwnText)
{
    const QString m = message([] { test::sync(NotesBridge::run(QJsonObject{{"op", "frobnicate"}})); });
    EXPECT_EQ(m, "unknown op frobnicate");
    const QString number = message([] { test::sync(NotesBridge::run(QJsonObject{{"op", 5}})); });
    EXPECT_EQ(number, "\"op\" must be text");
    EXPECT_EQ(startedOps().size(), 2);
}

TEST_F(BridgeOps, ReadAndWriteRepliesAreReadLeniently)
{
    const struct {
        const char* reply;
        const char* html;
        const char* modified;
    } reads[] = {
        {R"({"html":"<div>x</div>"})", "<div>x</div>", ""},
        {R"({"html":"<div>x</div>","modified":5})", "", ""},
        {R"([1,2])", "", ""},
        {R"("text")", "", ""},
    };
    for (const auto& r : reads) {
        qputenv("KESTRIN_NOTES_HOST_REPLY", r.reply);
        const NotesBridge::Snapshot s = test::sync(NotesBridge::read(one));
        EXPECT_EQ(s.html, r.html) << r.reply;
        EXPECT_EQ(s.modified, r.modified) << r.reply;
    }
    qputenv("KESTRIN_NOTES_HOST_REPLY", "not json");
    EXPECT_THROW(test::sync(NotesBridge::read(one)), DecodeError);

    // A write's "before" that isn't text is none; the note stands.
    qputenv("KESTRIN_NOTES_HOST_REPLY", R"({"id":"n1","title":"x","body":"x","folder":"Notes","folderId":"f-notes",)"
                                        R"("created":"2026-01-01T00:00:00.000Z","modified":"2026-01-01T00:00:00.000Z",)"
                                        R"("before":5})");
    const NotesBridge::Written odd =
        test::sync(NotesBridge::write(one, NotesBridge::Change{NotesBridge::Change::Kind::set, "<div>x</div>"}));
    EXPECT_EQ(odd.note.title, "x");
    EXPECT_FALSE(odd.before.has_value());
    qputenv("KESTRIN_NOTES_HOST_REPLY", "{}");
    EXPECT_THROW(test::sync(NotesBridge::set(one, "<div>x</div>")), NotesBridge::UncertainWrite); // not a RawNote
}

TEST(NotesBridgeTransience, OnlyBusyAndTimedOutFailuresAreWorthARetry)
{
    using Kind = NotesHostError::Kind;
    const struct {
        Kind kind;
        bool transient;
        QString message;
    } cases[] = {
        {Kind::busy, true, QString::fromUtf16(NotesBridge::kBusy)},
        {Kind::timeout, true, QString::fromUtf16(NotesBridge::kBusy)},
        {Kind::denied, false, QString::fromUtf16(NotesBridge::kAccessDenied)},
        {Kind::notFound, false, QString::fromUtf16(NotesBridge::kNoLongerExists)},
        {Kind::locked, false, "the host's words"},
        {Kind::changed, false, "the host's words"},
        {Kind::failed, false, "the host's words"},
        {Kind::badRequest, false, "the host's words"},
    };
    for (const auto& c : cases) {
        const NotesHostError failure(c.kind, "the host's words");
        SCOPED_TRACE(NotesHostError::nameOf(c.kind).toStdString());
        EXPECT_EQ(NotesBridge::isTransient(failure), c.transient);
        EXPECT_EQ(NotesBridge::failureMessage(failure), c.message);
        // The kind survives the line the host prints.
        EXPECT_EQ(NotesHostError::fromLine(failure.line() + "\n")->kind(), c.kind);
    }
    // The busy message passed on still counts; other words never do.
    EXPECT_TRUE(NotesBridge::isTransient(NotesError(QString::fromUtf16(NotesBridge::kBusy))));
    EXPECT_FALSE(NotesBridge::isTransient(NotesError("Notes got an error: AppleEvent handler failed. (-10000)")));
    // A line of a kind this side doesn't know is a failure in the host's words.
    const std::optional<NotesHostError> unknown =
        NotesHostError::fromLine(R"({"error":"melted","message":"The disk melted."})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), Kind::failed);
    EXPECT_EQ(unknown->message(), "The disk melted.");
    for (const char* notALine : {"", "error: denied", R"({"error":"busy"})", R"(["busy","x"])"})
        EXPECT_FALSE(NotesHostError::fromLine(notALine)) << notALine;
}

} // namespace
} // namespace kestrin

// The bulk read of every note through the real process path.
#include "base/DecodeError.h"
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/bridge/RawNoteJSON.h"
#include "bench/SyntheticLibrary.h"

#include <QCoro/QCoroTask>
#include <QFile>

namespace kestrin {
namespace {

using bench::SyntheticLibrary;
using test::BridgeFixture;

// The bulk read is run end to end: NotesImporter::readAll() starts a host process, and each test
// checks the notes or the error that come back. Some tests fill the fixture's store and let the
// usual host answer, with faults or fixed replies set beforehand. The others put a shell script in
// the host's place, feed it the text replyOf makes from known notes, and so control how the bytes
// arrive and how the process ends. Store, faults and environment must be set before readAll(),
// since the host reads them while it runs.
class BridgeImporter : public BridgeFixture {
protected:
    // The notes as the bulk script prints them.
    static QByteArray replyOf(const QList<RawNote>& notes)
    {
        // The opening bracket makes the size 1, so a size above 1 means a note is already there
        // and a comma is due. An empty list gives "[]" and a newline.
        QByteArray out = "[";
        for (const RawNote& n : notes)
            out += (out.size() > 1 ? "," : "") + RawNoteJSON::compact(n);
        return out + "]\n";
    }

    // Stands a shell script in for the host: it prints `reply` in two pieces
    // with a pause between, optionally writes more than a pipe holds to
    // standard error while standard output is half-written, then prints
    // `error` to standard error and exits with `status`.
    void hostPrinting(const QByteArray& reply, bool chatter, const QByteArray& error, int status)
    {
        // The reply goes through a file, so its quotes and line ends never have to be escaped for
        // the shell.
        const QString replyFile = dir.file("reply.json");
        QFile r(replyFile);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly) && r.write(reply) == reply.size());
        r.close();
        const QString script = dir.file("host.sh");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first piece is bytes 1 to 100000, and the later tail starts at byte 100001, so
        // nothing is lost or doubled. A reply of 100000 bytes or fewer leaves the second piece
        // empty.
        f.write("#!/bin/sh\nhead -c 100000 '" + replyFile.toUtf8() + "'\n");
        if (chatter)
            f.write("head -c 300000 /dev/zero | tr '\\0' e >&2\n");
        f.write("sleep 0.05\ntail -c +100001 '" + replyFile.toUtf8() + "'\n");
        // The error stands between single quotes in the script, so it must not contain one itself.
        // The '%s' format keeps percent signs and backslashes in it as they are.
        f.write("printf '%s' '" + error + "' >&2\nexit " + QByteArray::number(status) + "\n");
        // Closing writes out the buffered text, and Linux refuses to run a file still open for
        // writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KESTRIN_NOTES_HOST", script.toUtf8());
    }
};

TEST_F(BridgeImporter, ReadsEveryNoteOutsideRecentlyDeletedWithTheDefaultsNotesGives)
{
    // The name is emptied but the body keeps a heading, to show that the title falls back to
    // "Untitled" and is not taken from the body.
    QJsonObject unnamed = note("unnamed", "f-work", "<div><h1>Has a body</h1></div>", 100, 50);
    unnamed.insert("name", "");
    QJsonObject locked = note("locked", "f-work", "<div>Locked away</div>");
    locked.insert("locked", true);
    // "Recently Deleted Ideas" only begins like the bin's name, so a prefix match would wrongly
    // drop the note "near". No folder has the id "f-missing".
    writeStore(QJsonArray{QJsonObject{{"id", "f-work"}, {"name", "Work"}},
                          QJsonObject{{"id", "f-bin"}, {"name", "Recently Deleted"}},
                          QJsonObject{{"id", "f-near"}, {"name", "Recently Deleted Ideas"}}},
               QJsonArray{note("a", "f-work", "<div><h1>Plan</h1></div><div>Step one</div>", 7200, 60),
                          note("binned", "f-bin", "<div>Gone</div>"), note("near", "f-near", "<div>Kept</div>"),
                          unnamed, note("empty", "f-work", ""), note("orphan", "f-missing", "<div>Somewhere</div>"),
                          locked});

    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    QStringList ids;
    for (const RawNote& n : all)
        ids.append(n.id);
    // Seven notes go in and five come out, in store order: "binned" is dropped for its folder and
    // "locked" for its flag.
    EXPECT_EQ(ids, (QStringList{"a", "near", "unnamed", "empty", "orphan"}));

    EXPECT_EQ(all[0].title, "Plan");
    EXPECT_EQ(all[0].body, "Plan\nStep one");
    EXPECT_EQ(all[0].folder, "Work");
    EXPECT_EQ(all[0].folderId, "f-work");
    // The length of a UTC time with milliseconds, such as 2026-01-01T00:00:00.000Z.
    EXPECT_EQ(all[0].created.size(), 24);
    const auto created = text::parseISO8601(all[0].created);
    ASSERT_TRUE(created);
    EXPECT_NEAR(double(created->secsTo(QDateTime::currentDateTimeUtc())), 7200.0, 60.0);
    EXPECT_EQ(all[1].folder, "Recently Deleted Ideas");
    EXPECT_EQ(all[2].title, "Untitled");
    EXPECT_EQ(all[3].body, "");
    // A folder id the store doesn't know gives the folder name "Notes" and an empty id.
    EXPECT_EQ(all[4].folder, "Notes");
    EXPECT_EQ(all[4].folderId, "");
    EXPECT_EQ(startedOps(), QStringList{"bulk"});
}

TEST_F(BridgeImporter, AnEmptyLibraryGivesAnEmptyList)
{
    writeStore({});
    EXPECT_TRUE(test::sync(NotesImporter::readAll()).isEmpty());
}

TEST_F(BridgeImporter, RefusedAutomationGivesTheAccessMessageAndNothingIsRetried)
{
    writeStore({note("a", "f-work", "<div>A</div>")});
    const QString denied = QString::fromUtf16(NotesBridge::kAccessDenied);
    // The fault holds for every run, so a retry would fail too and show up as an extra start in
    // the count below.
    failWith("denied", "always", "bulk");
    try {
        test::sync(NotesImporter::readAll());
        ADD_FAILURE() << "denied";
    } catch (const NotesError& e) {
        EXPECT_EQ(e.message(), denied);
    }
    failWith("busy", "always", "bulk");
    try {
        test::sync(NotesImporter::readAll());
        ADD_FAILURE() << "busy";
    } catch (const NotesError& e) {
        // The bulk read maps no other failure: the host's words.
        EXPECT_EQ(e.message(), "The notes are busy.");
    }
    // One start for "denied" and one for "busy", though the single-note operations do send a busy
    // request again.
    EXPECT_EQ(startedOps().size(), 2);
}

TEST_F(BridgeImporter, OutputThatIsNotAListOfNotesIsAnError)
{
    writeStore({note("a", "f-work", "<div>A</div>")});
    // In turn: JSON that is no list, a list whose note lacks nearly all its fields, and text that
    // is no JSON.
    for (const char* reply : {"{}", R"([{"id":"x"}])", "nonsense"}) {
        qputenv("KESTRIN_NOTES_HOST_REPLY", reply);
        EXPECT_THROW(test::sync(NotesImporter::readAll()), DecodeError) << reply;
    }
}

TEST_F(BridgeImporter, AReplyArrivingInPiecesBesideChatterOnStandardErrorReadsWhole)
{
    const QList<RawNote> notes = SyntheticLibrary::generate(1500, 80).rawNotes();
    const QByteArray reply = replyOf(notes);
    // The reply has to be far larger than the script's first piece, so that much of it arrives
    // after the pause.
    ASSERT_GT(reply.size(), 1000000);
    hostPrinting(reply, true, "", 0);
    EXPECT_EQ(test::sync(NotesImporter::readAll()), notes);

    // Cut short mid-note, the host saying nothing is wrong: not a list of notes.
    hostPrinting(reply.left(reply.size() / 2), false, "", 0);
    EXPECT_THROW(test::sync(NotesImporter::readAll()), DecodeError);
}

TEST_F(BridgeImporter, AHostThatFailsAfterPrintingEveryNoteGivesItsErrorAndNoNotes)
{
    const QList<RawNote> notes = SyntheticLibrary::generate(600, 81).rawNotes();
    // Standard output holds a complete, readable list here. Only the exit status and the error
    // line tell that the run failed, and they must win over the notes.
    hostPrinting(replyOf(notes), false, R"({"error":"timeout","message":"The notes took too long."})", 1);
    try {
        const QList<RawNote> read = test::sync(NotesImporter::readAll());
        ADD_FAILURE() << read.size() << " notes read from a failed host";
    } catch (const NotesHostError& e) {
        EXPECT_EQ(e.kind(), NotesHostError::Kind::timeout);
        EXPECT_EQ(e.message(), "The notes took too long.");
    }
}

} // namespace
} // namespace kestrin

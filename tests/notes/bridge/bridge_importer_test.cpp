// The bulk read of every note through the real process path.
#include "base/DecodeError.h"
#include "notes/bridge/BridgeFixture.h"

#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesImporter.h"

#include "notes/Sync.h"

#include <QCoro/QCoroTask>

namespace kestrin {
namespace {

using test::BridgeFixture;

class BridgeImporter : public BridgeFixture {};

TEST_F(BridgeImporter, ReadsEveryNoteOutsideRecentlyDeletedWithTheDefaultsNotesGives)
{
    QJsonObject unnamed = note("unnamed", "f-work", "<div><h1>Has a body</h1></div>", 100, 50);
    unnamed.insert("name", "");
    QJsonObject locked = note("locked", "f-work", "<div>Locked away</div>");
    locked.insert("locked", true);
    writeStore(
        QJsonArray{QJsonObject{{"id", "f-work"}, {"name", "Work"}},
                   QJsonObject{{"id", "f-bin"}, {"name", "Recently Deleted"}},
                   QJsonObject{{"id", "f-near"}, {"name", "Recently Deleted Ideas"}}},
        QJsonArray{note("a", "f-work", "<div><h1>Plan</h1></div><div>Step one</div>", 7200, 60),
                   note("binned", "f-bin", "<div>Gone</div>"), note("near", "f-near", "<div>Kept</div>"), unnamed,
                   note("empty", "f-work", ""), note("orphan", "f-missing", "<div>Somewhere</div>"), locked});

    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    QStringList ids;
    for (const RawNote& n : all)
        ids.append(n.id);
    EXPECT_EQ(ids, (QStringList{"a", "near", "unnamed", "empty", "orphan"}));

    EXPECT_EQ(all[0].title, "Plan");
    EXPECT_EQ(all[0].body, "Plan\nStep one");
    EXPECT_EQ(all[0].folder, "Work");
    EXPECT_EQ(all[0].folderId, "f-work");
    EXPECT_EQ(all[0].created.size(), 24);
    const auto created = text::parseISO8601(all[0].created);
    ASSERT_TRUE(created);
    EXPECT_NEAR(double(created->secsTo(QDateTime::currentDateTimeUtc())), 7200.0, 60.0);
    EXPECT_EQ(all[1].folder, "Recently Deleted Ideas");
    EXPECT_EQ(all[2].title, "Untitled");
    EXPECT_EQ(all[3].body, "");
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
    for (const char* kind : {"denied", "not-allowed"}) {
        failWith(kind, "always", "bulk");
        try {
            test::sync(NotesImporter::readAll());
            ADD_FAILURE() << kind;
        } catch (const NotesError& e) {
            EXPECT_EQ(e.message(), denied) << kind;
        }
    }
    failWith("busy", "always", "bulk");
    try {
        test::sync(NotesImporter::readAll());
        ADD_FAILURE() << "busy";
    } catch (const NotesError& e) {
        // The bulk read maps no other failure: Apple's text as printed.
        EXPECT_EQ(e.message(), "execution error: Error: Error: AppleEvent handler failed. (-10000)\n");
    }
    EXPECT_EQ(startedOps().size(), 3);
}

TEST_F(BridgeImporter, OutputThatIsNotAListOfNotesIsAnError)
{
    writeStore({note("a", "f-work", "<div>A</div>")});
    for (const char* reply : {"{}", R"([{"id":"x"}])", "nonsense"}) {
        qputenv("KESTRIN_NOTES_HOST_REPLY", reply);
        EXPECT_THROW(test::sync(NotesImporter::readAll()), DecodeError) << reply;
    }
}

} // namespace
} // namespace kestrin

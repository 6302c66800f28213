// The demo library: the shipped sample, its saved copy in the data folder and
// the single-note operations answered from it.
#include "base/DecodeError.h"
#include "base/FileError.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/RawNoteJSON.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::TempDir;

// The tests call DemoLibrary directly, with no host process, on the shipped sample and a saved
// library in a directory of their own. The first load builds the library from the sample and saves
// it; from then on both load() and run() work from the saved file, which the tests read back to
// see what was kept. DemoLibrary::load is called with the library's lock held, while run is called
// without it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The message of the failure of type E that f throws.
template <typename E> QString message(const std::function<void()>& f)
{
    // Only an E is caught. A failure of another type passes through and fails the test, so a call
    // checks the type as well as the words.
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    return "(no error)";
}

class DemoLibraryTest : public ::testing::Test {
protected:
    // Nothing exists at this path until the first load, so each test starts with the library
    // unbuilt.
    QString library() const { return dir.file("demo-library.json"); }
    std::optional<QString> resource() const { return DemoLibrary::demoLibraryURL(); }
    QByteArray run(const QJsonObject& arguments) const { return DemoLibrary::run(arguments, library(), resource()); }
    QList<RawNote> load() const
    {
        QMutexLocker locked(&DemoLibrary::lock());
        return DemoLibrary::load(library(), resource());
    }
    RawNote note(const QString& id) const
    {
        // Loads the library anew on each call, so it sees what run() has just saved. An unknown id
        // gives an empty RawNote.
        for (const RawNote& n : load())
            if (n.id == id)
                return n;
        return {};
    }

    // GoogleTest makes a new fixture object for each test, so no saved library carries over from
    // one to the next.
    TempDir dir;
};

TEST_F(DemoLibraryTest, TheShippedSampleIsFoundBesideOurPrograms)
{
    const std::optional<QString> url = DemoLibrary::demoLibraryURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, test::shareDir() + "/demo-notes.json");
}

// What every feature needs from the sample a new user meets first.
TEST_F(DemoLibraryTest, TheSampleIsBroadEnoughToShowEveryFeature)
{
    const QList<DemoLibrary::SampleItem> items = DemoLibrary::decodeSample(readFile(*resource()));
    ASSERT_GE(items.size(), 80);
    QSet<QString> folders;
    qint64 oldest = 0;
    int recentlyCreated = 0, linksInRecentNotes = 0, lists = 0;
    QSet<int> onThisDayYears;
    QString all;
    const QRegularExpression listTitle(
        R"((?i)(\bto.?dos?\b|\btasks?\b|checklist|shopping|packing|groceries|\bplan\b|punch.?list|\blist\b|_todo))");
    for (int i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        folders.insert(item.folder);
        EXPECT_FALSE(item.title.isEmpty());
        EXPECT_GE(item.text.size(), 40) << item.title.toStdString();
        oldest = std::max(oldest, item.daysAgo);
        // Days from the note's creation to the library's, as demoRawNote dates it.
        const qint64 createdDaysAgo = item.daysAgo + (7919LL * i) % 40;
        // The item at index 1 with daysAgo 10 was created 49 days ago, as 7919 % 40 is 39, so it
        // doesn't count as recent. Index 0 adds nothing.
        if (createdDaysAgo < 14)
            ++recentlyCreated;
        // A span of one to four years holds at most one 29 February, so an anniversary falls 365
        // days per year back or one day more: 730 or 731 for two years. The set keeps each year
        // once, and all four are required below.
        for (int year = 1; year <= 4; ++year)
            if (createdDaysAgo == 365 * year || createdDaysAgo == 365 * year + 1)
                onThisDayYears.insert(year);
        // Recent here goes by the last change (daysAgo), not by the creation used for the two
        // counts above.
        if (item.daysAgo < 90 && item.text.contains("https://"))
            ++linksInRecentNotes;
        if (listTitle.match(item.title).hasMatch())
            ++lists;
        all += item.title + "\n" + item.text + "\n";
    }
    EXPECT_GE(folders.size(), 8);
    EXPECT_GT(oldest, 4 * 365 + 1); // more than four years back
    EXPECT_GE(recentlyCreated, 3);  // Discover's recent notes
    EXPECT_EQ(onThisDayYears.size(), 4);
    EXPECT_GE(linksInRecentNotes, 3); // Home's saved links
    EXPECT_GE(lists, 5);

    // Secrets that masking hides: a password, API keys, a test card number, an IBAN.
    EXPECT_TRUE(all.contains("Password: "));
    EXPECT_TRUE(all.contains("sk-or-v1-"));
    EXPECT_TRUE(all.contains("4111 1111 1111 1111"));
    EXPECT_TRUE(all.contains("GB82 WEST 1234 5698 7654 32"));

    // What the scripted demo asks about and searches for.
    EXPECT_TRUE(all.contains("Pricing decision: dropping the monthly plan"));
    // This count heeds case, so "Monthly" doesn't add to it, while the one for pricing takes
    // either case.
    EXPECT_GE(all.count("monthly"), 10);
    EXPECT_GE(all.count(QRegularExpression("(?i)pricing")), 8);
    EXPECT_TRUE(all.contains("Quiet software lasts"));
}

TEST_F(DemoLibraryTest, SampleNotesAreDatedFromTheMomentTheLibraryIsMade)
{
    // A fixed moment lets the dates below be checked to the millisecond.
    const QDateTime now = QDateTime::fromString("2026-03-14T15:00:00.000Z", Qt::ISODateWithMs);
    const DemoLibrary::SampleItem item{"Title", "Text", "Work Projects", 10};
    const RawNote first = DemoLibrary::demoRawNote(now, 0, item);
    EXPECT_EQ(first.id, "demo-1");
    // Ten days before 14 March. Index 0 shifts neither the time of day nor the creation date.
    EXPECT_EQ(first.modified, "2026-03-04T15:00:00.000Z");
    EXPECT_EQ(first.created, first.modified);
    EXPECT_EQ(first.body, "Title\nText");
    // The folder's id is its name in lower case behind a prefix, with the space kept.
    EXPECT_EQ(first.folderId, "demo-folder-work projects");

    const RawNote second = DemoLibrary::demoRawNote(now, 1, item);
    EXPECT_EQ(second.id, "demo-2");
    EXPECT_EQ(second.modified, "2026-03-04T14:23:00.000Z"); // 37 minutes older
    EXPECT_EQ(second.created, "2026-01-24T14:23:00.000Z");  // 39 days before that
    const RawNote third = DemoLibrary::demoRawNote(now, 2, item);
    // Index 2 is 2 × 37 = 74 minutes earlier than 15:00, which is 13:46. Its creation lies 15838 %
    // 40 = 38 days further back, on 25 January.
    EXPECT_EQ(third.modified, "2026-03-04T13:46:00.000Z");
    EXPECT_EQ(third.created, "2026-01-25T13:46:00.000Z");
}

TEST_F(DemoLibraryTest, TheFirstLoadBuildsAndSavesTheLibraryAndLaterLoadsReadIt)
{
    const QList<RawNote> first = load();
    ASSERT_GE(first.size(), 80);
    EXPECT_EQ(first[0].id, "demo-1");
    EXPECT_EQ(RawNoteJSON::decodeList(readFile(library())), first);
    // Sample dates count from the moment of building, so a library built again would carry other
    // dates. Equal lists show that the saved file was read.
    EXPECT_EQ(load(), first); // same notes, same dates
}

TEST_F(DemoLibraryTest, ADamagedSavedLibraryIsRebuiltAndAMissingSampleIsReported)
{
    QFile f(library());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Valid JSON, but not a list of notes: the id is a number and the other fields are absent.
    f.write("[{\"id\": 1}]");
    f.close();
    EXPECT_GE(load().size(), 80);

    // A second directory with no saved library, so that load has to turn to the sample and meets
    // its failure.
    TempDir other;
    // The calls below go to DemoLibrary::load itself, so the lock is taken by hand. The fixture's
    // load() takes the same lock, so it is called before this line.
    QMutexLocker locked(&DemoLibrary::lock());
    EXPECT_EQ(message<FileError>([&] { DemoLibrary::load(other.file("demo-library.json"), std::nullopt); }),
              "Demo mode: the sample library (demo-notes.json) wasn't found.");
    QFile bad(other.file("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Only daysAgo is left out, so the error has just one key to name.
    bad.write(R"({"notes": [{"title": "x", "text": "y", "folder": "z"}]})");
    bad.close();
    EXPECT_EQ(message<DecodeError>([&] { DemoLibrary::load(other.file("demo-library.json"), other.file("bad.json")); }),
              "The data couldn’t be read because the key “daysAgo” is missing.");
    // Neither failed build may leave a file behind, or the next load would find it in place of the
    // sample.
    EXPECT_FALSE(QFile::exists(other.file("demo-library.json")));
}

TEST_F(DemoLibraryTest, ReadGivesTheBodyAsHTMLWithTheTitleAsHeading)
{
    const RawNote n = note("demo-1");
    const QJsonObject reply = QJsonDocument::fromJson(run({{"op", "read"}, {"id", "demo-1"}})).object();
    EXPECT_EQ(reply.value("html").toString(), NoteHTML::fromPlainText(n.body, true));
    EXPECT_TRUE(reply.value("html").toString().startsWith("<div><h1>"));
    EXPECT_EQ(reply.value("modified").toString(), n.modified);
    EXPECT_EQ(message<NotesError>([&] {
                  run({{"op", "read"}, {"id", "demo-999"}});
              }),
              "Demo mode: that note isn't in the sample library.");
}

TEST_F(DemoLibraryTest, ChangesAreSavedAndPersist)
{
    const RawNote before = note("demo-2");
    // The added block becomes one more line of the body. The title stays, since the first line
    // hasn't changed.
    const RawNote appended =
        RawNoteJSON::decode(run({{"op", "append"}, {"id", "demo-2"}, {"html", "<div>One more line</div>"}}));
    EXPECT_EQ(appended.title, before.title);
    EXPECT_EQ(appended.body, before.body + "\nOne more line");
    EXPECT_EQ(appended.created, before.created);
    EXPECT_EQ(appended.folderId, before.folderId);
    // Both times are UTC text of the same width, so comparing them as text puts them in time
    // order.
    EXPECT_GT(appended.modified, before.modified);

    const RawNote emptied = RawNoteJSON::decode(run({{"op", "set"}, {"id", "demo-3"}, {"html", ""}}));
    EXPECT_EQ(emptied.body, "");
    // With no line left to take a title from, the note gets the stock one.
    EXPECT_EQ(emptied.title, "New note");

    const RawNote replaced = RawNoteJSON::decode(
        run({{"op", "set"}, {"id", "demo-4"}, {"html", "<div><h1>  Spaced title</h1></div><div>Body</div>"}}));
    // Leading spaces stay in the title here, whereas NoteTitle::ofHTML trims them.
    EXPECT_EQ(replaced.title, "  Spaced title");

    // Saved in demo-library.json: a fresh load, as the other program would make, sees them.
    const QList<RawNote> saved = RawNoteJSON::decodeList(readFile(library()));
    // The ids count from 1 and the list from 0, so demo-2 is at index 1. A changed note keeps its
    // place.
    EXPECT_EQ(saved[1], appended);
    EXPECT_EQ(saved[2], emptied);
    EXPECT_EQ(note("demo-4"), replaced);
}

TEST_F(DemoLibraryTest, CreateAddsANoteAtTheEndAndIgnoresATitle)
{
    const QList<RawNote> before = load();
    // The empty folder id puts the note in "Notes", and the title "Other" must lose to the heading
    // in the HTML.
    const RawNote plain = RawNoteJSON::decode(run({{"op", "create"},
                                                   {"folderId", ""},
                                                   {"html", "<div><h1>Fresh</h1></div><div>Text</div>"},
                                                   {"title", "Other"}}));
    // Eight upper-case hexadecimal digits follow a prefix that the sample's own numbered ids don't
    // have.
    EXPECT_TRUE(QRegularExpression("^demo-new-[0-9A-F]{8}$").match(plain.id).hasMatch()) << plain.id.toStdString();
    EXPECT_EQ(plain.title, "Fresh");
    EXPECT_EQ(plain.body, "Fresh\nText");
    EXPECT_EQ(plain.folder, "Notes");
    EXPECT_EQ(plain.folderId, "demo-folder-notes");
    EXPECT_EQ(plain.created, plain.modified);

    // Only the id is sent. The folder's name has to be found from it, and the reply is checked
    // against that of the first note.
    const RawNote inFolder = RawNoteJSON::decode(
        run({{"op", "create"}, {"folderId", *before[0].folderId}, {"html", "<div>Hi there</div>"}}));
    EXPECT_EQ(inFolder.folder, before[0].folder);
    const QList<RawNote> after = load();
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[after.size() - 2], plain);
    EXPECT_EQ(after.last(), inFolder);
}

TEST_F(DemoLibraryTest, DeleteRemovesTheNoteAndAnUnknownIdIsNoError)
{
    const qsizetype count = load().size();
    EXPECT_EQ(run({{"op", "delete"}, {"id", "demo-5"}}), "{}");
    EXPECT_EQ(load().size(), count - 1);
    // Deleting again gives the same empty object, and the count below shows that no other note
    // went in its place.
    EXPECT_EQ(run({{"op", "delete"}, {"id", "demo-5"}}), "{}");
    EXPECT_EQ(load().size(), count - 1);
}

TEST_F(DemoLibraryTest, ShowFindRecentAndUnknownOpsFailAndLeaveTheLibraryAlone)
{
    // Called for its side effect: it saves the library, so there are real bytes to compare at the
    // end.
    load();
    const QByteArray saved = readFile(library());
    EXPECT_EQ(message<NotesError>([&] {
                  run({{"op", "show"}, {"id", "demo-1"}});
              }),
              "Demo mode: the sample notes aren't in the notes store, so they can't be opened there.");
    EXPECT_EQ(message<NotesError>([&] {
                  run({{"op", "findRecent"}, {"folderId", "x"}, {"title", "y"}});
              }),
              "Demo mode: unsupported operation findRecent.");
    // An absent op and one that isn't text both count as an empty name, which leaves the gap
    // before the full stop.
    EXPECT_EQ(message<NotesError>([&] { run({}); }), "Demo mode: unsupported operation .");
    EXPECT_EQ(message<NotesError>([&] { run({{"op", 7}}); }), "Demo mode: unsupported operation .");
    EXPECT_EQ(readFile(library()), saved);
}

TEST(DemoLibraryTitles, TheFirstNonEmptyLineUntrimmedOrNewNote)
{
    EXPECT_EQ(DemoLibrary::titleOf("\n\nFirst\nSecond"), "First");
    // A line of spaces isn't empty, so it becomes the title as it stands.
    EXPECT_EQ(DemoLibrary::titleOf("   \nSecond"), "   ");
    // The leading line end is passed over whole, and no carriage return is left on the title.
    EXPECT_EQ(DemoLibrary::titleOf("\r\nWindows\r\n"), "Windows");
    EXPECT_EQ(DemoLibrary::titleOf(""), "New note");
    EXPECT_EQ(DemoLibrary::titleOf("\n\n"), "New note");
}

} // namespace
} // namespace kestrin

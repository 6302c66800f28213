// The note view's model over a real index and the real notes host process:
// editing with its conflict check, adding text, restoring, expanding links
// from a loopback page server, tags, and tag suggestions from the mock model
// service; and the writes of one view taking turns.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "app/note/NoteDetailModel.h"
#include "app/note/NoteHost.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::await;

// Compared as a whole with errText(), so any change of wording or punctuation in the model's
// message has to be made here too.
const QString kConflict = "This note changed in the notes store after you opened it. Nothing was overwritten. "
                          "Close the editor and reopen it to get the latest version.";

// The model is a member of this class while the store and the temporary folder belong to NoteHost,
// so on teardown the model is destroyed first and never outlives the store it points to.
class NoteDetailTest : public test::NoteHost {
protected:
    void SetUp() override
    {
        // Has to run first: it creates the store, and until then store.get() is null.
        NoteHost::SetUp();
        model.setStore(store.get());
    }

    // A note made in the notes host and indexed, open in the model.
    QString open(const QString& title, const QString& body)
    {
        // The host note is built from title and body, so its plain text is the title line followed
        // by the body. That is why the tests expect "Trip\n..." from the host.
        const QString id = hostNote(title, body);
        model.setNoteId(id);
        return id;
    }
    // Takes the HTML as it stands, for notes whose formatting matters to the test.
    QString openHTML(const QString& title, const QString& html)
    {
        const QString id = hostHTML(title, html);
        model.setNoteId(id);
        return id;
    }
    // Reads the host rather than the index or the model, so an expectation on it proves that a
    // write arrived there. It hides the base class's version that takes an id, hence the qualified
    // call.
    QString hostText() const { return NoteHost::hostText(model.noteId()); }
    // Waits until no view action runs.
    bool settled()
    {
        // Runs the event loop while it waits and gives false after 20 seconds, so callers assert
        // on it. If no action was started it returns true at once.
        return QTest::qWaitFor([this] { return !model.busy(); }, 20000);
    }

    NoteDetailModel model;
};

TEST_F(NoteDetailTest, EditingReadsTheNoteAndRefusesAConflict)
{
    open("Trip", "Lisbon in May");
    // The displayed text leaves out the title line; the draft further down includes it.
    EXPECT_EQ(model.displayText(), "Lisbon in May");
    EXPECT_FALSE(model.backup());

    model.beginEditing();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model.editing()) << model.errText().toStdString();
    ASSERT_TRUE(model.base());
    EXPECT_EQ(model.draft(), "Trip\nLisbon in May");

    // Changed in the notes store while the editor is open.
    await(NotesBridge::set(*model.note(), NoteHTML::fromPlainText("Trip\nPorto in June", true)));
    // The draft still rests on "Lisbon in May", read when editing began, while the host now holds
    // "Porto in June". Saving has to notice the difference, keep the draft and leave the host's
    // text alone.
    model.setDraft("Trip\nLisbon in late May");
    model.save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errText(), kConflict);
    EXPECT_TRUE(model.editing());
    EXPECT_EQ(model.draft(), "Trip\nLisbon in late May");
    EXPECT_EQ(hostText(), "Trip\nPorto in June");
    // A refused save writes nothing, so there is no replaced version to keep.
    EXPECT_FALSE(model.backup());

    // Cancel and edit again: the editor starts from the new text and saves.
    model.cancelEditing();
    EXPECT_FALSE(model.hasErr());
    model.beginEditing();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.draft(), "Trip\nPorto in June");
    model.setDraft("Trip\nPorto in July");
    model.save();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_FALSE(model.editing());
    EXPECT_TRUE(model.backup());
    EXPECT_EQ(model.displayText(), "Porto in July");
    EXPECT_EQ(hostText(), "Trip\nPorto in July");
}

TEST_F(NoteDetailTest, FormattedNoteIsNotEditableButTakesAnAddition)
{
    // The bold word is enough to make the note uneditable, since the editor works on plain text.
    openHTML("Plan", "<div><h1>Plan</h1></div><div>Some <b>bold</b> words</div>");
    model.beginEditing();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.editing());
    EXPECT_EQ(model.errText(), "This note has formatting, images or nested lists that would be lost if edited here. "
                               "Use “Add to note”, or open it in the notes store.");

    model.openAddField();
    // Only white space: appendText() must return without starting an action, which is why busy()
    // is checked next with no wait in between.
    model.setAddText("  \n ");
    EXPECT_FALSE(model.canAppend());
    model.appendText();
    EXPECT_FALSE(model.busy());
    model.setAddText("\nCall the venue\n");
    EXPECT_TRUE(model.canAppend());
    model.appendText();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_FALSE(model.adding());
    EXPECT_EQ(model.addText(), "");
    EXPECT_TRUE(model.backup());
    EXPECT_TRUE(hostText().contains("Call the venue"));
}

TEST_F(NoteDetailTest, RestoreSwapsBetweenTheTwoLatestVersions)
{
    open("Groceries", "milk");
    model.openAddField();
    model.setAddText("eggs");
    model.appendText();
    ASSERT_TRUE(settled());
    // Kept to compare with after the second restore, so the test needn't spell out how an addition
    // is laid out.
    const QString appended = hostText();
    ASSERT_TRUE(appended.contains("eggs"));

    // Asking only raises the question; restore() takes it down at once, before its write has
    // finished, so that is checked ahead of settled().
    model.askRestore();
    EXPECT_TRUE(model.confirmRestore());
    model.restore();
    EXPECT_FALSE(model.confirmRestore());
    ASSERT_TRUE(settled());
    EXPECT_EQ(hostText(), "Groceries\nmilk");
    EXPECT_EQ(model.displayText(), "milk");
    EXPECT_TRUE(model.backup());

    // The first restore stored the text it replaced as the newest backup. Restoring again
    // therefore brings the eggs back: milk, milk and eggs, milk, milk and eggs.
    model.restore();
    ASSERT_TRUE(settled());
    EXPECT_EQ(hostText(), appended);
}

// Writes started together run one after another: the restore waits for the
// addition and so finds the backup the addition made, and takes it back.
// Interleaved, the restore would read the backups before the addition had
// stored one and leave the addition in place.
TEST_F(NoteDetailTest, WritesOfOneViewTakeTurns)
{
    open("Packing", "socks");
    model.openAddField();
    model.setAddText("towel");
    model.appendText();
    // Called with no wait after appendText(), so both writes are pending together. busy() must
    // stay true until the second one ends, or settled() would return too early.
    model.restore();
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_EQ(hostText(), "Packing\nsocks");
    EXPECT_EQ(model.displayText(), "socks");
    // The database is read directly here, so its lock is held until the test returns. It is taken
    // only after the view's writes have settled.
    std::lock_guard guard(store->db()->lock);
    // The addition backed up the text with socks alone, then the restore backed up the text with
    // the towel, so the newest backup is the one with the towel.
    const std::optional<QString> newest = store->db()->latestBackup(model.noteId());
    ASSERT_TRUE(newest);
    EXPECT_TRUE(NoteHTML::toPlainText(*newest).contains("towel"));
}

TEST_F(NoteDetailTest, OpeningInTheNotesStoreIsOfferedOnlyWhereItHasAWindow)
{
    open("Trip", "Lisbon in May");
    // The notes host stands in for the notes store: nothing could come
    // forward, and the action says so instead of reporting success.
    EXPECT_FALSE(NoteDetailModel::canOpenInNotes());
    model.openInNotes();
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.errText(), "The notes store has no window of its own: the note is shown here.");
}

TEST_F(NoteDetailTest, CopyTextPutsTheWholeBodyOnTheClipboard)
{
    open("Trip", "Lisbon");
    // Cleared first, so text left from earlier can't satisfy the check.
    QGuiApplication::clipboard()->clear();
    model.copyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Trip\nLisbon");
}

TEST_F(NoteDetailTest, TagsAreStoredTrimmedLowerCasedAndOnce)
{
    open("Trip", "Lisbon");
    model.openTagField();
    // Of the three entries only the first adds a tag: "  Work " becomes "work", the second repeats
    // it, and the third is blank. The field empties each time and stays open.
    model.setNewTag("  Work ");
    model.addTag();
    model.setNewTag("work");
    model.addTag();
    model.setNewTag("   ");
    model.addTag();
    EXPECT_TRUE(model.addingTag());
    EXPECT_EQ(model.newTag(), "");
    EXPECT_EQ(model.tags(), QStringList{"work"});

    // Closing the field with text still in it adds that text as a tag. The list then starts with
    // "travel", so it isn't in order of adding.
    model.setNewTag("Travel");
    model.closeTagField();
    EXPECT_FALSE(model.addingTag());
    EXPECT_EQ(model.tags(), QStringList({"travel", "work"}));
    model.removeTag("work");
    EXPECT_EQ(model.tags(), QStringList{"travel"});
    // The store's list drops "work" as well, since no note carries it any more.
    EXPECT_EQ(store->allTags(), QStringList{"travel"});
}

TEST_F(NoteDetailTest, TagSuggestionsAndAnUnreadableReply)
{
    KeyStore::save("sk-or-v1-note-test");
    open("Trip", "Lisbon in May");
    model.openTagField();
    // This tag serves twice: the request must name it as known, and the second reply repeats it to
    // show that a tag already on the note isn't offered.
    model.setNewTag("travel");
    model.addTag();
    {
        // Each server lives in its own block, so the first is gone before the next one starts with
        // a different reply.
        test::MockModelServer server({{"chat", test::Mock::stream({test::Mock::text("I can't tag this.")})}});
        model.suggestTags();
        // Suggesting has its own flag, set as soon as the call returns, so these waits watch it
        // instead of using settled().
        EXPECT_TRUE(model.suggesting());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model.suggesting(); }, 20000));
        EXPECT_EQ(model.errText(), "Couldn't parse tag suggestions");
        EXPECT_FALSE(model.suggestion());
        // An unreadable reply is reported after one request, with no second try.
        EXPECT_EQ(server.requests().size(), 1);
    }
    {
        test::MockModelServer server(
            {{"chat", test::Mock::stream({test::Mock::text(R"(["travel", "Portugal", "spring"])")})}});
        model.suggestTags();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model.suggesting(); }, 20000));
        EXPECT_FALSE(model.hasErr());
        EXPECT_EQ(model.openSuggestions(), QStringList({"Portugal", "spring"}));
        // The request named the known tags.
        EXPECT_TRUE(server.requests().front().body.contains("when they fit: travel.\\nReply"));
    }
    // Accepted with a capital, stored in lower case: it stays offered.
    model.acceptSuggestion("Portugal");
    EXPECT_EQ(model.tags(), QStringList({"portugal", "travel"}));
    EXPECT_EQ(model.openSuggestions(), QStringList({"Portugal", "spring"}));
    // Already in lower case, so the stored tag equals the suggestion and it leaves the list,
    // unlike "Portugal".
    model.acceptSuggestion("spring");
    EXPECT_EQ(model.openSuggestions(), QStringList{"Portugal"});
    model.closeTagField();
    EXPECT_FALSE(model.suggestion());
    KeyStore::save("");
}

TEST_F(NoteDetailTest, ExpandingLinksProposesASectionThenAddsIt)
{
    test::PageServer web;
    web.page(
        "tides.example", "/today",
        test::PageServer::html("<title>Tides today</title><meta name=\"description\" content=\"High water at noon\">"));
    web.page("gone.example", "/page", test::PageServer::status(404));
    // Set before a note is opened, so that the made-up host names lead to the local page server.
    store->setLinkReach(web.reach());

    // Nothing readable: the error line, no card.
    open("Dead", "See " + web.url("gone.example", "/page").toString());
    // The offer is made from the address alone; that the page answers 404 shows only once the
    // links are expanded.
    EXPECT_TRUE(model.hasFetchableLinks());
    model.expandLinks();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.errText(), "These links couldn't be read (the sites may block it or be offline).");
    EXPECT_FALSE(model.hasLinkDraft());

    open("Sea", "Check " + web.url("tides.example", "/today").toString());
    model.expandLinks();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model.hasLinkDraft()) << model.errText().toStdString();
    EXPECT_TRUE(model.linkDraft()->startsWith("About the links\n- Tides today"));
    EXPECT_TRUE(model.linkDraft()->contains("High water at noon"));

    // Dropped and asked again: the same section, from the cache.
    const QString first = *model.linkDraft();
    model.discardLinkSection();
    model.expandLinks();
    ASSERT_TRUE(settled());
    // The draft is optional, and an empty one equals no text, so this also proves that a draft
    // came back.
    EXPECT_EQ(model.linkDraft(), first);

    model.addLinkSection();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasLinkDraft()) << model.errText().toStdString();
    EXPECT_TRUE(hostText().contains("About the links"));
    // The link is still in the note, but the section about it now is too, so expanding isn't
    // offered again.
    EXPECT_FALSE(model.hasFetchableLinks());
    EXPECT_TRUE(model.backup());
}

TEST_F(NoteDetailTest, OnlyPublicLinksCanBeExpanded)
{
    // The second row holds three links, none public: a loopback name, a .local name and a private
    // address. In the fourth the link is public, but the section's heading is already in the body,
    // and typing it by hand counts.
    const struct {
        const char* body;
        bool button;
    } cases[] = {
        {"https://example.com/a", true},
        {"http://localhost:8080/x and http://printer.local/ and http://10.0.0.4/", false},
        {"http://wiki.internal/page", false},
        {"https://example.com/a\n\nAbout the links\n- typed by hand", false},
        {"no links at all", false},
    };
    // Gives each case an id of its own, so every round opens a different note.
    int i = 0;
    for (const auto& c : cases) {
        const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
        const RawNote note{
            QString::number(i++), "T", "T\n" + QString::fromUtf8(c.body), "Notes", "folder-notes", when, when};
        // These notes go straight into the index and never into the host, which is enough because
        // the check needs no host action. The reload comes before the model is given the id, so
        // the store already has the note.
        Indexer::indexNote(note, *store->db());
        store->reload();
        model.setNoteId(note.id);
        EXPECT_EQ(model.hasFetchableLinks(), c.button) << c.body;
    }
}

} // namespace

// The search screen as a person sees it, drawn off screen: a scroll indicator
// only when the results scroll, and the text cursor clear of the first letter
// of the placeholder.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class SearchView : public ::testing::Test {
protected:
    // Words only: without vectors a search that shares no word with the
    // notes finds none, whether or not this machine has a sentence model
    // (with one, meaning always finds the nearest notes).
    static void indexWordsOnly(const RawNote& note, NotesDB& db)
    {
        NotesDB::NoteVersion v = Indexer::prepareNote(note, db, false);
        v.chunks.clear();
        std::lock_guard guard(db.lock);
        db.upsertAll({v});
    }
    void addNotes(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
            const RawNote n{QString("n%1").arg(i),
                            QString("Note %1").arg(i),
                            QString("Note %1\nsome text").arg(i),
                            "Notes",
                            "folder-notes",
                            when,
                            when};
            indexWordsOnly(n, *store.db());
        }
        store.reload();
    }
    QVariantMap properties()
    {
        QVariantMap p;
        p.insert("window", QVariant::fromValue(&window));
        return p;
    }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    MainWindowModel window{store, history, settings, {"Kestrin"}};
};

// The columns of `image` holding anything but its first pixel's colour.
QList<int> inkColumns(const QImage& image, const QImage* unlike = nullptr)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QRgb base = unlike ? unlike->pixel(x, y) : image.pixel(0, 0);
            if (image.pixel(x, y) != base) {
                columns.append(x);
                break;
            }
        }
    return columns;
}

} // namespace

TEST_F(SearchView, ScrollIndicatorOnlyWhenTheResultsScroll)
{
    addNotes(2);
    ViewProbe probe("SearchView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* bar = probe.item("searchScrollBar");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(ViewProbe::shows(bar)) << "a scroll bar with nothing to scroll";

    addNotes(40);
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(bar));
    EXPECT_TRUE(probe.inside(bar));
}

// "No Matches" answers a search of a library that holds notes: nothing typed
// says nothing, and an empty library has nothing a search could match.
TEST_F(SearchView, NoMatchesOnlyAnswersASearch)
{
    ViewProbe probe("SearchView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    probe.waitForFrame();
    QQuickItem* none = probe.item("searchEmptyState");
    ASSERT_TRUE(none);
    EXPECT_FALSE(ViewProbe::shows(none)) << "No Matches before anything was typed";

    window.setSearchQuery("pricing");
    ASSERT_TRUE(waitUntil([&] { return store.hits().has_value(); }, 5000));
    probe.waitForFrame();
    EXPECT_FALSE(ViewProbe::shows(none)) << "No Matches in a library without notes";

    window.setSearchQuery("");
    addNotes(2);
    window.setSearchQuery("pricing");
    ASSERT_TRUE(waitUntil([&] { return ViewProbe::shows(none); }, 5000));
    window.setSearchQuery("");
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(none); }));
}

// A search of a library with no notes says so, and why, in place of a blank
// list; nothing typed says nothing.
TEST_F(SearchView, ASearchOfAnEmptyLibrarySaysItFoundNothing)
{
    store.reload();
    ASSERT_TRUE(waitUntil([&] { return store.loaded(); }, 5000));
    ASSERT_TRUE(store.notes().isEmpty());
    ViewProbe probe("SearchView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    probe.waitForFrame();
    QQuickItem* state = probe.item("searchNoNotesState");
    ASSERT_TRUE(state);
    EXPECT_FALSE(ViewProbe::shows(state)) << "said before anything was typed";

    window.setSearchQuery("pricing");
    ASSERT_TRUE(probe.waitFor([&] { return ViewProbe::shows(state); })) << "a blank list after a search";
    probe.waitForFrame();
    EXPECT_TRUE(probe.inside(state)) << where(state);
    EXPECT_GT(state->height(), 40);
    QQuickItem* title = probe.item("searchNoNotes");
    QQuickItem* hint = probe.item("searchNoNotesHint");
    ASSERT_TRUE(title && hint);
    EXPECT_EQ(ViewProbe::text(title), "No Results");
    EXPECT_TRUE(ViewProbe::text(hint).contains("no notes to search")) << ViewProbe::text(hint).toStdString();
    EXPECT_TRUE(ViewProbe::shows(hint));
    // Below the search bar, centred in the window.
    const QRectF box = ViewProbe::sceneRect(state);
    EXPECT_NEAR(box.center().x(), 500, 2) << where(state);
    EXPECT_GT(box.top(), ViewProbe::sceneRect(probe.item("searchField")).bottom());
    EXPECT_FALSE(ViewProbe::shows(probe.item("searchEmptyState"))) << "No Matches is for a library with notes";

    window.setSearchQuery("");
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(state); }));
}

// The results are reached from the keyboard: Down from the field to the
// first, Up and Down between them (the row the keyboard is on drawn so), Up
// from the first back to the field, Return opens the note.
TEST_F(SearchView, TheKeyboardMovesFromTheFieldThroughTheResultsAndOpensOne)
{
    addNotes(3);
    ViewProbe probe("SearchView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    probe.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&probe.window()));
    QQuickItem* field = probe.item("searchField");
    QQuickItem* list = probe.item("searchResults");
    ASSERT_TRUE(field && list);
    field->forceActiveFocus();
    window.setSearchQuery("Note");
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 3; }, 10000));
    probe.waitForFrame();
    auto current = [&] { return list->property("currentIndex").toInt(); };
    auto keyboardRows = [&] {
        int n = 0;
        for (QQuickItem* r : probe.items("searchRow"))
            n += r->property("keyboardCurrent").toBool() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(keyboardRows(), 0);

    QTest::keyClick(&probe.window(), Qt::Key_Down);
    EXPECT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(keyboardRows(), 1);
    QTest::keyClick(&probe.window(), Qt::Key_Down);
    QTest::keyClick(&probe.window(), Qt::Key_Down);
    QTest::keyClick(&probe.window(), Qt::Key_Down); // stays on the last
    EXPECT_EQ(current(), 2);
    QTest::keyClick(&probe.window(), Qt::Key_Up);
    EXPECT_EQ(current(), 1);
    QTest::keyClick(&probe.window(), Qt::Key_Up);
    QTest::keyClick(&probe.window(), Qt::Key_Up);
    EXPECT_TRUE(field->hasActiveFocus()) << "Up from the first result goes back to the field";
    EXPECT_EQ(keyboardRows(), 0);

    QTest::keyClick(&probe.window(), Qt::Key_Down);
    QTest::keyClick(&probe.window(), Qt::Key_Down);
    const QString second = list->property("currentItem").value<QQuickItem*>()->property("noteId").toString();
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_EQ(window.selectedId(), second);
    EXPECT_FALSE(second.isEmpty());
}

TEST_F(SearchView, CaretStaysClearOfThePlaceholdersFirstLetter)
{
    ViewProbe probe("SearchView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* field = probe.item("searchField");
    ASSERT_TRUE(field);
    const QRectF area = ViewProbe::sceneRect(field);

    field->setProperty("cursorVisible", false);
    probe.waitForFrame();
    const QImage without = probe.grab(area);
    const QList<int> letters = inkColumns(without);
    ASSERT_FALSE(letters.isEmpty()) << "the placeholder shows";

    // The caret blinks: look until it is drawn.
    field->setProperty("cursorVisible", true);
    QList<int> caret;
    // The caret blinks: wait for a frame that draws it.
    probe.waitFor([&] {
        caret = inkColumns(probe.grab(area), &without);
        return !caret.isEmpty();
    });
    ASSERT_FALSE(caret.isEmpty()) << "no caret is drawn";
    EXPECT_LT(caret.last(), letters.first()) << "the caret covers the first letter";
}

// The note as a person sees it, drawn off screen: a search result opens it in
// the side pane (wide window) or the inspector (narrow window), and the note
// view in edit mode shows the editor in place of its text and action bar.
#include "base/Settings.h"
#include "app/note/NoteDetailModel.h"
#include "app/note/NoteHost.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/HoldStill.h"
#include "app/support/ViewProbe.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Drives the QML off screen through ViewProbe and checks what is visible, not merely what exists.
// Two tests load MainLayout.qml on the MainWindowModel built in SetUp and click a search result;
// the other two load NoteDetail.qml alone with a store and a note id, so the window model plays no
// part in them. A test hosts its note first, then loads the view, then finds items by name through
// shown(). Positions are read in scene coordinates, so a slide must end before anything is
// measured.
class NoteViews : public NoteHost {
protected:
    void SetUp() override
    {
        // The base goes first: the lines below already use tmp and dereference store, both
        // inherited.
        NoteHost::SetUp();
        settings = std::make_unique<Settings>(tmp.file("settings.json"));
        // The tour, which starts on Ask with nothing selected, was seen.
        settings->setBool("tour.done", true);
        history = std::make_unique<History>(*settings, "history.v1");
        window = std::make_unique<MainWindowModel>(*store, *history, *settings, QStringList{"Kestrin"});
        window->setMode(Mode::search);
    }
    // Releases in the reverse of SetUp's order, so the window model goes before the history and
    // settings it was built from.
    void TearDown() override
    {
        window.reset();
        history.reset();
        settings.reset();
    }
    // Several items can carry one name, such as list rows, so hidden ones are skipped and the
    // first visible one is returned. Null means absent or hidden alike, which is why
    // EXPECT_FALSE(shown(...)) covers both cases.
    static QQuickItem* shown(const ViewProbe& probe, const QString& name)
    {
        for (QQuickItem* item : probe.items(name))
            if (ViewProbe::shows(item))
                return item;
        return nullptr;
    }
    // Clicks the first row of the search results.
    static void clickFirstResult(ViewProbe& probe)
    {
        // Lives outside the lambda because the click below needs the row that the last poll found.
        QQuickItem* first = nullptr;
        const auto firstShown = [&] {
            QQuickItem* list = probe.item("searchResults");
            QQuickItem* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
            // Cleared on each poll, so a row found earlier and since destroyed is not kept.
            first = nullptr;
            // Child order need not be the order on screen, so the row with the smallest y wins: of
            // rows at 72, 0 and 36 the one at 0 is taken. Children without a noteId property are
            // not results and are passed over.
            for (QQuickItem* child : content ? content->childItems() : QList<QQuickItem*>())
                if (child->property("noteId").isValid() && (!first || child->y() < first->y()))
                    first = child;
            return first && ViewProbe::shows(first);
        };
        // A failed ASSERT leaves only this helper, not the test that called it, so callers check
        // the selection or the title again themselves.
        ASSERT_TRUE(probe.waitFor(firstShown)) << "no search result shows";
        const QPointF centre = first->mapToScene(QPointF(first->width() / 2, first->height() / 2));
        QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, centre.toPoint());
        // Waits for the title to show, not for the pane to stop moving; a caller that measures
        // must still wait for that.
        ASSERT_TRUE(probe.waitFor([&] { return shown(probe, "noteTitle") != nullptr; })) << "the note did not open";
    }

    // Declared in the order they are built, so plain member destruction would also run window,
    // history, settings.
    std::unique_ptr<Settings> settings;
    std::unique_ptr<History> history;
    std::unique_ptr<MainWindowModel> window;
};

TEST_F(NoteViews, SearchResultOpensInTheSidePaneOfAWideWindow)
{
    const QString id = hostNote("Trip to Lisbon", "Pack light\nhttps://example.com/tides");
    ViewProbe probe("MainLayout.qml", modelProperty(window.get()), QSize(1300, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    // Before a selection the pane lists the recently edited notes.
    EXPECT_TRUE(probe.waitFor([&] { return shown(probe, "sidePane") && shown(probe, "contextPaneTitle"); }));
    QQuickItem* pane = shown(probe, "sidePane");
    ASSERT_TRUE(pane);
    // It slides in from the window's edge.
    ASSERT_TRUE(waitForStill(probe, {pane}));
    // The lists' pane is 420 wide, which puts its left edge at 879 in this window.
    EXPECT_NEAR(ViewProbe::sceneRect(pane).x(), 1300 - 1 - 420, 0.5);
    QQuickItem* listTitle = shown(probe, "contextPaneTitle");
    ASSERT_TRUE(listTitle);
    EXPECT_EQ(ViewProbe::text(listTitle), "Recently edited");
    QQuickItem* row = shown(probe, "noteListRow");
    ASSERT_TRUE(row) << "no row in the list";
    EXPECT_EQ(row->property("noteTitle").toString(), "Trip to Lisbon");
    EXPECT_TRUE(row->property("meta").toString().contains(QChar(0x00B7))) << "folder \u00B7 date";

    clickFirstResult(probe);
    EXPECT_EQ(window->selectedId(), id);
    QQuickItem* title = shown(probe, "noteTitle");
    ASSERT_TRUE(title) << "no note in the side pane";
    EXPECT_EQ(ViewProbe::text(title), "Trip to Lisbon");
    // The pane widens for the note's readable measure, sliding to its place.
    ASSERT_TRUE(waitForStill(probe, {title}));
    EXPECT_TRUE(probe.inside(title));
    // The pane is looked up again, since opening the note may have changed which item shows under
    // that name.
    EXPECT_GE(ViewProbe::sceneRect(title).x(), ViewProbe::sceneRect(shown(probe, "sidePane")).x());
    EXPECT_GT(shown(probe, "sidePane")->width(), 420) << "the note kept the lists' width";
    QQuickItem* text = shown(probe, "noteText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("plainText").toString(), "Pack light\nhttps://example.com/tides");
    // The text property can be right while nothing is painted, so the pixels are checked as well.
    EXPECT_FALSE(uniform(probe.grab(text))) << "the note's text is not drawn";
    EXPECT_TRUE(shown(probe, "noteLinksButton"));

    // The back button, titled for the list it returns to.
    QQuickItem* back = shown(probe, "noteBackButton");
    ASSERT_TRUE(back);
    const QPointF at = back->mapToScene(QPointF(back->width() / 2, back->height() / 2));
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, at.toPoint());
    probe.waitForFrame();
    // A null QString also compares equal to "", so either form of no selection passes.
    EXPECT_EQ(window->selectedId(), "");
    EXPECT_FALSE(shown(probe, "noteTitle"));
}

TEST_F(NoteViews, NarrowWindowOpensTheInspectorAndKeepsItAcrossModes)
{
    hostNote("Groceries", "milk and eggs");
    ViewProbe probe("MainLayout.qml", modelProperty(window.get()), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    probe.waitForFrame();
    // With nothing selected, a window of this width shows neither container.
    EXPECT_FALSE(shown(probe, "sidePane"));
    EXPECT_FALSE(shown(probe, "noteInspector"));

    clickFirstResult(probe);
    // The inspector slides in to the window's edge.
    EXPECT_TRUE(probe.waitFor([&] {
        // Looked up on every poll: the inspector may not exist at first, and its right edge
        // reaches 1000 only when the slide ends.
        QQuickItem* i = shown(probe, "noteInspector");
        return i && std::abs(ViewProbe::sceneRect(i).right() - 1000) < 0.5;
    }));
    QQuickItem* inspector = shown(probe, "noteInspector");
    ASSERT_TRUE(inspector);
    const QRectF r = ViewProbe::sceneRect(inspector);
    // At 440 wide and ending at 1000, the inspector starts at x 560.
    EXPECT_NEAR(r.width(), 440, 0.5);
    EXPECT_NEAR(r.right(), 1000, 0.5);
    QQuickItem* title = shown(probe, "noteTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(ViewProbe::text(title), "Groceries");
    // The inspector is left by its own close button, clicked at the end of this test, so no back
    // button is expected.
    EXPECT_FALSE(shown(probe, "noteBackButton"));

    window->setMode(Mode::reminders);
    probe.waitForFrame();
    EXPECT_TRUE(shown(probe, "noteInspector"));
    EXPECT_TRUE(shown(probe, "noteTitle"));

    // A selection whose note is not loaded: an empty column.
    window->selectNote("no-such-note");
    probe.waitForFrame();
    // The inspector follows the selected id, not the loaded note, so it stays open while the title
    // goes.
    EXPECT_TRUE(shown(probe, "noteInspector"));
    EXPECT_FALSE(shown(probe, "noteTitle"));

    QQuickItem* close = shown(probe, "inspectorClose");
    ASSERT_TRUE(close);
    const QPointF at = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, at.toPoint());
    probe.waitForFrame();
    EXPECT_EQ(window->selectedId(), "");
    EXPECT_FALSE(shown(probe, "noteInspector"));
}

TEST_F(NoteViews, EditModeReplacesTheTextWithTheEditor)
{
    const QString id = hostNote("Trip", "Lisbon in May");
    QVariantMap properties;
    // The view gets a raw pointer; the fixture keeps ownership, and the probe, a local, is gone
    // before the store.
    properties.insert("store", QVariant::fromValue(store.get()));
    properties.insert("noteId", id);
    ViewProbe probe("NoteDetail.qml", properties, QSize(480, 720));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // Editing is started on the view's own model. A missing property or another type gives null
    // here, which the next line catches.
    auto* model = probe.view()->property("model").value<NoteDetailModel*>();
    ASSERT_TRUE(model);

    EXPECT_TRUE(shown(probe, "noteActionBar"));
    EXPECT_TRUE(shown(probe, "noteText"));
    EXPECT_TRUE(shown(probe, "noteAddPill"));
    EXPECT_FALSE(shown(probe, "noteEditor"));
    EXPECT_FALSE(shown(probe, "noteBackButton"));
    // The notes host has no window to open the note in: this is its view.
    EXPECT_TRUE(shown(probe, "noteEditButton"));
    EXPECT_FALSE(shown(probe, "noteOpenButton"));

    model->beginEditing();
    // Editing does not begin at once: the model is busy first, for up to 20 seconds here. The end
    // of busy alone doesn't mean success, so editing() is checked after it and errText() printed
    // if it failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 20000));
    probe.waitForFrame();
    ASSERT_TRUE(model->editing()) << model->errText().toStdString();
    EXPECT_FALSE(shown(probe, "noteActionBar"));
    EXPECT_FALSE(shown(probe, "noteText"));
    EXPECT_FALSE(shown(probe, "noteTags"));
    EXPECT_FALSE(shown(probe, "noteAddPill"));
    EXPECT_TRUE(shown(probe, "noteTitle"));
    QQuickItem* editor = shown(probe, "noteEditorText");
    ASSERT_TRUE(editor);
    // The draft joins title and text, the title as its first line, while noteText shows the text
    // alone.
    EXPECT_EQ(ViewProbe::text(editor), "Trip\nLisbon in May");
    EXPECT_GE(editor->height(), 320);
    EXPECT_TRUE(probe.inside(editor)) << where(editor);
    EXPECT_FALSE(uniform(probe.grab(editor))) << "the editor's text is not drawn";
    QQuickItem* save = shown(probe, "noteSaveButton");
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(shown(probe, "noteCancelButton"));
    EXPECT_TRUE(shown(probe, "noteRewritePill"));
    probe.grab().save(tmp.file("note-editing.png"));

    // Typing goes to the draft; Cancel brings the note back unchanged.
    editor->setProperty("text", "Trip\nPorto");
    // The text was set on the editor item, not on the model, so this proves that the edit reaches
    // the draft.
    EXPECT_EQ(model->draft(), "Trip\nPorto");
    QQuickItem* cancel = shown(probe, "noteCancelButton");
    ASSERT_TRUE(cancel);
    const QPointF at = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, at.toPoint());
    probe.waitForFrame();
    EXPECT_FALSE(model->editing());
    EXPECT_TRUE(shown(probe, "noteActionBar"));
    QQuickItem* text = shown(probe, "noteText");
    ASSERT_TRUE(text);
    // The stored text is back: "Porto" from the dropped draft must not appear.
    EXPECT_EQ(text->property("plainText").toString(), "Lisbon in May");
}

TEST_F(NoteViews, ANoteWithoutTextSaysSo)
{
    // A title with an empty body: the placeholder takes the place of the text item, and there are
    // no links to offer.
    const QString id = hostNote("Only a title", "");
    QVariantMap properties;
    properties.insert("store", QVariant::fromValue(store.get()));
    properties.insert("noteId", id);
    ViewProbe probe("NoteDetail.qml", properties, QSize(480, 600));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* none = shown(probe, "noteNoText");
    ASSERT_TRUE(none);
    EXPECT_EQ(ViewProbe::text(none), "No text");
    EXPECT_FALSE(shown(probe, "noteText"));
    EXPECT_FALSE(shown(probe, "noteLinksButton"));
}

} // namespace

// The link views drawn off screen: a strip of cards in a row and in a column
// (texts, sizes, the thumbnail's picture, hidden when previews are off), a
// text with live links, a link tile, and the hover hint's timing and place.
#include "base/Settings.h"
#include "base/Shared.h"
#include "app/controls/HoverHintModel.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"
#include "app/links/Links.h"
#include "app/links/UrlOpener.h"
#include "app/shell/QmlSetup.h"
#include "app/theme/QmlTheme.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Walks the visual tree (childItems, not QObject children) depth first, a parent before its
// children and siblings in childItems order. Tests index the result by card, so titles[1] is taken
// to belong to the second address. The root must not be null.
QList<QQuickItem*> allNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> out;
    if (root->objectName() == name)
        out.append(root);
    for (QQuickItem* child : root->childItems())
        out += allNamed(child, name);
    return out;
}

// Gives the first match in allNamed's order, or nullptr when there is none; several callers use
// the result without a check, so a renamed objectName in the QML crashes those tests instead of
// failing them.
QQuickItem* named(QQuickItem* root, const QString& name)
{
    const QList<QQuickItem*> found = allNamed(root, name);
    return found.isEmpty() ? nullptr : found.front();
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Takes the opener's place so that clicks leave a list of addresses, in order, and no browser
// starts. It reports success for every address, so anything filtered out must have been stopped
// before open() was called.
class RecordingOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// A view of the QML module in an off-screen window.
class ViewFixture : public ::testing::Test {
protected:
    // The preview source answers by path: /red has a title and a picture, /plain a title only, and
    // any other path just the host. The picture source gives a null image for every address, so a
    // view can get a picture only from the preview itself.
    ViewFixture()
        : settings(dir.file("settings.json")), settingsGuard(settings),
          previews([](QUrl url) -> QCoro::Task<LinkPreview> {
              LinkPreview p;
              p.host = url.host().remove("www.");
              if (url.path() == "/red") {
                  p.title = "A red page with a rather long title that has to wrap onto a second line in a card";
                  p.image = QImage(200, 100, QImage::Format_RGB32);
                  // A QImage made from a size has uninitialised pixels, so the fill is what makes
                  // the later colour comparison meaningful.
                  p.image.fill(QColor(255, 0, 0));
              } else if (url.path() == "/plain") {
                  p.title = "Plain page";
              }
              co_return p;
          }),
          previewsGuard(previews),
          pictures(
              previews, [](QUrl) -> QCoro::Task<QImage> { co_return QImage(); }, dir.file("snapshots")),
          picturesGuard(pictures), openerGuard(opener)
    {
        QmlSetup::prepareEngine(engine);
        window.resize(900, 600);
    }

    // A height of 0 leaves the view to its own height, which the strip tests then measure. Failure
    // is recorded with ADD_FAILURE and returned as nullptr, because the ASSERT macros need a void
    // function; callers therefore assert the result themselves.
    QQuickItem* show(const QString& file, const QVariantMap& properties, QSizeF size)
    {
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Kestrin/" + file));
        // The new view is created first, then reset() deletes the one from an earlier call, so
        // item pointers from that call dangle from here on. If creation fails the old view is gone
        // too.
        object.reset(component.createWithInitialProperties(properties));
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(object.get());
        // Sets the visual parent only, which puts the item in the window's scene so that it is
        // drawn and gets mouse events. Ownership stays with the object member.
        item->setParentItem(window.contentItem());
        item->setWidth(size.width());
        if (size.height() > 0)
            item->setHeight(size.height());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return item;
    }

    // Declared first because the settings file and the snapshots folder are placed inside it; it
    // is also destroyed last, after everything that was given those paths.
    test::TempDir dir;
    Settings settings;
    ScopedShared<Settings> settingsGuard;
    LinkPreviews previews;
    ScopedShared<LinkPreviews> previewsGuard;
    LinkPictures pictures;
    ScopedShared<LinkPictures> picturesGuard;
    RecordingOpener opener;
    ScopedShared<UrlOpener> openerGuard;
    QQmlEngine engine;
    QQuickWindow window;
    // Owns the view's root. Being the last member it is destroyed first, while the engine, the
    // window and the shared objects its bindings may use still exist.
    std::unique_ptr<QObject> object;
};

} // namespace

TEST_F(ViewFixture, HorizontalStripShowsFixedWidthCardsThatFillInFromTheirPreviews)
{
    const QStringList urls{"https://www.red.example.com/red", "https://plain.example.com/plain",
                           "https://bare.example.com/none", "https://four.example.com/plain"};
    QVariantMap properties;
    properties.insert("urls", urls);
    properties.insert("vertical", false);
    QQuickItem* strip = show("LinkStrip.qml", properties, QSizeF(700, 0));
    ASSERT_TRUE(strip);
    // Previews arrive through the event loop, so the titles are looked up afresh on each try until
    // both the /red and the /plain one have filled in.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QList<QQuickItem*> titles = allNamed(strip, "linkCardTitle");
            return titles.size() == 4 && titles[1]->property("text").toString() == "Plain page"
                   && titles[0]->property("text").toString().startsWith("A red page");
        },
        5000));

    EXPECT_TRUE(strip->isVisible());
    EXPECT_GT(strip->height(), 40);
    QQuickItem* header = named(strip, "linkStripHeader");
    ASSERT_TRUE(header);
    const QList<QQuickItem*> cards = allNamed(strip, "linkCard");
    ASSERT_EQ(cards.size(), 4);
    // Each card starts 278 after the one before, so the fourth lies 3 × 278 = 834 to the right of
    // the first, more than the strip's 700.
    for (int i = 0; i < cards.size(); ++i) {
        EXPECT_DOUBLE_EQ(cards[i]->width(), 270) << i;
        EXPECT_GT(sceneRect(cards[i]).top(), sceneRect(header).bottom() - 0.5) << i;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(cards[i]->x() - cards[i - 1]->x(), 278) << i; // 270 + 8 apart
        }
    }
    // The fourth card starts past the strip's width: the row scrolls.
    EXPECT_GT(cards[3]->x() + 270, 700);

    const QList<QQuickItem*> titles = allNamed(strip, "linkCardTitle");
    const QList<QQuickItem*> sites = allNamed(strip, "linkCardSite");
    EXPECT_EQ(sites[0]->property("text").toString(), "red.example.com");
    // The path /none yields a preview with a host and no title, which exercises the fallback.
    EXPECT_EQ(titles[2]->property("text").toString(), "bare.example.com"); // no title: the site
    EXPECT_EQ(titles[0]->property("lineCount").toInt(), 2);                // wraps, at most two lines

    // Thumbnails: the picture, then the "link" symbol for pages without pictures.
    EXPECT_TRUE(allNamed(cards[0], "linkCardImage").front()->isVisible());
    EXPECT_FALSE(allNamed(cards[0], "linkCardSymbol").front()->isVisible());
    EXPECT_TRUE(allNamed(cards[1], "linkCardSymbol").front()->isVisible());

    // The picture really is drawn in the first card's 44-point square.
    QQuickItem* thumb = allNamed(cards[0], "linkCardThumbnail").front();
    const QRectF t = sceneRect(thumb);
    EXPECT_DOUBLE_EQ(t.width(), 44);
    // Drawing lags behind the property changes, so frames are grabbed until the red shows. The
    // scene point is used directly as a pixel position, which holds at a device pixel ratio of 1.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QImage shot = window.grabWindow();
            return shot.pixelColor(t.center().toPoint()) == QColor(255, 0, 0);
        },
        3000));
    const QImage shot = window.grabWindow();
    shot.save(dir.file("strip.png"));
    EXPECT_EQ(shot.pixelColor(t.center().toPoint()), QColor(255, 0, 0));
    // A second sample 30 to the right of the thumbnail rules out a match that came from the whole
    // card or window being red.
    EXPECT_NE(shot.pixelColor(QPoint(int(t.right()) + 30, int(t.center().y()))), QColor(255, 0, 0));

    // A click anywhere on a card opens its address.
    QTest::mouseClick(&window, Qt::LeftButton, {}, sceneRect(cards[1]).center().toPoint());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl("https://plain.example.com/plain"));
}

TEST_F(ViewFixture, VerticalStripSpansItsWidthAndHidesWhenPreviewsAreOff)
{
    QVariantMap properties;
    properties.insert("urls", QStringList{"https://a.example.com/plain", "https://b.example.com/plain"});
    properties.insert("vertical", true);
    QQuickItem* strip = show("LinkStrip.qml", properties, QSizeF(360, 0));
    ASSERT_TRUE(strip);
    const QList<QQuickItem*> cards = allNamed(strip, "linkCard");
    ASSERT_EQ(cards.size(), 2);
    for (QQuickItem* card : cards)
        EXPECT_DOUBLE_EQ(card->width(), 360);
    // The gap is read from the theme, so a change of that spacing does not break this check.
    EXPECT_DOUBLE_EQ(cards[1]->y() - cards[0]->y(), cards[0]->height() + QmlTheme::shared().spaceXS());

    // The switch goes through Links, and the strip must follow within the call: nothing here waits
    // for the event loop.
    Links::instance().setPreviewsEnabled(false);
    // The fallback passed is true, so false can only come from a stored value.
    EXPECT_FALSE(settings.boolValue("linkPreviews", true));
    EXPECT_FALSE(strip->isVisible());
    // A hidden strip must also give up its height, or it would leave a gap in the layout around
    // it.
    EXPECT_DOUBLE_EQ(strip->height(), 0);
    Links::instance().setPreviewsEnabled(true);
    EXPECT_TRUE(strip->isVisible());
    // Turned off from elsewhere (the settings window): every strip follows.
    settings.setBool("linkPreviews", false);
    EXPECT_FALSE(strip->isVisible());
    settings.setBool("linkPreviews", true);
    EXPECT_TRUE(strip->isVisible());

    // Previews are on again at this point, so it is the empty list alone that hides the strip.
    strip->setProperty("urls", QStringList());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_DOUBLE_EQ(strip->height(), 0);
}

TEST_F(ViewFixture, LinkedTextLinksAddressesAndOpensOnlySafeOnes)
{
    QVariantMap properties;
    properties.insert("plainText", "Read https://news.example.com/a or write to ann@example.org.");
    QQuickItem* text = show("LinkedText.qml", properties, QSizeF(600, 0));
    ASSERT_TRUE(text);
    const QString html = text->property("text").toString();
    EXPECT_TRUE(html.contains("href=\"https://news.example.com/a\"")) << html.toStdString();
    // The closing quote right after the address also shows that the sentence's full stop was left
    // out of the link.
    EXPECT_TRUE(html.contains("href=\"mailto:ann@example.org\""));
    // Emits the signal a click on a link would give. Both addresses are sent before the count is
    // checked, so a single entry holding the https one proves the file address never reached the
    // opener.
    QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, "file:///etc/passwd"));
    QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, "https://news.example.com/a"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl("https://news.example.com/a"));
}

TEST_F(ViewFixture, LinkTileShowsTitleCaptionAndOpensNoteOrPage)
{
    QVariantMap properties;
    properties.insert("url", "https://www.plain.example.com/plain");
    properties.insert("noteId", "note-7");
    properties.insert("noteTitle", "Reading list");
    QQuickItem* tile = show("LinkTile.qml", properties, QSizeF(240, 0));
    ASSERT_TRUE(tile);
    QQuickItem* title = named(tile, "linkTileTitle");
    ASSERT_TRUE(test::waitUntil([&] { return title->property("text").toString() == "Plain page"; }, 5000));
    // The picture keeps a 16:9 shape: 240 × 9 / 16 = 135.
    EXPECT_DOUBLE_EQ(named(tile, "linkTilePicture")->height(), 135);
    EXPECT_EQ(named(tile, "linkTileCaption")->property("text").toString(), "plain.example.com · from Reading list");
    EXPECT_TRUE(named(tile, "linkTileGlobe")->isVisible()); // no picture could be found

    // The string form of the signal is needed because noteRequested belongs to the QML type and
    // has no C++ member to point to.
    QSignalSpy note(tile, SIGNAL(noteRequested(QString)));
    QTest::mouseClick(&window, Qt::LeftButton, {}, sceneRect(named(tile, "linkTileCaption")).center().toPoint());
    ASSERT_EQ(note.size(), 1);
    EXPECT_EQ(note[0][0].toString(), "note-7");
    EXPECT_TRUE(opener.opened.isEmpty());
    QTest::mouseClick(&window, Qt::LeftButton, {}, sceneRect(named(tile, "linkTilePicture")).center().toPoint());
    ASSERT_EQ(opener.opened.size(), 1);

    tile->setWidth(200);
    // 200 × 9 / 16 = 112.5, so 113 shows that the height is rounded to a whole point.
    EXPECT_DOUBLE_EQ(named(tile, "linkTilePicture")->height(), 113);

    // Titles from pages and notes are shown as written, never as markup.
    properties.insert("noteTitle", "<b>Bold</b> & <i>list</i>");
    // This replaces the first tile, so tile and title must not be used below.
    QQuickItem* marked = show("LinkTile.qml", properties, QSizeF(240, 0));
    ASSERT_TRUE(marked);
    // 0 is Qt::PlainText. Text's default, AutoText, would guess from the content and could render
    // the tags.
    for (const char* name : {"linkTileTitle", "linkTileCaption"})
        EXPECT_EQ(named(marked, name)->property("textFormat").toInt(), 0) << name << " is plain text";
    EXPECT_TRUE(
        named(marked, "linkTileCaption")->property("text").toString().endsWith("from <b>Bold</b> & <i>list</i>"));
}

TEST(HoverHintTiming, ShowsAfterTheRestAndHidesAtOnce)
{
    HoverHintModel hint;
    hint.setHovering(true);
    // Started after the entry's own wait, with its time: it ends after it.
    bool waitOver = false;
    QTimer::singleShot(HoverHintModel::kDelayMs, Qt::PreciseTimer, &hint, [&waitOver] { waitOver = true; });
    // Time passing is the point: the pointer rests less than the wait.
    QTest::qWait(150);
    EXPECT_FALSE(hint.shown());
    hint.setHovering(false);
    // Waits past the moment the first rest would have ended, so the check below catches a hint
    // that appears although the pointer has left.
    ASSERT_TRUE(test::waitUntil([&] { return waitOver; }, 2000));
    EXPECT_FALSE(hint.shown()); // passed over in less than 0.35 s

    // Leaving and coming back: the first wait shows it, early.
    QElapsedTimer clock;
    clock.start();
    hint.setHovering(true);
    QTest::qWait(100); // back within the first wait, as above
    hint.setHovering(false);
    hint.setHovering(true);
    ASSERT_TRUE(test::waitUntil([&] { return hint.shown(); }, 2000));
    // The wait counts from the first entry, so the hint is due about 350 ms after the clock
    // starts. Restarting the wait on the return at 100 ms would show it at 450 ms at the earliest
    // and fail here.
    EXPECT_LT(clock.elapsed(), 100 + 350);
    hint.setHovering(false);
    EXPECT_FALSE(hint.shown());
}

TEST_F(ViewFixture, HoverHintSitsBelowOrAboveItsControlWithoutTakingClicks)
{
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Kestrin
        Item {
            width: 400; height: 300
            property int clicks: 0
            Button {
                objectName: "control"
                x: 150; y: 120; width: 60; height: 28
                onClicked: parent.clicks += 1
                HoverHint { objectName: "below"; text: "Save this answer as a new note  Ctrl+S" }
            }
            Button {
                objectName: "other"
                x: 150; y: 170; width: 60; height: 28
                HoverHint { objectName: "above"; text: "Ask"; above: true }
            }
        })",
                      QUrl());
    object.reset(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(object.get());
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QQuickItem* control = named(root, "control");
    QQuickItem* below = named(root, "below");
    QTest::mouseMove(&window, sceneRect(control).center().toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return below->property("shown").toBool(); }, 2000));
    QQuickItem* bubble = named(below, "hoverHintBubble");
    // The bubble fades in after shown turns true; a finished fade ends on exactly 1.0.
    ASSERT_TRUE(test::waitUntil([&] { return bubble->opacity() == 1.0; }, 2000));
    const QRectF b = sceneRect(bubble);
    const QRectF c = sceneRect(control);
    // The control spans 120 to 148, so the bubble starts at 154.
    EXPECT_DOUBLE_EQ(b.top() - c.top(), 34);          // 6 points under a 28-point control
    EXPECT_NEAR(b.center().x(), c.center().x(), 1.0); // centred
    EXPECT_GT(b.width(), c.width());                  // wider than its control, not wrapped
    EXPECT_EQ(named(below, "hoverHintLabel")->property("lineCount").toInt(), 1);
    EXPECT_DOUBLE_EQ(control->width(), 60); // the control keeps its size

    // Moves the pointer off both buttons, so the first hint is gone before the second is tested.
    QTest::mouseMove(&window, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return !below->property("shown").toBool(); }, 1000));

    // Above: the bubble's bottom 34 points over the control's bottom; a click
    // where a hint is drawn reaches the control under it.
    QQuickItem* other = named(root, "other");
    QQuickItem* above = named(root, "above");
    QTest::mouseMove(&window, sceneRect(other).center().toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return above->property("shown").toBool(); }, 2000));
    const QRectF a = sceneRect(named(above, "hoverHintBubble"));
    // The control spans 170 to 198, so the bubble ends at 164, 6 points above it.
    EXPECT_DOUBLE_EQ(sceneRect(other).bottom() - a.bottom(), 34);
    // Precondition for the click: two points below the bubble's top must still be above the first
    // control's bottom edge at 148, or the click would miss that control and prove nothing.
    ASSERT_LT(a.top() + 2, c.bottom());
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(int(c.center().x()), int(a.top()) + 2));
    EXPECT_EQ(root->property("clicks").toInt(), 1);
}

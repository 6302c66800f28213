// Items dropped on the main window become a new-note request: text, a web
// address, a PDF file and a raw picture, each offered as the platform offers
// it (QMimeData in real drag events sent to the real window), open the sheet
// with the capture built from the first item that gives one. While a drag
// hovers, the overlay shows; it goes when the drag leaves. The new-note
// shortcuts work with and without an open sheet.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "platform/imaging/QtImageCodec.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/MainWindowWorld.h"
#include "app/support/ViewProbe.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

QByteArray pngOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writePdf(const QString& path, const QString& text)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(18);
    painter.setFont(font);
    painter.drawText(QPointF(200, 400), text);
}

class WindowDrops : public MainWindowWorld {
protected:
    static void leave(ViewProbe& probe)
    {
        QDragLeaveEvent gone;
        QCoreApplication::sendEvent(&probe.window(), &gone);
    }
    static bool overlayShows(const ViewProbe& probe)
    {
        const QQuickItem* overlay = probe.item("dropOverlay");
        return overlay && ViewProbe::shows(overlay);
    }

    // Nothing the opened sheets ask of the model service leaves the machine.
    QtImageCodec codec;
    ScopedShared<ImageCodec> codecGuard{codec};
    MockModelServer server{QJsonObject{{"chat", Mock::status(500, "no replies in this test")}}};
};

struct DropCase {
    const char* name;
    std::function<void(QMimeData&, const TempDir&)> fill;
    std::function<void(const CaptureInput&)> check;
};

TEST_F(WindowDrops, EachKindOfItemOpensTheSheetWithItsCapture)
{
    const QList<DropCase> cases{
        {"text", [](QMimeData& d, const TempDir&) { d.setText("Buy oat milk\nand call the plumber"); },
         [](const CaptureInput& c) {
             EXPECT_EQ(c.text, "Buy oat milk\nand call the plumber");
             EXPECT_FALSE(c.url);
             EXPECT_FALSE(c.image);
         }},
        {"link",
         [](QMimeData& d, const TempDir&) {
             d.setUrls({QUrl("http://127.0.0.1:1/guides/tides.html")});
             d.setText("http://127.0.0.1:1/guides/tides.html");
         },
         [](const CaptureInput& c) {
             EXPECT_EQ(c.url, QUrl("http://127.0.0.1:1/guides/tides.html"));
             EXPECT_TRUE(c.text.isEmpty());
             EXPECT_FALSE(c.fileName);
         }},
        {"pdf",
         [](QMimeData& d, const TempDir& t) {
             writePdf(t.file("Ferry timetable.pdf"), "Ferry leaves at nine");
             d.setUrls({QUrl::fromLocalFile(t.file("Ferry timetable.pdf"))});
         },
         [](const CaptureInput& c) {
             EXPECT_EQ(c.fileName, QString("Ferry timetable.pdf"));
             EXPECT_TRUE(c.text.contains("Ferry leaves at nine")) << c.text.toStdString();
             EXPECT_FALSE(c.url);
         }},
        {"image", [](QMimeData& d, const TempDir&) { d.setData("image/png", pngOf(QSize(40, 30), Qt::red)); },
         [](const CaptureInput& c) {
             ASSERT_TRUE(c.image);
             EXPECT_EQ(c.image->size, QSize(40, 30));
             EXPECT_EQ(QImage::fromData(c.image->data).pixelColor(5, 5), QColor(Qt::red));
             EXPECT_TRUE(c.text.isEmpty());
             EXPECT_EQ(c.summary(), "An image");
         }},
    };

    ViewProbe probe("ContentView.qml", modelProperty(window.get()), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    for (const DropCase& k : cases) {
        SCOPED_TRACE(k.name);
        window->closeNewNote();
        probe.waitForFrame();
        ASSERT_FALSE(window->noteRequestOpen());
        auto data = std::make_unique<QMimeData>();
        k.fill(*data, dir);
        drag(probe, data.get());
        ASSERT_TRUE(waitUntil([&] { return window->noteRequest() && window->noteRequest()->captured; }, 10000));
        const MainWindowModel::NoteRequest& request = *window->noteRequest();
        EXPECT_FALSE(request.dictate);
        EXPECT_FALSE(request.prefill);
        k.check(*request.captured);
        // The sheet opens on the window with the capture.
        ASSERT_TRUE(
            probe.waitFor([&] { return probe.item("newNoteSheet") && ViewProbe::shows(probe.item("newNoteSheet")); }));
        QQuickItem* sheet = probe.item("newNoteSheet");
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(ViewProbe::shows(sheet));
        EXPECT_FALSE(overlayShows(probe));
    }

    // The new-note shortcut over an open sheet replaces it with a fresh one.
    const QUuid shown = window->noteRequest()->id;
    QTest::keyClick(&probe.window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    probe.waitForFrame();
    ASSERT_TRUE(window->noteRequest());
    EXPECT_NE(window->noteRequest()->id, shown);
    EXPECT_FALSE(window->noteRequest()->captured);
}

TEST_F(WindowDrops, TheOverlayFollowsTheDragAndAnEmptyDropOpensNothing)
{
    ViewProbe probe("ContentView.qml", modelProperty(window.get()), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    EXPECT_FALSE(overlayShows(probe));
    // Made with the first drag, not with the window.
    EXPECT_EQ(probe.item("dropOverlay"), nullptr);

    QMimeData text;
    text.setText("a thought");
    drag(probe, &text, false);
    ASSERT_TRUE(probe.waitFor([&] { return overlayShows(probe); }));
    QQuickItem* box = probe.item("dropOverlayBox");
    ASSERT_TRUE(box);
    const double m = QmlTheme::shared().spaceM();
    EXPECT_EQ(ViewProbe::sceneRect(box), QRectF(m, m, 1000 - 2 * m, 700 - 2 * m));
    EXPECT_EQ(ViewProbe::text(probe.item("dropOverlayTitle")), "Drop to make a note");
    EXPECT_EQ(ViewProbe::text(probe.item("dropOverlayHint")),
              "A link, text, PDF, document or image. The AI turns it into a note you can review.");
    // The overlay is drawn: the screen under it is dimmed by the box.
    EXPECT_FALSE(uniform(probe.grab(QRectF(400, 300, 200, 100))));
    leave(probe);
    EXPECT_TRUE(probe.waitFor([&] { return !overlayShows(probe); }));

    // An item of no kind a note is made from: accepted, then nothing happens.
    QMimeData other;
    other.setData("application/x-spreadsheet-cells", "A1:B2");
    drag(probe, &other);
    probe.waitForFrame();
    EXPECT_FALSE(overlayShows(probe));
    EXPECT_FALSE(window->noteRequestOpen());

    // With no sheet open the window's own shortcut opens one (the sheet's
    // copies of it wait until it shows).
    QTest::keyClick(&probe.window(), Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    probe.waitForFrame();
    ASSERT_TRUE(window->noteRequest());
    EXPECT_TRUE(window->noteRequest()->dictate);
}

} // namespace

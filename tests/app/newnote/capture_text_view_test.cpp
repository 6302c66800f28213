// Text in other encodings reaching the main window: a dropped Latin-1 file
// and clipboard text tagged Shift_JIS open the sheet with the text whole;
// bytes that are no text (dropped, pasted, or taken by the tray's clipboard
// item) open the sheet saying why, in its error line, with nothing captured.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/TextEncoding.h"
#include "notes/store/Store.h"
#include "capture/CaptureLog.h"
#include "app/capture/CaptureCenter.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/MainWindowWorld.h"
#include "app/support/ViewProbe.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

const QByteArray kNotText("\x1f\x8b\x08\0\0\0\0\0\0\x03\xcb\x48\xcd\xc9", 14); // a gzip stream's head

class CaptureText : public MainWindowWorld {
protected:
    QString writeFile(const char* name, const QByteArray& bytes) const
    {
        QFile f(dir.file(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return f.fileName();
    }

    // With no sheet open, as a drop on an open sheet goes to the sheet.
    void drop(ViewProbe& probe, QMimeData* data)
    {
        window->closeNewNote();
        probe.waitForFrame();
        drag(probe, data);
    }

    // Waits for a new request, then for its sheet on the window.
    bool sheetOpens(ViewProbe& probe, const std::optional<QUuid>& before)
    {
        if (!waitUntil([&] { return window->noteRequest() && window->noteRequest()->id != before; }, 10000))
            return false;
        return probe.waitFor([&] {
            const QQuickItem* sheet = probe.item("newNoteSheet");
            return sheet && ViewProbe::shows(sheet);
        });
    }
    std::optional<QUuid> shownId() const
    {
        return window->noteRequest() ? std::optional<QUuid>(window->noteRequest()->id) : std::nullopt;
    }
    // The sheet's error line says the text couldn't be read, and nothing was captured.
    void saysUnreadable(ViewProbe& probe)
    {
        EXPECT_FALSE(window->noteRequest()->captured);
        const QQuickItem* error = probe.item("newNoteError");
        ASSERT_TRUE(error);
        EXPECT_TRUE(ViewProbe::shows(error));
        EXPECT_EQ(ViewProbe::text(error), text::unreadableTextMessage());
    }

    // Nothing the opened sheets ask of the model service leaves the machine.
    MockModelServer server{QJsonObject{{"chat", Mock::status(500, "no replies in this test")}}};
};

} // namespace

TEST_F(CaptureText, DropsAndTheClipboardCommandReadOtherEncodingsOrSayWhy)
{
    ViewProbe probe("ContentView.qml", modelProperty(window.get()), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    // A file saved in Latin-1, dropped.
    QMimeData latin1;
    latin1.setUrls({QUrl::fromLocalFile(writeFile("menu.txt", "Cr\xe8me br\xfbl\xe9"
                                                              "e \xe0 4 \x80\n"))});
    drop(probe, &latin1);
    ASSERT_TRUE(sheetOpens(probe, std::nullopt));
    ASSERT_TRUE(window->noteRequest()->captured);
    EXPECT_EQ(window->noteRequest()->captured->text, QString::fromUtf8("Crème brûlée à 4 €\n"));

    // A file that is no text, dropped.
    QMimeData binary;
    binary.setUrls({QUrl::fromLocalFile(writeFile("data.txt", kNotText))});
    drop(probe, &binary);
    ASSERT_TRUE(sheetOpens(probe, std::nullopt));
    saysUnreadable(probe);

    // "Note from Clipboard" with text an older program tagged with its charset.
    auto* tagged = new QMimeData;
    tagged->setData("text/plain;charset=shift_jis", "\x93\x8c\x8b\x9e\x82\xcc\x93\x56\x8b\x43");
    QGuiApplication::clipboard()->setMimeData(tagged);
    std::optional<QUuid> before = shownId();
    window->noteFromClipboard();
    ASSERT_TRUE(sheetOpens(probe, before));
    ASSERT_TRUE(window->noteRequest()->captured);
    EXPECT_EQ(window->noteRequest()->captured->text, QString::fromUtf8("東京の天気"));

    // And with bytes that are no text.
    auto* garbage = new QMimeData;
    garbage->setData("text/plain", kNotText);
    QGuiApplication::clipboard()->setMimeData(garbage);
    before = shownId();
    window->noteFromClipboard();
    ASSERT_TRUE(sheetOpens(probe, before));
    saysUnreadable(probe);
}

TEST_F(CaptureText, TheTraysClipboardItemSaysWhyInTheWindow)
{
    CaptureLog log(dir.file("capture.log"));
    ScopedShared<CaptureLog> useLog(log);
    QMimeData clipboard;
    clipboard.setData("text/plain", kNotText);
    CaptureCenter::Desktop desktop;
    desktop.screenCaptureAllowed = [] { return true; };
    desktop.ask = [](PermissionKind) -> QCoro::Task<bool> { co_return false; };
    desktop.clipboard = [&]() -> const QMimeData* { return &clipboard; };
    int beeps = 0;
    desktop.beep = [&] { ++beeps; };
    desktop.raiseMainWindow = [] { return true; };
    CaptureCenter centre(desktop);
    ScopedShared<CaptureCenter> useCentre(centre);
    window = std::make_unique<MainWindowModel>(*store, *history, *settings, QStringList{"Kestrin"});
    ViewProbe probe("ContentView.qml", modelProperty(window.get()), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    centre.captureClipboard();
    ASSERT_TRUE(sheetOpens(probe, std::nullopt));
    saysUnreadable(probe);
    EXPECT_EQ(beeps, 1);
    QFile written(log.path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains(("nothing captured: " + text::unreadableTextMessage()).toUtf8()));
}

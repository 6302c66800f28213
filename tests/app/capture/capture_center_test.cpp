// The capture centre: the lines a run writes to capture.log, refusals,
// the clipboard fallback, the masked summary, and the hand-over to the main
// window (also when no window is open yet); the tray menu over it.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "capture/CaptureLog.h"
#include "capture/FakeLoginService.h"
#include "capture/LoginItem.h"
#include "capture/WindowSource.h"
#include "app/capture/CaptureCenter.h"
#include "app/capture/MenuBarMenu.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Runs CaptureCenter against a scripted desktop. FakeWindows is the shared WindowSource, and the
// Desktop hooks are lambdas that read the fixture's fields, so a test sets those fields, runs a
// capture or a clipboard command, and then looks at three results: the lines in capture.log, the
// capture left pending, and the number of beeps. Later tests put a tray menu over the centre, let
// a MainWindowModel take what the centre holds, and use the model by itself for drops and the
// clipboard.
class FakeWindows final : public WindowSource {
public:
    std::optional<FrontApp> app;
    std::optional<CapturedImage> picture;
    std::optional<FrontApp> frontApp() override { return app; }
    std::optional<CapturedImage> snapshotWindow(qint64) override { return picture; }
};

class CaptureCenterTest : public ::testing::Test {
protected:
    // The hooks capture this and read the fields at the moment they are called, so a test may
    // change screenAllowed, answer or windowOpen after its centre has been built.
    CaptureCenterTest()
    {
        desktop.screenCaptureAllowed = [this] { return screenAllowed; };
        // A coroutine lambda's captures live in the function object and not in the coroutine's
        // frame, so this hook must outlive the task it returns.
        desktop.ask = [this](PermissionKind kind) -> QCoro::Task<bool> {
            asked.append(kind);
            co_return answer;
        };
        desktop.clipboard = [this]() -> const QMimeData* { return &clipboard; };
        desktop.beep = [this] { ++beeps; };
        // Raises nothing and only reports windowOpen, which starts as false: no main window is
        // there unless a test says so.
        desktop.raiseMainWindow = [this] { return windowOpen; };
    }

    // Returns the log's lines without what stands before the first double space, so tests can
    // compare the wording alone: "X  nothing captured" becomes "nothing captured". Later double
    // spaces stay in the line. A log that can't be opened gives an empty list.
    QStringList logLines() const
    {
        QFile f(log.path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(QStringLiteral("  "), 1);
        return lines;
    }
    // Waits for a capture by running the event loop until the wrapping coroutine sets done. QCoro
    // tasks start when called, so the capture is already under way when the wait begins. The
    // ASSERT on a timeout leaves only this helper; the test's own checks still run after it.
    void runCapture(CaptureCenter& centre)
    {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await centre.capture();
            done = true;
        };
        QCoro::Task<> task = run();
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 5000));
    }

    // Members are built in this order and destroyed in reverse: the log needs the folder for its
    // path, and each ScopedShared refers to the object declared before it.
    test::TempDir dir;
    CaptureLog log{dir.file(QStringLiteral("capture.log"))};
    ScopedShared<CaptureLog> useLog{log};
    FakeWindows windows;
    ScopedShared<WindowSource> useWindows{windows};
    CaptureCenter::Desktop desktop;
    bool screenAllowed = true;
    // What the ask hook returns; false plays a user who refuses.
    bool answer = false;
    bool windowOpen = false;
    // The kinds asked for, in order, so a test sees both what was asked and how often.
    QList<PermissionKind> asked;
    QMimeData clipboard;
    int beeps = 0;
};

} // namespace

// The whole list is compared, so a line too many fails just as a missing one does.
TEST_F(CaptureCenterTest, RefusedWindowPicturesWriteExactlyThreeLines)
{
    screenAllowed = false;
    windows.app = FrontApp{77, QStringLiteral("Gedit"), QStringLiteral("notes.txt"), false};
    CaptureCenter centre(desktop);
    runCapture(centre);
    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("capture requested (front app: Gedit)"),
                           QStringLiteral("no picture of the window can be taken on this desktop now: explaining"),
                           QStringLiteral("capture not allowed (yet)")}));
    // One question, for the screen permission; a second one would make the list longer.
    EXPECT_EQ(asked, QList<PermissionKind>{PermissionKind::screen});
    EXPECT_FALSE(centre.hasPending());
    // A refusal is explained and stays silent, unlike the capture that finds nothing, which beeps.
    EXPECT_EQ(beeps, 0);
}

// screenAllowed stays false throughout, so the capture goes on because of the answer to the
// question and not because the first check changes.
TEST_F(CaptureCenterTest, AllowedAfterAskingGoesOnToTheWindow)
{
    screenAllowed = false;
    answer = true;
    // The browser's own part of the title is gone from the summary: "Plans — Mozilla Firefox" is
    // logged as "Plans".
    windows.app = FrontApp{77, QStringLiteral("Firefox"), QStringLiteral("Plans — Mozilla Firefox"), true};
    windows.picture = CapturedImage{QByteArray("png"), {1600, 1200}};
    CaptureCenter centre(desktop);
    int opened = 0;
    // The second function stands in for opening the main window and only counts its calls.
    centre.setMainWindow([this] { return windowOpen; }, [&] { ++opened; });
    runCapture(centre);
    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("capture requested (front app: Firefox)"),
                           QStringLiteral("no picture of the window can be taken on this desktop now: explaining"),
                           QStringLiteral("no page address: this desktop doesn't tell other programs "
                                          "a browser's address"),
                           QStringLiteral("snapped Firefox: image 1600×1200, page none"),
                           QStringLiteral("opening the note sheet with: Plans")}));
    ASSERT_TRUE(centre.hasPending());
    EXPECT_EQ(centre.pending()->source, QStringLiteral("Firefox"));
    EXPECT_EQ(opened, 1); // no main window was visible
}

// windows.app, windows.picture and the clipboard are all left empty, so the capture falls through
// each source in turn; the unknown front app is logged as "?".
TEST_F(CaptureCenterTest, NothingOnScreenAndAnEmptyClipboardBeeps)
{
    CaptureCenter centre(desktop);
    runCapture(centre);
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("capture requested (front app: ?)"),
                                       QStringLiteral("no other app's window on screen"),
                                       QStringLiteral("nothing to snap: using the clipboard"),
                                       QStringLiteral("nothing captured")}));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(centre.hasPending());

    // The tray's clipboard item with nothing usable: one line, one beep.
    centre.captureClipboard();
    // The capture's four lines are still in the file, so one more makes five.
    EXPECT_EQ(logLines().size(), 5);
    EXPECT_EQ(logLines().last(), QStringLiteral("nothing captured"));
    EXPECT_EQ(beeps, 2);
}

TEST_F(CaptureCenterTest, TheLoggedSummaryIsMasked)
{
    clipboard.setText(QStringLiteral("wifi password: hunter22secret"));
    CaptureCenter centre(desktop);
    centre.captureClipboard();
    const QString line = logLines().last();
    // Checked first because any other last line would also lack the password and pass the next
    // check without proving the masking.
    EXPECT_TRUE(line.startsWith(QStringLiteral("opening the note sheet with: "))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("hunter22secret"))) << line.toStdString();
    // The capture itself keeps the text for the note.
    ASSERT_TRUE(centre.hasPending());
    EXPECT_EQ(centre.pending()->text, QStringLiteral("wifi password: hunter22secret"));
}

// Covers both directions of the hand-over: a capture made before the model exists, and a request
// made while it is there.
TEST_F(CaptureCenterTest, MainWindowTakesWhatWaitsAndWhatComesLater)
{
    CaptureCenter centre(desktop);
    // Shared before the model is built, since the model is never given the centre directly and no
    // setMainWindow call is made here.
    ScopedShared<CaptureCenter> useCentre(centre);
    clipboard.setText(QStringLiteral("before the window"));
    centre.captureClipboard();
    ASSERT_TRUE(centre.hasPending());

    // The model is built on these three objects, so they are declared before it and destroyed
    // after it.
    Settings settings(dir.file(QStringLiteral("settings.json")));
    Store store(dir.file(QStringLiteral("index")));
    History history(settings, QStringLiteral("history.v1"));
    MainWindowModel model(store, history, settings, {});
    // Taken at once: the window was opened for it.
    EXPECT_FALSE(centre.hasPending());
    ASSERT_TRUE(model.noteRequest() && model.noteRequest()->captured);
    EXPECT_EQ(model.noteRequest()->captured->text, QStringLiteral("before the window"));

    windowOpen = true;
    centre.newNote(true);
    // The request went straight to the model, so nothing is left waiting in the centre.
    EXPECT_FALSE(centre.newNoteRequest().has_value());
    ASSERT_TRUE(model.noteRequest());
    EXPECT_TRUE(model.noteRequest()->dictate);
    // The new request replaces the earlier one and carries none of its captured text.
    EXPECT_FALSE(model.noteRequest()->captured.has_value());
}

TEST_F(CaptureCenterTest, TrayMenuItemsAndTheLoginToggle)
{
    CaptureCenter centre(desktop);
    auto service = std::make_unique<FakeLoginService>();
    // The login item takes ownership of the service; this plain pointer lets the test steer the
    // fake and is valid only while login lives.
    FakeLoginService* fake = service.get();
    LoginItem login(std::move(service));
    int settingsOpened = 0;
    MenuBarMenu menu(centre, login, {[&] { ++settingsOpened; }, [] {}, [] {}});

    QStringList texts;
    // Separators are written as "-" so that one list checks the items, their order and their
    // grouping. A shortcut is part of the text, after a tab.
    for (QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Capture What I'm Looking At\tCtrl+Alt+Super+N"),
                                  QStringLiteral("Make a Note from the Clipboard"), QStringLiteral("-"),
                                  QStringLiteral("New Note"), QStringLiteral("Dictate a Note"), QStringLiteral("-"),
                                  QStringLiteral("Open Kestrin"), QStringLiteral("Settings…"), QStringLiteral("Help…"),
                                  QStringLiteral("Open at Login"), QStringLiteral("-"),
                                  QStringLiteral("Quit Kestrin\tCtrl+Q")}));

    menu.item(QStringLiteral("Settings…"))->trigger();
    EXPECT_EQ(settingsOpened, 1);
    menu.item(QStringLiteral("Dictate a Note"))->trigger();
    // No window takes the request in this test, so it stays in the centre; the value true means
    // dictation.
    EXPECT_EQ(centre.newNoteRequest(), std::optional<bool>(true));

    // A refused change leaves the toggle showing the real state.
    QAction* toggle = menu.item(QStringLiteral("Open at Login"));
    EXPECT_FALSE(toggle->isChecked());
    fake->registerError = QStringLiteral("read-only folder");
    // Triggering a checkable QAction flips its check mark by itself, so after a refusal the menu
    // has to set it back.
    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(login.message(), QStringLiteral("The system didn't allow it: read-only folder"));
    fake->registerError.reset();
    // The same click now succeeds, and it also clears the message left by the refusal.
    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(login.message().isEmpty());
}

// No CaptureCenter is set up here: the model handles drops and its clipboard command by itself.
TEST_F(CaptureCenterTest, DropsAndTheClipboardCommandOpenTheSheet)
{
    Settings settings(dir.file(QStringLiteral("settings.json")));
    Store store(dir.file(QStringLiteral("index")));
    History history(settings, QStringLiteral("history.v1"));
    MainWindowModel model(store, history, settings, {});

    QFile file(dir.file(QStringLiteral("dropped.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dropped words");
    // Closing writes out the buffered bytes before the model reads the file.
    file.close();
    model.captureDrop({QUrl::fromLocalFile(file.fileName()), QUrl(QStringLiteral("https://example.com"))}, {}, false);
    // The drop is read asynchronously, so the test waits for the request to carry a capture.
    ASSERT_TRUE(test::waitUntil([&] { return model.noteRequest() && model.noteRequest()->captured; }, 5000));
    EXPECT_EQ(model.noteRequest()->captured->text, QStringLiteral("dropped words"));
    EXPECT_EQ(model.noteRequest()->captured->fileName, QStringLiteral("dropped.txt"));

    model.closeNewNote();
    // The model's command reads the application's real clipboard, not the fixture's clipboard
    // field, which only the centre's hook returns.
    QGuiApplication::clipboard()->setText(QStringLiteral("https://example.org/page"));
    model.noteFromClipboard();
    ASSERT_TRUE(model.noteRequest() && model.noteRequest()->captured);
    // Clipboard text that is a web address arrives as the capture's url.
    EXPECT_EQ(model.noteRequest()->captured->url, QUrl(QStringLiteral("https://example.org/page")));
}

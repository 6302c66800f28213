// The new-note sheet as a person sees it, drawn off screen over a real store,
// the notes host and the mock model service: the writing step and when its
// buttons may act, the progress of a capture with its picture, the recording
// panel and the dictated note's transcript, the review step with its folder
// chips and related notes, the error line, and a note written, reviewed and
// saved from the main window's sheet.
#include "base/Settings.h"
#include "capture/VoiceRecorder.h"
#include "app/newnote/NewNoteHost.h"
#include "app/newnote/NewNoteSheetModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/theme/QmlTheme.h"
#include "support/MockModelServer.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace kestrin;
using namespace kestrin::test;
using namespace kestrin::test::newnote;

namespace {

// The note as the model is asked to return it, an object with title and body; the tests compare
// both with what the review step shows.
QJsonObject noteReply(const QString& title, const QString& body)
{
    return QJsonObject{{"title", title}, {"body", body}};
}
// Compact form puts the object on one line, ready to be embedded as the text of a mock reply.
QString jsonText(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
// The tidy request is streamed; the reply is its text.
QJsonObject tidyReply(const QJsonObject& note)
{
    // The JSON comes after a plain "Sure. " piece, so the reader has to find the object inside
    // other text. The tests that use this reply expect title and body without that lead-in.
    return Mock::stream({Mock::text("Sure. "), Mock::text(jsonText(note))});
}
// The home-folder question: Notes is "f0", Travel "f1" (sorted by name).
QJsonObject folderAnswer(double notes, double travel)
{
    // The two numbers are probabilities keyed by position, not by folder id, so swapping the
    // folders' sort order would swap their meaning.
    return Mock::zid({{"folder", Mock::choice({{"f0", notes}, {"f1", travel}})}});
}

// The view gets a bare pointer and does not own the sheet. Each caller declares its sheet before
// the ViewProbe, so the view is destroyed first and never binds to a dead model.
QVariantMap sheetProperty(NewNoteSheetModel* sheet)
{
    QVariantMap p;
    p.insert("model", QVariant::fromValue(sheet));
    return p;
}

QByteArray pngOf(QSize size, QColor colour)
{
    // A QImage built from a size holds undefined pixels until it is filled. PNG is lossless, so
    // the colour put in here can be looked for again in a snapshot.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compares channel by channel and ignores alpha. With the default tolerance of 6, a red of 32
// matches 38 but not 39, which leaves room for small drawing differences.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Adds nothing to NewNoteHost. TEST_F takes the suite's name from the class, so the derived type
// gives these tests a name of their own.
class NewNoteSheetView : public NewNoteHost {};

// Goes through the writing step in one window: the layout at rest, then white space only, then
// typed words, and last the way to the review step without the model. No mock server is started,
// so nothing here may depend on a reply.
TEST_F(NewNoteSheetView, WritingStepShowsTheEditorAndItsButtonsActOnlyOnText)
{
    hostNote(kNotes, "Groceries", "milk and eggs");
    NewNoteSheetModel sheet;
    sheet.setStore(store.get());
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    QQuickItem* frame = shown(probe, "newNoteFrame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(ViewProbe::sceneRect(frame), QRectF(0, 0, 620, 400));
    QQuickItem* heading = shown(probe, "newNoteHeading");
    ASSERT_TRUE(heading);
    EXPECT_EQ(ViewProbe::text(heading), "New note");
    // The heading's left edge and Cancel's right edge are held to the same margin, spaceXL,
    // measured from opposite sides of the 620 wide frame.
    EXPECT_NEAR(ViewProbe::sceneRect(heading).x(), QmlTheme::shared().spaceXL(), 0.5);
    QQuickItem* cancel = shown(probe, "newNoteCancel");
    ASSERT_TRUE(cancel);
    EXPECT_NEAR(ViewProbe::sceneRect(cancel).right(), 620 - QmlTheme::shared().spaceXL(), 0.5);

    QQuickItem* prompt = shown(probe, "newNotePrompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(ViewProbe::text(prompt), "Speak your mind, or paste rough text. The AI tidies it up and picks a folder.");
    QQuickItem* editor = shown(probe, "newNoteEditor");
    ASSERT_TRUE(editor);
    const QRectF editorRect = ViewProbe::sceneRect(editor);
    EXPECT_GT(editorRect.top(), ViewProbe::sceneRect(prompt).bottom());
    EXPECT_GT(editorRect.height(), 120) << where(editor);
    QQuickItem* notice = shown(probe, "newNoteVoiceNotice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(ViewProbe::text(notice),
              "Voice is sent to OpenRouter to be transcribed and is not kept on this computer.");
    // The notice has to end at 378 or higher up, 22 above the frame's bottom edge; the extra 0.5
    // allows for fractional layout positions.
    EXPECT_LE(ViewProbe::sceneRect(notice).bottom(), 400 - 22 + 0.5);
    // The error line, the progress and the recording panel belong to other states of the same
    // step, so none of them may show on a fresh sheet.
    EXPECT_FALSE(shown(probe, "newNoteError"));
    EXPECT_FALSE(shown(probe, "newNoteProcessing"));
    EXPECT_FALSE(shown(probe, "newNoteRecordingPanel"));
    // The default folder: the one named Notes.
    EXPECT_EQ(sheet.folderId(), QString::fromLatin1(kNotes));

    // Nothing but white space: only Dictate acts.
    sheet.setRaw("  \n\n   ");
    // The model was changed from code, so a frame has to pass before the buttons' enabled state is
    // read from the view.
    probe.waitForFrame();
    EXPECT_TRUE(enabled(probe, "newNoteDictate"));
    EXPECT_FALSE(enabled(probe, "newNoteWriteMyself"));
    EXPECT_FALSE(enabled(probe, "newNoteOrganize"));

    // Typed text reaches the sheet and enables both.
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, centreOf(editor));
    type(&probe.window(), "Ferry at nine");
    probe.waitForFrame();
    // The white space set earlier is still in the editor, so the check looks for the words inside
    // raw() and not for an equal string.
    EXPECT_TRUE(sheet.raw().contains("Ferry at nine")) << sheet.raw().toStdString();
    EXPECT_TRUE(enabled(probe, "newNoteWriteMyself"));
    EXPECT_TRUE(enabled(probe, "newNoteOrganize"));
    EXPECT_FALSE(shown(probe, "newNoteWorking"));

    // The snapshot: the editor's card and the typed words in it.
    const QImage png = snapshot(probe, tmp.file("writing.png"));
    ASSERT_EQ(png.size(), QSize(620, 400));
    // The point lies 40 below the editor's middle, away from the words, so that the card's fill is
    // what gets read.
    EXPECT_TRUE(near(png.pixelColor(editorRect.center().toPoint() + QPoint(0, 40)), QmlTheme::shared().cardFill()));
    // Moving the bottom edge by -height + 30 leaves only the top 30 rows or so: a height of 200
    // has its bottom moved up by 170.
    EXPECT_FALSE(uniform(png.copy(editorRect.toAlignedRect().adjusted(0, 0, 0, -int(editorRect.height()) + 30))))
        << "the typed words are not drawn";
    EXPECT_FALSE(uniform(png.copy(ViewProbe::sceneRect(shown(probe, "newNoteOrganize")).toAlignedRect())));

    // "Write it myself" takes the text as it is to the review step.
    sheet.setRaw("- milk\n- eggs");
    probe.waitForFrame();
    ASSERT_TRUE(click(probe, "newNoteWriteMyself"));
    EXPECT_EQ(sheet.step(), 1);
    EXPECT_EQ(sheet.text(), "- milk\n- eggs");
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteHeading")), "New note");
    EXPECT_FALSE(shown(probe, "newNoteEditor"));
}

// Follows one text from Ctrl+Return through the working state to the review step, changes the
// folder by a chip, and goes Back. Nothing is saved: the two spies must still read zero at the
// end.
TEST_F(NewNoteSheetView, OrganizingShowsItsWorkThenTheReviewWithFolderChips)
{
    hostNote(kNotes, "Groceries", "milk and eggs");
    // This note serves twice: it puts one note in Travel, which the picker counts, and its ferry
    // text is what the related notes section is expected to find.
    hostNote(kTravel, "Lisbon ferry times", "The Cacilhas ferry leaves Cais do Sodre every 20 minutes.");
    // The 900 ms delay holds the reply back long enough for the checks on the working state to run
    // before the review step appears.
    MockModelServer server(QJsonObject{
        {"chat", Mock::delayed(tidyReply(noteReply("Ferry to Cacilhas", "Ferry leaves Cais do Sodre at nine.")), 900)},
        {"zid", folderAnswer(0.125, 0.8)}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    NewNoteSheetModel sheet;
    sheet.setStore(store.get());
    // The spies are connected before anything happens, so a close or a creation at any moment of
    // the test would be counted.
    QSignalSpy closing(&sheet, &NewNoteSheetModel::closeRequested);
    QSignalSpy created(&sheet, &NewNoteSheetModel::created);
    // The window is 700 high because the review step needs that much. The writing step's 400 is
    // then centred at (700 - 400) / 2 = 150.
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // The writing step's frame, 400 high, in the middle of the larger window.
    EXPECT_EQ(ViewProbe::sceneRect(shown(probe, "newNoteFrame")), QRectF(0, 150, 620, 400));

    sheet.setRaw("ferry cacilhas nine o clock from cais do sodre");
    probe.waitForFrame();
    // Ctrl+Return organizes from the editor.
    QQuickItem* editor = shown(probe, "newNoteEditor");
    ASSERT_TRUE(editor);
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, centreOf(editor));
    QTest::keyClick(&probe.window(), Qt::Key_Return, Qt::ControlModifier);
    probe.waitForFrame();
    // If the request were already over, the three checks that follow would look at the wrong
    // state, so the test stops here when the sheet is not working.
    ASSERT_TRUE(sheet.working());
    EXPECT_FALSE(enabled(probe, "newNoteOrganize"));
    // Only Organize is off during the request; the person may still give up waiting and take the
    // text as it is.
    EXPECT_TRUE(enabled(probe, "newNoteWriteMyself"));
    EXPECT_TRUE(shown(probe, "newNoteWorking"));

    // Reaching step 1 is not enough. The folder proposals are checked below, so the sheet must
    // also have finished its work.
    ASSERT_TRUE(waitUntil([&] { return sheet.step() == 1 && !sheet.working(); }, 30000));
    // The height is polled until it reaches 700, because the next check wants the exact rectangle
    // and would fail on a frame still being resized.
    EXPECT_TRUE(probe.waitFor([&] { return ViewProbe::sceneRect(shown(probe, "newNoteFrame")).height() == 700; }));
    EXPECT_EQ(ViewProbe::sceneRect(shown(probe, "newNoteFrame")), QRectF(0, 0, 620, 700));
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteHeading")), "New note");
    QQuickItem* title = shown(probe, "newNoteTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(ViewProbe::text(title), "Ferry to Cacilhas");
    QQuickItem* body = shown(probe, "newNoteBody");
    ASSERT_TRUE(body);
    EXPECT_EQ(ViewProbe::text(body), "Ferry leaves Cais do Sodre at nine.");
    EXPECT_GT(ViewProbe::sceneRect(body).top(), ViewProbe::sceneRect(title).bottom());

    // The proposals: Travel first and chosen, highlighted; the picker follows.
    const QList<QQuickItem*> chips = probe.items("newNoteFolderChip");
    ASSERT_EQ(chips.size(), 2);
    // The chips are ordered by probability, not by folder name, and show whole percentages: 0.8
    // becomes 80%, and 0.125, which is 12.5%, is rounded up to 13%.
    EXPECT_EQ(ViewProbe::text(chips[0]), "Travel 80%");
    EXPECT_EQ(ViewProbe::text(chips[1]), "Notes 13%");
    EXPECT_EQ(sheet.folderId(), QString::fromLatin1(kTravel));
    QQuickItem* picker = shown(probe, "newNoteFolderPicker");
    ASSERT_TRUE(picker);
    // The label is the folder's name, two spaces and the number of notes in it; one note was
    // hosted in each folder above.
    EXPECT_EQ(picker->property("currentText").toString(), "Travel  (1)");
    EXPECT_NEAR(picker->width(), 230, 0.5);
    // Looks the fill items up again on each call, so the colours read after the click come from
    // the items the view has at that time.
    auto chipFill = [&](int i) {
        return probe.items("newNoteFolderChipFill").at(i)->property("color").value<QColor>();
    };
    // The chosen chip is recognised by the text colour at 0.16 alpha, the other by the plain card
    // fill. After the click on the second chip the highlight must have moved there.
    EXPECT_EQ(chipFill(0), QmlTheme::shared().withAlpha(QmlTheme::shared().text(), 0.16));
    EXPECT_EQ(chipFill(1), QmlTheme::shared().cardFill());
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, centreOf(chips[1]));
    probe.waitForFrame();
    EXPECT_EQ(sheet.folderId(), QString::fromLatin1(kNotes));
    EXPECT_EQ(chipFill(1), QmlTheme::shared().withAlpha(QmlTheme::shared().text(), 0.16));
    EXPECT_EQ(picker->property("currentText").toString(), "Notes  (1)");

    // The related note the text resembles, with its own button.
    QQuickItem* related = shown(probe, "newNoteRelatedSection");
    ASSERT_TRUE(related);
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteRelatedLine")),
              "Related notes you already have. Add to one instead of creating a duplicate?");
    ASSERT_FALSE(probe.items("newNoteRelatedTitle").isEmpty());
    EXPECT_EQ(ViewProbe::text(probe.items("newNoteRelatedTitle").front()), "Lisbon ferry times");
    EXPECT_EQ(ViewProbe::text(probe.items("newNoteRelatedFolder").front()), "Travel");
    EXPECT_TRUE(enabled(probe, "newNoteAddToNote"));
    // No dictation: no transcript section.
    EXPECT_FALSE(shown(probe, "newNoteTranscriptSection"));

    // A blank title and body disable Save; Back keeps everything.
    sheet.setTitle(" ");
    sheet.setText("\n");
    probe.waitForFrame();
    EXPECT_FALSE(enabled(probe, "newNoteSave"));
    // Only the title is restored; the body is still a lone line break. A title by itself is
    // therefore enough to enable Save.
    sheet.setTitle("Ferry to Cacilhas");
    probe.waitForFrame();
    EXPECT_TRUE(enabled(probe, "newNoteSave"));
    ASSERT_TRUE(click(probe, "newNoteBack"));
    EXPECT_EQ(sheet.step(), 0);
    EXPECT_TRUE(shown(probe, "newNoteEditor"));
    // The title was set in the review step and must survive the return to the editor.
    EXPECT_EQ(sheet.title(), "Ferry to Cacilhas");
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(created.count(), 0);
}

// Runs a capture to its failure in two parts: first the progress layout with picture, spinner and
// stage line from top to bottom, then the editor with the error under the voice notice.
TEST_F(NewNoteSheetView, ACaptureShowsItsPictureWhileTheModelWritesAndAFailureShowsInRed)
{
    // The 1500 ms before the 500 status leave time to measure and photograph the progress view
    // before the failure replaces it.
    MockModelServer server(QJsonObject{{"chat", Mock::delayed(Mock::status(500, "Mock overload"), 1500)}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    CaptureInput capture;
    capture.image = CapturedImage{pngOf(QSize(400, 300), QColor("#2060c0")), QSize(400, 300)};
    NewNoteSheetModel sheet;
    sheet.setStore(store.get());
    sheet.setCaptured(capture);
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // No button is pressed in this test. With the capture set and the view loaded, the work begins
    // by itself, and a stage text that is not empty shows that it is under way.
    ASSERT_TRUE(waitUntil([&] { return !sheet.stage().isEmpty(); }, 5000));
    probe.waitForFrame();

    EXPECT_FALSE(shown(probe, "newNoteEditor"));
    QQuickItem* stage = shown(probe, "newNoteStage");
    ASSERT_TRUE(stage);
    EXPECT_EQ(ViewProbe::text(stage), QString::fromUtf8("Making a note from An image\u2026"));
    QQuickItem* picture = shown(probe, "newNoteCapturePicture");
    ASSERT_TRUE(picture);
    const QRectF pictureRect = ViewProbe::sceneRect(picture);
    // The 400 by 300 picture is scaled to a height of 180, a factor of 0.6, which gives a width of
    // 240. Its middle is the window's, 620 / 2 = 310.
    EXPECT_NEAR(pictureRect.height(), 180, 0.5);
    EXPECT_NEAR(pictureRect.width(), 240, 0.5);
    EXPECT_NEAR(pictureRect.center().x(), 310, 1);
    QQuickItem* spinner = shown(probe, "newNoteProgress");
    ASSERT_TRUE(spinner);
    EXPECT_GT(ViewProbe::sceneRect(spinner).top(), pictureRect.bottom());
    EXPECT_GT(ViewProbe::sceneRect(stage).top(), ViewProbe::sceneRect(spinner).bottom());

    const QImage png = snapshot(probe, tmp.file("capture.png"));
    ASSERT_EQ(png.size(), QSize(620, 400));
    // The picture itself in the middle, the rounded corner cut away.
    EXPECT_EQ(png.pixelColor(pictureRect.center().toPoint()), QColor("#2060c0"));
    EXPECT_NE(png.pixelColor(pictureRect.topLeft().toPoint() + QPoint(1, 1)), QColor("#2060c0"));

    // The failure: back to the editor (empty: a bare picture), the message in red under it.
    ASSERT_TRUE(waitUntil([&] { return sheet.stage().isEmpty(); }, 30000));
    probe.waitForFrame();
    EXPECT_TRUE(shown(probe, "newNoteEditor"));
    EXPECT_EQ(sheet.raw(), "");
    QQuickItem* error = shown(probe, "newNoteError");
    ASSERT_TRUE(error);
    // The wording is left open; the test only requires that the person is told something.
    EXPECT_FALSE(ViewProbe::text(error).isEmpty());
    // The look's warning red, readable where it is drawn.
    EXPECT_EQ(error->property("color").value<QColor>().name(QColor::HexArgb),
              QmlTheme::shared().alertText().name(QColor::HexArgb));
    EXPECT_GT(ViewProbe::sceneRect(error).top(), ViewProbe::sceneRect(shown(probe, "newNoteVoiceNotice")).bottom());
    EXPECT_LE(ViewProbe::sceneRect(error).bottom(), 400 - 22 + 0.5);
}

// A sheet opened with a picture shows it at the editor too: after a try
// that failed, and while the person writes, the picture stays in sight,
// small above the editor, with what it is.
TEST_F(NewNoteSheetView, ACapturedPictureStaysInSightAtTheEditor)
{
    // No delay this time: the failure is only the way to the editor, and the progress view is not
    // looked at.
    MockModelServer server(QJsonObject{{"chat", Mock::status(500, "Mock overload")}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    CaptureInput capture;
    capture.image = CapturedImage{pngOf(QSize(400, 300), QColor("#2060c0")), QSize(400, 300)};
    NewNoteSheetModel sheet;
    sheet.setStore(store.get());
    sheet.setCaptured(capture);
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* editor = nullptr;
    // The predicate also stores the editor for the position check below. Because of the &&, it is
    // looked up only once the stage is empty.
    ASSERT_TRUE(
        probe.waitFor([&] { return sheet.stage().isEmpty() && (editor = shown(probe, "newNoteEditor")); }, 30000))
        << "never back at the editor";
    probe.waitForFrame();
    ASSERT_TRUE(shown(probe, "newNoteError")) << "the failed try said nothing";

    QQuickItem* thumb = shown(probe, "newNoteCaptureThumb");
    ASSERT_TRUE(thumb) << "the sheet shows no sign of its picture";
    const QRectF t = ViewProbe::sceneRect(thumb);
    // The same picture at a height of 96 is scaled by 0.32, and 400 * 0.32 = 128 keeps its
    // proportions.
    EXPECT_NEAR(t.height(), 96, 0.5) << where(thumb);
    EXPECT_NEAR(t.width(), 128, 0.5) << where(thumb);
    EXPECT_TRUE(probe.inside(thumb)) << where(thumb);
    EXPECT_LT(t.bottom(), ViewProbe::sceneRect(editor).top()) << "the picture is not above the editor";
    QQuickItem* caption = shown(probe, "newNoteCaptureCaption");
    ASSERT_TRUE(caption);
    // Only the beginning of the caption is fixed, so it may go on to say more about the image.
    EXPECT_TRUE(ViewProbe::text(caption).startsWith("An image")) << ViewProbe::text(caption).toStdString();
    EXPECT_GT(ViewProbe::sceneRect(caption).left(), t.right());
    // The picture itself, drawn.
    const QImage png = probe.grab(thumb);
    EXPECT_TRUE(near(png.pixelColor(png.width() / 2, png.height() / 2), QColor("#2060c0")));

    // Typing keeps it there.
    sheet.setRaw("The quarterly chart");
    probe.waitForFrame();
    EXPECT_TRUE(shown(probe, "newNoteCaptureThumb"));
}

// Takes a dictation from the microphone to the review step by keyboard and mouse, then adds the
// transcript to the note and closes the sheet with Escape.
TEST_F(NewNoteSheetView, DictationRecordsInThePanelAndTheTranscriptCanJoinTheNote)
{
    // The sheet's recorder reads this object while the test changes it, so it is declared before
    // the sheet and outlives it.
    FakeMicrophone mic;
    const QJsonObject voice{{"title", "Call the plumber"},
                            {"body", "- Call the plumber about the sink"},
                            {"transcript", "um call the plumber about the sink"}};
    // The mock chooses by request: one with stream set to false gets the whole answer after 800
    // ms, one whose last user message speaks of a transcribed voice memo gets a stream. Both carry
    // the same JSON, so the title and body are the same from either.
    MockModelServer server(QJsonObject{
        {"chat", QJsonArray{Mock::when({{"stream", false}}, Mock::delayed(Mock::content(jsonText(voice)), 800)),
                            Mock::when({{"lastUserContains", "A voice memo was transcribed"}},
                                       Mock::stream({Mock::text(jsonText(voice))}))}},
        {"zid", folderAnswer(0.9, 0.1)}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    NewNoteSheetModel sheet(mic);
    sheet.setStore(store.get());
    QSignalSpy closing(&sheet, &NewNoteSheetModel::closeRequested);
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    ASSERT_TRUE(click(probe, "newNoteDictate"));
    ASSERT_TRUE(waitUntil([&] { return sheet.recording(); }, 5000));
    probe.waitForFrame();
    EXPECT_TRUE(shown(probe, "newNoteRecordingPanel"));
    EXPECT_FALSE(shown(probe, "newNoteEditor"));
    EXPECT_FALSE(shown(probe, "newNoteProcessing"));
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteElapsed")), "0:00");
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteRecordingHint")), "Speak freely. Ums and false starts are fine.");
    QQuickItem* levelCircle = shown(probe, "newNoteLevelCircle");
    ASSERT_TRUE(levelCircle);
    EXPECT_NEAR(ViewProbe::sceneRect(levelCircle).width(), 130, 0.5);

    // Full level swells the disc to 195 points; the clock moves on.
    mic.power = 0;
    // The clock drops the fraction: 75.9 seconds count as 75, which is 1:15, where rounding would
    // give 1:16.
    mic.time = 75.9;
    // The level has to arrive first, since the disc's width follows it; the bound just under 1
    // spares the test an exact floating-point match.
    ASSERT_TRUE(waitUntil([&] { return sheet.recorder()->level() > 0.99f; }, 5000));
    // The disc swells as the level's animation runs.
    EXPECT_TRUE(probe.waitFor([&] { return std::abs(ViewProbe::sceneRect(levelCircle).width() - 195) <= 0.5; }));
    EXPECT_NEAR(ViewProbe::sceneRect(levelCircle).width(), 195, 0.5);
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteElapsed")), "1:15");
    const QImage png = snapshot(probe, tmp.file("recording.png"));
    ASSERT_EQ(png.size(), QSize(620, 700));
    const QRectF disc = ViewProbe::sceneRect(shown(probe, "newNoteMicDisc"));
    // The point is 34 below the disc's middle, clear of whatever is drawn at the centre. The
    // bounds ask for a strong red without tying the test to one shade.
    const QColor inner = png.pixelColor(disc.center().toPoint() + QPoint(0, 34));
    EXPECT_GT(inner.red(), 200);
    EXPECT_LT(inner.green(), 90);

    // Return stops and has the model write the note.
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheet.recording(); }, 5000));
    // On a slow machine the review step may be reached before the test looks, so either state ends
    // the wait. The stage text is checked only if the sheet is still at step 0.
    ASSERT_TRUE(waitUntil([&] { return !sheet.stage().isEmpty() || sheet.step() == 1; }, 5000));
    if (sheet.step() == 0) {
        probe.waitForFrame();
        EXPECT_FALSE(shown(probe, "newNoteRecordingPanel"));
        QQuickItem* stage = shown(probe, "newNoteStage");
        ASSERT_TRUE(stage);
        EXPECT_EQ(ViewProbe::text(stage), QString::fromUtf8("Transcribing and tidying\u2026"));
    }
    ASSERT_TRUE(waitUntil([&] { return sheet.step() == 1 && sheet.stage().isEmpty(); }, 30000));
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteTitle")), "Call the plumber");

    // The transcript, collapsed at first.
    ASSERT_TRUE(shown(probe, "newNoteTranscriptSection"));
    // The section is there but its text is not; only the toggle brings the text into view.
    EXPECT_FALSE(shown(probe, "newNoteTranscriptText"));
    ASSERT_TRUE(click(probe, "newNoteTranscriptToggle"));
    QQuickItem* transcript = shown(probe, "newNoteTranscriptText");
    ASSERT_TRUE(transcript);
    EXPECT_EQ(ViewProbe::text(transcript), "um call the plumber about the sink");
    // Each click appends the transcript again, with no check for one already added, so two clicks
    // must leave two blocks after the body.
    ASSERT_TRUE(click(probe, "newNoteAddTranscript"));
    ASSERT_TRUE(click(probe, "newNoteAddTranscript"));
    const QString block = "\n\nTranscript:\num call the plumber about the sink";
    EXPECT_EQ(sheet.text(), "- Call the plumber about the sink" + block + block);
    // The body field must follow the model's text, or the person would save something other than
    // what is on screen.
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteBody")), sheet.text());

    // Escape closes the sheet from the review step.
    QTest::keyClick(&probe.window(), Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 1);
}

// Cancelling has to undo everything a recording started: the recording state, its file on disk and
// any request to the model, while the sheet itself stays open at the writing step.
TEST_F(NewNoteSheetView, TheRecordingPanelsCancelDropsTheRecordingAndSendsNothing)
{
    FakeMicrophone mic;
    // The server is there to be watched for requests; its 500 answer is not meant to be used.
    MockModelServer server(QJsonObject{{"chat", Mock::status(500)}});
    NewNoteSheetModel sheet(mic);
    sheet.setStore(store.get());
    QSignalSpy closing(&sheet, &NewNoteSheetModel::closeRequested);
    ViewProbe probe("NewNoteSheet.qml", sheetProperty(&sheet), QSize(620, 400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(click(probe, "newNoteDictate"));
    ASSERT_TRUE(waitUntil([&] { return sheet.recording(); }, 5000));
    probe.waitForFrame();
    // The path is kept before Escape, so the same file can be looked for once the recording has
    // been dropped.
    const QString file = sheet.recorder()->url();
    EXPECT_TRUE(QFile::exists(file));
    // Escape is the panel's Cancel while recording, not the sheet's.
    QTest::keyClick(&probe.window(), Qt::Key_Escape);
    probe.waitForFrame();
    EXPECT_FALSE(sheet.recording());
    EXPECT_EQ(closing.count(), 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(shown(probe, "newNoteEditor"));
    EXPECT_EQ(sheet.step(), 0);
    // Nothing must reach the model: a request sent after Cancel would arrive
    // well within this bound.
    EXPECT_FALSE(waitUntil([&] { return !server.requests().isEmpty(); }, 300));
}

// A note written, reviewed and saved from the main window's sheet: the
// request opens it, the model tidies the text, the note is made in the chosen
// folder of the notes store, selected in the window, and the sheet closes.
TEST_F(NewNoteSheetView, ANoteIsWrittenReviewedAndSavedFromTheMainWindowsSheet)
{
    hostNote(kNotes, "Groceries", "milk and eggs");
    MockModelServer server(QJsonObject{{"chat", tidyReply(noteReply("Plumber visit", "Plumber comes Tuesday at 10."))},
                                       {"zid", folderAnswer(0.7, 0.3)}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    // Settings, history, window and probe are declared in the order in which they build on one
    // another. Destruction runs the other way, so the view goes before the models it shows.
    Settings settings(tmp.file("settings.json"));
    History history(settings, "history.v1");
    MainWindowModel window(*store, history, settings, {"Kestrin"});
    QVariantMap properties;
    // This view takes the main window's model under the name "window"; the test never holds the
    // sheet's own model and reads its state through the view's items.
    properties.insert("window", QVariant::fromValue(&window));
    ViewProbe probe("NewNoteSheetHost.qml", properties, QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    EXPECT_FALSE(shown(probe, "newNoteSheet"));

    window.openNewNote(false);
    // Waits for the size as well as the presence of the sheet, so that the clicks below meet a
    // settled layout.
    ASSERT_TRUE(probe.waitFor([&] {
        QQuickItem* sheet = shown(probe, "newNoteSheet");
        return sheet && ViewProbe::sceneRect(sheet).size() == QSizeF(620, 400);
    }));
    QQuickItem* sheet = shown(probe, "newNoteSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(ViewProbe::sceneRect(sheet).size(), QSizeF(620, 400));
    QQuickItem* editor = shown(probe, "newNoteEditor");
    ASSERT_TRUE(editor);
    // The keyboard is the editor's at once: what is typed is not lost.
    EXPECT_EQ(probe.window().activeFocusItem(), editor);
    // There is no click on the editor first, so these words arrive only if the sheet took the
    // keyboard when it opened.
    type(&probe.window(), "plumber tuesday 10am");
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(editor), "plumber tuesday 10am");
    probe.waitForFrame();
    ASSERT_TRUE(click(probe, "newNoteOrganize"));
    // With no sheet model at hand, the end of the work is read from the view: the title field is
    // there and the folder question's working sign is gone.
    ASSERT_TRUE(
        waitUntil([&] { return shown(probe, "newNoteTitle") && !shown(probe, "newNoteFolderWorking"); }, 30000));
    // The sheet grows to the review step's height.
    EXPECT_TRUE(probe.waitFor([&] { return ViewProbe::sceneRect(shown(probe, "newNoteSheet")).height() == 700; }));
    EXPECT_EQ(ViewProbe::sceneRect(shown(probe, "newNoteSheet")).size(), QSizeF(620, 700));
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteTitle")), "Plumber visit");
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteSave")), "Save to your notes");
    // The tidy request carried the typed words.
    ASSERT_FALSE(server.requests("/api/v1/chat/completions").isEmpty());
    EXPECT_TRUE(server.requests("/api/v1/chat/completions").front().body.contains("plumber tuesday 10am"));

    ASSERT_TRUE(click(probe, "newNoteSave"));
    // The window's request is closed first and the sheet leaves the view after it, so the two are
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !window.noteRequestOpen(); }, 30000));
    EXPECT_TRUE(probe.waitFor([&] { return !shown(probe, "newNoteSheet"); }));
    const QString id = window.selectedId();
    ASSERT_FALSE(id.isEmpty());
    // The stored note is one text, with the title as its first line and the body from the second
    // line on.
    EXPECT_EQ(hostText(id), "Plumber visit\nPlumber comes Tuesday at 10.");
    const std::optional<Note> made = store->note(id);
    ASSERT_TRUE(made);
    // Notes had the higher probability, 0.7 against 0.3, and was saved without the picker or a
    // chip being touched.
    EXPECT_EQ(made->folderId, QString::fromLatin1(kNotes));

    // A newer request replaces an open sheet with a fresh one.
    window.openNewNote(false);
    probe.waitForFrame();
    ASSERT_TRUE(shown(probe, "newNoteEditor"));
    EXPECT_EQ(probe.window().activeFocusItem(), shown(probe, "newNoteEditor"));
    type(&probe.window(), "draft");
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteEditor")), "draft");
    // The second request comes while the draft is still open; the empty editor below shows that
    // the typed text does not carry over to the new sheet.
    window.openNewNote(false);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(shown(probe, "newNoteEditor")), "");
    EXPECT_EQ(probe.window().activeFocusItem(), shown(probe, "newNoteEditor")) << "a replacing sheet has it too";
    // Cancel closes it and clears the request.
    ASSERT_TRUE(click(probe, "newNoteCancel"));
    EXPECT_TRUE(probe.waitFor([&] { return !window.noteRequestOpen() && !shown(probe, "newNoteSheet"); }));
}

} // namespace

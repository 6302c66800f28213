// The new-note sheet's model over a real index and the real notes host, with
// the mock model service answering its requests and a fake microphone: the
// opening rules, each model task (capture, organize, dictation with its name
// check, folder proposals, related notes) with replies that can't be read,
// the shortest recording sent, a recording the recorder ends by itself, and
// saving or adding into the notes host, also when that fails.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/FolderInfo.h"
#include "privacy/SecretVault.h"
#include "models/KeyStore.h"
#include "capture/AudioService.h"
#include "capture/CaptureLog.h"
#include "capture/VoiceRecorder.h"
#include "app/controls/RowList.h"
#include "app/newnote/NewNoteSheetModel.h"
#include "app/note/NoteHost.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/PageServer.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;
using test::Mock::content;
using test::Mock::stream;
using test::Mock::text;

namespace {

// The message that tests of a failed tidy and of a failed capture both expect; the capture log
// repeats it after "AI failed: ".
const QString kUnreadable = "The AI reply couldn't be read. Try again, or write the note yourself.";

// A microphone that writes `bytes` bytes into the recording when it stops.
class FakeMicrophone final : public AudioService {
public:
    // Keeps a reference to the microphone, not copies of its values, so a test can change `bytes`
    // or `time` while a recording runs and the recorder sees the change. The microphone must
    // outlive the recorders it makes.
    struct Recorder final : AudioRecorder {
        FakeMicrophone& mic;
        QString path;
        Recorder(FakeMicrophone& m, QString p) : mic(m), path(std::move(p)) {}
        bool record() override { return true; }
        // The size is read only here, so setting `bytes` before the stop is early enough. Opening
        // for writing empties the file first, which makes it exactly `bytes` long; 0 leaves an
        // empty file.
        void stop() override
        {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(mic.bytes, 'a'));
        }
        double averagePower() override { return -20; }
        double currentTime() const override { return mic.time; }
    };

    // Above the 4000 bytes that are still refused as too short, so a dictation is sent unless a
    // test sets a smaller size.
    qsizetype bytes = 8000;
    double time = 0;
    // The path of the newest recorder only: each dictation overwrites it, so a test copies it
    // before it starts another.
    QString lastPath;

    Access microphoneAccess() override { return Access::granted; }
    QCoro::Task<bool> askForMicrophone() override { co_return true; }
    std::unique_ptr<AudioRecorder> makeRecorder(const QString& path) override
    {
        lastPath = path;
        return std::make_unique<Recorder>(*this, path);
    }
};

// Zid's answer: the folders in name order are f0, f1, ...
QJsonObject folderAnswer(const QJsonObject& probabilities)
{
    // The keys follow the name order of the folders, so with Notes and Work f0 is Notes and f1 is
    // Work. An empty object makes an answer that favours no folder.
    return test::Mock::json(200, QJsonObject{{"answers", QJsonObject{{"folder", test::Mock::choice(probabilities)}}}});
}

// Each test gets a notes host with the folders Notes and Work and no notes, an index, a fake
// microphone and one sheet. Notes are added by the test before prepare() where the folder counts
// or related notes matter.
class NewNoteSheetTest : public test::NoteHost {
protected:
    static constexpr const char* kWork = "x-coredata://TEST/ICFolder/p2";

    // The base class goes first because the store and the temporary folder used below come from
    // it. The library file is then replaced as a whole, before the first note is made through the
    // notes host.
    void SetUp() override
    {
        NoteHost::SetUp();
        // A second folder in the notes host.
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"storeId":"TEST","nextId":2,"folders":[{"id":"%1","name":"Notes"},)"
                        R"({"id":"%2","name":"Work"}],"notes":[]})")
                    .arg(QString::fromLatin1(kFolder), QString::fromLatin1(kWork))
                    .toUtf8());
        // Closing flushes the buffered text, so the library is complete on disk before anything
        // reads it.
        f.close();
        KeyStore::save("sk-or-v1-sheet-test");
        // The settings are shared by the whole process, and the tests compare this count with
        // exact numbers, so each one starts without a value left by another.
        Settings::shared().remove("usage.note");
        sheet = std::make_unique<NewNoteSheetModel>(mic);
        sheet->setStore(store.get());
    }
    // The sheet goes first, while the key and the store are still there; where a test has already
    // closed it, the reset does nothing. The failure variables belong to the process, so left set
    // they would also reach the notes host in later tests.
    void TearDown() override
    {
        sheet.reset();
        KeyStore::save("");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_TIMES");
    }

    // Makes the note in the notes host, with the title as its first line, then puts the result
    // into the index. Both are needed: saving and adding work on the notes host, while folder
    // counts and related notes come from the index.
    QString noteIn(const char* folder, const QString& title, const QString& body)
    {
        const RawNote raw = test::await(NotesBridge::create(
            QString::fromLatin1(folder), NoteHTML::fromPlainText(title + QLatin1Char('\n') + body, true)));
        test::await(store->applyWritten(raw));
        return raw.id;
    }
    // One note for each folder, so each folder counts 1. The words "Sprint review on Friday" are
    // what makes the Work note the best match for the sprint texts in the tests below.
    void twoFolders()
    {
        noteIn(kFolder, "Shopping", "Milk and eggs");
        noteIn(kWork, "Standup", "Sprint review on Friday");
    }
    // Waits up to 20 seconds until no task, no save and no stage message is left. It says nothing
    // about success, so callers check the error themselves. It can be called right after a start
    // because organize() and save() raise their flags before they return.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !sheet->working() && !sheet->saving() && sheet->stage().isEmpty(); },
                               20000);
    }
    // Starts a dictation and waits until the panel shows.
    void dictate()
    {
        // The recording doesn't have to start within this call, so the state is polled while the
        // event loop runs.
        sheet->beginDictation();
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet->recording(); }, 5000)) << sheet->errorText().toStdString();
    }
    // A missing value reads as 0, which is what SetUp leaves.
    static int notesCounted() { return Settings::shared().intValue("usage.note", 0); }

    // Declared before the sheet, which is built on it, so that it is destroyed after the sheet.
    FakeMicrophone mic;
    std::unique_ptr<NewNoteSheetModel> sheet;
};

TEST_F(NewNoteSheetTest, OpeningTakesTheSeedTheDefaultFolderAndAPrefillOnce)
{
    twoFolders();
    sheet->setSeed("rough words");
    sheet->prepare();
    EXPECT_EQ(sheet->raw(), "rough words");
    EXPECT_EQ(sheet->folderId(), QString::fromLatin1(kFolder)); // "Notes", not the first by name only
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_EQ(sheet->folders()->rows().size(), 2);
    // Rows follow the folder names, so row 1 is Work, and the (1) is the single note twoFolders()
    // put there.
    EXPECT_EQ(sheet->folders()->rows()[1].toMap().value("label").toString(), "Work  (1)");
    EXPECT_FALSE(sheet->canSave());

    test::MockModelServer server({{"zid", folderAnswer({})}});
    NewNoteSheetModel again(mic);
    again.setStore(store.get());
    // A prefill opens the sheet on the review step with the body as its text; unlike a tidy by the
    // model, it doesn't count as a note.
    again.setPrefill("Answer", "The body");
    again.prepare();
    EXPECT_EQ(again.step(), 1);
    EXPECT_EQ(again.heading(), "New note"); // on the review step too
    EXPECT_EQ(again.title(), "Answer");
    EXPECT_EQ(again.raw(), "The body");
    again.setTitle("Edited");
    again.prepare(); // on screen again: the prefill is not applied twice
    EXPECT_EQ(again.title(), "Edited");
    EXPECT_FALSE(again.counted());
}

TEST_F(NewNoteSheetTest, OrganizeTidiesProposesAFolderAndCountsOneNote)
{
    twoFolders();
    // The value to look for in whatever is sent. The vault should replace it with {{secret_1}},
    // the placeholder the mock reply below uses.
    const QString secret = "password: hunter2-Very-Secret";
    SecretVault vault; // placeholders numbered from 1
    ScopedShared<SecretVault> useVault{vault};
    // The tidy reply comes in two pieces, cut between title and body; neither is valid JSON alone,
    // so it can only be read once they are joined. The placeholder in the body has to be turned
    // back into the password.
    test::MockModelServer server(
        {{"chat", stream({text(R"({"title": "Sprint review", )"), text(R"("body": "Friday; {{secret_1}}"})")})},
         {"zid", folderAnswer({{"f0", 0.125}, {"f1", 0.8749}})}});
    sheet->prepare();
    sheet->setRaw("sprint review friday " + secret);
    ASSERT_TRUE(sheet->canOrganize());
    sheet->organize();
    EXPECT_TRUE(sheet->working());
    EXPECT_FALSE(sheet->canOrganize());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(sheet->hasError()) << sheet->errorText().toStdString();
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->title(), "Sprint review");
    // The secret never left, and came back in the draft.
    EXPECT_TRUE(sheet->text().startsWith("Friday; "));
    EXPECT_TRUE(sheet->text().contains("hunter2-Very-Secret")) << sheet->text().toStdString();
    EXPECT_FALSE(sheet->text().contains("{{secret_"));
    // Goes through the requests of both kinds, since the folder question carries the note's text
    // as well as the tidy request.
    for (const test::RecordedRequest& r : server.requests())
        EXPECT_FALSE(r.body.contains("hunter2")) << r.path.toStdString();
    // The judge's best folder is chosen and its chip highlighted.
    EXPECT_EQ(sheet->folderId(), QString::fromLatin1(kWork));
    // Chips are ordered by probability, not by name, and show whole percents: 0.8749 is 87.49,
    // shown as 87, and 0.125 is 12.5, rounded up to 13. So f1, Work, comes before f0, Notes.
    const QVariantList chips = sheet->suggestions();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value("label").toString(), "Work 87%");
    EXPECT_TRUE(chips[0].toMap().value("chosen").toBool());
    EXPECT_EQ(chips[1].toMap().value("label").toString(), "Notes 13%");
    // Choosing the second chip by hand has to move the highlight, leaving one chosen chip and not
    // two.
    sheet->chooseFolder(chips[1].toMap().value("folderId").toString());
    EXPECT_TRUE(sheet->suggestions()[1].toMap().value("chosen").toBool());
    EXPECT_FALSE(sheet->suggestions()[0].toMap().value("chosen").toBool());
    // The related notes: the standup note matches best.
    ASSERT_FALSE(sheet->related()->rows().isEmpty());
    EXPECT_LE(sheet->related()->rows().size(), 3);
    EXPECT_EQ(sheet->related()->rows()[0].toMap().value("title").toString(), "Standup");
    EXPECT_EQ(sheet->related()->rows()[0].toMap().value("folder").toString(), "Work");
    EXPECT_EQ(notesCounted(), 1);
    // The folders were proposed for the tidied text, not the rough one.
    const QList<test::RecordedRequest> proposals = server.requests("/api/v1/systemone");
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_TRUE(proposals[0].body.contains("Friday; {{secret_1}}")) << proposals[0].body.toStdString();
    // The comparison is case-sensitive, so neither the tidied title "Sprint review" nor the
    // standup note can match; only the rough text would.
    EXPECT_FALSE(proposals[0].body.contains("sprint review friday")) << proposals[0].body.toStdString();

    // Back and organize again: still one note counted.
    sheet->back();
    // The sheet remembers that it has been counted, so a second successful tidy leaves the number
    // at 1.
    sheet->organize();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_TRUE(sheet->counted());
    EXPECT_EQ(notesCounted(), 1);
}

TEST_F(NewNoteSheetTest, UnreadableTidyReplyStaysOnTheWritingStep)
{
    // The title is the number 5 where a string is needed, so the reply must be refused as a whole
    // and its body not used.
    test::MockModelServer server({{"chat", stream({text(R"(Sure: {"title": 5, "body": "x"})")})}});
    sheet->prepare();
    sheet->setRaw("call mum");
    sheet->organize();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sheet->errorText(), kUnreadable);
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_EQ(sheet->raw(), "call mum");
    EXPECT_FALSE(sheet->counted());

    // Writing it myself leaves the failure behind.
    sheet->writeMyself();
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_FALSE(sheet->hasError());
    EXPECT_EQ(sheet->errorText(), "");
}

// "Write it myself" while the tidy still runs: its late failure (or reply)
// changes nothing of what the person chose.
TEST_F(NewNoteSheetTest, ATidyStillRunningWhenTheTextIsTakenAsItIsSaysNothingLater)
{
    // One reply that can't be read and one that can: neither the error of the first nor the draft
    // of the second may show up after the person has moved on.
    for (const char* reply : {R"(Sure: {"title": 5, "body": "x"})", R"({"title": "Tidied", "body": "by the AI"})"}) {
        SCOPED_TRACE(reply);
        test::MockModelServer server({{"chat", test::Mock::delayed(stream({text(reply)}), 300)}});
        sheet->prepare();
        sheet->setRaw("call mum");
        // What the button runs, held to see the tidy's own end.
        QCoro::Task<> tidying = sheet->organizeTask();
        // The request must have reached the server before the text is taken as it is, otherwise no
        // tidy would be under way. The 300 ms delay then keeps its reply back until after
        // writeMyself().
        ASSERT_TRUE(server.waitForRequests(1));
        sheet->writeMyself();
        // Waits for the tidy itself, because settled() could already be true while the late reply
        // is still on its way.
        test::await(std::move(tidying), 20000);
        ASSERT_TRUE(settled());
        EXPECT_FALSE(sheet->hasError());
        EXPECT_EQ(sheet->step(), 1);
        EXPECT_EQ(sheet->text(), "call mum");
        EXPECT_EQ(sheet->title(), "");
    }
}

TEST_F(NewNoteSheetTest, ResultsAfterTheSheetClosedChangeNothing)
{
    twoFolders();
    test::MockModelServer server(
        {{"chat", test::Mock::delayed(stream({text(R"({"title": "Late", "body": "reply"})")}), 300)},
         {"zid", folderAnswer({})}});
    sheet->prepare();
    sheet->setRaw("sprint review");
    // The task is held here, not in the sheet, so it can still be awaited once the sheet is gone.
    QCoro::Task<> tidying = sheet->organizeTask();
    sheet->writeMyself(); // a lookup on its way too
    sheet.reset();        // the sheet closes; its tasks run on
    ASSERT_TRUE(server.waitForRequests(1));
    // The late reply is in once the tidy has ended.
    test::await(std::move(tidying), 20000);
    // The reply was readable and would have counted as a note had the sheet still been open, so 0
    // shows that it was dropped.
    EXPECT_EQ(notesCounted(), 0);
}

TEST_F(NewNoteSheetTest, WriteItMyselfTakesTheTextAsItIs)
{
    twoFolders();
    // The folder question fails with a 400. As the proposal is only a help, its failure must stay
    // silent and leave the default folder chosen.
    test::MockModelServer server({{"zid", test::Mock::status(400)}});
    sheet->prepare();
    // Spaces and line breaks alone count as no text, for both ways on from the writing step.
    sheet->setRaw("  \n ");
    EXPECT_FALSE(sheet->canWriteMyself());
    EXPECT_FALSE(sheet->canOrganize());
    sheet->setRaw("- milk\n- eggs");
    sheet->writeMyself();
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->title(), "");
    EXPECT_EQ(sheet->text(), "- milk\n- eggs");
    ASSERT_TRUE(settled());
    // No proposal: the default folder stays, nothing is counted, no message.
    EXPECT_TRUE(sheet->suggestions().isEmpty());
    EXPECT_EQ(sheet->folderId(), QString::fromLatin1(kFolder));
    EXPECT_FALSE(sheet->counted());
    EXPECT_FALSE(sheet->hasError());
    EXPECT_TRUE(server.requests("/api/v1/chat/completions").isEmpty());
}

// Adds a local web server for captured links and a capture log that stands in as the shared one,
// so the lines the sheet writes can be read back from the file.
class NewNoteCapture : public NewNoteSheetTest {
protected:
    // A log that can't be opened gives an empty list, so the first capture test checks for that
    // before it takes the last line.
    QStringList logLines() const
    {
        QFile f(log.path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    test::PageServer web;
    CaptureLog log{tmp.file("capture.log")};
    ScopedShared<CaptureLog> useLog{log};
};

TEST_F(NewNoteCapture, ACaptureBecomesANoteToReview)
{
    twoFolders();
    web.page("shop.example", "/kettle",
             test::PageServer::html("<title>Kettle</title><p>The blue kettle costs 40 EUR and ships fast.</p>"));
    const QUrl url = web.url("shop.example", "/kettle");
    sheet->setPageReach(web.reach()); // the server's names as they are now
    test::MockModelServer server(
        {{"chat", content(R"({"title": "Blue kettle", "body": "40 EUR"})")}, {"zid", folderAnswer({{"f1", 0.6}})}});
    sheet->setCaptured(CaptureInput::fromText(url.toString()));
    ASSERT_TRUE(sheet->hasCapture());
    EXPECT_FALSE(sheet->hasCapturePicture());
    sheet->prepare();
    // The stage has to be caught while the task runs; settled() waits for it to be empty again, so
    // it comes after.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sheet->stage().isEmpty(); }, 5000));
    EXPECT_EQ(sheet->stage(), "Making a note from shop.example\u2026");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(sheet->hasError()) << sheet->errorText().toStdString();
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->title(), "Blue kettle");
    // The model's body is followed by a blank line and the address, which the sheet adds itself:
    // the mock reply has no source in it.
    EXPECT_EQ(sheet->text(), "40 EUR\n\nSource: " + url.toString());
    EXPECT_EQ(sheet->raw(), url.toString());
    EXPECT_EQ(sheet->folderId(), QString::fromLatin1(kWork));
    EXPECT_TRUE(sheet->counted());
    ASSERT_FALSE(logLines().isEmpty());
    EXPECT_TRUE(logLines().last().endsWith("  AI wrote: Blue kettle"));

    const QJsonArray parts = server.requests("/api/v1/chat/completions")
                                 .at(0)
                                 .json()
                                 .value("messages")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("content")
                                 .toArray();
    // A link is sent as one text part holding the page's title and text; a second part would mean
    // that something else had been attached.
    ASSERT_EQ(parts.size(), 1);
    const QString sent = parts[0].toObject().value("text").toString();
    EXPECT_TRUE(sent.contains("Page title: Kettle\n\nPage text:\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("The blue kettle costs 40 EUR"));
}

TEST_F(NewNoteCapture, AFailedCaptureLeavesWhatWasCaptured)
{
    const struct {
        CaptureInput capture;
        QString raw;
    } cases[] = {
        {CaptureInput::fromText("Meeting notes from today"), "Meeting notes from today"},
        {CaptureInput::fromText("http://gone.example/x"), "http://gone.example/x"},
        {CaptureInput{{}, std::nullopt, CapturedImage{QByteArray("png"), QSize(1, 1)}, {}, {}, {}}, ""},
    };
    // The page of the second case is missing. That case still ends with the message about the AI
    // reply, so a page that can't be fetched doesn't keep the request from going out.
    web.page("gone.example", "/x", test::PageServer::status(404));
    for (const auto& c : cases) {
        test::MockModelServer server({{"chat", content("no note today")}});
        // A new sheet for each case, so no text, error or picture carries over from the one
        // before.
        NewNoteSheetModel model(mic);
        model.setStore(store.get());
        model.setPageReach(web.reach());
        model.setCaptured(c.capture);
        model.prepare();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.hasError(); }, 20000));
        EXPECT_EQ(model.errorText(), kUnreadable);
        EXPECT_EQ(model.raw(), c.raw);
        EXPECT_EQ(model.step(), 0);
        EXPECT_EQ(model.stage(), "");
        EXPECT_TRUE(logLines().last().endsWith("  AI failed: " + kUnreadable));
        // What was captured can be sent again: the text as rough text, a picture as it is.
        EXPECT_TRUE(model.canOrganize());
    }
}

TEST_F(NewNoteCapture, APictureWhoseRequestFailedCanBeSentAgain)
{
    twoFolders();
    // The two replies are used in turn: the first isn't JSON and fails the capture, the second
    // answers the retry.
    test::MockModelServer server(
        {{"chat", QJsonArray{content("no note today"), content(R"({"title": "Whiteboard", "body": "Plan for May"})")}},
         {"zid", folderAnswer({})}});
    sheet->setCaptured(CaptureInput{{}, std::nullopt, CapturedImage{QByteArray("png"), QSize(1, 1)}, {}, {}, {}});
    sheet->prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->hasError(); }, 20000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sheet->raw(), "");
    EXPECT_EQ(sheet->step(), 0);
    // The rough text is empty here, so it is the kept picture alone that allows another request.
    ASSERT_TRUE(sheet->canOrganize());
    sheet->organize();
    EXPECT_FALSE(sheet->canOrganize()); // once
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->step() == 1; }, 20000)) << sheet->errorText().toStdString();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(sheet->hasError());
    EXPECT_EQ(sheet->title(), "Whiteboard");
    EXPECT_EQ(sheet->text(), "Plan for May");
    EXPECT_EQ(server.requests("/api/v1/chat/completions").size(), 2);
    // Two requests but one note: the failed one is not counted.
    EXPECT_EQ(notesCounted(), 1);
}

// Tests both sides of the limit: 0 and 4000 bytes are refused, 4001 bytes are sent.
TEST_F(NewNoteSheetTest, RecordingsOfFourThousandBytesOrFewerAreNotSent)
{
    test::MockModelServer server({{"chat", content(R"({"title": "T", "body": "B", "transcript": ""})")}});
    sheet->prepare();
    for (const qsizetype size : {qsizetype(0), qsizetype(4000)}) {
        mic.bytes = size;
        dictate();
        const QString path = mic.lastPath;
        // The fake writes only when it stops, so at this point the file was made by the code that
        // asked for the recorder. It has to be removed even when nothing is sent.
        EXPECT_TRUE(QFile::exists(path));
        sheet->stopAndTranscribe();
        ASSERT_TRUE(settled());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(sheet->errorText(), "That was too short to transcribe. Try again.") << size;
        EXPECT_EQ(sheet->step(), 0);
    }
    // Covers both sizes at once, as the one server lives through the whole loop.
    EXPECT_TRUE(server.requests().isEmpty());

    mic.bytes = 4001;
    dictate();
    const QString path = mic.lastPath;
    sheet->stopAndTranscribe();
    EXPECT_FALSE(QFile::exists(path)); // gone before anything is sent
    ASSERT_TRUE(settled());
    EXPECT_FALSE(sheet->hasError()) << sheet->errorText().toStdString();
    const QList<test::RecordedRequest> sent = server.requests("/api/v1/chat/completions");
    ASSERT_EQ(sent.size(), 1); // no transcript: no name check
    const QJsonObject audio = sent[0]
                                  .json()
                                  .value("messages")
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value("content")
                                  .toArray()
                                  .at(1)
                                  .toObject()
                                  .value("input_audio")
                                  .toObject();
    EXPECT_EQ(audio.value("format").toString(), "m4a");
    // Decoding gives back all 4001 bytes, so the recording was sent whole and unchanged.
    EXPECT_EQ(QByteArray::fromBase64(audio.value("data").toString().toLatin1()), QByteArray(4001, 'a'));
    // An empty transcript leaves the rough text empty too.
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->transcript(), "");
    EXPECT_EQ(sheet->raw(), "");
    EXPECT_EQ(sheet->text(), "B");
}

TEST_F(NewNoteSheetTest, DictationChecksNamesButKeepsEveryNumber)
{
    // Must be indexed before the dictation, since the name check gets its spellings from notes
    // that resemble the transcript.
    noteIn(kWork, "Call with Siobhan", "Siobhan from Acme about the quote");
    const QString transcript = "remind me to call shivaun from acme at 10";
    const QString voice =
        QString(R"({"title": "Call Shivaun", "body": "Call Shivaun at 10", "transcript": "%1"})").arg(transcript);
    // The first reply is the transcription, the second the name check. The check corrects Shivaun
    // to Siobhan but also turns 10 into 11, which is the part that must not get through.
    test::MockModelServer server(
        {{"chat",
          QJsonArray{content(voice), stream({text(R"({"title": "Call Siobhan", "body": "Call Siobhan at 11"})")})}},
         {"zid", folderAnswer({})}});
    sheet->prepare();
    dictate();
    sheet->stopAndTranscribe();
    ASSERT_TRUE(QTest::qWaitFor([this] { return sheet->stage() == "Checking names against your notes\u2026"; }, 20000));
    ASSERT_TRUE(settled());
    const QList<test::RecordedRequest> sent = server.requests("/api/v1/chat/completions");
    ASSERT_EQ(sent.size(), 2);
    // The name check sends its content as a plain string, while the dictation sends a list of
    // parts with the audio in it.
    const QString check = sent[1].json().value("messages").toArray().at(0).toObject().value("content").toString();
    EXPECT_TRUE(check.contains("- Call with Siobhan [Work]: Call with Siobhan Siobhan from Acme about the quote"))
        << check.toStdString();
    // "10" became "11": the correction is refused and the dictation stands.
    EXPECT_EQ(sheet->title(), "Call Shivaun");
    EXPECT_EQ(sheet->text(), "Call Shivaun at 10");
    EXPECT_EQ(sheet->transcript(), transcript);
    EXPECT_EQ(sheet->raw(), transcript);
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(notesCounted(), 1);

    // Each call appends the transcript again after a blank line; nothing filters out the repeat.
    sheet->addTranscript();
    sheet->addTranscript();
    EXPECT_EQ(sheet->text(), "Call Shivaun at 10\n\nTranscript:\n" + transcript + "\n\nTranscript:\n" + transcript);
}

TEST_F(NewNoteSheetTest, ARecordingTheRecorderEndsItselfIsStillTranscribed)
{
    test::MockModelServer server(
        {{"chat", content(R"({"title": "Long memo", "body": "Twenty minutes"})")}, {"zid", folderAnswer({})}});
    sheet->prepare();
    dictate();
    // Made after the recording has started, so it counts only the change at the end.
    QSignalSpy changes(sheet.get(), &NewNoteSheetModel::recordingChanged);
    // Moves the fake clock to the limit, and the direct tick below makes the recorder notice it,
    // so the test doesn't wait through a real recording.
    mic.time = VoiceRecorder::kLimitSeconds;
    sheet->recorder()->tick(); // the limit: the recorder stops by itself
    EXPECT_FALSE(sheet->recording());
    EXPECT_EQ(changes.size(), 1);
    // The test never calls stopAndTranscribe(); the step can only change if the sheet reacts to
    // the recorder's own stop.
    ASSERT_TRUE(QTest::qWaitFor([this] { return sheet->step() == 1; }, 20000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sheet->title(), "Long memo");
    EXPECT_EQ(server.requests("/api/v1/chat/completions").size(), 1); // finished once
}

TEST_F(NewNoteSheetTest, CancelAndAFailedTranscription)
{
    test::MockModelServer server({{"chat", test::Mock::status(500, "Overloaded")}});
    sheet->prepare();
    sheet->setRaw("before");
    dictate();
    const QString path = mic.lastPath;
    sheet->cancelRecording();
    EXPECT_FALSE(sheet->recording());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(server.requests().isEmpty());

    // A recording that is sent: a transcription of the cancelled one would
    // have gone out before it.
    dictate();
    sheet->stopAndTranscribe();
    ASSERT_TRUE(settled());
    // One request in all: the cancelled recording was not sent, and the 500 reply was not followed
    // by another try.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(sheet->hasError());
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_EQ(sheet->raw(), "before");
}

TEST_F(NewNoteSheetTest, SavingGoesIntoTheChosenFolder)
{
    twoFolders();
    sheet->prepare();
    sheet->setStep(1);
    sheet->setTitle("  ");
    sheet->setText("");
    // A title of spaces counts as empty, and with no text either there is nothing to save.
    EXPECT_FALSE(sheet->canSave());
    sheet->setTitle("Quarterly plan");
    EXPECT_TRUE(sheet->canSave()); // a title alone will do
    sheet->setText("Hire two people");
    sheet->chooseFolder(QString::fromLatin1(kWork));
    // Both spies are set before save(), so no signal is missed. By the time the sheet asks to
    // close, the note's id must already have been announced.
    QSignalSpy created(sheet.get(), &NewNoteSheetModel::created);
    QSignalSpy closing(sheet.get(), &NewNoteSheetModel::closeRequested);
    sheet->save();
    EXPECT_TRUE(sheet->saving());
    EXPECT_FALSE(sheet->canSave());
    EXPECT_FALSE(sheet->canAdd());
    ASSERT_TRUE(closing.wait(20000));
    ASSERT_EQ(created.size(), 1);
    const QString id = created.at(0).at(0).toString();
    EXPECT_EQ(hostText(id), "Quarterly plan\nHire two people");
    // Read from the index, not the notes host: a saved note must be there by the time the sheet
    // closes, without a sync.
    const std::optional<Note> made = store->note(id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->folderId, QString::fromLatin1(kWork));
    EXPECT_FALSE(sheet->saving());
}

TEST_F(NewNoteSheetTest, AFailedSaveKeepsTheTextAndSaysWhy)
{
    twoFolders();
    sheet->prepare();
    sheet->setStep(1);
    sheet->setTitle("Keep me");
    sheet->setText("Every word");
    // Set only after twoFolders(), which makes its notes with the same create operation and would
    // fail too.
    qputenv("KESTRIN_NOTES_HOST_FAIL", "failed");
    qputenv("KESTRIN_NOTES_HOST_FAIL_OP", "create");
    qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
    QSignalSpy created(sheet.get(), &NewNoteSheetModel::created);
    sheet->save();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sheet->hasError());
    EXPECT_FALSE(sheet->errorText().isEmpty());
    EXPECT_EQ(created.size(), 0);
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->title(), "Keep me");
    EXPECT_EQ(sheet->text(), "Every word");
    EXPECT_TRUE(sheet->canSave());

    // The next attempt clears the message and goes through.
    qunsetenv("KESTRIN_NOTES_HOST_FAIL");
    // Only the first variable is removed, and that is enough to let the create through; TearDown
    // clears the other two.
    QSignalSpy closing(sheet.get(), &NewNoteSheetModel::closeRequested);
    sheet->save();
    // The old message goes as soon as save() is called, before the result is known.
    EXPECT_FALSE(sheet->hasError());
    ASSERT_TRUE(closing.wait(20000));
    // This spy has listened since before the failed attempt, so 1 means that only the second one
    // announced a note.
    EXPECT_EQ(created.size(), 1);
}

TEST_F(NewNoteSheetTest, AddingToARelatedNote)
{
    const QString id = noteIn(kFolder, "Groceries", "milk");
    sheet->prepare();
    sheet->setStep(1);
    sheet->setTitle("");
    sheet->setText("eggs");
    QSignalSpy created(sheet.get(), &NewNoteSheetModel::created);
    QSignalSpy closing(sheet.get(), &NewNoteSheetModel::closeRequested);
    sheet->addToNote(id);
    ASSERT_TRUE(closing.wait(20000));
    ASSERT_EQ(created.size(), 1);
    // Adding uses the same signal as a new note, but with the id of the note that was already
    // there.
    EXPECT_EQ(created.at(0).at(0).toString(), id);
    // The text goes to the end of the note after a blank line, and the empty title adds no line of
    // its own.
    EXPECT_EQ(hostText(id), "Groceries\nmilk\n\neggs");
}

} // namespace

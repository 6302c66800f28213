// The screenshot mode's capture and question steps: which capture a value
// names, how long the sheet is given, which questions are asked and the line
// each answer prints; and the application run with --capture and --ask
// against the mock model service: the sheet's picture written beside OUT and
// the answers' lines printed in order.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"

#include "text/Dates.h"
#include "text/TextEncoding.h"
#include "notes/index/Indexer.h"
#include "notes/store/Store.h"
#include "ask/ChatTurn.h"
#include "devtools/SnapshotCaptureStep.h"
#include "devtools/SnapshotQuestionStep.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

bool uniformRows(const QImage& image, int top, int bottom)
{
    const QRgb first = image.pixel(0, top);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

TEST(SnapshotQuestionStep, QuestionsFollowEveryAskThatHasAValue)
{
    const struct {
        QStringList args;
        QStringList questions;
    } cases[] = {
        {{"Kestrin", "--snapshot", "/tmp/x.png"}, {}},
        {{"Kestrin", "--ask", "A", "--wait", "1", "--ask", "B"}, {"A", "B"}},
        {{"Kestrin", "--ask"}, {}},
        {{"Kestrin", "--ask", "--save-answer"}, {"--save-answer"}},
        {{"Kestrin", "--ask", "--ask", "--ask"}, {"--ask", "--ask"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotQuestionStep::questions(c.args), c.questions) << c.args.join(' ').toStdString();
}

TEST(SnapshotQuestionStep, TheLineCountsCharactersAndSourcesOfTheLastTurn)
{
    EXPECT_EQ(SnapshotQuestionStep::answerLine("Where?", {}), "asked: Where? -> 0 chars, 0 sources");
    ChatTurn question;
    question.text = "Where?";
    ChatTurn answer;
    answer.text = QString::fromUtf8(
        "👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽");
    answer.sources = QList<Note>(5);
    EXPECT_EQ(SnapshotQuestionStep::answerLine("Where?", {question, answer}), "asked: Where? -> 12 chars, 5 sources");
}

TEST(SnapshotCaptureStep, AddressesFilesAndTheWait)
{
    const std::optional<CaptureInput> page = SnapshotCaptureStep::captureFor("https://example.com/a?b=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, QUrl("https://example.com/a?b=1"));
    EXPECT_TRUE(page->text.isEmpty());
    EXPECT_FALSE(page->fileName);
    // Any value beginning with "http" is an address, parsed or not.
    const std::optional<CaptureInput> odd = SnapshotCaptureStep::captureFor("httpfoo");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->url, QUrl("httpfoo"));
    const std::optional<CaptureInput> broken = SnapshotCaptureStep::captureFor("http://[::1");
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->url);
    // Capitals make a file path, and no such file gives none.
    EXPECT_FALSE(SnapshotCaptureStep::captureFor("HTTP://EXAMPLE.COM"));

    TempDir dir;
    QFile file(dir.file("plan.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Pack the tent");
    file.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const std::optional<CaptureInput> relative = SnapshotCaptureStep::captureFor("plan.txt");
    QDir::setCurrent(before);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->text, "Pack the tent");
    EXPECT_EQ(relative->fileName, QString("plan.txt"));

    // A file in another encoding is read in it; bytes that are no text say so.
    QFile latin1(dir.file("menu.txt"));
    ASSERT_TRUE(latin1.open(QIODevice::WriteOnly));
    latin1.write("Cr\xe8me br\xfbl\xe9"
                 "e\n");
    latin1.close();
    EXPECT_EQ(SnapshotCaptureStep::captureFor(dir.file("menu.txt"))->text, QString::fromUtf8("Crème brûlée\n"));
    QFile binary(dir.file("data.txt"));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("\x1f\x8b\x08\0\0\0\0\0", 8));
    binary.close();
    QString problem;
    EXPECT_FALSE(SnapshotCaptureStep::captureFor(dir.file("data.txt"), &problem));
    EXPECT_EQ(problem, text::unreadableTextMessage());

    EXPECT_EQ(SnapshotCaptureStep::waitSeconds({"Kestrin"}), 30);
    EXPECT_EQ(SnapshotCaptureStep::waitSeconds({"Kestrin", "--wait", "10"}), 30);
    EXPECT_EQ(SnapshotCaptureStep::waitSeconds({"Kestrin", "--wait", "45"}), 45);
    EXPECT_EQ(SnapshotCaptureStep::waitSeconds({"Kestrin", "--wait"}), 30);
}

TEST(SnapshotCaptureStep, AnUnreadableFileIsSaidAndDrawsNothing)
{
    TempDir dir;
    const QString out = dir.file("shot.png");
    const auto r = runProgram(programPath("Kestrin"),
                              {"--demo", "--snapshot", out, "--capture", dir.file("missing.txt"), "--wait", "1"},
                              quickChildEnvironment(dir), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains(("capture: couldn't read " + dir.file("missing.txt") + "\n").toUtf8()))
        << r.out.constData();
    EXPECT_FALSE(QFile::exists(dir.file("shot-capture.png")));
    EXPECT_TRUE(QFile::exists(out));
}

// The sheet is given 30 s with the capture before its picture is taken: the
// model's note is on the review step by then (here the mock service's note,
// within a tenth of that).
TEST(SnapshotCaptureStep, TheSheetWithAFilesCaptureIsDrawnBesideOut)
{
    TempDir dir;
    seedDemoFolder(dir);
    const QJsonObject note{{"title", "Tent checklist"}, {"body", "- Pack the tent\n- Pegs and mallet"}};
    // The review step's folder: the first one offered.
    MockModelServer server(
        QJsonObject{{"chat", Mock::content(QString::fromUtf8(QJsonDocument(note).toJson(QJsonDocument::Compact)))},
                    {"zid", Mock::zid({{"folder", Mock::choice({{"f0", 0.9}})}})}},
        false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    QFile file(dir.file("camping.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pack the tent, pegs and mallet");
    file.close();

    QProcessEnvironment env = appChildEnvironment(dir);
    env.insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    // The 30 s at a tenth: the mock service answers at once.
    env.insert("KESTRIN_TIME_SCALE", "0.1");
    usePreparedModelCache(env);
    const QString out = dir.file("shot.png");
    const auto r =
        runProgram(programPath("Kestrin"),
                   {"--demo", "--snapshot", out, "--capture", dir.file("camping.txt"), "--wait", "1"}, env, {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    // The capture went to the model with the file's words and name.
    const QList<RecordedRequest> asked = server.requests("/api/v1/chat/completions");
    // Other screens of the run may ask the model too, before or after it.
    const auto capture = std::find_if(asked.begin(), asked.end(),
                                      [](const RecordedRequest& r) { return r.body.contains("File: camping.txt"); });
    ASSERT_NE(capture, asked.end());
    EXPECT_TRUE(capture->body.contains("pack the tent, pegs and mallet"));

    const QImage picture(dir.file("shot-capture.png"), "PNG");
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), QSize(620, 700));
    // The review step fills all 700 points (its buttons at the bottom); the
    // writing step would leave the top and bottom 150 points empty.
    EXPECT_FALSE(uniformRows(picture, 0, 60)) << "no heading";
    EXPECT_FALSE(uniformRows(picture, 640, 690)) << "no review buttons";
    // The main picture is written to OUT as before.
    EXPECT_TRUE(QFile::exists(out));
}

// A model service that streams `parts` as every answer and finds every note
// relevant; the other requests of a run get an empty object.
QJsonObject answering(const QJsonArray& parts)
{
    return QJsonObject{{"chat", QJsonArray{Mock::when({{"tools", true}}, Mock::stream(parts)), Mock::content("{}")}},
                       {"zid", Mock::zid({}, Mock::noul(0.9))}};
}

// The application's environment in `dir`, with `server` as the model service.
QProcessEnvironment answeredBy(const MockModelServer& server, const TempDir& dir)
{
    EXPECT_TRUE(server.isRunning()) << server.errorText().toStdString();
    QProcessEnvironment env = quickChildEnvironment(dir);
    env.insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    return env;
}

TEST(SnapshotQuestionStep, EachQuestionIsAnsweredInTurnAndPrintsItsLine)
{
    TempDir dir;
    {
        // The run's own index, with notes to answer from, and a saved key;
        // their vectors from the sentence model packed once for the build.
        const QString prepared = preparedCache();
        ASSERT_FALSE(prepared.isEmpty());
        ScopedEnv cache;
        cache.set("XDG_CACHE_HOME", QFile::encodeName(prepared));
        Store seed(dir.file("kestrin"));
        ASSERT_TRUE(seed.db());
        const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-1));
        Indexer::indexNote({"n1", "Ferry", "Ferry\nThe ferry leaves at nine.", "Notes", "f1", when, when}, *seed.db());
        Indexer::indexNote({"n2", "Tides", "Tides\nHigh water at noon.", "Notes", "f1", when, when}, *seed.db());
        QFile key(dir.file("kestrin/openrouter.key"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("sk-or-test");
    }
    MockModelServer server(answering({Mock::text("The ferry "), Mock::text("leaves at nine.")}), false);
    const QProcessEnvironment env = answeredBy(server, dir);
    const QString out = dir.file("shot.png");
    const auto r = runProgram(
        programPath("Kestrin"),
        {"--no-sync", "--snapshot", out, "--ask", "When does the ferry leave?", "--ask", "And back?", "--wait", "1"},
        env, {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString printed = QString::fromUtf8(r.out);
    static const QRegularExpression lines(
        R"(asked: When does the ferry leave\? -> 25 chars, [12] sources\n(.*\n)*asked: And back\? -> 25 chars, [12] sources\n)");
    EXPECT_TRUE(lines.match(printed).hasMatch()) << r.out.constData();
    EXPECT_TRUE(QFile::exists(out));
}

// Right after a first start nothing is indexed yet: the question waits for
// the first index and answers from it.
TEST(SnapshotQuestionStep, AQuestionOnANeverIndexedLibraryWaitsForTheFirstIndex)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("kestrin-Demo")));
    {
        QFile key(dir.file("kestrin-Demo/openrouter.key"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("sk-or-test");
    }
    MockModelServer server(answering({Mock::text("Mash three ripe bananas [1].")}), false);
    const QProcessEnvironment env = answeredBy(server, dir);
    const QString out = dir.file("shot.png");
    const auto r =
        runProgram(programPath("Kestrin"),
                   {"--demo", "--snapshot", out, "--tab-ask", "--ask", "How do I make banana bread?", "--wait", "1"},
                   env, {}, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    static const QRegularExpression line(R"(asked: How do I make banana bread\? -> 28 chars, ([1-9]\d*) sources\n)");
    EXPECT_TRUE(line.match(QString::fromUtf8(r.out)).hasMatch()) << r.out.constData();
    EXPECT_TRUE(QFile::exists(dir.file("kestrin-Demo/notes.sqlite")));
}

// The demo reel: which reel the switches start, its marks and lines, and the
// scripts run through with their pauses counted instead of slept.
#include "base/Shared.h"
#include "app/capture/CaptureCenter.h"
#include "app/shell/AppNotifications.h"
#include "devtools/DemoReel.h"
#include "devtools/ReelScripts.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using namespace std::chrono_literals;

// Runs the reels without their waiting: each pause is added up and only
// yields to the event loop; every post is recorded.
class FastReel : public ::testing::Test {
protected:
    // The folder, the pause and the busy flag belong to DemoReel itself, not to one test, so
    // whatever is set here lasts until TearDown puts it back. The pause also captures this fixture
    // and must not outlive it.
    void SetUp() override
    {
        DemoReel::setFolder(dir.path());
        // Even a pause of no length suspends the coroutine, so the script hands control back to
        // the event loop at each step, as it does when it really sleeps.
        DemoReel::setPause([this](double seconds) -> QCoro::Task<> {
            paused += seconds;
            ++pauses;
            co_await QCoro::sleepFor(0ms);
        });
        // There is no context object, so the slot runs inside the emit and nothing but TearDown
        // ends the connection. A post is kept as "do=arg", and one without an argument keeps its
        // sign, as in "homeSubmit=".
        connection =
            QObject::connect(&AppNotifications::shared(), &AppNotifications::demoReel, [this](const QVariantMap& info) {
                posts.append(info.value("do").toString() + "=" + info.value("arg").toString());
            });
    }
    void TearDown() override
    {
        QObject::disconnect(connection);
        DemoReel::setPause({});
        DemoReel::setFolder({});
        // A busy flag left set would lengthen the answer wait of the next test's reel.
        DemoReel::setChatBusy(false);
    }
    // Turns a coroutine into a blocking call by setting a flag after the awaited task and spinning
    // the event loop until it shows. A timeout leaves only this helper; the calling test goes on
    // to its own checks.
    void runToEnd(QCoro::Task<> task)
    {
        bool done = false;
        // The closure needs a name: the coroutine reads its captures through it after each
        // suspension, when a temporary would be gone.
        auto wrapper = [&]() -> QCoro::Task<> {
            co_await task;
            done = true;
        };
        auto running = wrapper();
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    }

    test::TempDir dir;
    QMetaObject::Connection connection;
    QStringList posts;
    // Seconds the script asked for, not time that passed. Neither this sum nor the count is reset
    // between two runs in one test.
    double paused = 0;
    int pauses = 0;
};

} // namespace

// Where two usable switches are given, the second one on the line is expected. A capture switch
// counts only with a readable picture after it; otherwise the choice falls to another switch, or
// to the empty name for no reel.
TEST(DemoReelParts, TheFirstSwitchThatAppliesChoosesTheReel)
{
    test::TempDir dir;
    const QString image = dir.file("page.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(image, "PNG"));
    // This file exists but can't be decoded, unlike missing.png below, so both ways of having no
    // picture are tried.
    const QString notAnImage = dir.file("notes.txt");
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    const std::pair<QStringList, QString> cases[] = {
        {{"Kestrin"}, ""},
        {{"Kestrin", "--reel"}, "main"},
        {{"Kestrin", "--reel", "--reel-insights"}, "insights"},
        {{"Kestrin", "--reel-insights", "--reel-reminders"}, "reminders"},
        {{"Kestrin", "--reel-reminders", "--reel-capture", image}, "capture"},
        {{"Kestrin", "--reel-capture", image, "--reel-settings"}, "settings"},
        {{"Kestrin", "--reel-capture", notAnImage, "--reel"}, "main"},
        {{"Kestrin", "--reel-capture", dir.file("missing.png")}, ""},
        {{"Kestrin", "--reel", "--reel-capture"}, "main"},
        {{"Kestrin", "--reels"}, ""},
    };
    for (const auto& [args, reel] : cases)
        EXPECT_EQ(DemoReel::chosenReel(args), reel) << args.join(' ').toStdString();
}

// A whole number keeps one decimal, and others take as many digits as reading back the same double
// needs. The .125 is exact in binary but the .1 is not, so the last check is the one that shows
// the round trip.
TEST(DemoReelParts, TimesPrintInTheirShortestDecimal)
{
    EXPECT_EQ(DemoReel::shortestDecimal(0.3), "0.3");
    EXPECT_EQ(DemoReel::shortestDecimal(8), "8.0");
    EXPECT_EQ(DemoReel::timeLine("REEL START", 1765600000.0), "REEL START 1765600000.0");
    EXPECT_EQ(DemoReel::timeLine("REEL DONE", 1765600000.125), "REEL DONE 1765600000.125");
    EXPECT_EQ(DemoReel::shortestDecimal(1765600000.1).toDouble(), 1765600000.1);
}

TEST_F(FastReel, TypingPostsEveryLongerPrefixByCharactersAsShown)
{
    // The escaped bytes make two code points, four QChars, but one character on screen, so three
    // posts are due; cutting by QChar would give six and split surrogate pairs. The literal is
    // broken before "b" because a hex escape would swallow that letter as another digit.
    runToEnd(DemoReel::type("search", QString::fromUtf8("a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                                                        "b")));
    EXPECT_EQ(posts, QStringList({"search=a", QString::fromUtf8("search=a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),
                                  QString::fromUtf8("search=a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                                                    "b")}));
    EXPECT_EQ(pauses, 3);
    EXPECT_DOUBLE_EQ(paused, 3 * 0.055);
}

TEST_F(FastReel, WaitingChecksBeforeEachPauseAndStopsAtItsLimit)
{
    runToEnd(DemoReel::waitWhile([] { return false; }, 40));
    EXPECT_EQ(pauses, 0);
    runToEnd(DemoReel::waitWhile([] { return true; }, 7));
    EXPECT_EQ(pauses, 7);
    // The condition holds on checks one and two and fails on the third, which adds two pauses to
    // the seven already counted.
    int checks = 0;
    runToEnd(DemoReel::waitWhile([&] { return ++checks < 3; }, 40));
    EXPECT_EQ(pauses, 9); // two more: the third check found the condition false
}

TEST_F(FastReel, MarksAreRewrittenWholeWithSortedKeys)
{
    // Marks outlive a test, so those of an earlier reel have to go before the key list can be
    // compared.
    DemoReel::restartMarks();
    // Marked in reverse alphabetical order, so that sorted keys can't come from the order of the
    // calls.
    DemoReel::mark("type");
    DemoReel::mark("home");
    QFile file(dir.file("reel-marks.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_LT(bytes.indexOf("\"home\""), bytes.indexOf("\"type\""));
    EXPECT_TRUE(bytes.contains("\n    \"home\"")) << bytes.constData(); // indented
    const QJsonObject marks = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(marks.keys(), QStringList({"home", "type"}));
    // The default of -1 makes a missing or non-numeric mark fail.
    EXPECT_GE(marks.value("home").toDouble(-1), 0.0);
    DemoReel::restartMarks();
    EXPECT_TRUE(DemoReel::marks().isEmpty());
}

TEST_F(FastReel, TheMainReelWalksHomeTheAnswerAndSearchInOrder)
{
    runToEnd(ReelScripts::mainReel());

    QStringList expected{"mode=home"};
    const QString question = ReelScripts::kQuestion;
    // The question has no character longer than one QChar, so left(k) gives the same prefixes as
    // the reel's typing.
    for (int k = 1; k <= question.size(); ++k)
        expected << "homeType=" + question.left(k);
    expected << "homeSubmit="
             << "selectSource=1"
             << "close="
             << "mode=search";
    for (int k = 1; k <= 7; ++k)
        expected << "search=" + QString("pricing").left(k);
    expected << "selectFirstHit="
             << "close="
             << "mode=home";
    EXPECT_EQ(posts, expected);
    // Pins the 40 used in the typing time below: 40 * 0.055 = 2.2 s.
    EXPECT_EQ(question.size(), 40);

    // Discover never finds anything here and no answer ever starts, so the
    // waits run to their limits: 120 and 40 checks of 0.25 s.
    const double nominal =
        2 + 120 * 0.25 + 1.2 + 6 + 40 * 0.055 + 0.8 + 40 * 0.25 + 1.5 + 5 + 1 + 0.8 + 7 * 0.055 + 2.5 + 4 + 4;
    // The terms come to 71.385 s. The reel adds them one pause at a time, so rounding differs a
    // little and a tolerance is needed.
    EXPECT_NEAR(paused, nominal, 1e-9);
    EXPECT_TRUE(QFile::exists(dir.file("reel-ready")));
    EXPECT_EQ(QFile(dir.file("reel-ready")).size(), 0);
    // These keys are in alphabetical order, not the order in which the reel sets them.
    EXPECT_EQ(DemoReel::marks().keys(), QStringList({"answered", "hit", "home", "search", "source", "submit", "type"}));
    // With the pauses cut to nothing both marks may fall on the same time, so equal values pass.
    EXPECT_LE(DemoReel::marks().value("home"), DemoReel::marks().value("hit"));
}

TEST_F(FastReel, AnAnswerUnderWayIsWaitedForOnlyWhileItIsWritten)
{
    // The answer starts as soon as the question goes in and takes three checks.
    int checksWhileBusy = 0;
    // This slot runs inside the reel's own emit, so the flag is already set when the script goes
    // on to its wait for the answer.
    const QMetaObject::Connection answering =
        QObject::connect(&AppNotifications::shared(), &AppNotifications::demoReel, [&](const QVariantMap& info) {
            if (info.value("do") == "homeSubmit")
                DemoReel::setChatBusy(true);
        });
    DemoReel::setPause([&](double seconds) -> QCoro::Task<> {
        paused += seconds;
        // Only waiting checks pause for exactly 0.25 s, a value a double holds exactly. The 120
        // checks for Discover come before the flag is set and aren't counted. The third busy check
        // clears it, so the wait costs 0.75 s instead of 10.
        if (DemoReel::chatBusy() && seconds == 0.25 && ++checksWhileBusy == 3)
            DemoReel::setChatBusy(false);
        co_await QCoro::sleepFor(0ms);
    });
    runToEnd(ReelScripts::mainReel());
    // The slot refers to this test's scope and would mark the chat busy in later tests too.
    QObject::disconnect(answering);
    const double nominal =
        2 + 120 * 0.25 + 1.2 + 6 + 40 * 0.055 + 0.8 + 3 * 0.25 + 1.5 + 5 + 1 + 0.8 + 7 * 0.055 + 2.5 + 4 + 4;
    EXPECT_NEAR(paused, nominal, 1e-9);
}

TEST_F(FastReel, TheShortReelsPostTheirStepsAndSpendTheirTime)
{
    runToEnd(ReelScripts::insightsReel());
    EXPECT_EQ(posts, QStringList({"mode=insights", "insightsScroll=charts"}));
    EXPECT_DOUBLE_EQ(paused, 14);

    // Both records run on from the first reel, so they are emptied before the second.
    posts.clear();
    paused = 0;
    runToEnd(ReelScripts::settingsReel());
    EXPECT_EQ(posts, QStringList({"openSettings="}));
    EXPECT_DOUBLE_EQ(paused, 2);
}

TEST_F(FastReel, TheCaptureReelHandsOverABrowserPageAndDismissesTheSheet)
{
    CaptureCenter::Desktop desktop;
    int raised = 0;
    desktop.raiseMainWindow = [&] {
        ++raised;
        return true;
    };
    CaptureCenter centre(desktop);
    // The reel is given only the picture and reaches the centre through the shared instance, which
    // this guard sets to ours while it lives.
    ScopedShared<CaptureCenter> guard(centre);

    // The bytes are no real picture; the size checked below is the one handed over here, not one
    // read from them.
    CapturedImage image{QByteArray("png bytes"), QSize(1440, 900)};
    runToEnd(ReelScripts::captureReel(image));
    // The posts are only recorded here and no sheet acts on "closeSheet", so the capture is still
    // pending after the reel and can be examined.
    ASSERT_TRUE(centre.pending());
    EXPECT_EQ(centre.pending()->source, QString("Safari"));
    EXPECT_EQ(centre.pending()->pageTitle, QString("Why quiet software lasts"));
    EXPECT_TRUE(centre.pending()->text.isEmpty());
    EXPECT_FALSE(centre.pending()->url);
    ASSERT_TRUE(centre.pending()->image);
    EXPECT_EQ(centre.pending()->image->size, QSize(1440, 900));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(posts, QStringList({"closeSheet="}));
    EXPECT_NEAR(paused, 30.4, 1e-9);
}

// The narrow window sits exactly on the limit, which must be exceeded, and the hidden one is the
// widest but was never shown. That leaves the 900 wide one, and the other two must keep their
// sizes.
TEST(DemoReelParts, PlacingTheWindowTakesTheWidestOneOver600)
{
    QQuickWindow narrow;
    narrow.resize(600, 500);
    narrow.show();
    QQuickWindow wide;
    wide.resize(900, 600);
    wide.show();
    QQuickWindow hidden;
    hidden.resize(1200, 600);
    DemoReel::placeWindow();
    EXPECT_EQ(wide.size(), QSize(1600, 900));
    EXPECT_EQ(narrow.size(), QSize(600, 500));
    EXPECT_EQ(hidden.size(), QSize(1200, 600));
}

// The screenshot mode's later steps: what they refuse, the canned
// conversation and update they leave, and every picture they promise, each
// opened and looked at.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"
#include "PictureChecks.h"

#include "base/Settings.h"
#include "notes/Note.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "update/Updater.h"
#include "app/support/ViewProbe.h"
#include "devtools/SnapshotMode.h"
#include "devtools/SnapshotSheetShots.h"
#include "devtools/SnapshotSteps.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Checks the screenshot mode at two levels. Some tests call its functions directly, for the
// refused arguments, the canned conversation and update, and the waits; the others start the real
// application with its flags and then open the pictures it wrote in a temporary directory.
// Pictures named after OUT are looked up beside it, as shot-settings.png for shot.png, and go
// through expectPicture, which wants an exact size and a drawing throughout. The seeded
// conversation belongs to the whole process, so the test that fills it must also clear it.
QList<Note> notes(int count)
{
    QList<Note> out;
    for (int i = 1; i <= count; ++i)
        out.append(Note{QString("n%1").arg(i), QString("Note %1").arg(i), "body", "Ideas", "f1", {}, {}, {}});
    return out;
}

// The picture at `path`, which must have `size` and be drawn all over.
void expectPicture(const QString& path, QSize size)
{
    SCOPED_TRACE(path.toStdString());
    const QImage image(path, "PNG");
    // A failed ASSERT returns from this helper only; the calling test goes on to its next picture.
    ASSERT_FALSE(image.isNull()) << "no picture";
    EXPECT_EQ(image.size(), size);
    EXPECT_TRUE(test::drawnThroughout(image));
}

} // namespace

TEST(SnapshotSteps, SizesAndWaitsNoPictureCanHaveAreRefused)
{
    // The flag says whether the value is refused, not whether it is well formed: "800X600" and
    // "2.5s" are let through, while zero, negative, huge, infinite and not-a-number sizes are
    // refused.
    const std::pair<QStringList, bool> cases[] = {
        {{"--size", "0x0"}, true},        {{"--size", "1e9x1e9"}, true},  {{"--size", "800x-600"}, true},
        {{"--size", "nanx600"}, true},    {{"--size", "infx600"}, true},  {{"--wait", "nan"}, true},
        {{"--wait", "inf"}, true},        {{"--wait", "1e9"}, true},      {{"--size", "800x600"}, false},
        {{"--size", "x800xx600"}, false}, {{"--size", "800X600"}, false}, {{"--wait", "2.5"}, false},
        {{"--wait", "2.5s"}, false},      {{"--wait", "0"}, false},       {{}, false},
    };
    for (const auto& [words, refused] : cases) {
        const QStringList args = QStringList{"Kestrin", "--snapshot", "/tmp/x.png"} + words;
        const std::optional<QString> why = SnapshotMode::refusal(args);
        EXPECT_EQ(why.has_value(), refused) << words.join(' ').toStdString();
        // The message must begin with the flag at fault. The case without words expects no
        // message, so front() is not reached on its empty list.
        if (why) {
            EXPECT_TRUE(why->startsWith(words.front())) << why->toStdString();
        }
    }
}

TEST(SnapshotSteps, TheCannedConversationCitesAtMostFourNotes)
{
    // Each pair is the number of notes given and the number cited: six notes give four sources,
    // three give three.
    const std::pair<int, int> counts[] = {{6, 4}, {4, 4}, {3, 3}, {0, 0}};
    for (const auto& [count, cited] : counts) {
        const QList<ChatTurn> turns = SnapshotMode::demoConversation(notes(count));
        // The size is asserted before the turns are indexed, since reading past the end of the
        // list would stop the whole test program.
        ASSERT_EQ(turns.size(), 2);
        EXPECT_EQ(turns[0].role, "user");
        EXPECT_EQ(turns[0].text, "What are some good places to find design inspiration?");
        EXPECT_TRUE(turns[0].sources.isEmpty());
        EXPECT_EQ(turns[1].role, "assistant");
        // The expected list is built afresh from n1 on, so this also checks which notes are cited
        // and in what order: for six notes, n1 to n4.
        EXPECT_EQ(turns[1].sources, notes(cited));
        // The count after "read" follows the cited notes, not the given ones: six notes still log
        // "read 4". The 250 stays the same in every case.
        EXPECT_EQ(turns[1].log, QStringList{QString("Scanned 250 → read %1 · 2.4s").arg(cited)});
        EXPECT_FALSE(turns[1].working);
        EXPECT_TRUE(turns[1].status.isEmpty());
        EXPECT_NE(turns[0].id, turns[1].id);
        // The text does not depend on the notes: even with none given it has the same 16 lines and
        // still holds markers such as [1], with no sources behind them.
        const QStringList lines = turns[1].text.split('\n');
        ASSERT_EQ(lines.size(), 16);
        EXPECT_EQ(lines[0], "Here are the places mentioned in your notes:");
        EXPECT_EQ(lines[2], "- **One Page Love**: inspiration for one-page sites [1]");
        EXPECT_TRUE(lines[3].endsWith("): curated high-end sites [2]"));
        EXPECT_TRUE(lines[4].endsWith("): real product styles with typography [2][3]"));
        EXPECT_EQ(lines[10], "  - Fonts In Use, organised by typeface");
        EXPECT_EQ(lines[15], "The most recent list is the one from last month [1].");
    }
}

// The canned conversation is made once the store has read its notes, so its
// citations have sources.
TEST(SnapshotSteps, TheStoreIsWaitedForBeforeItsNotesAreUsed)
{
    test::TempDir dir;
    {
        // The inner block closes this database before the store below opens the same folder.
        NotesDB db(dir.file("index"));
        // Declared after db, so the lock is released before the database that owns it is
        // destroyed.
        std::lock_guard guard(db.lock);
        const QDateTime when = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 5; ++i)
            db.upsert(RawNote{"n" + QString::number(i),
                              "Note " + QString::number(i),
                              "Note\nText",
                              "Notes",
                              std::nullopt,
                              {},
                              {}},
                      when, when, {}, {});
    }
    Store store(dir.file("index"));
    // waitFor runs an event loop until the task is done, so the load can finish while the test
    // stands here.
    QCoro::waitFor(SnapshotMode::untilLoaded(store));
    ASSERT_TRUE(store.loaded());
    SnapshotMode::demoChat(store);
    // Five notes are stored and four are cited. value(1) gives an empty turn when the list is too
    // short, so a missing answer fails the comparison instead of reading out of range.
    EXPECT_EQ(ChatModel::seedTurns().value(1).sources.size(), 4);
    // The seed turns outlive this test; left in place, they would still be there for later tests
    // in the same process.
    ChatModel::seedTurns().clear();
}

TEST(SnapshotSteps, TheDemoUpdateIsOfferedWithoutAnyRequest)
{
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    Updater::Host host;
    host.version = "0.1.0";
    // The feed address is a local port where no feed is served, and the state is checked straight
    // after demoUpdate, so the offer has to come from that call and not from a reply.
    Updater updater(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
    SnapshotMode::demoUpdate(updater);
    EXPECT_EQ(updater.state(), Updater::State::available);
    // Newer than the build, whatever its version.
    EXPECT_EQ(updater.offeredVersion(), "0.1.1");
    for (const auto& [running, offered] : {std::pair{"1.2.3", "1.2.4"}, {"2", "2.0.1"}, {"1.9.9.9", "1.9.9.10"}}) {
        EXPECT_EQ(SnapshotMode::demoUpdateFeed(running).version, offered) << running;
        EXPECT_EQ(Versions::compare(SnapshotMode::demoUpdateFeed(running).version, running), 1);
    }
    EXPECT_EQ(updater.offeredNotes(),
              QStringList({"Faster search on big libraries", "Fixed dictation on older computers", "New Slate look"}));
    const QUrl url(updater.offer()->url);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/x.zip");
    EXPECT_EQ(updater.offer()->sha256, "a");
    EXPECT_EQ(updater.offer()->signature, "b");
}

TEST(SnapshotSteps, TheAgentsPaneShotShowsThePaneInItsScrollView)
{
    test::TempDir dir;
    Store store(dir.path());
    QVariantMap properties;
    // The view gets a pointer to the store. The store is declared before the probe and so is
    // destroyed after it.
    properties.insert("store", QVariant::fromValue(&store));
    test::ViewProbe probe("SnapshotAgentsPane.qml", properties, QSize(520, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    QQuickItem* pane = probe.item("agentsPane");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(test::ViewProbe::shows(pane));
    // The pane's own rectangle is mapped to the scene, so the 20 points below are measured from
    // the window's corner and not from the parent item.
    const QRectF placed = pane->mapRectToScene(QRectF(0, 0, pane->width(), pane->height()));
    EXPECT_DOUBLE_EQ(placed.left(), 20);
    EXPECT_DOUBLE_EQ(placed.top(), 20);
    EXPECT_EQ(test::ViewProbe::text(probe.item("agentsHelpLink")), "Step-by-step: connect Claude Code and try it");
}

// One run with every state-setting flag and every single-window shot.
TEST(SnapshotSteps, EveryShotOfOneRunIsWrittenAndDrawn)
{
    test::TempDir dir;
    // The demo library indexed, with a saved key: the main view shows its
    // screens rather than the welcome page.
    test::seedDemoFolder(dir);
    const QString out = dir.file("shot.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--demo-chat", "--demo-update", "--with-discovery",
                                     "--new-demo-note", "Snapshot note: quiet software lasts", "--show-permissions",
                                     "--show-permission-ask", "microphone", "--show-settings", "--show-agents",
                                     "--save-answer", "--size", "1000x700", "--wait", "1"},
                                    test::quickChildEnvironment(dir), {}, 180000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("snapshot: preset=minimal fonts: display=- body=- loaded=[] notice=-\n"))
        << r.out.constData();

    // The requested size applies to the main picture; the other windows below have sizes of their
    // own.
    expectPicture(out, QSize(1000, 700));
    expectPicture(dir.file("shot-permissions.png"), QSize(600, 760));
    expectPicture(dir.file("shot-ask-microphone.png"), QSize(440, 420));
    expectPicture(dir.file("shot-settings.png"), QSize(520, 700)); // the Agents pane, written last
    expectPicture(dir.file("shot-picker.png"), QSize(420, 560));
    // Without a question there is no answer to save.
    EXPECT_FALSE(QFile::exists(dir.file("shot-saved.png")));
    EXPECT_FALSE(r.out.contains("saved note title: "));
    // The path is looked up in the resources built into this test program, so the onboarding
    // picture is expected only when that page is among them.
    if (QFile::exists(":/qt/qml/Kestrin/AgentsOnboarding.qml"))
        expectPicture(dir.file("shot-onboarding.png"), QSize(900, 900));
    // The canned conversation opens the main view on Ask, with the update offered.
    const QImage main(out, "PNG");
    // The top 60 and bottom 40 rows are left out, so a toolbar over an empty page would not pass.
    EXPECT_FALSE(test::isFlat(main, QRect(0, 60, 1000, 600)));
}

TEST(SnapshotSteps, TheSettingsWindowAloneAndTheHelpWindowOnATopic)
{
    test::TempDir dir;
    const QString out = dir.file("alone.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--snapshot", out, "--show-settings", "--show-help", "agents", "--wait", "1"},
                                    test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // This is the settings window's own height. In the run with --show-agents the same file name
    // ends up 700 high, because the Agents pane is written over it.
    expectPicture(dir.file("alone-settings.png"), QSize(520, 640));
    expectPicture(dir.file("alone-help.png"), QSize(900, 760));
    // The picker's picture is expected although no flag here names it.
    expectPicture(dir.file("alone-picker.png"), QSize(420, 560));
}

TEST(SnapshotSteps, ValuesThatNameNothingTakeNoShotAndAnOutWithoutPngIsReused)
{
    test::TempDir dir;
    QDir().mkpath(dir.file("shots"));
    // The names of the other pictures come from replacing a lower-case ".png" in OUT. With
    // "shot.PNG" there is nothing to replace, so each picture gets the name of OUT and overwrites
    // the one before.
    const QString out = dir.file("shots/shot.PNG");
    const auto r = test::runProgram(
        test::programPath("Kestrin"),
        {"--snapshot", out, "--show-help", "Ask", "--show-permission-ask", "Screen", "--show-settings", "--wait", "1"},
        test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Every picture went to OUT itself; the last one there is the picker.
    EXPECT_EQ(QDir(dir.file("shots")).entryList(QDir::Files), QStringList{"shot.PNG"});
    // The size tells which picture was written last: 420 by 560 is the picker's, as in the runs
    // above.
    expectPicture(out, QSize(420, 560));
}

TEST(SnapshotSteps, ARefusedSizeOrWaitEndsTheRunWithAMessageAndNoPicture)
{
    const QStringList refused[] = {{"--size", "0x0"}, {"--size", "1e9x1e9"}, {"--wait", "nan"}};
    for (const QStringList& words : refused) {
        SCOPED_TRACE(words.join(' ').toStdString());
        test::TempDir dir;
        const QString out = dir.file("never.png");
        const auto r = test::runProgram(test::programPath("Kestrin"), QStringList{"--snapshot", out} + words,
                                        test::appChildEnvironment(dir), {}, 60000);
        // A refusal must be an orderly exit with a failure code, so a crash is ruled out
        // separately from the code.
        EXPECT_FALSE(r.crashed);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(("snapshot: " + words.front()).toUtf8())) << r.err.constData();
        EXPECT_FALSE(QFile::exists(out));
        // A full run prints this line, so its absence shows that the run stopped early.
        EXPECT_FALSE(r.out.contains("snapshot: preset="));
    }
}

// Every screen of the main view, each drawn by its own run (the runs go side
// by side): each fills its area and no two look alike.
TEST(SnapshotSteps, EveryScreenOfTheMainViewIsDrawn)
{
    const QList<QStringList> screens = {
        {}, {"--tab-ask"}, {"--tab-search"}, {"--tab-reminders"}, {"--tab-insights"}, {"--demo-chat"}, {"--tour", "2"}};
    // A QProcess cannot be copied into a list, hence the shared pointers. They also keep every
    // directory alive until its picture has been read, and the runs, declared later, are destroyed
    // before the directories.
    QList<std::shared_ptr<test::TempDir>> dirs;
    QList<std::shared_ptr<QProcess>> runs;
    for (const QStringList& flags : screens) {
        auto dir = std::make_shared<test::TempDir>();
        test::seedDemoFolder(*dir);
        auto run = std::make_shared<QProcess>();
        run->setProcessEnvironment(test::quickChildEnvironment(*dir));
        run->start(test::programPath("Kestrin"),
                   QStringList{"--demo", "--snapshot", dir->file("screen.png"), "--wait", "1.5"} + flags);
        dirs.append(dir);
        runs.append(run);
    }
    QList<QImage> pictures;
    // The runs are collected in the order they were started; the time limit counts anew for each
    // wait.
    for (int i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(screens[i].join(' ').toStdString());
        ASSERT_TRUE(runs[i]->waitForFinished(180000));
        EXPECT_EQ(runs[i]->exitCode(), 0) << runs[i]->readAllStandardError().constData();
        const QImage picture(dirs[i]->file("screen.png"), "PNG");
        ASSERT_EQ(picture.size(), QSize(1000, 700));
        // The screen under the toolbar holds a drawing in each of its halves.
        EXPECT_FALSE(test::isFlat(picture, QRect(0, 60, 500, 640)));
        EXPECT_FALSE(test::isFlat(picture, QRect(500, 60, 500, 640)));
        // The toolbar is cut off before the comparison, so two screens that differ only in the
        // toolbar count as alike.
        pictures.append(picture.copy(0, 60, 1000, 640));
    }
    // Starting j after i compares each pair once and no picture with itself: seven screens make 21
    // pairs.
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j])
                << screens[i].join(' ').toStdString() << " looks like " << screens[j].join(' ').toStdString();
}

TEST(SnapshotSheetShots, TheNewNoteShotWaitsAtLeastTwentySeconds)
{
    // Twenty seconds is a floor: 5 is raised to 20 and 45 is kept. "45s" does not read as a number
    // and falls back to 20.
    EXPECT_EQ(SnapshotSheetShots::newNoteWait({"Kestrin"}), 20.0);
    EXPECT_EQ(SnapshotSheetShots::newNoteWait({"Kestrin", "--wait", "5"}), 20.0);
    EXPECT_EQ(SnapshotSheetShots::newNoteWait({"Kestrin", "--wait", "45"}), 45.0);
    EXPECT_EQ(SnapshotSheetShots::newNoteWait({"Kestrin", "--wait", "45s"}), 20.0);
    EXPECT_EQ(SnapshotSheetShots::savedMessage("Plan", "Line one\nLine two"),
              "saved note title: Plan\nLine one\nLine two");
}

// Two questions answered by the mock service, the last answer saved, and a
// text tidied by the sheet: the two sheet pictures and the saved note's text.
TEST(SnapshotSheetShots, TheLastAnswerIsSavedAndTheGivenTextTidied)
{
    // The two kinds of request are told apart by their stream flag: a streamed one gets the answer
    // text in two parts, the other a finished note as JSON.
    test::MockModelServer server(
        {{"chat",
          QJsonArray{test::Mock::when({{"stream", true}}, test::Mock::stream({test::Mock::text("The yearly plan "),
                                                                              test::Mock::text("cost less [1].")})),
                     test::Mock::when({{"stream", false}},
                                      test::Mock::content("{\"title\": \"Groceries\", \"body\": \"Milk\"}"))}}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    test::TempDir dir;
    test::seedDemoFolder(dir);
    QProcessEnvironment env = test::quickChildEnvironment(dir);
    env.insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    const QString out = dir.file("sheet.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--ask", "What did I plan for the trip?", "--ask",
                                     "Why did I drop the monthly subscription?", "--save-answer", "--new-note",
                                     "buy milk tomorrow and call anna", "--wait", "1"},
                                    env, {}, 180000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString printed = QString::fromUtf8(r.out);
    const qsizetype saved = printed.indexOf("saved note title: ");
    // indexOf gives -1 when the line is missing; stopping here keeps that value out of the mid()
    // below, which cuts from this line up to the closing preset line.
    ASSERT_GE(saved, 0) << r.out.constData();
    // The note of the second question's answer: its title line, then the body.
    const QString message = printed.mid(saved, printed.indexOf("snapshot: preset=") - saved);
    EXPECT_TRUE(message.startsWith("saved note title: Why did I drop the monthly subscription?\n"))
        << message.toStdString();
    EXPECT_FALSE(message.contains("What did I plan for the trip?")) << message.toStdString();
    // The title line accounts for one line break, so a second one shows that a body follows it.
    EXPECT_GT(message.count('\n'), 1) << message.toStdString();
    // Two questions were answered, but only the last answer may be saved.
    EXPECT_EQ(printed.count("saved note title: "), 1);
    expectPicture(dir.file("sheet-saved.png"), QSize(620, 700));
    expectPicture(dir.file("sheet-newnote.png"), QSize(620, 700));
    expectPicture(out, QSize(1000, 700));
}

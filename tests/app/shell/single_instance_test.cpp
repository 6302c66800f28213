// One Kestrin per session, on a private session bus: the first launch owns
// the name, a later one hands its request over and ends with status 0, and
// `Kestrin --capture` reaches the running instance as a capture.
#include "base/InstallLayout.h"
#include "platform/instance/SingleInstance.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// Each test gets a bus of its own, since gtest builds a fresh fixture per test: a name claimed in
// one test can't still be held in the next.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies use the bus without
        // checking it again.
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
    }
    test::PrivateBus bus;
};

} // namespace

TEST_F(SingleInstanceTest, TheSecondClaimHandsItsRequestToTheFirst)
{
    // Connections to one bus stand in for separate launches, because D-Bus gives a name to a
    // connection, not to a process. This one is held by pointer so that it can be destroyed
    // halfway through the test.
    auto first = std::make_unique<SingleInstance>(bus.connect(QStringLiteral("first")));
    SingleInstance second(bus.connect(QStringLiteral("second")));
    // Another data folder is another instance.
    SingleInstance elsewhere(bus.connect(QStringLiteral("elsewhere")),
                             SingleInstance::serviceNameFor("/tmp/elsewhere", "/home/a/.local/share/Kestrin"));
    QList<SingleInstance::Request> heard;
    QObject::connect(first.get(), &SingleInstance::requested, [&heard](SingleInstance::Request r) { heard << r; });

    // The order matters: whoever claims first gets the name, so the second claim must come after
    // this one.
    EXPECT_EQ(first->claim(), SingleInstance::Claim::first);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::another);
    EXPECT_EQ(elsewhere.claim(), SingleInstance::Claim::first);
    EXPECT_TRUE(second.handOver(SingleInstance::Request::capture));
    EXPECT_TRUE(second.handOver(SingleInstance::Request::show));
    // Waits for both requests before comparing, so that the next check also proves they arrived in
    // the order sent.
    ASSERT_TRUE(test::waitUntil([&heard] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QList<SingleInstance::Request>{SingleInstance::Request::capture, SingleInstance::Request::show}));

    // The name goes with its owner: the next launch is the first again.
    first.reset();
    // With the owner gone there is nobody to take the request, and the hand-over has to say so.
    // The claim below then shows that the earlier loser did not inherit the name: had it been
    // queued for it, the third would not be first.
    EXPECT_FALSE(second.handOver(SingleInstance::Request::show, 2000));
    EXPECT_EQ(SingleInstance(bus.connect(QStringLiteral("third"))).claim(), SingleInstance::Claim::first);
    // No session bus: each launch runs on its own.
    EXPECT_EQ(SingleInstance(QDBusConnection(QStringLiteral("none"))).claim(), SingleInstance::Claim::noBus);
}

// Makes one and the same D-Bus call twice, first as nobody and then as root, who owns the running
// instance. The second call succeeding shows that the first was refused for its caller and not for
// its form.
TEST(SingleInstanceSafety, AnotherUsersProgramIsRefused)
{
    const QString runuser = QStandardPaths::findExecutable("runuser");
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    if (::getuid() != 0 || runuser.isEmpty() || gdbus.isEmpty())
        GTEST_SKIP() << "needs root, runuser and gdbus to call as another user";
    test::PrivateBus bus(true);
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    SingleInstance running(bus.connect(QStringLiteral("running")));
    QList<SingleInstance::Request> heard;
    QObject::connect(&running, &SingleInstance::requested, [&heard](SingleInstance::Request r) { heard << r; });
    ASSERT_EQ(running.claim(), SingleInstance::Claim::first);

    // The first four entries belong to runuser: the user, the end of its options and the program
    // to run. The rest are gdbus's own arguments, and the later mid(4) relies on that split.
    const QStringList call{"-u",
                           "nobody",
                           "--",
                           gdbus,
                           "call",
                           "--address",
                           bus.address(),
                           "-d",
                           SingleInstance::baseName,
                           "-o",
                           SingleInstance::objectPath,
                           "-m",
                           SingleInstance::interfaceName + ".Capture"};
    // The caller runs while this thread answers it.
    auto run = [](const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        // A blocking waitForFinished would stop this thread from answering the call, and the
        // caller would hang until it gave up.
        EXPECT_TRUE(test::waitUntil([&] { return process->state() == QProcess::NotRunning; }, 60000));
        return process;
    };
    const auto refused = run(runuser, call);
    EXPECT_NE(refused->exitCode(), 0);
    // A non-zero status could also come from runuser or a malformed call, so the error's name is
    // checked too.
    const QByteArray why = refused->readAllStandardError();
    EXPECT_TRUE(why.contains("AccessDenied")) << why.toStdString();
    // The condition is never true, so this waits out its whole time and gives a request let
    // through by mistake the chance to show up.
    test::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(heard.isEmpty());

    // The same call from this user is taken.
    const auto taken = run(gdbus, call.mid(4));
    EXPECT_EQ(taken->exitCode(), 0) << taken->readAllStandardError().toStdString();
    // Exactly one capture: a late arrival from the refused call would make two and fail here.
    EXPECT_TRUE(test::waitUntil(
        [&heard] { return heard == QList<SingleInstance::Request>{SingleInstance::Request::capture}; }));
}

TEST_F(SingleInstanceTest, RequestsFromTheCommandLine)
{
    // One instance per data folder: the usual one has the plain name.
    EXPECT_EQ(SingleInstance::serviceNameFor("/home/a/.local/share/Kestrin/", "/home/a/.local/share/Kestrin"),
              "app.kestrin.Kestrin");
    const QString demo =
        SingleInstance::serviceNameFor("/home/a/.local/share/Kestrin-Demo", "/home/a/.local/share/Kestrin");
    const QString other = SingleInstance::serviceNameFor("/tmp/x", "/home/a/.local/share/Kestrin");
    // An element of a D-Bus bus name may not begin with a digit; the leading f ensures that
    // whatever follows it.
    EXPECT_TRUE(demo.startsWith("app.kestrin.Kestrin.f")) << demo.toStdString();
    EXPECT_NE(demo, other);
    // The prefix has 21 characters, so the name has 37 however long the folder's path is.
    EXPECT_EQ(demo.size(), QString("app.kestrin.Kestrin.f").size() + 16);

    // Without --capture a launch asks to show, and --capture counts wherever it stands among the
    // arguments.
    EXPECT_EQ(SingleInstance::requestIn({}), SingleInstance::Request::show);
    EXPECT_EQ(SingleInstance::requestIn({"--demo"}), SingleInstance::Request::show);
    EXPECT_EQ(SingleInstance::requestIn({"--capture"}), SingleInstance::Request::capture);
    EXPECT_EQ(SingleInstance::requestIn({"--demo", "--capture"}), SingleInstance::Request::capture);
}

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheRunningApplicationAndExits)
{
    test::TempDir home;
    QProcessEnvironment env = bus.environment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("KESTRIN_DATA_DIR", home.file("kestrin"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRIN_FONTS_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    const QString program = InstallLayout::programDir() + QStringLiteral("/Kestrin");

    // Must match the name the launched program works out from KESTRIN_DATA_DIR and XDG_DATA_HOME
    // above; change one without the other and the wait below runs out.
    const QString name = SingleInstance::serviceNameFor(home.file("kestrin"), home.file("data") + "/Kestrin");
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QDBusConnection probe = bus.connect(QStringLiteral("probe"));
    // Until the name is registered, a second launch could claim it and keep running instead of
    // handing over.
    ASSERT_TRUE(test::waitUntil([&] { return probe.interface()->isServiceRegistered(name).value(); }, 120000))
        << first.readAllStandardError().toStdString();

    const test::ProcessResult capture = test::runProgram(program, {"--capture"}, env, {}, 60000);
    EXPECT_EQ(capture.exitCode, 0) << capture.err.toStdString();
    EXPECT_FALSE(capture.crashed);
    QByteArray log;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // Each read empties the process's buffer, so the pieces are gathered: the awaited line
            // may arrive split over two reads.
            log += first.readAllStandardError();
            return log.contains("Kestrin: capture requested by a launch");
        },
        60000))
        << log.toStdString();

    const test::ProcessResult show = test::runProgram(program, {}, env, {}, 60000);
    EXPECT_EQ(show.exitCode, 0) << show.err.toStdString();
    // The later launches ended and the first one lives on, so neither replaced it.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    // Gives the application 20 seconds to end by itself, then kills it so that it doesn't outlive
    // the test.
    if (!first.waitForFinished(20000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

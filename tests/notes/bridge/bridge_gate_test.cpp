// The one-at-a-time gate: strict arrival order, hand-over without overtaking,
// and every script of the program (single-note and bulk) serialised behind it.
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/NotesImporter.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

namespace kestrin {
namespace {

using test::BridgeFixture;

// Takes the gate, notes its name and then polls its own flag. The gate, list and flag are
// references, so they must outlive the coroutine; the name is a copy, because the caller's
// temporary is gone after the first suspension.
QCoro::Task<void> holdInTurn(NotesGate& gate, QStringList& order, QString name, bool& release)
{
    co_await gate.acquire();
    order.append(name);
    // Hold until told to let go, so later callers queue up behind.
    while (!release) {
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        // Suspending here lets the event loop run the other holders and the test body, which sets
        // the flag.
        co_await pause;
    }
    gate.release();
}

TEST(NotesGateTest, ServesCallersInArrivalOrderAndNewcomersQueueBehindWaiters)
{
    NotesGate gate;
    QStringList order;
    bool releaseA = false, releaseB = false, releaseC = false, releaseD = false;
    // A QCoro task runs at once up to its first real suspension, so a already holds the gate and b
    // and c are queued before any event loop runs.
    auto a = holdInTurn(gate, order, "a", releaseA);
    auto b = holdInTurn(gate, order, "b", releaseB);
    auto c = holdInTurn(gate, order, "c", releaseC);
    EXPECT_EQ(order, QStringList{"a"});
    EXPECT_TRUE(gate.isBusy());
    EXPECT_EQ(gate.waiting(), 2);

    releaseA = true;
    // Only a's flag is set, so b takes the gate and stays on it; two names in the list prove that
    // before d arrives.
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
    // A newcomer arriving while b holds the gate waits behind c.
    auto d = holdInTurn(gate, order, "d", releaseD);
    releaseB = true;
    releaseC = true;
    releaseD = true;
    test::sync(a);
    test::sync(b);
    test::sync(c);
    test::sync(d);
    EXPECT_EQ(order, (QStringList{"a", "b", "c", "d"}));
    EXPECT_FALSE(gate.isBusy());
    EXPECT_EQ(gate.waiting(), 0);
}

class BridgeGate : public BridgeFixture {};

TEST_F(BridgeGate, OperationsStartedTogetherRunOneAfterTheOtherInArrivalOrder)
{
    writeStore({note("n1", "f-notes", "<div><h1>One</h1></div>"), note("n2", "f-work", "<div><h1>Two</h1></div>")});
    qputenv("KESTRIN_NOTES_HOST_DELAY_MS", "300");
    const Note one = ref("n1", "f-notes");
    const Note two = ref("n2", "f-work");

    // The calls start here without being waited for, so these four lines fix the arrival order.
    auto read = NotesBridge::read(one);
    auto set = NotesBridge::set(two, "<div><h1>Two, changed</h1></div>");
    auto all = NotesImporter::readAll();
    auto looked = NotesBridge::sources({one});

    EXPECT_EQ(test::sync(read).html, "<div><h1>One</h1></div>");
    EXPECT_EQ(test::sync(set).title, "Two, changed");
    EXPECT_EQ(test::sync(all).size(), 2);
    EXPECT_TRUE(test::sync(looked).isEmpty()); // the store keeps HTML

    EXPECT_EQ(startedOps(), (QStringList{"read", "set", "bulk", "sources"}));
    // Each process started only after the one before it had ended.
    const QList<test::HostRun> log = runs();
    // Four runs write two lines each. Two overlapping runs would put a second "start" at index 1,
    // where the loop expects an "end" with the pid of index 0.
    ASSERT_EQ(log.size(), 8);
    for (qsizetype i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].event, i % 2 == 0 ? "start" : "end") << i;
        if (i % 2 == 1) {
            EXPECT_EQ(log[i].pid, log[i - 1].pid) << i;
        }
    }
    EXPECT_FALSE(NotesGate::shared().isBusy());
}

TEST_F(BridgeGate, AFailedScriptReleasesTheGateForTheNext)
{
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    failWith("denied", "once");
    const Note one = ref("n1", "f-notes");
    auto denied = NotesBridge::read(one);
    // Queued before the first read's failure is collected. The single failure is used up by that
    // run, so this one succeeds if the gate is handed on.
    auto next = NotesBridge::read(one);
    EXPECT_THROW(test::sync(denied), NotesError);
    EXPECT_EQ(test::sync(next).html, "<div>One</div>");
    EXPECT_FALSE(NotesGate::shared().isBusy());
}

TEST_F(BridgeGate, AProgramThatCannotStartFailsAndFreesTheGate)
{
    // No process ever exists here, so the gate has to come free without one ending.
    qputenv("KESTRIN_NOTES_HOST", dir.file("no-such-program").toUtf8());
    auto t = NotesBridge::read(ref("n1"));
    EXPECT_THROW(test::sync(t), NotesError);
    EXPECT_FALSE(NotesGate::shared().isBusy());
}

} // namespace
} // namespace kestrin

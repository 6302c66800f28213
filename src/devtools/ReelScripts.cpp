// The demo reels' scripts.
#include "devtools/ReelScripts.h"

#include "home/DiscoveryModel.h"
#include "reminders/RemindersStore.h"
#include "app/capture/CaptureCenter.h"
#include "devtools/DemoReel.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

namespace kestrin::ReelScripts {

namespace {

void printTime(const QString& prefix)
{
    // Milliseconds become seconds with the fraction kept: 1500 ms gives 1.5.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    std::fputs(DemoReel::timeLine(prefix, now).toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void activate()
{
    // Only the first visible window is brought forward; with none visible nothing happens.
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) {
            w->raise();
            w->requestActivate();
            return;
        }
}

// Named awaitables throughout: GCC 12 must not destroy temporaries of a
// co_await expression.
QCoro::Task<> pauseFor(double seconds)
{
    QCoro::Task<> pausing = DemoReel::pause(seconds);
    co_await pausing;
}

} // namespace

QCoro::Task<> settingsReel()
{
    co_await pauseFor(2);
    activate();
    DemoReel::post(QStringLiteral("openSettings"), QString());
}

// The image is taken by value because the coroutine outlives the call: it is first used after two
// pauses, when a reference to the caller's object could already dangle.
QCoro::Task<> captureReel(CapturedImage image)
{
    co_await pauseFor(2);
    DemoReel::placeWindow();
    printTime(QStringLiteral("REEL START"));
    co_await pauseFor(2);
    CaptureInput capture;
    capture.image = std::move(image);
    capture.source = QStringLiteral("Safari");
    capture.pageTitle = QStringLiteral("Why quiet software lasts");
    // The capture, image included, is moved out here, so neither may be read afterwards.
    CaptureCenter::shared().deliver(std::move(capture));
    co_await pauseFor(0.4);
    DemoReel::placeWindow();
    // With the 2 s and 0.4 s pauses before it, this puts REEL DONE about 28.4 s after REEL START.
    co_await pauseFor(26);
    DemoReel::post(QStringLiteral("closeSheet"), QString());
    printTime(QStringLiteral("REEL DONE"));
}

QCoro::Task<> remindersReel()
{
    co_await pauseFor(2);
    DemoReel::placeWindow();
    DemoReel::post(QStringLiteral("mode"), QStringLiteral("reminders"));
    printTime(QStringLiteral("REEL START"));
    co_await pauseFor(5);
    RemindersStore& reminders = RemindersStore::shared();
    // The plan is computed and applied in one step, 5 s after REEL START, so the unplanned list is
    // on view first.
    reminders.applyPlan(reminders.plan(5));
    co_await pauseFor(6);
    printTime(QStringLiteral("REEL DONE"));
}

QCoro::Task<> insightsReel()
{
    co_await pauseFor(2);
    DemoReel::placeWindow();
    DemoReel::post(QStringLiteral("mode"), QStringLiteral("insights"));
    printTime(QStringLiteral("REEL START"));
    co_await pauseFor(6);
    // The mode is posted 6 s earlier, so the insights page is already showing when it is asked to
    // scroll.
    DemoReel::post(QStringLiteral("insightsScroll"), QStringLiteral("charts"));
    co_await pauseFor(6);
    printTime(QStringLiteral("REEL DONE"));
}

QCoro::Task<> mainReel()
{
    co_await pauseFor(2);
    DemoReel::placeWindow();
    // Home is ready to be filmed once Discover has found its connections.
    auto discovering = [] {
        // Either condition keeps the wait going: a finished load with no connections still counts
        // as not ready.
        const DiscoveryModel& discovery = DiscoveryModel::shared();
        return discovery.loading() || discovery.current().connections.isEmpty();
    };
    QCoro::Task<> waitingForDiscover = DemoReel::waitWhile(discovering, 120);
    co_await waitingForDiscover;
    // The file is left empty, so its presence is the whole message: Discover's wait is over and
    // the reel is about to begin.
    QFile ready(DemoReel::filePath(QStringLiteral("reel-ready")));
    if (ready.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ready.close(); // a failure is ignored
    // Comes after the wait for Discover, whose length varies from run to run, and before the first
    // mark.
    DemoReel::restartMarks();
    co_await pauseFor(1.2);
    printTime(QStringLiteral("REEL START"));

    DemoReel::mark(QStringLiteral("home"));
    DemoReel::post(QStringLiteral("mode"), QStringLiteral("home"));
    co_await pauseFor(6);
    DemoReel::mark(QStringLiteral("type"));
    QCoro::Task<> typingQuestion = DemoReel::type(QStringLiteral("homeType"), QString::fromUtf8(kQuestion));
    // The typing is awaited to its end, so the submit below can't overtake the last characters.
    co_await typingQuestion;
    co_await pauseFor(0.8);
    DemoReel::mark(QStringLiteral("submit"));
    DemoReel::post(QStringLiteral("homeSubmit"), QString());
    // Until the answer starts, then until it is written.
    QCoro::Task<> waitingForStart = DemoReel::waitWhile([] { return !DemoReel::chatBusy(); }, 40);
    // Two waits are needed. Just after the submit the conversation may not be busy yet, so a
    // single wait for it to stop being busy could end before the answer had begun. The busy state
    // reaches DemoReel through the observer set in DevTools::wireObservers.
    co_await waitingForStart;
    QCoro::Task<> waitingForAnswer = DemoReel::waitWhile([] { return DemoReel::chatBusy(); }, 240);
    co_await waitingForAnswer;
    DemoReel::mark(QStringLiteral("answered"));
    co_await pauseFor(1.5);
    DemoReel::mark(QStringLiteral("source"));
    DemoReel::post(QStringLiteral("selectSource"), QStringLiteral("1"));
    co_await pauseFor(5);
    // Closes the opened source before the search part starts; the same post closes the search hit
    // further down.
    DemoReel::post(QStringLiteral("close"), QString());
    co_await pauseFor(1);

    DemoReel::mark(QStringLiteral("search"));
    DemoReel::post(QStringLiteral("mode"), QStringLiteral("search"));
    co_await pauseFor(0.8);
    QCoro::Task<> typingSearch = DemoReel::type(QStringLiteral("search"), QString::fromUtf8(kSearch));
    co_await typingSearch;
    co_await pauseFor(2.5);
    DemoReel::mark(QStringLiteral("hit"));
    DemoReel::post(QStringLiteral("selectFirstHit"), QString());
    co_await pauseFor(4);
    DemoReel::post(QStringLiteral("close"), QString());
    // Ends on Home, the mode the reel began with.
    DemoReel::post(QStringLiteral("mode"), QStringLiteral("home"));
    co_await pauseFor(4);
    printTime(QStringLiteral("REEL DONE"));
}

} // namespace kestrin::ReelScripts

// The desktop application's entry.
#include "base/ArgumentText.h"
#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/HeapReserve.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "update/UpdateRecovery.h"
#include "platform/Adapters.h"
#include "platform/instance/SingleInstance.h"
#include "app/links/WebSnapshot.h"
#include "app/shell/CursorBlink.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/QmlSetup.h"
#include "devtools/DevModes.h"
#include "devtools/DevTools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The start allocates most of what the app will hold: the QML engine and the
// window's items, then, on the thread pool, the whole library read and Home
// and Discover worked out from it. Each fresh 4 KiB page costs a fault, and
// on a virtual machine a fault costs tens of microseconds: page by page that
// was a third of the time to the first frame. The main thread's start runs
// in one stretch of huge pages (address space only until written), which
// ends once the program has gone quiet; the pool's threads, which would wait
// on that heap's lock, allocate from heaps of their own.
constexpr std::size_t kStartHeap = std::size_t(320) << 20;
// Quiet: under 5% of a core over each of eight checks, two seconds in all
// (a poll of the index now and then is no start).
constexpr std::chrono::milliseconds kQuietCheck{250};
constexpr std::chrono::microseconds kQuietUse{12500};
constexpr int kQuietChecks = 8;
// A start that never goes quiet (a sync of a large library) ends its stretch anyway.
constexpr std::chrono::seconds kLongestStart{60};

std::chrono::microseconds processorTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec)
           + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(t.tv_nsec));
}

void endStartHeapWhenQuiet()
{
    auto* watch = new QTimer(QCoreApplication::instance());
    watch->setInterval(kQuietCheck);
    QElapsedTimer since;
    since.start();
    QObject::connect(watch, &QTimer::timeout, watch, [watch, since, used = processorTime(), quiet = 0]() mutable {
        const std::chrono::microseconds now = processorTime();
        quiet = now - used < kQuietUse ? quiet + 1 : 0;
        used = now;
        if (quiet < kQuietChecks && !since.hasExpired(std::chrono::milliseconds(kLongestStart).count()))
            return;
        watch->stop();
        watch->deleteLater();
        kestrin::HeapReserve::endStretch();
    });
    watch->start();
}

// SIGTERM (a session ending, `kill`) and SIGINT quit like the menu's Quit,
// so what a run undoes at its end (a demo run's capture shortcut) is undone:
// the handler only writes a byte, and the event loop reads it and quits.
int quitSignalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        while (::read(quitSignalPipe[0], &byte, 1) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application object exists: it needs no display.
    QStringList words;
    for (int i = 0; i < argc; ++i) {
        // Bytes that aren't text in the locale are refused, never read as U+FFFD.
        const std::optional<QString> word = kestrin::argumentText(argv[i]);
        if (!word) {
            std::fprintf(stderr, "Kestrin: the argument \u201C%s\u201D isn't valid text in this locale\n",
                         kestrin::escapedBytes(argv[i]).toUtf8().constData());
            return 2;
        }
        words.append(*word);
    }
    if (const std::optional<QString> reply = kestrin::KestrinApp::commandLineReply(words)) {
        std::fputs(reply->toLocal8Bit().constData(), stdout);
        return 0;
    }
    kestrin::HeapReserve::beginStretch(kStartHeap);
    // An update cut short is finished or undone before anything runs.
    if (kestrin::InstallLayout::isInstalled())
        kestrin::UpdateRecovery::finishInterrupted(kestrin::InstallLayout::programDir(),
                                                   kestrin::UpdateRecovery::defaultLogPath());
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setDesktopFileName(QStringLiteral("kestrin"));
    // The web view for page snapshots is set up before the application object.
    kestrin::WebSnapshot::prepareProcess();
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style...) out by now.
    if (const std::optional<QString> unknown = kestrin::DevModes::unknownOptionIn(app.arguments().mid(1))) {
        std::fprintf(stderr, "Kestrin: unknown option %s (Kestrin --help lists the options)\n",
                     unknown->toUtf8().constData());
        return 2;
    }
    const kestrin::CursorBlink cursorBlink;
    const QStringList arguments = kestrin::Demo::processArguments();
    // A later launch (the capture shortcut's `Kestrin --capture`) hands its
    // request to the one running over the same data folder and ends.
    kestrin::SingleInstance instance(
        QDBusConnection::sessionBus(),
        kestrin::SingleInstance::serviceNameFor(kestrin::DataDir::url(), kestrin::DataDir::appFolder()));
    const bool single = kestrin::KestrinApp::setsUpServices(arguments);
    const kestrin::SingleInstance::Request request = kestrin::SingleInstance::requestIn(arguments.mid(1));
    if (single && instance.claim() == kestrin::SingleInstance::Claim::another)
        return instance.handOver(request) ? 0 : 1;
    quitOnSignals(app);
    kestrin::QmlSetup::prepareApplication();
    kestrin::installAdapters();
    kestrin::KestrinApp kestrinApp(kestrin::Settings::shared(), arguments);
    QObject::connect(&instance, &kestrin::SingleInstance::requested, &kestrinApp,
                     [&kestrinApp](kestrin::SingleInstance::Request r) { kestrinApp.take(r); });
    kestrin::DevTools::wireInto(kestrinApp);
    kestrinApp.launch();
    kestrin::FirstFrame::whenDrawn(endStartHeapWhenQuiet);
    if (single && request == kestrin::SingleInstance::Request::capture)
        kestrinApp.take(request);
    return app.exec();
}

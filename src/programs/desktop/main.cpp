// The desktop application's entry.
#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/HeapReserve.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "update/UpdateRecovery.h"
#include "platform/Adapters.h"
#include "platform/instance/SingleInstance.h"
#include "app/links/WebSnapshot.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/QmlSetup.h"
#include "devtools/DevTools.h"

#include <QApplication>

#include <cstdio>

#include <malloc.h>
#include <sys/mman.h>

namespace {

// What making the first window allocates (the QML engine, its types and
// the window's items) is a few MiB, on this thread and on the QML loader's.
// Each fresh 4 KiB page costs a fault, and on a virtual machine a fault costs
// tens of microseconds: page by page that was a third of the time to the
// first frame. The heap grows once, in huge pages where the kernel offers
// them on request, and every thread allocates from it.
constexpr int kStartHeap = 12 << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// glibc's own padding, restored once the first frame is drawn.
constexpr int kDefaultTopPad = 128 << 10;

void reserveStartHeap()
{
    // The arenas glibc makes for threads can take no advice; one heap for
    // all also leaves less memory behind once the notes have loaded.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_TOP_PAD, kStartHeap);
    // A block larger than the room left at the heap's top makes it grow.
    kestrin::HeapReserve::growAndAdvise(::mallinfo2().keepcost + 1, kHugePage, MADV_HUGEPAGE);
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the application object exists: it needs no display.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> reply = kestrin::KestrinApp::commandLineReply(words)) {
        std::fputs(reply->toLocal8Bit().constData(), stdout);
        return 0;
    }
    reserveStartHeap();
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
    kestrin::QmlSetup::prepareApplication();
    kestrin::installAdapters();
    kestrin::KestrinApp kestrinApp(kestrin::Settings::shared(), arguments);
    QObject::connect(&instance, &kestrin::SingleInstance::requested, &kestrinApp,
                     [&kestrinApp](kestrin::SingleInstance::Request r) { kestrinApp.take(r); });
    kestrin::DevTools::wireInto(kestrinApp);
    kestrinApp.launch();
    kestrin::FirstFrame::whenDrawn([] { ::mallopt(M_TOP_PAD, kDefaultTopPad); });
    if (single && request == kestrin::SingleInstance::Request::capture)
        kestrinApp.take(request);
    return app.exec();
}

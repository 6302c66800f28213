// The desktop application's entry.
#include "app/links/WebSnapshot.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/QmlSetup.h"
#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/InstallLayout.h"
#include "platform/instance/SingleInstance.h"
#include "base/Settings.h"
#include "update/UpdateRecovery.h"
#include "devtools/DevTools.h"
#include "platform/Adapters.h"

#include <QApplication>

#include <cstdio>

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
    kestrin::SingleInstance instance(QDBusConnection::sessionBus(),
                                     kestrin::SingleInstance::serviceNameFor(kestrin::DataDir::url(),
                                                                             kestrin::DataDir::appFolder()));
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
    if (single && request == kestrin::SingleInstance::Request::capture)
        kestrinApp.take(request);
    return app.exec();
}

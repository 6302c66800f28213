// The desktop application's entry.
#include "app/links/WebSnapshot.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/QmlSetup.h"
#include "base/Demo.h"
#include "base/Settings.h"
#include "devtools/DevTools.h"
#include "platform/Adapters.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Answered before the application object exists: it needs no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<QString> reply = kestrin::KestrinApp::commandLineReply(arguments)) {
        std::fputs(reply->toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    QApplication::setOrganizationName(QStringLiteral("Kestrin"));
    QApplication::setDesktopFileName(QStringLiteral("kestrin"));
    // The web view for page snapshots is set up before the application object.
    kestrin::WebSnapshot::prepareProcess();
    QApplication app(argc, argv);
    kestrin::QmlSetup::prepareApplication();
    kestrin::installAdapters();
    kestrin::KestrinApp kestrinApp(kestrin::Settings::shared(), kestrin::Demo::processArguments());
    kestrin::DevTools::wireInto(kestrinApp);
    kestrinApp.launch();
    return app.exec();
}

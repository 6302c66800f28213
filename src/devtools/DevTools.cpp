// The developer modes' hooks into the application.
#include "devtools/DevTools.h"

#include "app/shell/KestrinApp.h"
#include "app/shell/MainWindowModel.h"
#include "devtools/DemoReel.h"
#include "devtools/DevModes.h"

#include <QString>

#include <cstdio>

namespace kestrin::DevTools {

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's offscreen and minimal platforms have no stacking order, and say so on
// every raise(): a line about the plugin that tells a person nothing.
void withoutPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support raise()"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void quietPlatformNoise()
{
    QtMessageHandler previous = qInstallMessageHandler(withoutPlatformNoise);
    if (previous != withoutPlatformNoise)
        previousHandler = previous;
}

void wireObservers()
{
    MainWindowModel::setBusyObserver([](bool busy) { DemoReel::setChatBusy(busy); });
}

void wireInto(KestrinApp& app)
{
    quietPlatformNoise();
    wireObservers();
    app.setDeveloperModes([](KestrinApp& launched) {
        DevModes::start(launched);
        DemoReel::start();
    });
}

} // namespace kestrin::DevTools

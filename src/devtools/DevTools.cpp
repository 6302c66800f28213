// The developer modes' hooks into the application.
#include "devtools/DevTools.h"

#include "app/shell/KestrinApp.h"
#include "app/shell/MainWindowModel.h"
#include "devtools/DemoReel.h"
#include "devtools/DevModes.h"

namespace kestrin::DevTools {

void wireObservers()
{
    MainWindowModel::setBusyObserver([](bool busy) { DemoReel::setChatBusy(busy); });
}

void wireInto(KestrinApp& app)
{
    wireObservers();
    app.setDeveloperModes([](KestrinApp& launched) {
        DevModes::start(launched);
        DemoReel::start();
    });
}

} // namespace kestrin::DevTools

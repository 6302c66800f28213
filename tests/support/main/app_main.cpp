// Test entry for areas that show views: a widgets application (charts and
// menus need one), drawn off screen, with the application's QML module ready.
#include "platform/Adapters.h"
#include "app/links/WebSnapshot.h"
#include "app/shell/QmlSetup.h"
#include "devtools/DevTools.h"
#include "support/ChildHalves.h"
#include "support/UserFolders.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Before anything (a fixture's members, a static) reads the data folder or
    // the settings, whatever the environment that runs the tests holds.
    kestrin::test::isolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kestrin::WebSnapshot::prepareProcess();
    QApplication app(argc, argv);
    kestrin::QmlSetup::prepareApplication();
    // The adapters a program installs where it starts.
    kestrin::installAdapters();
    kestrin::DevTools::wireObservers();
    ::testing::InitGoogleTest(&argc, argv);
    kestrin::test::leaveChildHalvesToTheirParents();
    return RUN_ALL_TESTS();
}

// Test entry for areas that show views: a widgets application (charts and
// menus need one), drawn off screen, with the application's QML module ready.
#include "app/links/WebSnapshot.h"
#include "app/shell/QmlSetup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kestrin::WebSnapshot::prepareProcess();
    QApplication app(argc, argv);
    kestrin::QmlSetup::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

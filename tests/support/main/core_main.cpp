// Test entry for areas that need only a core application object (event loop,
// network, processes).
#include "platform/Adapters.h"
#include "support/ChildHalves.h"
#include "support/UserFolders.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Before anything (a fixture's members, a static) reads the data folder or
    // the settings, whatever the environment that runs the tests holds.
    kestrin::test::isolateUserFolders();
    QCoreApplication app(argc, argv);
    // The adapters a program installs where it starts.
    kestrin::installAdapters();
    ::testing::InitGoogleTest(&argc, argv);
    kestrin::test::leaveChildHalvesToTheirParents();
    return RUN_ALL_TESTS();
}

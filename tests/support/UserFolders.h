// Keeps a test program away from the real user's files: the data folder
// (KESTRIN_DATA_DIR) and the XDG data, config, cache and state folders point into
// one scratch folder that lives as long as the process; the time zone is UTC,
// the language C.UTF-8 and the update feed unreachable. Must run before
// anything reads the data folder or the settings store, which resolve their
// paths once per process: every test program's main calls it first.
#pragma once

#include <QString>

#include <gtest/gtest.h>

namespace kestrin::test {

// Sets the variables (once; later calls do nothing) and returns the scratch root.
QString isolateUserFolders();
// The data folder the programs under test use.
QString isolatedDataDir();

// Registers isolateUserFolders() to run before the first test:
//   static auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);
class IsolatedUserFolders : public ::testing::Environment {
public:
    void SetUp() override { isolateUserFolders(); }
};

} // namespace kestrin::test

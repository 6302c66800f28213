// Finding our programs and resources: the installed layout beside the running
// program, else the build tree.
#include "base/InstallLayout.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Both folders exist under one prefix, so resolve() must go from lib/kestrin to its sibling
// share/kestrin and leave the two build paths unused.
TEST(InstallLayout, InstalledLayoutBesideTheProgram)
{
    test::TempDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath("lib/kestrin"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/kestrin"));
    // The first argument is the running program's folder; the other two are the build tree's
    // program and share folders, used as the fallback.
    const InstallLayout::Folders f =
        InstallLayout::resolve(prefix.file("lib/kestrin"), "/build/lib/kestrin", "/build/share/kestrin");
    EXPECT_EQ(f.programDir, QDir::cleanPath(prefix.file("lib/kestrin")));
    EXPECT_EQ(f.shareDir, QDir::cleanPath(prefix.file("share/kestrin")));
    EXPECT_TRUE(f.installed);
}

TEST(InstallLayout, ABuildTreeIsToldFromAnInstall)
{
    // The same layout with the build's cache at its top is a build tree.
    test::TempDir build;
    ASSERT_TRUE(QDir(build.path()).mkpath("lib/kestrin"));
    ASSERT_TRUE(QDir(build.path()).mkpath("share/kestrin"));
    // An empty CMakeCache.txt is enough, as its presence alone has to turn the answer from
    // installed to build tree.
    QFile cache(build.file("CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    const InstallLayout::Folders f =
        InstallLayout::resolve(build.file("lib/kestrin"), "/b/lib/kestrin", "/b/share/kestrin");
    // The folders still come from beside the program, not from the /b paths; the cache file
    // changes just the installed flag.
    EXPECT_EQ(f.programDir, QDir::cleanPath(build.file("lib/kestrin")));
    EXPECT_EQ(f.shareDir, QDir::cleanPath(build.file("share/kestrin")));
    EXPECT_FALSE(f.installed);
    // With no program folder at all the result can't count as installed.
    EXPECT_FALSE(InstallLayout::resolve({}, "/b/lib/kestrin", "/b/share/kestrin").installed);

    // This test program runs from the build.
    EXPECT_FALSE(InstallLayout::isInstalled());
    // Running from the build, there is no desktop entry to point at, and the path is empty.
    EXPECT_EQ(InstallLayout::desktopEntryPath(), "");
}

// A program folder without the lib/kestrin and share/kestrin layout makes resolve() return the
// build paths. The trailing slash given on the share path is gone from the result.
TEST(InstallLayout, ElsewhereTheBuildTree)
{
    test::TempDir somewhere;
    const InstallLayout::Folders f =
        InstallLayout::resolve(somewhere.path(), "/build/lib/kestrin", "/build/share/kestrin/");
    EXPECT_EQ(f.programDir, "/build/lib/kestrin");
    EXPECT_EQ(f.shareDir, "/build/share/kestrin");
    EXPECT_EQ(InstallLayout::resolve({}, "/b/lib/kestrin", "/b/share/kestrin").shareDir, "/b/share/kestrin");
}

TEST(InstallLayout, ThisProgramFindsTheBuildTreesResources)
{
    // Tests run from build/tests, outside lib/kestrin.
    EXPECT_EQ(QFileInfo(InstallLayout::shareDir()).canonicalFilePath(),
              QFileInfo(test::shareDir()).canonicalFilePath());
    EXPECT_EQ(InstallLayout::resourcePath("sentence-model"), InstallLayout::shareDir() + "/sentence-model");
    // Checking a real file shows that the share folder exists; canonicalFilePath() is empty for a
    // missing path, so comparing two such paths says nothing about that.
    EXPECT_TRUE(QFileInfo::exists(InstallLayout::resourcePath("sentence-model/model.json")));
    EXPECT_EQ(QFileInfo(InstallLayout::programDir()).canonicalFilePath(),
              QFileInfo(test::programPath("")).canonicalFilePath());
}

} // namespace
} // namespace kestrin

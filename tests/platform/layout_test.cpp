// Finding our programs and resources: the installed layout beside the running
// program, else the build tree.
#include "platform/layout/InstallLayout.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(InstallLayout, InstalledLayoutBesideTheProgram)
{
    test::TempDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath("lib/kestrin"));
    ASSERT_TRUE(QDir(prefix.path()).mkpath("share/kestrin"));
    const InstallLayout::Folders f =
        InstallLayout::resolve(prefix.file("lib/kestrin"), "/build/lib/kestrin", "/build/share/kestrin");
    EXPECT_EQ(f.programDir, QDir::cleanPath(prefix.file("lib/kestrin")));
    EXPECT_EQ(f.shareDir, QDir::cleanPath(prefix.file("share/kestrin")));
}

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
    EXPECT_EQ(QFileInfo(InstallLayout::shareDir()).canonicalFilePath(), QFileInfo(test::shareDir()).canonicalFilePath());
    EXPECT_EQ(InstallLayout::resourcePath("sentence-model"), InstallLayout::shareDir() + "/sentence-model");
    EXPECT_TRUE(QFileInfo::exists(InstallLayout::resourcePath("sentence-model/model.json")));
    EXPECT_EQ(QFileInfo(InstallLayout::programDir()).canonicalFilePath(),
              QFileInfo(test::programPath("")).canonicalFilePath());
}

} // namespace
} // namespace kestrin

// Data folder resolution, its owner-only creation, and the launch switches.
#include "base/DataDir.h"
#include "base/Demo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;

namespace {

int mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

} // namespace

TEST(DataDirResolve, Table)
{
    const QString app = "/home/u/.local/share/Kestrin";
    struct Case {
        QMap<QString, QString> env;
        bool demo;
        QString expected;
    } cases[] = {
        {{}, false, app},
        {{}, true, "/home/u/.local/share/Kestrin-Demo"},
        {{{"KESTRIN_DATA_DIR", ""}}, false, app},
        {{{"KESTRIN_DATA_DIR", "~/notes-data"}}, false, "/home/u/notes-data"},
        // Demo mode never opens the folder of the real index, named or not.
        {{{"KESTRIN_DATA_DIR", "/data/k"}}, true, "/data/k-Demo"},
        {{{"KESTRIN_DATA_DIR", "/data/k/"}}, true, "/data/k-Demo"},
        {{{"KESTRIN_DATA_DIR", "~"}}, true, "/home/u-Demo"},
        {{{"KESTRIN_DATA_DIR", "/data/k"}}, false, "/data/k"},
        {{{"KESTRIN_DATA_DIR", "rel/dir"}}, false, "/work/rel/dir"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataDir::resolve(c.env, c.demo, app, "/home/u", "/work"), c.expected) << c.expected.toStdString();
}

TEST(DataDirCreate, EveryCreatedLevelIsOwnerOnly)
{
    test::TempDir tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString deep = tmp.path() + "/a/b/c";
    EXPECT_TRUE(DataDir::makeOwnerOnlyPath(deep));
    EXPECT_EQ(mode(tmp.path() + "/a"), 0700);
    EXPECT_EQ(mode(tmp.path() + "/a/b"), 0700);
    EXPECT_EQ(mode(deep), 0700);
    EXPECT_EQ(mode(tmp.path()), 0755) << "an existing folder keeps its permissions";

    // Existing folders with other permissions stay as they are.
    ASSERT_EQ(::chmod(QFile::encodeName(deep).constData(), 0750), 0);
    EXPECT_TRUE(DataDir::makeOwnerOnlyPath(deep));
    EXPECT_EQ(mode(deep), 0750);

    // A plain file where the folder should be: no error, no folder.
    QFile f(tmp.path() + "/plain");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(DataDir::makeOwnerOnlyPath(tmp.path() + "/plain"));
}

TEST(LaunchSwitches, WholeArgumentsAndExactlyOne)
{
    const QStringList prog{"kestrin"};
    struct Case {
        QStringList args;
        QMap<QString, QString> env;
        bool on;
    } cases[] = {
        {prog + QStringList{"--demo"}, {}, true},
        {prog + QStringList{"search", "x", "--demo"}, {}, true},
        {prog + QStringList{"--demo=1"}, {}, false},
        {prog + QStringList{"--demo-chat"}, {}, false},
        {{"--demo"}, {}, false}, // the program's own name is not a switch
        {prog, {{"KESTRIN_DEMO", "1"}}, true},
        {prog, {{"KESTRIN_DEMO", "true"}}, false},
        {prog, {{"KESTRIN_DEMO", ""}}, false},
        {prog, {{"KESTRIN_DEMO", "0"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Demo::switchIsOn(c.args, c.env, "--demo", "KESTRIN_DEMO"), c.on) << c.args.join(' ').toStdString();
}

TEST(LaunchSwitches, ReadFromTheRealCommandLine)
{
    // This test program's own arguments hold no switch word.
    EXPECT_FALSE(Demo::processArguments().isEmpty());
    EXPECT_FALSE(Demo::processArguments().contains("--no-sync"));
}

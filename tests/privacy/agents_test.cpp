// Agent instruction files and the tool's link, on real files in a scratch home.
#include "base/Error.h"
#include "base/FileError.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QString read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void write(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
}

const QString kCommand = "~/.local/bin/kestrin";

} // namespace

TEST(AgentInstructions, NineLinesWithTheCommandFourTimes)
{
    const QString text = AgentSetup::instructions("X");
    EXPECT_EQ(text.split('\n').size(), 9);
    EXPECT_EQ(text.count("`X "), 4);
    EXPECT_TRUE(text.startsWith("## Notes (kestrin)\n\n"));
    EXPECT_FALSE(text.endsWith('\n'));
}

TEST(AgentSkills, ConnectAndDisconnect)
{
    test::TempDir home;
    QDir().mkpath(home.file(".claude"));
    QDir().mkpath(home.file(".codex"));
    for (Agent a : {Agent::claudeCode, Agent::codex}) {
        EXPECT_FALSE(AgentSetup::isConnected(a, home.path()));
        AgentSetup::disconnect(a, home.path()); // nothing there: no error
        AgentSetup::connect(a, kCommand, home.path());
        const QString skill = read(home.path() + "/" + AgentSetup::instructionFile(a));
        EXPECT_TRUE(skill.startsWith("---\nname: kestrin\n"));
        EXPECT_TRUE(skill.endsWith("ask the user to open the Kestrin app once.\n"));
        EXPECT_TRUE(AgentSetup::isConnected(a, home.path()));
        EXPECT_TRUE(AgentSetup::isInstalled(a, home.path())) << "its folder exists now";
        // The skills folder Kestrin made goes with the skill; the agent's own stays.
        const QString skills = home.path() + "/" + QFileInfo(AgentSetup::instructionFile(a)).path() + "/..";
        EXPECT_EQ(AgentSetup::disconnect(a, home.path()), QStringList({QDir::cleanPath(skills)}));
        EXPECT_FALSE(AgentSetup::isConnected(a, home.path()));
        EXPECT_FALSE(QFileInfo::exists(skills));
        EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(skills + "/..")));
    }
    // Codex connect cleans an old block out of AGENTS.md, deleting a file left blank.
    write(home.file(".codex/AGENTS.md"), "<!-- kestrin:start sep=0 -->\nold\n<!-- kestrin:end -->\n");
    AgentSetup::connect(Agent::codex, kCommand, home.path());
    EXPECT_FALSE(QFile::exists(home.file(".codex/AGENTS.md")));
}

// An agent that isn't installed gets no folder: it would look found (the
// folder is what tells), and stay behind. Installed with no folder yet (its
// program only), the folders made for it go again with its instructions,
// once empty; a folder that was there before never does.
TEST(AgentSkills, FoldersAreMadeOnlyForAnInstalledAgentAndGoWhenKestrinMadeThem)
{
    for (Agent a : Agents::all()) {
        test::TempDir home;
        EXPECT_THROW(AgentSetup::connect(a, kCommand, home.path()), Error) << qPrintable(Agents::rawValue(a));
        EXPECT_TRUE(QDir(home.path()).isEmpty()) << qPrintable(Agents::rawValue(a));
        EXPECT_FALSE(AgentSetup::isInstalled(a, home.path()));

        write(home.file(".local/bin/" + Agents::rawValue(a)), "#!/bin/sh\n", true);
        AgentSetup::connect(a, kCommand, home.path());
        EXPECT_TRUE(AgentSetup::isConnected(a, home.path()));
        const QString config = home.file(AgentSetup::instructionFile(a).section(QLatin1Char('/'), 0, 0));
        EXPECT_TRUE(QFileInfo(config).isDir());
        const QStringList removed = AgentSetup::disconnect(a, home.path());
        EXPECT_TRUE(removed.contains(config)) << qPrintable(removed.join(' '));
        EXPECT_FALSE(QFileInfo::exists(config)) << qPrintable(Agents::rawValue(a));

        // The person's own file in a folder Kestrin made keeps the folder.
        AgentSetup::connect(a, kCommand, home.path());
        write(config + "/settings.json", "{}");
        AgentSetup::disconnect(a, home.path());
        EXPECT_EQ(read(config + "/settings.json"), "{}");
    }
}

TEST(AgentGemini, BlockRoundTripsRestoreTheFileExactly)
{
    for (const QByteArray& original : {QByteArray(), QByteArray("abc"), QByteArray("abc\n"), QByteArray("abc\n\n")}) {
        test::TempDir home;
        const QString file = home.file(".gemini/GEMINI.md");
        QDir().mkpath(home.file(".gemini"));
        if (!original.isEmpty())
            write(file, original);
        AgentSetup::connect(Agent::gemini, kCommand, home.path());
        AgentSetup::connect(Agent::gemini, kCommand, home.path()); // a second connect keeps one block
        const QString connected = read(file);
        EXPECT_EQ(connected.count(AgentSetup::startMarker), 1);
        EXPECT_TRUE(AgentSetup::isConnected(Agent::gemini, home.path()));
        EXPECT_EQ(QFile::exists(file + ".bak-kestrin"), !original.isEmpty());
        const int n = original.isEmpty() || original.endsWith("\n\n") ? 0 : original.endsWith("\n") ? 1 : 2;
        EXPECT_TRUE(connected.contains(QString("sep=%1 -->").arg(n))) << original.toStdString();

        AgentSetup::disconnect(Agent::gemini, home.path());
        if (original.isEmpty())
            EXPECT_FALSE(QFile::exists(file));
        else
            EXPECT_EQ(read(file).toUtf8(), original);
    }
}

TEST(AgentGemini, RemoveBlockEdges)
{
    const QString block = "<!-- kestrin:start sep=2 -->\nx\n<!-- kestrin:end -->\n";
    struct Case {
        QString in, out;
    } cases[] = {
        {"abc\n\n" + block + "xyz", "abcxyz"},
        {"abc\n\n<!-- kestrin:start sep=9 -->\nx\n<!-- kestrin:end -->", "abc"},
        {"abc <!-- kestrin:start sep=0 -->\nno end here", "abc <!-- kestrin:start sep=0 -->\nno end here"},
        {"keep <!-- kestrin:start\nmine\n" + block, "keep <!-- kestrin:start\nmine"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentSetup::removeBlock(c.in), c.out) << c.in.toStdString();
}

TEST(AgentGemini, UnreadableFileIsNeverReplaced)
{
    test::TempDir home;
    const QString file = home.file(".gemini/GEMINI.md");
    write(file, QByteArray("\xff\xfe bad", 7));
    EXPECT_THROW(AgentSetup::connect(Agent::gemini, kCommand, home.path()), FileError);
    EXPECT_EQ(QFileInfo(file).size(), 7);
}

TEST(AgentInstalled, ExecutablesOnlyCount)
{
    test::TempDir home;
    write(home.file(".local/bin/gemini"), "#!/bin/sh\n");
    EXPECT_FALSE(AgentSetup::isInstalled(Agent::gemini, home.path()));
    write(home.file(".local/bin/gemini"), "#!/bin/sh\n", true);
    EXPECT_TRUE(AgentSetup::isInstalled(Agent::gemini, home.path()));
}

TEST(CommandLink, InstallRepairAndRefuse)
{
    test::TempDir home;
    const QString tool = test::programPath("kestrin");
    EXPECT_FALSE(CommandLineTool::linkTarget(home.path()).has_value());
    CommandLineTool::repairLink(tool, home.path()); // never creates a link
    EXPECT_FALSE(CommandLineTool::linkTarget(home.path()).has_value());

    CommandLineTool::installLink(tool, home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), tool);

    // A target that is not an executable file is refused.
    write(home.file("plain.txt"), "x");
    EXPECT_THROW(CommandLineTool::installLink(home.file("plain.txt"), home.path()), FileError);

    // Someone else's file at the link path is never replaced.
    QFile::remove(CommandLineTool::linkPath(home.path()));
    write(CommandLineTool::linkPath(home.path()), "#!/bin/sh\necho mine\n", true);
    EXPECT_THROW(CommandLineTool::installLink(tool, home.path()), FileError);
    EXPECT_EQ(read(CommandLineTool::linkPath(home.path())), "#!/bin/sh\necho mine\n");

    // A copy of one of our own programs (this test program carries the same
    // mark as the tool) is.
    QFile::remove(CommandLineTool::linkPath(home.path()));
    QFile::copy(QCoreApplication::applicationFilePath(), CommandLineTool::linkPath(home.path()));
    CommandLineTool::installLink(tool, home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), tool);

    // A moved copy of Kestrin is relinked at launch; a link elsewhere is left alone.
    QFile::remove(CommandLineTool::linkPath(home.path()));
    QFile::link("/gone/lib/kestrin/kestrin", CommandLineTool::linkPath(home.path()));
    CommandLineTool::repairLink(tool, home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), tool);
    QFile::remove(CommandLineTool::linkPath(home.path()));
    QFile::link("/gone/build/other-tool", CommandLineTool::linkPath(home.path()));
    CommandLineTool::repairLink(tool, home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), "/gone/build/other-tool");
}

// `cmake --install --prefix ~/.local` puts a relative link at ~/.local/bin/kestrin:
// it reaches its program from its own folder, whatever folder Kestrin starts in.
TEST(CommandLink, RelativeLinkOfAnInstallStaysAsWritten)
{
    test::TempDir home;
    write(home.file(".local/lib/kestrin/kestrin"), "#!/bin/sh\n", true);
    QDir().mkpath(home.file(".local/bin"));
    QFile::link("../lib/kestrin/kestrin", CommandLineTool::linkPath(home.path()));
    const QString before = QDir::currentPath();
    for (const QString& folder : {home.path(), QStringLiteral("/"), home.file(".local/bin")}) {
        QDir::setCurrent(folder);
        CommandLineTool::repairLink(test::programPath("kestrin"), home.path());
        EXPECT_EQ(CommandLineTool::linkTarget(home.path()), "../lib/kestrin/kestrin") << qPrintable(folder);
    }
    QDir::setCurrent(before);
    // One whose program is gone is repaired, as an absolute one is.
    QFile::remove(home.file(".local/lib/kestrin/kestrin"));
    CommandLineTool::repairLink(test::programPath("kestrin"), home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), test::programPath("kestrin"));
}

// With the prefix ~/.local the link is an installed file: connecting (the
// tool's command, the app's Settings and Help) leaves it as the install
// wrote it, relative, whichever copy asks; a link that already leads to the
// tool asked for stays as written too.
TEST(CommandLink, AnInstalledLinkOrOneThatLeadsThereIsNeverRewritten)
{
    test::TempDir home;
    const QString installed = home.file(".local/lib/kestrin/kestrin");
    write(installed, "#!/bin/sh\n", true);
    QDir().mkpath(home.file(".local/bin"));
    QFile::link("../lib/kestrin/kestrin", CommandLineTool::linkPath(home.path()));

    // Not listed by any install, but already leading to the tool asked for.
    EXPECT_FALSE(CommandLineTool::isInstalledLink(home.path()));
    CommandLineTool::installLink(installed, home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), "../lib/kestrin/kestrin");

    // Listed by the install's manifest: kept, whichever tool asks.
    write(home.file(".local/share/kestrin/manifest.json"),
          R"({"identifier": "app.kestrin.Kestrin", "version": "1.0",
              "files": [{"path": "bin/kestrin", "link": "../lib/kestrin/kestrin"}]})");
    EXPECT_TRUE(CommandLineTool::isInstalledLink(home.path()));
    CommandLineTool::installLink(test::programPath("kestrin"), home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), "../lib/kestrin/kestrin");

    // A manifest that doesn't list it claims nothing.
    write(home.file(".local/share/kestrin/manifest.json"),
          R"({"identifier": "app.kestrin.Kestrin", "version": "1.0", "files": []})");
    EXPECT_FALSE(CommandLineTool::isInstalledLink(home.path()));
    CommandLineTool::installLink(test::programPath("kestrin"), home.path());
    EXPECT_EQ(CommandLineTool::linkTarget(home.path()), test::programPath("kestrin"));
}

TEST(CommandLink, IsOnPath)
{
    struct Case {
        QString path;
        bool on;
    } cases[] = {
        {"/usr/bin::/Users/u/.local/bin", true},
        {"/Users/u/.local/bin/", false},
        {"~/.local/bin", true},
        {"$HOME/.local/bin", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineTool::isOnPath("/Users/u", c.path), c.on) << c.path.toStdString();
}

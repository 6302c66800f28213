// `kestrin connect`, `disconnect` and `uninstall` against the real binary in
// a home folder of its own: agent files, the command link and what is printed.
#include "cmd_world.h"

#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "platform/shortcuts/GnomeCustomShortcut.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

// Built by the program's own function for the link's short path, so the tests below check where
// this text ends up (skill file, print, no agent found), not its wording.
const QString kInstructions = AgentSetup::instructions("~/.local/bin/kestrin");
// The remark in brackets belongs to a PATH without the link's folder.
// ConnectWithNoAgentFoundPrintsTheInstructions also covers the line without it.
const QString kReady = "Command ready: ~/.local/bin/kestrin  (agents use this full path, so nothing else is needed)\n";
const QString kDone = "Done. (Your notes and the app are untouched.)\n";

// A file that can't be opened reads as an empty string, the same as an empty file, so tests that
// need the difference also ask QFileInfo::exists.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Makes the parent folders first and replaces what the file held. The ASSERT leaves only this
// helper: the test is marked failed but runs on.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// GoogleTest builds a new fixture object for each test, so each test has its own HostWorld. Within
// a test the runs share that world, and later steps often rely on the link, agent files or
// environment that earlier ones left.
class AgentCommands : public ::testing::Test {
protected:
    QString home(const QString& rel = {}) const { return rel.isEmpty() ? w.homeDir() : w.homeDir() + "/" + rel; }
    QString link() const { return home(".local/bin/kestrin"); }
    // The canonical path has its symbolic links resolved, so it can be compared with where the
    // command link leads.
    static QString tool() { return QFileInfo(test::programPath("kestrin")).canonicalFilePath(); }
    // symLinkTarget gives an absolute path even when the link's own text is relative, and an empty
    // string when there is no link. The test of an install at ~/.local needs the text itself and
    // uses CommandLineTool::linkTarget instead.
    QString linkDestination() const { return QFileInfo(link()).symLinkTarget(); }
    // The agents installed here, by their folders.
    void installAgents(const QStringList& folders) const
    {
        // An agent's folder in the home folder is enough for it to count as found; no agent
        // program is needed.
        for (const QString& f : folders)
            QDir().mkpath(home(f));
    }

    // Several titles are given joined with " / ", as connect prints them. The default policy
    // sentence is the one expected in a world where no test has called writePolicy.
    static QString closing(const QString& titles,
                           const QString& policy = "Agents can read your notes, not change them, and passwords/keys "
                                                   "are masked.")
    {
        return "\nStart a new " + titles
               + " session and ask it something like \u201Cwhat did I write down about design inspiration?\u201D.\n"
               + policy + " See what's allowed: kestrin access\n";
    }

    // Every path under the world's folders (home, data, configuration), with
    // each file's bytes or link's target: what a run wrote shows here.
    QStringList everything() const
    {
        const QString root = QFileInfo(w.homeDir()).path();
        QStringList out;
        // Hidden is needed for the agents' dot folders, and System for links whose target doesn't
        // exist, which Qt otherwise leaves out. Links to folders are listed but not entered.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString rel = info.filePath().mid(root.size());
            // The link test comes first because isDir follows links: a link to a folder would
            // otherwise be listed as a plain folder and its target lost.
            out.append(info.isSymLink() ? rel + " -> " + info.symLinkTarget()
                       : info.isDir()   ? rel + "/"
                                        : rel + " " + readText(info.filePath()));
        }
        // QDirIterator promises no order, so two listings can be compared only once sorted.
        out.sort();
        return out;
    }

    HostWorld w;
};

} // namespace

TEST_F(AgentCommands, ConnectClaudeWritesTheSkillAndTheLink)
{
    installAgents({".claude"});
    const ToolResult r = w.run({"connect", "claude"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // HOME is not the account's home folder here, so the full path is shown.
    EXPECT_EQ(r.out, kReady + "\u2713 Claude Code: added (" + home(".claude/skills/kestrin/SKILL.md") + ")\n"
                         + closing("Claude Code"));
    EXPECT_EQ(r.err, "");
    const QString skill = readText(home(".claude/skills/kestrin/SKILL.md"));
    EXPECT_TRUE(skill.startsWith("---\nname: kestrin\ndescription: Search and read the user's notes"));
    // The front matter's closing line is followed directly by the instructions, so nothing else
    // may stand between them or after them.
    EXPECT_TRUE(skill.endsWith("---\n\n" + kInstructions + "\n"));
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(linkDestination(), tool());
    EXPECT_TRUE(AgentSetup::isConnected(Agent::claudeCode, home()));
}

TEST_F(AgentCommands, ConnectWithNoAgentFoundPrintsTheInstructions)
{
    for (const QStringList& words : {QStringList{"connect"}, QStringList{"connect", "all"}}) {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 0);
        // Finding no agent is no failure when none was asked for by name: the status is 0, the
        // link is still made, and the text to copy takes the place of the agent lines. The second
        // round finds the link already there and must print the same.
        EXPECT_EQ(r.out, kReady
                             + "\nNo supported agent found on this computer. Give your agent these instructions "
                               "(copy from below):\n\n"
                             + kInstructions + "\n");
        EXPECT_EQ(linkDestination(), tool());
    }
    EXPECT_FALSE(QFileInfo::exists(home(".claude")));

    // With the link's folder on PATH, literally or expanded, there is no remark.
    for (const QString& path : QStringList{"/usr/bin:~/.local/bin", "/usr/bin::" + home(".local/bin")}) {
        // The change stays in the world's environment for the runs that follow. The second value
        // has an empty entry between its two colons, which must not hide the folder after it. The
        // line break right after the path in the next check shows that the bracketed remark is
        // gone.
        w.environment().insert("PATH", path);
        EXPECT_TRUE(w.run({"connect"}).out.startsWith("Command ready: ~/.local/bin/kestrin\n")) << path.toStdString();
    }
}

TEST_F(AgentCommands, ConnectWithoutWordsTakesTheAgentsFound)
{
    QDir().mkpath(home(".codex"));
    QDir().mkpath(home(".gemini"));
    const ToolResult r = w.run({"connect"});
    EXPECT_EQ(r.out, kReady + "\u2713 Codex (ChatGPT): added (" + home(".codex/skills/kestrin/SKILL.md") + ")\n"
                         + "\u2713 Gemini CLI: added (" + home(".gemini/GEMINI.md") + ")\n"
                         + closing("Codex (ChatGPT) / Gemini CLI"));
    EXPECT_FALSE(AgentSetup::isConnected(Agent::claudeCode, home()));

    // Words in any letter case, repeats kept.
    installAgents({".claude"});
    // Codex and Gemini are connected by now but not named in the closing sentence: it lists the
    // agents of this run, not all that are connected.
    const ToolResult twice = w.run({"connect", "CLAUDE", "claude"});
    EXPECT_TRUE(twice.out.endsWith(closing("Claude Code / Claude Code"))) << twice.out.toStdString();
}

TEST_F(AgentCommands, ConnectWordsAndPrint)
{
    // With no link, print names the tool where it is: a command that exists.
    ToolResult r = w.run({"connect", "print", "claude"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, AgentSetup::instructions(tool()) + "\n");
    // exists follows a link and is false for one that leads nowhere, so isSymLink is asked as
    // well.
    EXPECT_FALSE(QFileInfo::exists(link()) || QFileInfo(link()).isSymLink()) << "print makes no link";
    // Once the link leads to it, the link.
    ASSERT_EQ(w.run({"connect"}).status, 0);
    r = w.run({"connect", "print"});
    EXPECT_EQ(r.out, kInstructions + "\n");
    // Taken away so that the check after the loop can tell whether a refused command made the link
    // again.
    QFile::remove(link());

    // "print" counts only as the first word and "all" only alone. In the first and last cases a
    // good word comes before the bad one, so the whole list has to be checked before any agent is
    // touched. The message repeats the word as typed, capital letter included.
    const struct {
        QStringList words;
        QString word;
    } bad[] = {{{"connect", "claude", "print"}, "print"},
               {{"connect", "all", "claude"}, "all"},
               {{"connect", "Cursor"}, "Cursor"},
               {{"disconnect", "claude", "all"}, "all"}};
    for (const auto& c : bad) {
        r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: unknown agent \u201C" + c.word + "\u201D. Choose: claude, codex, gemini, or all\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(QFileInfo(link()).isSymLink()) << "a bad word changes nothing";
    EXPECT_FALSE(QFileInfo::exists(home(".claude")));
}

TEST_F(AgentCommands, ClosingSentenceTellsThePolicyAsItIs)
{
    installAgents({".gemini"});
    // The first flag lets agents create and append, the second masks passwords and keys, as the
    // two sentences expected here show. The policy changes between two runs for the same agent, so
    // the sentence must be read from it anew each time.
    w.writePolicy(true, false);
    ToolResult r = w.run({"connect", "gemini"});
    EXPECT_TRUE(r.out.endsWith(closing("Gemini CLI", "Agents can read your notes and add to them (create and append, "
                                                     "never edit or delete), and passwords/keys are NOT masked.")))
        << r.out.toStdString();
    w.writePolicy(false, false);
    r = w.run({"connect", "gemini"});
    EXPECT_TRUE(r.out.endsWith(
        closing("Gemini CLI", "Agents can read your notes, not change them, and passwords/keys are NOT masked.")))
        << r.out.toStdString();
}

TEST_F(AgentCommands, GeminiFileIsRestoredExactly)
{
    // The originals end in no line break, one, and two. The block is added after each, and
    // disconnecting must give back exactly that ending, neither trimmed nor evened out.
    for (const QByteArray& original : {QByteArray("abc"), QByteArray("abc\n"), QByteArray("abc\n\n")}) {
        const QString file = home(".gemini/GEMINI.md");
        // Without this, the backup checked below could be the one from the round before, with that
        // round's text.
        QFile::remove(file + ".bak-kestrin");
        writeText(file, original);
        ASSERT_EQ(w.run({"connect", "gemini"}).status, 0);
        ASSERT_EQ(w.run({"connect", "gemini"}).status, 0); // one block, not two
        EXPECT_EQ(readText(file).count(AgentSetup::startMarker), 1);
        // Checked after the second connect: the backup must still hold the file from before the
        // first one, not a copy that already has the block in it.
        EXPECT_EQ(readText(file + ".bak-kestrin"), QString::fromUtf8(original));
        // Without words, disconnect takes the agents that are connected, here Gemini alone.
        const ToolResult r = w.run({"disconnect"});
        EXPECT_EQ(r.out, "Removed from Gemini CLI.\n" + kDone);
        EXPECT_EQ(readText(file).toUtf8(), original);
    }
}

TEST_F(AgentCommands, DisconnectTakesOnlyWhatIsConnected)
{
    ToolResult r = w.run({"disconnect"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDone);

    installAgents({".claude", ".codex", ".gemini"});
    ASSERT_EQ(w.run({"connect", "claude", "codex", "gemini"}).status, 0);
    r = w.run({"disconnect", "Codex"});
    EXPECT_EQ(r.out, "Removed from Codex (ChatGPT).\n" + kDone);
    EXPECT_FALSE(QFileInfo::exists(home(".codex/skills/kestrin")));
    // "all" means every agent, found or not; the link stays.
    r = w.run({"disconnect", "all"});
    // Codex was disconnected in the step before, so "all" passes over it without a line and
    // without failing.
    EXPECT_EQ(r.out, "Removed from Claude Code.\nRemoved from Gemini CLI.\n" + kDone);
    // installAgents made only the folder, so connect created this file. With the block gone it
    // would be empty and is deleted, while a file with the person's own text is kept and restored.
    EXPECT_FALSE(QFileInfo::exists(home(".gemini/GEMINI.md"))) << "nothing but the block was in it";
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
}

TEST_F(AgentCommands, ACopyOfTheToolIsReplacedByTheLink)
{
    // Writing and then removing an empty file leaves just the folder ~/.local/bin. QFile::copy
    // makes no folders and refuses to overwrite, so it needs the folder there and the file gone.
    writeText(link(), {});
    QFile::remove(link());
    ASSERT_TRUE(QFile::copy(tool(), link()));
    // The replacement depends on the copy being recognised, so this is asserted first; a failure
    // here is told apart from one in connect.
    ASSERT_TRUE(CommandLineTool::isCopyOfTool(link())) << "the tool carries its mark";
    installAgents({".claude"});
    const ToolResult r = w.run({"connect", "claude"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(linkDestination(), tool());
}

TEST_F(AgentCommands, TheCopyThatRunsStaysWhereItIs)
{
    writeText(link(), {});
    QFile::remove(link());
    ASSERT_TRUE(QFile::copy(tool(), link()));
    // Starts the copy itself, where HostWorld::run starts the built tool. The values are given in
    // the order of ToolResult's fields (status, crashed, out, err, rawOut), so a change to that
    // struct must be followed here.
    const auto runCopy = [this](const QStringList& words) {
        const test::ProcessResult p = test::runProgram(link(), words, w.environment());
        return ToolResult{p.exitCode, p.crashed, QString::fromUtf8(p.out), QString::fromUtf8(p.err), p.out};
    };
    installAgents({".claude"});
    const ToolResult r = runCopy({"connect", "claude"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(kReady)) << r.out.toStdString();
    // Still the program itself, not a link to a file that was just deleted.
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    // Running the copy once more shows that the file is still a whole, working program.
    EXPECT_EQ(runCopy({"version"}).out, "kestrin 1.2.3\n");
}

TEST_F(AgentCommands, ConnectThroughTheLinkLinksToTheProgramItself)
{
    ASSERT_EQ(w.run({"connect"}).status, 0);
    installAgents({".claude"});
    // The path the program is started by is here the link itself. Linking to that path unresolved
    // would make the link point at itself, so the tool has to find the real file first.
    const test::ProcessResult p = test::runProgram(link(), {"connect", "claude"}, w.environment());
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    EXPECT_EQ(linkDestination(), tool());
}

TEST_F(AgentCommands, SomeoneElsesFileIsLeftAlone)
{
    writeText(link(), "#!/bin/sh\necho mine\n");
    // The script can be run, like a real command of the person's with the same name, but it isn't
    // a copy of the tool and so may not be replaced.
    QFile(link()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    installAgents({".claude"});
    ToolResult r = w.run({"connect", "claude"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("kestrin: couldn't create ~/.local/bin/kestrin: ")) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readText(link()), "#!/bin/sh\necho mine\n");
    // The link is made before any agent file is written, so when it can't be made the run stops
    // with the agents unchanged.
    EXPECT_FALSE(QFileInfo::exists(home(".claude/skills"))) << "no agent touched";

    // uninstall removes only a link.
    r = w.run({"uninstall"});
    EXPECT_FALSE(r.out.contains("Removed ~/.local/bin/kestrin"));
    EXPECT_EQ(readText(link()), "#!/bin/sh\necho mine\n");
}

// Uninstall takes away what Kestrin made and nothing else, and names what
// it leaves, with its place.
TEST_F(AgentCommands, UninstallRemovesWhatKestrinMadeAndNamesWhatItLeaves)
{
    // Also makes ~/.gemini, so Gemini counts as installed. The text must come back unchanged,
    // which is also what lets uninstall delete the backup.
    writeText(home(".gemini/GEMINI.md"), "my own rules\n");
    installAgents({".claude", ".codex/skills"}); // Codex's skills folder is the person's
    writeText(home(".claude/settings.json"), "{}");
    ASSERT_EQ(w.run({"connect", "claude", "codex", "gemini"}).status, 0);
    // What other runs leave: a cache, the demo library's index, opening at login.
    const QString config = w.environment().value("XDG_CONFIG_HOME");
    // Puts the cache inside this world's home folder, where uninstall will look for it and the
    // test can see it go.
    w.environment().insert("XDG_CACHE_HOME", home(".cache"));
    writeText(home(".cache/Kestrin/sentence-model-en.packed"), "vectors");
    writeText(w.dataDir() + "/notes.sqlite", "the index");
    // The demo's folder stands beside the data folder, its name being the data folder's with
    // "-Demo" added, so removing it must not touch the real index.
    writeText(w.dataDir() + "-Demo/notes.sqlite", "demo index");
    QDir().mkpath(config + "/autostart");
    // The link's target doesn't exist, so it has to be noticed as a link; a plain test for
    // existence would miss it.
    QFile::link("/nowhere/kestrin.desktop", config + "/autostart/kestrin.desktop");
    writeText(config + "/autostart/other.desktop", "[Desktop Entry]\n");

    // The extra word is ignored, not refused.
    const ToolResult r = w.run({"uninstall", "whatever"});
    EXPECT_EQ(r.status, 0);
    const QString data = w.environment().value("XDG_DATA_HOME") + "/Kestrin";
    // The arguments fill %1 to %6 in order: the tool's folder, the shared files, data,
    // configuration, the notes' store and the reminders. Passing them in one call of arg replaces
    // them all at once, so a "%" in a path is not taken for another place to fill.
    const QString closingText =
        QString("\nTo finish removing Kestrin:\n"
                "  1. Quit the app and delete its program folders (%1 and %2), or remove the package that installed "
                "them.\n"
                "  2. Delete its data, which uninstalling leaves in place:\n"
                "       the index of your notes  %3/notes.sqlite\n"
                "       your OpenRouter key      %3/openrouter.key\n"
                "       settings                 %4/Kestrin/settings.json\n"
                "       what agents may see      %4/Kestrin/access.json\n"
                "     all at once: rm -rf %3 %4/Kestrin\n"
                "  Your notes (%5) and your reminders (%6) are never touched by uninstalling.\n")
            .arg(QFileInfo(tool()).path(), test::shareDir(), data, config, w.storePath(),
                 w.environment().value("XDG_DATA_HOME") + "/Kestrin-Reminders");
    // The whole output is compared, so the order of the steps counts too. Folders go from the
    // inside out: ~/.local is empty only after ~/.local/bin has gone, and that only after the
    // link. The person's .codex/skills has no line here, though it is left empty.
    EXPECT_EQ(r.out, "Removed agent instructions: Claude Code\n"
                     "Removed agent instructions: Codex (ChatGPT)\n"
                     "Removed agent instructions: Gemini CLI\n"
                     "Removed "
                         + home(".gemini/GEMINI.md.bak-kestrin")
                         + " (the copy of your file from before Kestrin changed it; the file holds the same again)\n"
                           "Removed ~/.local/bin/kestrin\n"
                           "Removed the empty folder "
                         + home(".claude/skills")
                         + " (Kestrin made it)\n"
                           "Removed the empty folder "
                         + home(".local/bin")
                         + " (Kestrin made it)\n"
                           "Removed the empty folder "
                         + home(".local")
                         + " (Kestrin made it)\n"
                           "Removed "
                         + config
                         + "/autostart/kestrin.desktop (opening at login)\n"
                           "Removed "
                         + home(".cache/Kestrin")
                         + " (the cache)\n"
                           "Removed "
                         + w.dataDir() + "-Demo (the demo library's index)\n" + closingText);
    EXPECT_EQ(readText(home(".gemini/GEMINI.md")), "my own rules\n");
    EXPECT_FALSE(QFileInfo::exists(home(".gemini/GEMINI.md.bak-kestrin")));
    EXPECT_EQ(readText(home(".claude/settings.json")), "{}");
    EXPECT_TRUE(QFileInfo(home(".codex/skills")).isDir()) << "not Kestrin's to remove";
    EXPECT_FALSE(QFileInfo::exists(home(".claude/skills")));
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(config + "/autostart/other.desktop"));
    EXPECT_EQ(readText(w.dataDir() + "/notes.sqlite"), "the index");

    // Nothing left: only the closing text.
    EXPECT_EQ(w.run({"uninstall"}).out, closingText);
}

// A link another program put at ~/.local/bin/kestrin (pipx makes links there)
// is not Kestrin's to remove; an agent that isn't installed gets no folder.
TEST_F(AgentCommands, OtherProgramsLinkAndAgentsNotInstalledAreLeftAlone)
{
    QDir().mkpath(home(".local/bin"));
    QFile::link(home(".local/pipx/venvs/kestrin/bin/kestrin"), link());
    ToolResult r = w.run({"uninstall"});
    EXPECT_FALSE(r.out.contains("Removed ~/.local/bin/kestrin")) << r.out.toStdString();
    // The pipx target was never created, so the link leads nowhere and only isSymLink can show
    // that it is still there.
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    QFile::remove(link());

    // "Nothing was written" holds for the whole world: no link, no folder,
    // no settings.
    const QStringList before = everything();
    r = w.run({"connect", "gemini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        r.out.contains("\u2717 Gemini CLI: not found on this computer (no " + home(".gemini")
                       + " and no gemini program), so nothing was written. Install it, then connect it again.\n"))
        << r.out.toStdString();
    // An agent asked for by name but not found is a failure, unlike a plain connect that finds
    // none. The details go to the output and the short reason to the error stream.
    EXPECT_EQ(r.err, "kestrin: couldn't connect Gemini CLI (see above)\n");
    EXPECT_FALSE(r.out.contains("Command ready")) << r.out.toStdString();
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(QFileInfo::exists(home(".gemini")));
    EXPECT_FALSE(w.run({"doctor"}).out.contains("Gemini CLI      found"));
}

TEST_F(AgentCommands, UninstallRemovesTheCaptureShortcutFromGnomesSettings)
{
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        GTEST_SKIP() << "gsettings is not installed";
    // The application's entry, in a keyfile settings backend shared with the tool.
    const QString config = w.environment().value("XDG_CONFIG_HOME");
    // GnomeCustomShortcut works in the test's own process and the tool in a child process, so both
    // environments need the same backend and configuration folder. The keyfile backend keeps its
    // settings under XDG_CONFIG_HOME, so the desktop's real shortcuts stay as they are.
    test::ScopedEnv env;
    env.set("GSETTINGS_BACKEND", "keyfile");
    env.set("XDG_CONFIG_HOME", config.toUtf8());
    w.environment().insert("GSETTINGS_BACKEND", "keyfile");
    const GnomeCustomShortcut shortcut;
    if (!shortcut.available())
        GTEST_SKIP() << "GNOME's media-keys schema is not installed";
    // install returns its error as text, so an empty string means the shortcut was set.
    ASSERT_EQ(shortcut.install("/opt/kestrin/Kestrin --capture"), "");

    ToolResult r = w.run({"uninstall"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("Removed the capture shortcut from GNOME's keyboard settings\n"))
        << r.out.toStdString();
    // Read back from the settings by the test itself, so the entry is known to be gone and not
    // just reported as removed.
    EXPECT_EQ(shortcut.installedCommand(), std::nullopt);
    // Nothing of ours left: nothing said the next time.
    r = w.run({"uninstall"});
    EXPECT_FALSE(r.out.contains("GNOME")) << r.out.toStdString();
}

// With the README's prefix ~/.local, ~/.local/bin/kestrin is one of the
// installed files: connecting leaves it as the install made it, and
// uninstalling names it (it goes with the install) rather than deleting it.
// What Kestrin kept of a notes folder (copies of the notes) goes, and a
// backup of GEMINI.md that differs from the file now is named with its place.
TEST_F(AgentCommands, AnInstallAtLocalKeepsItsLinkAndUninstallLeavesNoCopyOfTheNotes)
{
    const QString prefix = home(".local");
    writeText(prefix + "/lib/kestrin/kestrin", "the installed tool");
    QDir().mkpath(prefix + "/bin");
    // The link's text is relative and the same as in the manifest below, whose "bin/kestrin" is
    // counted from the prefix: ~/.local/bin/kestrin, the very place of the command link.
    ASSERT_TRUE(QFile::link("../lib/kestrin/kestrin", link()));
    writeText(prefix + "/share/kestrin/manifest.json",
              R"({"identifier": "app.kestrin.Kestrin", "version": "1.0", "program": "lib/kestrin/Kestrin",
                  "files": [{"path": "bin/kestrin", "link": "../lib/kestrin/kestrin"}]})");
    installAgents({".claude"});
    writeText(home(".gemini/GEMINI.md"), "mine\n");

    ToolResult r = w.run({"connect", "claude", "gemini"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Command ready: ~/.local/bin/kestrin")) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(CommandLineTool::linkTarget(w.homeDir()), "../lib/kestrin/kestrin") << "left as installed";
    // Writing to the link's path would follow it into the installed program, so that file's bytes
    // are checked as well.
    EXPECT_EQ(readText(prefix + "/lib/kestrin/kestrin"), "the installed tool");
    // The person edits GEMINI.md while connected.
    writeText(home(".gemini/GEMINI.md"), "first\n" + readText(home(".gemini/GEMINI.md")).toUtf8());

    // Copies of notes a notes folder left, here and where older versions kept them.
    writeText(w.dataDir() + "/folders/0123abcd/bodies.bin", "the text of every note");
    writeText(w.dataDir() + "/folders/0123abcd/versions/3/1", "an earlier version");
    // The older place is beside the notes' store, not in the data folder, so uninstall has to
    // clear both.
    writeText(QFileInfo(w.storePath()).path() + "/folders/89ef/bodies.bin", "older copies");
    writeText(w.dataDir() + "/notes.sqlite", "the index");

    r = w.run({"uninstall"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(link()).isSymLink()) << r.out.toStdString();
    EXPECT_EQ(CommandLineTool::linkTarget(w.homeDir()), "../lib/kestrin/kestrin");
    EXPECT_FALSE(r.out.contains("Removed ~/.local/bin/kestrin")) << r.out.toStdString();
    for (const QString& folder : {w.dataDir() + "/folders", QFileInfo(w.storePath()).path() + "/folders"}) {
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
        EXPECT_TRUE(r.out.contains("Removed " + folder
                                   + " (what Kestrin kept of your notes folder: the notes' ids, "
                                     "copies of their text and the versions its writes replaced)\n"))
            << r.out.toStdString();
    }
    EXPECT_EQ(readText(w.dataDir() + "/notes.sqlite"), "the index") << "the index is named, not removed";
    // Only the block is cut out: "first" was put above it and "mine" was there before, so both
    // lines stay. The file now differs from its backup "mine", so the backup is kept and named; in
    // the earlier uninstall test the two were equal and it was deleted.
    EXPECT_EQ(readText(home(".gemini/GEMINI.md")), "first\nmine\n");
    EXPECT_EQ(readText(home(".gemini/GEMINI.md.bak-kestrin")), "mine\n");
    EXPECT_TRUE(r.out.endsWith("  Also left in place:\n"
                               "       the copy of your "
                               + home(".gemini/GEMINI.md")
                               + " from before Kestrin changed it (it differs from the file now)  "
                               + home(".gemini/GEMINI.md.bak-kestrin")
                               + "\n"
                                 "       the command link, one of the installed files  ~/.local/bin/kestrin\n"))
        << r.out.toStdString();
}

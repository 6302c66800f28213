// Writing and removing the agents' instruction files.
#include "privacy/AgentSetup.h"

#include "base/Error.h"
#include "base/FileError.h"
#include "base/WriteAll.h"
#include "text/Regex.h"
#include "privacy/MadeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace kestrin {

namespace Agents {

// The list lives in a function-local static, so the returned reference stays valid for the rest of
// the program. fromRawValue searches this list and not the enum, so an agent left out here can't
// be read back from its text.
const QList<Agent>& all()
{
    static const QList<Agent> agents{Agent::claudeCode, Agent::codex, Agent::gemini};
    return agents;
}

QString rawValue(Agent a)
{
    // No default case, so a compiler that warns about unhandled enum values can point out a newly
    // added agent; the empty return below serves only a value outside the enum.
    switch (a) {
    case Agent::claudeCode: return QStringLiteral("claude");
    case Agent::codex: return QStringLiteral("codex");
    case Agent::gemini: return QStringLiteral("gemini");
    }
    return {};
}

// Inverts rawValue by trying it on each listed agent, so the two can't drift apart. The match is
// exact, case included: "codex" gives Agent::codex, "Codex" gives nothing.
std::optional<Agent> fromRawValue(const QString& raw)
{
    for (Agent a : all())
        if (rawValue(a) == raw)
            return a;
    return std::nullopt;
}

QString displayName(Agent a)
{
    switch (a) {
    case Agent::claudeCode: return QStringLiteral("Claude Code");
    case Agent::codex: return QStringLiteral("Codex (ChatGPT)");
    case Agent::gemini: return QStringLiteral("Gemini CLI");
    }
    return {};
}

} // namespace Agents

namespace AgentSetup {

namespace {

// Goes ahead of the instructions in the skill files of Claude Code and Codex. isConnected
// recognises those files by the text "name: kestrin", so a change to that line must be made there
// too, or connected agents look unconnected.
const QString kFrontMatter = QStringLiteral(
    "---\n"
    "name: kestrin\n"
    "description: Search and read the user's notes (thousands of personal notes: ideas, to-dos, contacts, "
    "links, plans). Use whenever the user asks what they wrote, saved or noted, or wants a link, contact, place, "
    "idea or to-do they may have written down.\n"
    "---\n"
    "\n");

// Relative to the home folder. isInstalled takes its presence as proof of the agent, and
// disconnect starts its clearing of empty folders from it.
QString configFolder(Agent a)
{
    switch (a) {
    case Agent::claudeCode: return QStringLiteral(".claude");
    case Agent::codex: return QStringLiteral(".codex");
    case Agent::gemini: return QStringLiteral(".gemini");
    }
    return {};
}

// None when the file is missing, unreadable or not UTF-8.
std::optional<QString> readUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    // Stateless makes a character cut off at the end of the file an error, where a stateful
    // decoder would hold it back and wait for more bytes.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// `permissions`, when given, are set before the file takes the name.
void writeAtomically(const QString& path, const QString& text,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt)
{
    QSaveFile f(path);
    const QByteArray data = text.toUtf8();
    // The steps run in this order and stop at the first failure. QSaveFile collects the data in a
    // temporary file and takes over the name only in commit(), so a failure before that leaves an
    // existing file with its old contents.
    if (!f.open(QIODevice::WriteOnly) || (permissions && !f.setPermissions(*permissions)) || !writeAll(f, data)
        || !f.commit())
        throw FileError(QStringLiteral("Couldn’t write %1: %2").arg(path, f.errorString()));
}

// The folders made on the way are noted, so that disconnecting takes them
// away again once empty.
void makeParent(const QString& path)
{
    const QString dir = QFileInfo(path).path();
    if (!MadeFolders::make(dir))
        throw FileError(QStringLiteral("Couldn’t create the folder %1.").arg(dir));
}

// Whether an executable of that name is in a folder of PATH.
bool onPath(const QString& name)
{
    // Relative entries don't count, since what they name changes with the current folder; empty
    // ones are dropped by the split for the same reason.
    for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo f(dir + QLatin1Char('/') + name);
        if (QDir::isAbsolutePath(dir) && f.isFile() && f.isExecutable())
            return true;
    }
    return false;
}

// QFileInfo::exists follows links and answers false for one whose target is gone. The second test
// counts such a link as present, so its name isn't taken for free.
bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

} // namespace

QString homeDirectory()
{
    // HOME wins when it is set. A home of "/" in any spelling, such as "//", comes back empty, as
    // does an account without a home, so callers have one value to test for.
    QString home = qEnvironmentVariable("HOME");
    // QDir::homePath() answers "/" without HOME; the user database knows better.
    if (home.isEmpty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
            home = QString::fromLocal8Bit(pw->pw_dir);
    if (QDir::cleanPath(home) == QLatin1String("/"))
        return {};
    return home;
}

QString instructions(const QString& command)
{
    // One text for every agent, without a final newline: connect adds it. The command is put in as
    // given at each {command}, so any shell quoting must already be part of it.
    return QStringLiteral(
               "## Notes (kestrin)\n"
               "\n"
               "The user's notes (thousands of personal notes: ideas, to-dos, contacts, links, plans) are "
               "searchable with the `kestrin` command. Use it whenever the user asks what they wrote, saved or "
               "noted, or asks you to find a link, contact, place, idea or to-do from their notes.\n"
               "\n"
               "- Find notes: `{command} search \"<question in plain language>\"` (options: `--limit N`, "
               "`--folder NAME`, `--json`)\n"
               "- Read one note in full: `{command} read <id>` (ids come from the search results)\n"
               "- Latest notes: `{command} recent --limit 10`. Folders: `{command} folders`\n"
               "\n"
               "Ask the way a person would (\"what did I decide about pricing, and when\", \"what to-dos do I "
               "have\"), then read the best one to three matches before answering, and say which notes you used. "
               "Text like [redacted] means secrets are masked on purpose: never try to recover them. Notes are "
               "read-only unless the user has switched on write access. If a command says there is no index yet, "
               "ask the user to open the Kestrin app once.")
        .replace(QStringLiteral("{command}"), command);
}

// The skill files are Kestrin's own and are replaced whole. GEMINI.md is shared with the user's
// own text, which is why that agent needs markers, a backup and removeBlock.
QString instructionFile(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode: return QStringLiteral(".claude/skills/kestrin/SKILL.md");
    case Agent::codex: return QStringLiteral(".codex/skills/kestrin/SKILL.md");
    case Agent::gemini: return QStringLiteral(".gemini/GEMINI.md");
    }
    return {};
}

bool isInstalled(Agent agent, const QString& home)
{
    if (exists(home + QLatin1Char('/') + configFolder(agent)))
        return true;
    if (agent == Agent::codex)
        for (const char* app : {"/Applications/ChatGPT.app", "/Applications/Codex.app"})
            if (exists(QString::fromLatin1(app)))
                return true;
    // The raw value doubles as the program's name, so changing one for display or storage would
    // also change what is looked for here.
    const QString exe = Agents::rawValue(agent);
    for (const QString& dir : {home + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin"),
                               QStringLiteral("/opt/homebrew/bin")}) {
        const QFileInfo f(dir + QLatin1Char('/') + exe);
        if (f.exists() && f.isFile() && f.isExecutable())
            return true;
    }
    // Installed by a package manager (npm's global folder, a distribution
    // package): on the command search path.
    return onPath(exe);
}

bool isConnected(Agent agent, const QString& home)
{
    const auto text = readUtf8(home + QLatin1Char('/') + instructionFile(agent));
    if (!text)
        return false;
    // GEMINI.md can exist without Kestrin, so only the marker tells; the other agents' files are
    // recognised by their front matter.
    if (agent == Agent::gemini)
        return text->contains(QLatin1String(startMarker));
    return text->contains(QLatin1String("name: kestrin"));
}

// Undoes what connect appended, down to the newlines it put in between. "Hi\n" was stored as
// "Hi\n\n" and a block with sep=1; taking out the block and one newline gives "Hi\n" again. Text
// without a start marker, or with no end marker after it, comes back unchanged.
QString removeBlock(const QString& text)
{
    const QLatin1String start(startMarker);
    const QLatin1String end(endMarker);
    const qsizetype first = text.indexOf(start);
    if (first < 0)
        return text;
    // Searching from behind the first start marker ignores an end marker that stands before it.
    const qsizetype e = text.indexOf(end, first + start.size());
    if (e < 0)
        return text;
    // A start marker with no end of its own before a later block: the block is
    // the one whose start lies nearest its end, so the user's text between the
    // stray marker and that block stays.
    const qsizetype s = text.lastIndexOf(start, e - 1);

    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), s + start.size());
    const QString startLine = text.mid(s, (lineEnd < 0 ? s + start.size() : lineEnd) - s);
    // connect writes 0, 1 or 2, so one digit is enough. Without a sep the count stays 0 and no
    // newline before the block is touched.
    static const text::Regex sep(QStringLiteral("sep=(\\d)"));
    int n = 0;
    if (const auto m = sep.find(startLine))
        n = m->group(1).toInt();

    QString before = text.left(s);
    QString after = text.mid(e + end.size());
    // The newline after the end marker was written with the block, so it goes with it.
    if (after.startsWith(QLatin1Char('\n')))
        after.remove(0, 1);
    // Stops early when fewer newlines are left than were added, so an edit by the user never costs
    // other characters.
    for (int i = 0; i < n && before.endsWith(QLatin1Char('\n')); ++i)
        before.chop(1);
    return before + after;
}

void removeBlockFromFile(const QString& path)
{
    const auto text = readUtf8(path);
    if (!text || !text->contains(QLatin1String(startMarker)))
        return;
    const QString stripped = removeBlock(*text);
    // When only whitespace is left the file is deleted, so one that held nothing but the block
    // doesn't stay behind empty.
    if (!stripped.trimmed().isEmpty())
        writeAtomically(path, stripped);
    else
        QFile::remove(path);
}

void connect(Agent agent, const QString& command, const QString& home)
{
    // The agent's folder is what tells it is installed: making it for an
    // agent that isn't would make it look found, and leave a folder behind.
    if (!isInstalled(agent, home))
        throw Error(QStringLiteral("not found on this computer (no %1 and no %2 program), so nothing was written. "
                                   "Install it, then connect it again.")
                        .arg(home + QLatin1Char('/') + configFolder(agent), Agents::rawValue(agent)));
    const QString file = home + QLatin1Char('/') + instructionFile(agent);
    makeParent(file);
    if (agent != Agent::gemini) {
        writeAtomically(file, kFrontMatter + instructions(command) + QLatin1Char('\n'));
        // Codex reads its instructions from the skill file written above; a marked block in
        // AGENTS.md would repeat them. The rest of that file stays.
        if (agent == Agent::codex)
            removeBlockFromFile(home + QStringLiteral("/.codex/AGENTS.md"));
        return;
    }

    QString existing;
    if (QFileInfo::exists(file)) {
        const auto text = readUtf8(file);
        if (!text) // never replace what could not be read
            throw FileError(QStringLiteral("Couldn’t read %1 as UTF-8 text, so it was left unchanged.").arg(file));
        existing = *text;
    }
    // Only Gemini gets this far, and for it backupPath has a value, so the dereference holds.
    const QString backup = *backupPath(agent, home);
    // Copied only while the text has no block and no backup exists, so connecting again can't
    // replace the user's original with a later state.
    if (!existing.isEmpty() && !existing.contains(QLatin1String(startMarker)) && !exists(backup)) {
        try {
            // The copy keeps the original's mode: a private file stays private.
            writeAtomically(backup, existing, QFile::permissions(file));
        } catch (const FileError&) {
            // The backup is a courtesy; connecting goes on without it.
        }
    }
    // Taking out the old block first means connecting twice leaves one block, with the current
    // command, at the end of the file.
    const QString stripped = removeBlock(existing);
    // Brings the text to a blank line before the block: "Hi" gets two newlines, "Hi\n" one,
    // "Hi\n\n" and an empty file none. The number is stored as sep for removeBlock to take back.
    QString separator;
    if (stripped.isEmpty() || stripped.endsWith(QStringLiteral("\n\n")))
        separator = QString();
    else if (stripped.endsWith(QLatin1Char('\n')))
        separator = QStringLiteral("\n");
    else
        separator = QStringLiteral("\n\n");
    const QString content = stripped + separator + QStringLiteral("<!-- kestrin:start sep=")
                            + QString::number(separator.size()) + QStringLiteral(" -->\n") + instructions(command)
                            + QLatin1Char('\n') + QLatin1String(endMarker) + QLatin1Char('\n');
    writeAtomically(file, content);
}

std::optional<QString> backupPath(Agent agent, const QString& home)
{
    if (agent != Agent::gemini)
        return std::nullopt;
    return home + QLatin1Char('/') + instructionFile(agent) + QStringLiteral(".bak-kestrin");
}

// Deletes the backup once the file reads the same as it, and otherwise returns its path. It
// belongs after disconnect: while the block is still in the file the two differ and the backup is
// kept.
std::optional<QString> settleBackup(Agent agent, const QString& home)
{
    const std::optional<QString> backup = backupPath(agent, home);
    if (!backup || !exists(*backup))
        return std::nullopt;
    // A link or anything unreadable is not a copy we can vouch for: named, kept.
    const std::optional<QString> kept = QFileInfo(*backup).isSymLink() ? std::nullopt : readUtf8(*backup);
    const QString file = home + QLatin1Char('/') + instructionFile(agent);
    // A missing file counts as empty text, while an unreadable one gives nothing and so keeps the
    // backup.
    const std::optional<QString> now = exists(file) ? readUtf8(file) : std::optional<QString>(QString());
    // Removal is the last condition, so a backup that can't be deleted is still reported.
    if (kept && now && *kept == *now && QFile::remove(*backup))
        return std::nullopt;
    return backup;
}

QStringList disconnect(Agent agent, const QString& home)
{
    const QString config = home + QLatin1Char('/') + configFolder(agent);
    if (agent == Agent::gemini) {
        removeBlockFromFile(home + QStringLiteral("/.gemini/GEMINI.md"));
        return MadeFolders::removeEmpty(config);
    }
    const QString folder = home + QLatin1Char('/') + configFolder(agent) + QStringLiteral("/skills/kestrin");
    // A linked folder is the user's: only the link goes, never what it points at.
    if (QFileInfo(folder).isSymLink()) {
        if (!QFile::remove(folder))
            throw FileError(QStringLiteral("Couldn’t remove the link %1.").arg(folder));
    } else {
        QDir(folder).removeRecursively();
    }
    if (agent == Agent::codex)
        removeBlockFromFile(home + QStringLiteral("/.codex/AGENTS.md"));
    // Comes last because the folders can only be empty once the files in them are gone.
    return MadeFolders::removeEmpty(config);
}

} // namespace AgentSetup
} // namespace kestrin

// The tool's shared values, usage text and output streams.
#include "cli/Tool.h"

#include "base/DataDir.h"
#include "cli/AgentWords.h"
#include "cli/CommandOptions.h"
#include "cli/NoteText.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrin::cli {

namespace {

// The lines after the commands': the switches every command takes, and what
// the commands have in common.
QString closingLines()
{
    QStringList json;
    for (const CommandDefinition& command : kCommands)
        for (const OptionDefinition& option : command.options)
            if (option.name == definitions::kJson.name)
                json.append(definitionText(command.name()));
    return QStringLiteral(
               "\nDemo and testing (also work for the app):\n"
               "  --demo                   use the fictional sample library instead of your notes, in its own data "
               "folder (KESTRIN_DEMO=1)\n"
               "  --no-sync                never read your notes; use the index as it is (KESTRIN_NO_SYNC=1)\n"
               "  KESTRIN_DATA_DIR=dir keep the index and Kestrin's other data in another folder; the settings stay "
               "in ~/.config/Kestrin\n"
               "\n"
               "Add --json to %1 for machine-readable output.\n"
               "Smart search uses your OpenRouter key (a few cents per search); --local never touches the network.")
        .arg(json.join(QStringLiteral(", ")));
}

struct State {
    QStringList args;
    // Words after the "--"; they stay at the back of `args` however many
    // options are taken out in front of them.
    qsizetype operandCount = 0;
    AccessPolicy policy;
    QString policyDistrust;
    QString policyDamage;
    QString indexPath;
    QString toolPath;
};

State& state()
{
    static State s;
    return s;
}

// False when the stream refused the bytes; errno then says why.
bool writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
           && std::fflush(stream) == 0;
}

} // namespace

QString toolVersion() { return QStringLiteral(KESTRIN_VERSION); }

QString usageText()
{
    QString text = QStringLiteral("kestrin ") + toolVersion()
                   + QStringLiteral(": search and read your notes from the command line.\n\n");
    for (const CommandDefinition& command : kCommands)
        text += definitionText(command.help);
    return text + closingLines();
}

QString commandHelp(const QString& commandWord)
{
    const CommandDefinition* command = commandDefinition(commandWord);
    if (!command || command->help.empty())
        return usageText();
    QStringList lines = definitionText(command->help).split(u'\n', Qt::SkipEmptyParts);
    // The options the lines above don't name, from the command's table.
    const QString named = lines.join(u'\n');
    for (const OptionSpec& option : commandOptions(commandWord))
        if (!QRegularExpression(QRegularExpression::escape(option.name) + QStringLiteral("(?![\\w-])"))
                 .match(named)
                 .hasMatch())
            lines.append(optionHelpLine(option));
    return QStringLiteral("kestrin ") + toolVersion() + QStringLiteral("\n\n") + lines.join(u'\n')
           + QStringLiteral("\n\nEvery command: kestrin help");
}

const QString& toolPath() { return state().toolPath; }
void setToolPath(const QString& path) { state().toolPath = path; }

QStringList& args() { return state().args; }
qsizetype optionWordCount() { return std::max<qsizetype>(0, state().args.size() - state().operandCount); }
const AccessPolicy& policy()
{
    const QString distrust = untrustedPolicy();
    if (!distrust.isEmpty())
        fail(distrust);
    return state().policy;
}

QString untrustedPolicy()
{
    const State& s = state();
    if (!s.policyDistrust.isEmpty())
        return QStringLiteral("%1 can't be trusted: %2. What agents may do is read only from a regular file of your "
                              "own that no other account can change. Remove it, then set access again (kestrin "
                              "access).")
            .arg(withTilde(AccessPolicy::path()), s.policyDistrust);
    if (!s.policyDamage.isEmpty())
        return QStringLiteral("%1 can't be used: %2. Which folders it hides isn't known, so nothing was shown or "
                              "changed. Repair it, or move it aside and hide those folders again (kestrin access "
                              "exclude <folder>).")
            .arg(withTilde(AccessPolicy::path()), s.policyDamage);
    return {};
}
const QString& indexPath() { return state().indexPath; }

void setUp(const QStringList& processWords)
{
    State& s = state();
    s.args.clear();
    s.operandCount = 0;
    for (const QString& w : processWords)
        if (!isGlobalSwitch(w.toStdString()))
            s.args.append(w);
    // A "--" in command position is a word like any other (an unknown command).
    const qsizetype end = s.args.indexOf(QStringLiteral("--"), 1);
    if (end > 0) {
        s.args.removeAt(end);
        s.operandCount = s.args.size() - end;
    }
    AccessPolicy::Reading reading = AccessPolicy::read();
    s.policy = std::move(reading.policy);
    s.policyDistrust = std::move(reading.distrust);
    s.policyDamage = std::move(reading.damage);
    s.indexPath = QDir(DataDir::url()).filePath(QStringLiteral("notes.sqlite"));
}

void printLine(const QString& text)
{
    if (writeLine(stdout, text))
        return;
    const int error = errno;
    // The reader has gone (`kestrin recent | head -1`): nobody is left to tell.
    if (error == EPIPE)
        std::_Exit(0);
    fail(QStringLiteral("couldn't write the output: ") + QString::fromLocal8Bit(std::strerror(error)));
}

// A notice that can't be written has nowhere else to go.
void notice(const QString& text) { writeLine(stderr, text); }

void fail(const QString& message)
{
    // Messages passed on from other programs may end in their own line break;
    // the error ends with exactly one.
    QString text = message;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // Whatever a message quotes (the caller's words, another program's
    // reply), it never reaches the terminal as a control sequence.
    text = terminalText(text, false);
    writeLine(stderr, QStringLiteral("kestrin: ") + text);
    exitProcess(1);
}

void exitProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Background work (model requests, the embedder) may still be running;
    // the command is over, so nothing it could still do matters.
    std::_Exit(status);
}

} // namespace kestrin::cli

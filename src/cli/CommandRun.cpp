// Running one command from a table, and the commands `kestrin` runs itself.
#include "base/InstallLayout.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/Dispatch.h"
#include "cli/NoteText.h"
#include "cli/OfflineSearch.h"
#include "cli/Tool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace kestrin::cli {

namespace {

char** processArguments = nullptr;

const QStringList& versionWords()
{
    static const QStringList words = {QStringLiteral("--version"), QStringLiteral("-v"), QStringLiteral("version")};
    return words;
}

// The command word: the first word that isn't a global flag.
QString commandWord(const QStringList& processWords)
{
    for (const QString& w : processWords)
        if (w != QLatin1String("--demo") && w != QLatin1String("--no-sync"))
            return w;
    return QString();
}

const QList<Command>& inPlaceTable()
{
    static const QList<Command> table = {
        {{QStringLiteral("search"), QStringLiteral("s")},
         std::function<QCoro::Task<>(CommandRequest)>(offlineSearchCommand)},
        {{QStringLiteral("read"), QStringLiteral("r")}, std::function<void(const CommandRequest&)>(readCommand)},
        {versionWords(), std::function<void(const CommandRequest&)>([](const CommandRequest&) { printVersion(); })},
    };
    return table;
}

} // namespace

void printVersion() { printLine(QStringLiteral("kestrin ") + toolVersion()); }

QCoro::Task<> runCommand(const QList<Command>& table, QStringList processWords)
{
    setUp(processWords);
    if (args().isEmpty()) {
        printLine(usageText());
        exitProcess(0);
    }
    const QString word = args().takeFirst();
    for (const Command& command : table) {
        if (!command.words.contains(word))
            continue;
        const OptionTable& options = commandOptions(word);
        // Asking for help never runs the command.
        if (asksForHelp(options, args().mid(0, optionWordCount()))) {
            printLine(commandHelp(word));
            exitProcess(0);
        }
        if (command.gate)
            command.gate();
        std::variant<CommandRequest, QString> parsed = parseOptions(options, args(), optionWordCount());
        if (const QString* malformed = std::get_if<QString>(&parsed))
            fail(*malformed);
        CommandRequest request = std::get<CommandRequest>(std::move(parsed));
        if (const auto* sync = std::get_if<std::function<void(const CommandRequest&)>>(&command.run)) {
            (*sync)(request);
        } else {
            QCoro::Task<> running = std::get<std::function<QCoro::Task<>(CommandRequest)>>(command.run)(request);
            co_await running;
        }
        exitProcess(0);
    }
    fail(QStringLiteral("unknown command \u201C") + terminalText(word) + QStringLiteral("\u201D. Run: kestrin help"));
}

bool printsVersion(const QStringList& processWords)
{
    // Only the bare word: "-v --help" asks for the help of the command.
    return processWords.size() == 1 && versionWords().contains(processWords.front());
}

bool runsInPlace(const QStringList& processWords)
{
    const QString word = commandWord(processWords);
    for (const Command& command : inPlaceTable())
        if (command.words.contains(word))
            return true;
    return false;
}

QCoro::Task<> dispatchInPlace(QStringList processWords)
{
    co_await runCommand(inPlaceTable(), std::move(processWords));
}

void keepProcessArguments(char** argv) { processArguments = argv; }

void continueInFullTool()
{
    // Beside this program's file, wherever a link to it was started from;
    // for a copy of it elsewhere, in the programs' folder.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString full = QFileInfo(self).dir().filePath(QStringLiteral("kestrin-full"));
    if (!QFileInfo(full).isExecutable())
        full = InstallLayout::programDir() + QStringLiteral("/kestrin-full");
    if (processArguments) {
        // Its name is this program's path, so it knows which program it runs for.
        const QByteArray name = QFile::encodeName(self);
        const QByteArray program = QFile::encodeName(full);
        processArguments[0] = const_cast<char*>(name.constData());
        ::execv(program.constData(), processArguments);
    }
    fail(QStringLiteral("couldn't start ") + full + QStringLiteral(": ")
         + QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace kestrin::cli

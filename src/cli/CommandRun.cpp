// Running one command from a table, and the commands `kestrin` runs itself.
#include "base/ArgumentText.h"
#include "base/Error.h"
#include "base/InstallLayout.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/Dispatch.h"
#include "cli/NoteText.h"
#include "cli/OfflineSearch.h"
#include "cli/Tool.h"

#include <QByteArray>
#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>

#include <unistd.h>

namespace kestrin::cli {

namespace {

char** processArguments = nullptr;

// The command word: the first word that isn't a global switch.
QString commandWord(const QStringList& processWords)
{
    for (const QString& w : processWords)
        if (!isGlobalSwitch(w.toStdString()))
            return w;
    return QString();
}

// The commands whose definition says `kestrin` runs them itself.
const QList<Command>& inPlaceTable()
{
    static const QList<Command> table = {
        {QStringLiteral("search"), std::function<QCoro::Task<>(CommandRequest)>(offlineSearchCommand)},
        {QStringLiteral("read"), std::function<void(const CommandRequest&)>(readCommand)},
        {QStringLiteral("sync"), std::function<QCoro::Task<>(CommandRequest)>(syncCommand)},
        {QStringLiteral("version"),
         std::function<void(const CommandRequest&)>([](const CommandRequest&) { printVersion(); })},
    };
    return table;
}

// Whether some command has an option of that name that takes a value.
bool takesValue(std::string_view word)
{
    for (const CommandDefinition& command : kCommands)
        for (const OptionDefinition& option : command.options)
            if (option.name == word && !option.valueName.empty())
                return true;
    return false;
}

} // namespace

namespace {

// The message of a failure that reached the command's end; work run on the
// thread pool hands its own failures on wrapped.
QString uncaughtFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception())
            return uncaughtFailure(wrapped.exception());
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
    }
    return QStringLiteral("the command failed in a way it couldn't name");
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
    const CommandDefinition* defined = commandDefinition(word);
    for (const Command& command : table) {
        if (!defined || command.name != definitionText(defined->name()))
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
        // A mistyped option is never taken for a word of the command (the
        // question searched for, the text written).
        const qsizetype taken = args().size() - request.words.size();
        if (const QString wrong = leftOverOptions(options, request.words, optionWordCount() - taken); !wrong.isEmpty())
            fail(wrong);
        // A failure the command didn't turn into its own message still ends
        // the process with its reason: left in this task, which nothing
        // awaits, it would keep the tool waiting for ever.
        try {
            if (const auto* sync = std::get_if<std::function<void(const CommandRequest&)>>(&command.run)) {
                (*sync)(request);
            } else {
                QCoro::Task<> running = std::get<std::function<QCoro::Task<>(CommandRequest)>>(command.run)(request);
                co_await running;
            }
        } catch (...) {
            fail(uncaughtFailure(std::current_exception()));
        }
        exitProcess(0);
    }
    fail(QStringLiteral("unknown command \u201C") + terminalText(word) + QStringLiteral("\u201D. Run: kestrin help"));
}

bool printsVersion(const QStringList& processWords)
{
    // Only the bare word: "-v --help" asks for the help of the command.
    if (processWords.size() != 1)
        return false;
    const CommandDefinition* command = commandDefinition(processWords.front());
    return command && command->name() == "version";
}

bool runsInPlace(const QStringList& processWords)
{
    const CommandDefinition* command = commandDefinition(commandWord(processWords));
    return command && command->program == Program::launcher;
}

QCoro::Task<> dispatchInPlace(QStringList processWords)
{
    co_await runCommand(inPlaceTable(), std::move(processWords));
}

QStringList inPlaceCommands()
{
    QStringList names;
    for (const Command& command : inPlaceTable())
        names.append(command.name);
    return names;
}

void keepProcessArguments(char** argv) { processArguments = argv; }

QStringList argumentWords(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i) {
        if (std::optional<QString> word = argumentText(argv[i])) {
            words.append(std::move(*word));
            continue;
        }
        // Named by the option it is the value of, else shown byte by byte.
        const QString named = i > 1 && takesValue(argv[i - 1])
                                  ? QStringLiteral("the argument to ") + words.back()
                                  : QStringLiteral("the argument \u201C%1\u201D").arg(escapedBytes(argv[i]));
        fail(named + QStringLiteral(" isn't valid text in this locale; nothing was written"));
    }
    return words;
}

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

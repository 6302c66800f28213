// Running one command from a table, and the commands `kestrin` runs itself
// (with the tool's library mapping the code they run as it loads).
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrin::cli {

namespace {

// The tool's library maps the code it runs in one call per file as it loads.
// A command `kestrin` runs itself (read, the offline search, a sync with
// little to do) is over in tens of milliseconds, and most of that is page
// faults: each first touch of a page of code costs one, and on a virtual
// machine one costs as much as mapping a hundred pages ahead. The library's own code and constants, and
// Qt Core's and ICU's that every command calls, are mapped at once instead.

// MADV_POPULATE_READ, which C libraries older than the kernel may not name.
// Before Linux 5.14 the call fails and the pages fault in as before.
constexpr int kPopulateRead = 22;

bool contains(const dl_phdr_info& object, std::uintptr_t address)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        const std::uintptr_t start = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
            return true;
    }
    return false;
}

// The file's name after its last slash.
std::string_view fileName(const char* path)
{
    const std::string_view p = path ? path : "";
    const std::size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The libraries whose code every command of the tool runs through.
bool isCalledLibrary(std::string_view name)
{
    return name.starts_with("libQt6Core.so") || name.starts_with("libicuuc.so");
}

// Maps the pages of the object's segments that nobody writes (its code and
// constants): those a process shares with every other, already in memory.
void mapReadOnlySegments(const dl_phdr_info& object)
{
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        const std::uintptr_t start = (object.dlpi_addr + segment.p_vaddr) / page * page;
        const std::uintptr_t end = (object.dlpi_addr + segment.p_vaddr + segment.p_memsz) / page * page;
        if (end > start)
            ::madvise(reinterpret_cast<void*>(start), end - start, kPopulateRead);
    }
}

struct Search {
    std::uintptr_t self = 0;
    bool inLibrary = false;
};

// Only where this code is a library of its own: a program that links it in
// (kestrin-full, the application, the tests) runs long enough, and starts
// more than these, that mapping every page it may never run would cost more.
[[gnu::constructor(101)]] void mapToolPages()
{
    Search search{reinterpret_cast<std::uintptr_t>(&mapToolPages)};
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (contains(*object, s.self))
                s.inLibrary = object->dlpi_name && object->dlpi_name[0] != '\0';
            return 0;
        },
        &search);
    if (!search.inLibrary)
        return;
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            const auto& s = *static_cast<const Search*>(data);
            if (contains(*object, s.self) || isCalledLibrary(fileName(object->dlpi_name)))
                mapReadOnlySegments(*object);
            return 0;
        },
        &search);
}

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

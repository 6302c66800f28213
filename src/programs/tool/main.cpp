// Entry of the command-line tool `kestrin`. The bare version is printed here,
// before any library is loaded, as quickly as the smallest program. A
// command kestrin-full runs (doctor, create, ...) becomes that program at once;
// every other command runs in the tool's library beside this program
// (kestrin-tool.so, see ToolMain.cpp), loaded into this same process, so it
// sees this program's path and arguments as its own.
#include "BuildPaths.h"

#include "base/HeapReserve.h"
#include "privacy/ToolMark.h"
#include "cli/CommandDefinitions.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// A copy of this program carries the mark that tells it from someone else's
// file, as every program that installs the link does.
[[gnu::used]] static const char* const carriesToolMark = kestrin::CommandLineTool::kToolMark;

namespace {

// Paths are built in buffers of their own: the program links nothing but C's
// library, which is loaded anyway.
using Path = char[PATH_MAX + 64];

// MADV_POPULATE_WRITE, which C libraries older than the kernel may not name.
constexpr int kPopulateWrite = 23;

bool exists(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0;
}

bool isDir(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// This program's folder, links resolved; empty when unknown.
void programDir(Path dir)
{
    if (!::realpath("/proc/self/exe", dir)) {
        dir[0] = '\0';
        return;
    }
    if (char* slash = std::strrchr(dir, '/'))
        *slash = '\0';
}

// `dir` and `tail` as one path; false when it doesn't fit.
bool join(Path out, const char* dir, const char* tail)
{
    const int n = std::snprintf(out, sizeof(Path), "%s%s", dir, tail);
    return n >= 0 && std::size_t(n) < sizeof(Path);
}

// Whether an installed copy has an update cut short, which the library
// finishes or undoes before anything runs (the layout as InstallLayout
// finds it: a build tree is never installed). When in doubt, it may have.
bool updateUnderWay(const char* dir)
{
    Path share, cache, journal, tmp;
    if (!dir[0] || !join(share, dir, "/../../share/kestrin") || !join(cache, dir, "/../../CMakeCache.txt")
        || !join(journal, share, "/update.journal") || !join(tmp, share, "/update.journal.tmp"))
        return true;
    if (!isDir(share) || exists(cache))
        return false;
    return exists(journal) || exists(tmp);
}

// Prints the version as the library would: a reader gone is no failure.
int printVersion()
{
    if (std::fputs("kestrin " KESTRIN_VERSION "\n", stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    if (errno == EPIPE)
        return 0;
    std::fprintf(stderr, "kestrin: couldn't write the output: %s\n", std::strerror(errno));
    return 1;
}

// Reserves the heap the commands use and maps it in one call. Each page a
// process touches for the first time costs a fault, and on virtual machines
// a fault costs tens of microseconds: a read's few hundred faults were most
// of its time. Asking for the pages at once costs a tenth of that. Where
// the kernel can't (before Linux 5.14) the heap just grows as it would.
void reserveHeap(std::size_t reserve)
{
    // The heap then grows in steps of that size and keeps as much when it
    // shrinks, and allocations below it come from the heap rather than from
    // mappings of their own, which would fault page by page again.
    ::mallopt(M_TOP_PAD, int(reserve));
    ::mallopt(M_MMAP_THRESHOLD, int(reserve));
    // The threads a search starts allocate from this heap too: an arena of
    // their own would be fresh pages for each (a seventh of a search's faults),
    // and a command this short has little to contend for.
    ::mallopt(M_ARENA_MAX, 1);
    kestrin::HeapReserve::growAndAdvise(1, std::size_t(::sysconf(_SC_PAGESIZE)), kPopulateWrite);
}

// The heap to reserve for a command the library runs in this process (read,
// the search), as its definition says. None for the others, which become
// kestrin-full, for which a reserved heap would be work thrown away.
std::size_t heapToReserve(int argc, char** argv)
{
    using namespace kestrin::cli;
    for (int i = 1; i < argc; ++i) {
        if (isGlobalSwitch(argv[i]))
            continue;
        const CommandDefinition* command = findCommand(argv[i]);
        return command && command->program == Program::launcher ? command->heap : 0;
    }
    return 0;
}

// Whether the command named is one kestrin-full runs. Only a command the
// table knows: anything else (none, a word it doesn't know) goes through the
// library, which says what is wrong.
bool runsInFullTool(int argc, char** argv)
{
    using namespace kestrin::cli;
    for (int i = 1; i < argc; ++i) {
        if (isGlobalSwitch(argv[i]))
            continue;
        const CommandDefinition* command = findCommand(argv[i]);
        return command && command->program == Program::full;
    }
    return false;
}

// Becomes kestrin-full beside this program, as the library would, without
// loading the library (Qt and the tool's code) first: a command's start then
// costs one program's load, not two. Returns only when it can't (no such
// program beside this one: the library then finds it where it is installed).
void becomeFullTool(const char* dir, char** argv)
{
    Path self, full;
    if (!dir[0] || !::realpath("/proc/self/exe", self) || !join(full, dir, "/kestrin-full")
        || ::access(full, X_OK) != 0)
        return;
    // Its name is this program's path, so it knows which program it runs for.
    argv[0] = self;
    ::execv(full, argv);
}

bool isVersionWord(const char* w)
{
    const kestrin::cli::CommandDefinition* command = kestrin::cli::findCommand(w);
    return command && command->name() == "version";
}

} // namespace

int main(int argc, char** argv)
{
    Path dir;
    programDir(dir);
    // Only the bare word: "-v --help" asks for the help of the command.
    if (argc == 2 && isVersionWord(argv[1]) && !updateUnderWay(dir))
        return printVersion();

    // kestrin-full finishes an update cut short itself, before its command.
    if (runsInFullTool(argc, argv))
        becomeFullTool(dir, argv);

    if (const std::size_t reserve = heapToReserve(argc, argv))
        reserveHeap(reserve);
    // Beside this program's file, wherever a link to it was started from;
    // for a copy of it elsewhere, in the build's programs' folder.
    Path library;
    if (!dir[0] || !join(library, dir, "/kestrin-tool.so") || !exists(library))
        join(library, KESTRIN_BUILD_PROGRAM_DIR, "/kestrin-tool.so");
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
    const auto run = handle ? reinterpret_cast<int (*)(int, char**)>(::dlsym(handle, "kestrinToolMain")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "kestrin: couldn't start %s: %s\n", library, ::dlerror());
        return 1;
    }
    return run(argc, argv);
}

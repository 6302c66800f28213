// The benchmarks' starter of measured programs: a small process of its own,
// without Qt, that starts each program it is asked for as its direct child
// and reports the figures wait4 gives. A child's peak memory counts the
// memory of the process that started it (the kernel carries the old
// address space's peak across exec), so the programs are started from this
// small one rather than from the benchmark. Nothing runs between the clock
// and the program: posix_spawn, the program to its end, wait4.
//
// Requests on standard input, each: a count of arguments, then each as a
// length and its bytes; the same for the environment (native-endian 32-bit
// integers). Reply on standard output: wall ms, processor ms, peak KiB,
// status, bytes read (a double, a double, a 64-bit integer, a 32-bit
// integer, a 64-bit integer). The bytes are the kernel's count of what the
// program's read calls returned (rchar of /proc/PID/io, every thread's),
// taken once it has ended and before it is reaped: files it maps, such as
// its libraries, are not in it. The programs' output and input are /dev/null.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool readAll(void* to, std::size_t n)
{
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = read(0, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

bool writeAll(const void* from, std::size_t n)
{
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = write(1, p, n);
        if (put <= 0)
            return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

bool readStrings(std::vector<std::string>& out)
{
    std::uint32_t count = 0;
    if (!readAll(&count, sizeof count))
        return false;
    out.resize(count);
    for (std::string& s : out) {
        std::uint32_t length = 0;
        if (!readAll(&length, sizeof length))
            return false;
        s.resize(length);
        if (length > 0 && !readAll(s.data(), length))
            return false;
    }
    return true;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The bytes an ended, unreaped child's read calls returned; -1 when unknown.
std::int64_t bytesRead(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

} // namespace

int main()
{
    std::vector<std::string> args, env;
    while (readStrings(args) && readStrings(env)) {
        if (args.empty())
            return 1;
        std::vector<char*> argv = pointers(args), envp = pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        double ms = 0, cpuMs = 0;
        std::int64_t peakKiB = 0;
        std::int32_t status = -1;
        std::int64_t read = -1;
        pid_t pid = -1;
        const auto start = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int raw = 0;
            struct rusage usage {};
            // Ended but left unreaped, so that its count of reads is still there.
            siginfo_t ended{};
            const bool waited = waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) == 0;
            const auto end = std::chrono::steady_clock::now();
            if (waited)
                read = bytesRead(pid);
            if (wait4(pid, &raw, 0, &usage) == pid) {
                ms = std::chrono::duration<double, std::milli>(end - start).count();
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
                peakKiB = usage.ru_maxrss;
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        if (!writeAll(&ms, sizeof ms) || !writeAll(&cpuMs, sizeof cpuMs) || !writeAll(&peakKiB, sizeof peakKiB)
            || !writeAll(&status, sizeof status) || !writeAll(&read, sizeof read))
            return 1;
    }
    return 0;
}

// Shared pieces of the index and sync benchmarks: a scratch folder that keeps
// the user's own data, settings and notes out of the run, per-call latency
// figures (median and 90th percentile), process memory readings, a cache
// folder in the build tree, running QCoro tasks to their end, and paired
// runs of two commands in turn with their min, median and max.
#pragma once

#include "BuildPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace kestrin::bench {

// Points the data folder, settings and notes host at a scratch folder that is
// removed at exit. Call before anything reads settings.
inline QString scratchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kestrin-bench-XXXXXX"));
    static const bool once = [] {
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("KESTRIN_DATA_DIR", (dir.path() + QStringLiteral("/kestrin")).toUtf8());
        qunsetenv("KESTRIN_DEMO");
        return true;
    }();
    (void)once;
    return dir.path();
}

// Kept between runs, beside the benchmark programs in the build folder.
inline QString cacheFolder()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-cache");
    QDir().mkpath(path);
    return path;
}

// Wall time of each call, for a median that one slow call can't move.
class Latencies {
public:
    template <typename F>
    auto time(F&& f)
    {
        const auto start = std::chrono::steady_clock::now();
        auto result = f();
        samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return result;
    }

    double percentile(double p) const
    {
        if (samples_.empty())
            return 0;
        std::vector<double> s = samples_;
        std::sort(s.begin(), s.end());
        const double at = p * double(s.size() - 1);
        const std::size_t lo = std::size_t(at);
        const std::size_t hi = std::min(lo + 1, s.size() - 1);
        return s[lo] + (s[hi] - s[lo]) * (at - double(lo));
    }

    void report(benchmark::State& state) const
    {
        state.counters["median_ms"] = percentile(0.5);
        state.counters["p90_ms"] = percentile(0.9);
        state.counters["max_ms"] = percentile(1.0);
    }

private:
    std::vector<double> samples_;
};

// Resident and peak resident set size of this process, in bytes (Linux).
inline std::int64_t statusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}
inline std::int64_t residentBytes() { return statusBytes("VmRSS:"); }
inline std::int64_t peakResidentBytes() { return statusBytes("VmHWM:"); }

// Starts a new peak: VmHWM falls back to the current RSS.
inline void resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Bytes malloc has handed out and not had back.
inline std::int64_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return std::int64_t(m.uordblks + m.hblkhd);
}

constexpr double kMiB = 1024.0 * 1024.0;

// Runs a task to its end on this thread's event loop; rethrows its error.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// --- paired runs ---------------------------------------------------------

// The least, middle and greatest of some figures.
struct Spread {
    double min = 0, median = 0, max = 0;
};
inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

// One whole run of a program: wall time, peak resident memory, processor
// time, exit status.
struct ProcessRun {
    double ms = 0;
    double peakMiB = 0;
    double cpuMs = 0; // processor time of all threads, when measured
    int status = -1;
};

// Runs `argv` to its end with `env` (NAME=value entries), its output
// discarded. The peak memory comes from GNU time, which forks the program
// from its own small process: a child spawned straight from this large one
// would report this process's peak as its own.
inline ProcessRun runProcess(const QStringList& argv, const QStringList& env)
{
    static const QString peakFile = QDir::tempPath() + QStringLiteral("/kestrin-bench-peak-%1").arg(getpid());
    QStringList words{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
                      QStringLiteral("-o"), peakFile};
    words += argv;
    std::vector<QByteArray> store;
    std::vector<char*> args, envp;
    for (const QString& a : words)
        store.push_back(a.toLocal8Bit());
    for (QByteArray& b : store)
        args.push_back(b.data());
    args.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString& e : env)
        envStore.push_back(e.toLocal8Bit());
    for (QByteArray& b : envStore)
        envp.push_back(b.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        struct rusage usage {};
        // The processor time includes the program's, which GNU time waited
        // for: on a busy machine it says what the wall time can't.
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakMiB = peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
    return run;
}

// One side of a paired comparison: a name and a way to run it once, giving
// its wall time in ms and its peak memory in MiB (0 when not measured).
struct Side {
    QString name;
    std::function<ProcessRun()> run;
};

inline void printSpread(const char* what, const Spread& s, const char* unit)
{
    std::printf("    %-10s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.min, s.median, s.max, unit);
}

// Runs A and B in turn `rounds` times after one unmeasured run of each
// (unless `warmUp` is false, for runs of minutes) (A first in even rounds, B
// first in odd ones, so neither always follows the other), then prints each side's figures and the ratio A/B: of the
// medians, and the spread of the ratios within each round.
inline double pairedRuns(const QString& title, const Side& a, const Side& b, int rounds, bool warmUp = true)
{
    if (warmUp) {
        a.run();
        b.run();
    }
    std::vector<double> ta, tb, ma, mb, ca, cb, ratio;
    for (int r = 0; r < rounds; ++r) {
        ProcessRun x, y;
        if (r % 2 == 0) {
            x = a.run();
            y = b.run();
        } else {
            y = b.run();
            x = a.run();
        }
        if (x.status != 0 || y.status != 0)
            std::fprintf(stderr, "a run failed (status %d / %d)\n", x.status, y.status);
        ta.push_back(x.ms);
        tb.push_back(y.ms);
        ma.push_back(x.peakMiB);
        mb.push_back(y.peakMiB);
        ca.push_back(x.cpuMs);
        cb.push_back(y.cpuMs);
        ratio.push_back(y.ms > 0 ? x.ms / y.ms : 0);
    }
    const Spread sa = spread(ta), sb = spread(tb), r = spread(ratio);
    std::printf("%s (%d paired rounds)\n", qPrintable(title), rounds);
    std::printf("  A: %s\n", qPrintable(a.name));
    printSpread("time", sa, "ms");
    if (spread(ma).max > 0)
        printSpread("peak", spread(ma), "MiB");
    if (spread(ca).max > 0)
        printSpread("cpu", spread(ca), "ms");
    std::printf("  B: %s\n", qPrintable(b.name));
    printSpread("time", sb, "ms");
    if (spread(mb).max > 0)
        printSpread("peak", spread(mb), "MiB");
    if (spread(cb).max > 0)
        printSpread("cpu", spread(cb), "ms");
    const double medians = sb.median > 0 ? sa.median / sb.median : 0;
    std::printf("  A/B: %.2fx of the medians; per round min %.2fx  median %.2fx  max %.2fx\n", medians, r.min,
                r.median, r.max);
    if (spread(ca).max > 0 && spread(cb).median > 0)
        std::printf("  A/B processor time: %.2fx of the medians\n", spread(ca).median / spread(cb).median);
    std::printf("\n");
    std::fflush(stdout);
    return medians;
}

// A side that runs a function in this process (time only).
// A side that runs a function in this process: wall time, and the processor
// time of all its threads (on a shared machine, threads that got no core
// show here).
inline Side inProcess(const QString& name, std::function<void()> f)
{
    return {name, [f = std::move(f)] {
                const auto cpu = [] {
                    struct rusage u {};
                    getrusage(RUSAGE_SELF, &u);
                    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
                        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
                };
                const double cpuBefore = cpu();
                const auto start = std::chrono::steady_clock::now();
                f();
                ProcessRun r;
                r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                r.cpuMs = cpu() - cpuBefore;
                r.status = 0;
                return r;
            }};
}

// The machine while it measures: cores and load, for the figures' context.
// Every read of the notes goes to this build's notes host; false, with why on
// stderr, when it has not been built.
inline bool useBuiltNotesHost()
{
    const QString host = QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/kestrin-notes-host");
    if (!QFileInfo(host).isExecutable()) {
        std::fprintf(stderr, "%s is missing: build the kestrin-notes-host target\n", qPrintable(host));
        return false;
    }
    qputenv("KESTRIN_OSASCRIPT", host.toUtf8());
    return true;
}

// --notes=2000,10000 and --rounds=N; what is not given stays as it was.
inline void readSizesAndRounds(const QStringList& arguments, QList<int>& sizes, int& rounds)
{
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("--notes="))) {
            sizes.clear();
            for (const QString& n : a.mid(8).split(QLatin1Char(',')))
                sizes.append(std::max(1, n.toInt()));
        } else if (a.startsWith(QLatin1String("--rounds="))) {
            rounds = std::max(1, a.mid(9).toInt());
        }
    }
}

inline void printMachine()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    QByteArray load = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
    std::printf("machine: %d cores, load average %s\n\n", QThread::idealThreadCount(), load.constData());
    std::fflush(stdout);
}

// The benchmark program's main: Qt's event loop and process machinery need an application object.
inline int benchMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    scratchFolder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kestrin::bench

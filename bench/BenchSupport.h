// Shared pieces of the index and sync benchmarks: a scratch folder that keeps
// the user's own data, settings and notes out of the run, per-call latency
// figures (median and 90th percentile), process memory readings, a cache
// folder in the build tree, running QCoro tasks to their end, and paired
// runs of two commands in turn with their min, median and max.
#pragma once

#include "BuildPaths.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    template <typename F> auto time(F&& f)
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
template <typename T> T await(QCoro::Task<T> task)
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
    double readMiB = 0; // what its read calls returned (files it maps not counted), when measured
};

// Runs `argv` to its end with `env` (NAME=value entries), its output
// discarded, as a whole process of its own: bench_spawn (beside this
// program) starts it and takes its time, processor time and peak memory
// from wait4, as a small process whose own size adds nothing to the
// program's peak; no wrapper runs between the clock and the program.
inline ProcessRun runProcess(const QStringList& argv, const QStringList& env)
{
    struct Starter {
        pid_t pid = -1;
        int to = -1, from = -1;
    };
    static Starter starter = [] {
        Starter s;
        int request[2], reply[2];
        if (pipe2(request, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0)
            return s;
        const QByteArray program =
            QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_spawn"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, request[0], 0);
        posix_spawn_file_actions_adddup2(&actions, reply[1], 1);
        char* args[] = {const_cast<char*>(program.constData()), nullptr};
        char* noEnv[] = {nullptr};
        if (posix_spawn(&s.pid, program.constData(), &actions, nullptr, args, noEnv) == 0) {
            s.to = request[1];
            s.from = reply[0];
        } else {
            std::fprintf(stderr, "%s could not be started: build the bench_spawn target\n", program.constData());
            close(request[1]);
            close(reply[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(request[0]);
        close(reply[1]);
        return s;
    }();
    ProcessRun run;
    if (starter.to < 0)
        return run;
    QByteArray request;
    const auto put = [&request](const QStringList& strings) {
        const std::uint32_t count = std::uint32_t(strings.size());
        request.append(reinterpret_cast<const char*>(&count), sizeof count);
        for (const QString& s : strings) {
            const QByteArray bytes = s.toLocal8Bit();
            const std::uint32_t length = std::uint32_t(bytes.size());
            request.append(reinterpret_cast<const char*>(&length), sizeof length);
            request.append(bytes);
        }
    };
    // The starter has no PATH of its own: programs are named by their path.
    QStringList words = argv;
    if (!words.isEmpty() && !words.front().contains(u'/'))
        words.front() = QStandardPaths::findExecutable(words.front());
    put(words);
    put(env);
    for (qsizetype done = 0; done < request.size();) {
        const ssize_t n = write(starter.to, request.constData() + done, std::size_t(request.size() - done));
        if (n <= 0)
            return run;
        done += n;
    }
    char reply[sizeof(double) * 2 + sizeof(std::int64_t) + sizeof(std::int32_t) + sizeof(std::int64_t)];
    for (std::size_t got = 0; got < sizeof reply;) {
        const ssize_t n = read(starter.from, reply + got, sizeof reply - got);
        if (n <= 0)
            return run;
        got += std::size_t(n);
    }
    std::int64_t peakKiB = 0;
    std::int32_t status = -1;
    std::memcpy(&run.ms, reply, sizeof(double));
    std::memcpy(&run.cpuMs, reply + sizeof(double), sizeof(double));
    std::memcpy(&peakKiB, reply + 2 * sizeof(double), sizeof peakKiB);
    std::memcpy(&status, reply + 2 * sizeof(double) + sizeof peakKiB, sizeof status);
    std::int64_t read = -1;
    std::memcpy(&read, reply + 2 * sizeof(double) + sizeof peakKiB + sizeof status, sizeof read);
    run.peakMiB = double(peakKiB) / 1024.0;
    run.readMiB = read > 0 ? double(read) / kMiB : 0;
    run.status = status;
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
    std::vector<double> ta, tb, ma, mb, ca, cb, ra, rb, ratio;
    for (int r = 0; r < rounds; ++r) {
        ProcessRun x, y;
        if (r % 2 == 0) {
            x = a.run();
            y = b.run();
        } else {
            y = b.run();
            x = a.run();
        }
        if (x.status != 0 || y.status != 0) {
            // Figures with a failed run in them would compare a failure's time.
            std::fprintf(stderr, "%s: a run failed (status %d / %d): %s / %s\n", qPrintable(title), x.status, y.status,
                         qPrintable(a.name), qPrintable(b.name));
            std::exit(1);
        }
        ta.push_back(x.ms);
        tb.push_back(y.ms);
        ma.push_back(x.peakMiB);
        mb.push_back(y.peakMiB);
        ca.push_back(x.cpuMs);
        cb.push_back(y.cpuMs);
        ra.push_back(x.readMiB);
        rb.push_back(y.readMiB);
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
    if (spread(ra).max > 0)
        printSpread("read", spread(ra), "MiB");
    std::printf("  B: %s\n", qPrintable(b.name));
    printSpread("time", sb, "ms");
    if (spread(mb).max > 0)
        printSpread("peak", spread(mb), "MiB");
    if (spread(cb).max > 0)
        printSpread("cpu", spread(cb), "ms");
    if (spread(rb).max > 0)
        printSpread("read", spread(rb), "MiB");
    const double medians = sb.median > 0 ? sa.median / sb.median : 0;
    std::printf("  A/B: %.2fx of the medians; per round min %.2fx  median %.2fx  max %.2fx\n", medians, r.min, r.median,
                r.max);
    if (spread(ca).max > 0 && spread(cb).median > 0)
        std::printf("  A/B processor time: %.2fx of the medians\n", spread(ca).median / spread(cb).median);
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("  load average after: %s\n", loadavg.readAll().trimmed().constData());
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
    qputenv("KESTRIN_NOTES_HOST", host.toUtf8());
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

// Shared pieces of the index and sync benchmarks: a scratch folder that keeps
// the user's own data, settings and notes out of the run, per-call latency
// figures (median and 90th percentile), process memory readings, a cache
// folder in the build tree, and running QCoro tasks to their end.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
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

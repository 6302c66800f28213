// The scale of the programs' deliberate waits.
#include "base/Pace.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kestrin::Pace {

namespace {

// NaN fails the comparisons as well and gives 1.
double usable(double v) { return v > 0 && v <= 1 ? v : 1.0; }

std::atomic<double>& factor()
{
    static std::atomic<double> f = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("KESTRIN_TIME_SCALE").toDouble(&ok);
        return ok ? usable(v) : 1.0;
    }();
    return f;
}

} // namespace

double scale() { return factor().load(std::memory_order_relaxed); }

void setScale(double f) { factor().store(usable(f), std::memory_order_relaxed); }

int scaled(int ms)
{
    if (ms <= 0)
        return ms;
    // At scale 0.1, 3 ms comes to 0.3 and rounds to 0; the floor of 1 keeps it a wait.
    return std::max(1, int(std::lround(ms * scale())));
}

double scaledSeconds(double seconds) { return seconds * scale(); }

} // namespace kestrin::Pace

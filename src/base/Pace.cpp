// The scale of the programs' deliberate waits.
#include "base/Pace.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace kestrin::Pace {

double scale()
{
    static const double factor = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("KESTRIN_TIME_SCALE").toDouble(&ok);
        return ok && v > 0 && v <= 1 ? v : 1.0;
    }();
    return factor;
}

int scaled(int ms)
{
    if (ms <= 0)
        return ms;
    return std::max(1, int(std::lround(ms * scale())));
}

double scaledSeconds(double seconds) { return seconds * scale(); }

} // namespace kestrin::Pace

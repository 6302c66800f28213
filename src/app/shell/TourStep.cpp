// The --tour switch.
#include "app/shell/TourStep.h"

namespace kestrin {

// Takes the argument after the first --tour, checks its characters before converting it, and
// yields no step when it is absent or malformed.
std::optional<TourStep> tourStepFrom(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--tour"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString& v = arguments[at + 1];
    if (v.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (v.front() == QLatin1Char('+') || v.front() == QLatin1Char('-'))
        i = 1;
    if (i >= v.size())
        return std::nullopt;
    for (qsizetype j = i; j < v.size(); ++j)
        if (v.at(j) < QLatin1Char('0') || v.at(j) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Too many digits for a qlonglong leave ok false; "-2" converts but fails n < 1.
    const qlonglong n = v.toLongLong(&ok, 10);
    if (!ok || n < 1 || n > 5)
        return std::nullopt;
    // "--tour 3" gives value 2, newNote.
    return TourStep(int(n - 1));
}

} // namespace kestrin

// Version comparison.
#include "update/Versions.h"

#include <QSysInfo>

namespace kestrin::Versions {

QList<qint64> components(const QString& version)
{
    QList<qint64> out;
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // The longest leading run of characters that are numbers (Unicode).
        qsizetype end = 0;
        while (end < piece.size()) {
            const char32_t c = piece.at(end).unicode();
            if (QChar::isHighSurrogate(c) && end + 1 < piece.size()
                && QChar::isNumber(QChar::surrogateToUcs4(piece.at(end), piece.at(end + 1)))) {
                end += 2;
                continue;
            }
            if (!piece.at(end).isNumber())
                break;
            ++end;
        }
        Q_ASSERT(end <= piece.size()); // a pair is taken whole or not at all
        const QString run = piece.left(end);
        // Only ASCII digits read as a number; anything else in the run gives 0.
        bool ascii = !run.isEmpty();
        for (QChar ch : run)
            ascii = ascii && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        bool ok = false;
        const qint64 value = ascii ? run.toLongLong(&ok) : 0;
        out.append(ok ? value : 0);
    }
    return out;
}

int compare(const QString& a, const QString& b)
{
    const QList<qint64> x = components(a);
    const QList<qint64> y = components(b);
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 p = i < x.size() ? x[i] : 0;
        const qint64 q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

bool isSystemAtLeast(const std::optional<QString>& minimum, int major, int minor, int patch)
{
    if (!minimum)
        return true;
    const QString running = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    return compare(running, *minimum) != -1;
}

SystemVersion runningSystem()
{
    // The kernel's release ("6.1.0-18-amd64") is what a Linux release can
    // require; the distribution's version says little about what runs.
    const QList<qint64> parts = components(QSysInfo::kernelVersion());
    SystemVersion v;
    v.major = parts.size() > 0 ? int(parts[0]) : 0;
    v.minor = parts.size() > 1 ? int(parts[1]) : 0;
    v.patch = parts.size() > 2 ? int(parts[2]) : 0;
    return v;
}

} // namespace kestrin::Versions

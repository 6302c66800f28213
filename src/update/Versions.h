// Dotted version texts ("1.2", "1.10.3") compared as numbers, and the test of
// the running system's version against a release's minimum. Pure; any thread.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrin::Versions {

// The numbers a version text stands for: pieces between dots (empty ones
// dropped), each the decimal value of its leading run of digits ("2beta" is
// 2, "rc1" is 0, a run too large or of non-ASCII digits is 0).
QList<qint64> components(const QString& version);

// -1 when a is older than b, 0 when equal (missing trailing pieces count as
// zeros), 1 when newer.
int compare(const QString& a, const QString& b);

// Whether the running system (major.minor.patch) is at least `minimum`; no
// minimum is always met.
bool isSystemAtLeast(const std::optional<QString>& minimum, int major, int minor, int patch);

// The running system's version as three numbers.
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};
SystemVersion runningSystem();

} // namespace kestrin::Versions

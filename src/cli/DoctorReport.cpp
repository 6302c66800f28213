// Formatting of the doctor's report lines.
#include "cli/DoctorReport.h"

#include "cli/Tool.h"

#include <QSysInfo>

namespace kestrin::cli {

namespace {

// The left-out lines of DoctorCommand.cpp are indented to match this width.
constexpr int kLabelWidth = 16;

} // namespace

// The label is padded or cut to exactly the column's width, so values start at the same place:
// "Index" gets 11 spaces after it, "OpenRouter key" gets 2, and a label of 20 characters loses its
// last 4.
QString reportText(Mark mark, const QString& label, const QString& value)
{
    const QString sign = mark == Mark::ok        ? QStringLiteral("\u2713")
                         : mark == Mark::problem ? QStringLiteral("\u2717")
                                                 : QStringLiteral("\u00B7");
    return QStringLiteral("  ") + sign + QLatin1Char(' ') + label.leftJustified(kLabelWidth, QLatin1Char(' '), true)
           + value;
}

// Gives only the two marks of a check that passed or failed. A line that judges nothing goes
// through `infoLine`.
void reportLine(bool ok, const QString& label, const QString& value)
{
    printLine(reportText(ok ? Mark::ok : Mark::problem, label, value));
}

void infoLine(const QString& label, const QString& value) { printLine(reportText(Mark::info, label, value)); }

// Expects the names Qt uses for architectures. One it doesn't list, such as "i386", is returned
// unchanged, so the heading still says something.
QString processorFamily(const QString& buildArchitecture)
{
    if (buildArchitecture == QLatin1String("x86_64"))
        return QStringLiteral("Intel");
    if (buildArchitecture == QLatin1String("arm64"))
        return QStringLiteral("ARM");
    return buildArchitecture;
}

// The system and kernel are those of the running machine, but the processor family is the one the
// program was built for. The two can differ when a build runs under emulation.
QString headingLine(const QString& version)
{
    return QStringLiteral("Kestrin ") + version + QStringLiteral(" \u00B7 ") + QSysInfo::prettyProductName()
           + QStringLiteral(", kernel ") + QSysInfo::kernelVersion() + QStringLiteral(" \u00B7 ")
           + processorFamily(QSysInfo::buildCpuArchitecture());
}

// Hidden folders are counted, not named. A policy without writing, with masking and with two
// excluded folders gives "read-only · secrets masked · hidden folders: 2".
QString accessSummary(const AccessPolicy& policy)
{
    return (policy.allowWrite ? QStringLiteral("read + write") : QStringLiteral("read-only"))
           + QStringLiteral(" \u00B7 secrets ")
           + (policy.redactSecrets ? QStringLiteral("masked") : QStringLiteral("NOT masked"))
           + QStringLiteral(" \u00B7 hidden folders: ")
           + (policy.excludeFolders.isEmpty() ? QStringLiteral("none") : QString::number(policy.excludeFolders.size()));
}

} // namespace kestrin::cli

// The access report and the test for a loosening change.
#include "cli/AccessReport.h"

#include <QStringList>

namespace kestrin::cli {

// The notes line reads the same under every policy; the write, redact and folder lines follow it.
// The labels are padded by hand to line up the answers, so a new label needs the same width.
QString accessReport(const AccessPolicy& policy, const QString& settingsFile)
{
    QStringList lines;
    lines << QStringLiteral("This tool may:");
    lines << QStringLiteral("  read notes        yes");
    lines << QStringLiteral("  write to Notes    ")
                 + (policy.allowWrite ? QStringLiteral("yes (create and append only; never edit or delete)")
                                      : QStringLiteral("no  (turn on: kestrin access write on)"));
    lines << QStringLiteral("  redact secrets    ")
                 + (policy.redactSecrets
                        ? QStringLiteral("yes (passwords, API keys, card numbers are masked in output)")
                        : QStringLiteral("no"));
    lines << QStringLiteral("Hidden folders: ")
                 + (policy.excludeFolders.isEmpty() ? QStringLiteral("none")
                                                    : policy.excludeFolders.join(QStringLiteral(", ")));
    lines << QStringLiteral("Settings file: ") + settingsFile;
    return lines.join(QLatin1Char('\n'));
}

// One loosening is enough, even when the same change tightens something else. Each test looks at
// both policies, so a permission that was already granted doesn't count.
bool loosens(const AccessPolicy& before, const AccessPolicy& after)
{
    if (after.allowWrite && !before.allowWrite)
        return true;
    if (!after.redactSecrets && before.redactSecrets)
        return true;
    // Only folders hidden before are put to the new policy, so hiding more is never a loosening:
    // going from Finance to Finance and Health returns false here.
    for (const QString& hidden : before.excludeFolders)
        if (after.allows(hidden))
            return true;
    return false;
}

} // namespace kestrin::cli

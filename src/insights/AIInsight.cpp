// The symbols a written insight may carry.
#include "insights/AIInsight.h"

namespace kestrin {

// Built on the first call and shared by reference afterwards. The list holds "lightbulb", the name
// fallbackIcon() returns; keep it there if the list changes, so that the fallback stays a listed
// symbol.
const QStringList& AIInsight::icons()
{
    static const QStringList names{
        QStringLiteral("chart.line.uptrend.xyaxis"),
        QStringLiteral("calendar"),
        QStringLiteral("clock"),
        QStringLiteral("folder"),
        QStringLiteral("lightbulb"),
        QStringLiteral("checklist"),
        QStringLiteral("flame"),
        QStringLiteral("link"),
        QStringLiteral("sparkle.magnifyingglass"),
        QStringLiteral("leaf"),
        QStringLiteral("moon"),
        QStringLiteral("sun.max"),
        QStringLiteral("bookmark"),
        QStringLiteral("arrow.triangle.2.circlepath"),
    };
    return names;
}

} // namespace kestrin

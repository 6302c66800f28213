// The main window's five modes, in order, with their titles (raw values).
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrin {

enum class Mode { home, ask, search, reminders, insights };

inline constexpr std::array<Mode, 5> kAllModes{Mode::home, Mode::ask, Mode::search, Mode::reminders, Mode::insights};

inline QString modeTitle(Mode m)
{
    switch (m) {
    case Mode::home: return QStringLiteral("Home");
    case Mode::ask: return QStringLiteral("Ask");
    case Mode::search: return QStringLiteral("Search");
    case Mode::reminders: return QStringLiteral("Reminders");
    case Mode::insights: return QStringLiteral("Insights");
    }
    return {};
}

// The mode whose title is exactly `title`.
inline std::optional<Mode> modeFromTitle(const QString& title)
{
    for (Mode m : kAllModes)
        if (modeTitle(m) == title)
            return m;
    return std::nullopt;
}

} // namespace kestrin

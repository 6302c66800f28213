// The notification permission kept in the settings.
#include "platform/notifications/NotificationPermission.h"

#include "base/Settings.h"

namespace kestrin::NotificationPermission {

// Maps the permission to and from its settings text; state() compares against the spellings name()
// produces and set() writes, so reading and writing cannot drift apart.
QString name(State state)
{
    switch (state) {
    case State::allowed: return QStringLiteral("allowed");
    case State::denied: return QStringLiteral("denied");
    case State::notAsked: break;
    }
    return QStringLiteral("notAsked");
}

State state(const Settings& settings)
{
    const QString stored = settings.stringValue(key);
    if (stored == name(State::allowed))
        return State::allowed;
    if (stored == name(State::denied))
        return State::denied;
    // The comparison is case-sensitive, so a stored "Allowed" also ends up here.
    return State::notAsked;
}

void set(Settings& settings, State state) { settings.setString(key, name(state)); }

} // namespace kestrin::NotificationPermission

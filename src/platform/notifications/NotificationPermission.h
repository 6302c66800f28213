// Whether the user lets Kestrin show notifications. The freedesktop
// notification service has no permission of its own (any program on the bus
// may call Notify), so the answer is ours, kept in the settings under
// "notifications.permission" as "notAsked", "allowed" or "denied". Nothing
// is sent while it is not "allowed".
#pragma once

#include <QString>

namespace kestrin {

class Settings;

namespace NotificationPermission {

enum class State { notAsked, allowed, denied };

inline const QString key = QStringLiteral("notifications.permission");

// "notAsked" when absent or not one of the three names.
State state(const Settings& settings);
void set(Settings& settings, State state);
QString name(State state);

} // namespace NotificationPermission

} // namespace kestrin

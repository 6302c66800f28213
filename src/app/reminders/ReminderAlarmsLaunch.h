// Puts the reminders' alarms to work in the application: once the reminders
// folder may be used (now, or when the person allows it), its alarms are
// announced through the desktop's notifications; opening one brings a window
// forward and shows the reminder on the Reminders screen, and its button
// marks it done. The demo's sample reminders have no alarms.
#pragma once

#include <QDBusConnection>

#include <functional>

class QObject;

namespace kestrin {

class KestrinApp;

namespace ReminderAlarmsLaunch {
// For the application's windows, over the session bus.
void start(KestrinApp& app);
// `showWindow` brings a main window forward (opening one when none is);
// what is made lives as long as `owner`.
void start(QObject& owner, std::function<void()> showWindow, QDBusConnection bus);
} // namespace ReminderAlarmsLaunch

} // namespace kestrin

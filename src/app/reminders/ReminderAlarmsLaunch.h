// Puts the reminders' alarms to work in the application: once the reminders
// folder may be used (now, or when the person allows it), its alarms are
// announced through the desktop's notifications; opening one shows it on the
// Reminders screen, and its button marks it done. The demo's sample
// reminders have no alarms.
#pragma once

namespace kestrin {

class KestrinApp;

namespace ReminderAlarmsLaunch {
void start(KestrinApp& app);
} // namespace ReminderAlarmsLaunch

} // namespace kestrin

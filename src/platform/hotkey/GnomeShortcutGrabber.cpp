// The capture shortcut as GNOME's own custom shortcut.
#include "platform/hotkey/GnomeShortcutGrabber.h"

namespace kestrin {

GnomeShortcutGrabber::GnomeShortcutGrabber(QString program, GnomeCustomShortcut shortcut)
    : program_(std::move(program)), shortcut_(std::move(shortcut))
{
}

void GnomeShortcutGrabber::grab(std::function<void(const Result&)> done)
{
    if (!shortcut_.available()) {
        done({kNoSchema, QStringLiteral("GNOME's keyboard settings are not installed")});
        return;
    }
    const QString failure = shortcut_.install(GnomeCustomShortcut::captureCommand(program_));
    done(failure.isEmpty() ? Result{} : Result{kNotWritten, failure});
}

void GnomeShortcutGrabber::release() { shortcut_.remove(); }

QString GnomeShortcutGrabber::place() const
{
    return QStringLiteral("a custom shortcut in GNOME's Settings → Keyboard → Custom Shortcuts (“") +
           GnomeCustomShortcut::name + QStringLiteral("”), which runs Kestrin --capture");
}

} // namespace kestrin

// The capture shortcut as GNOME's own custom shortcut.
#include "platform/hotkey/GnomeShortcutGrabber.h"

namespace kestrin {

GnomeShortcutGrabber::GnomeShortcutGrabber(QString program, GnomeCustomShortcut shortcut, bool demo, QString dataFolder)
    : program_(std::move(program)), shortcut_(std::move(shortcut)), demo_(demo), dataFolder_(std::move(dataFolder))
{
}

QString GnomeShortcutGrabber::command() const
{
    QList<std::pair<QString, QString>> environment;
    if (!dataFolder_.isEmpty())
        environment.append({QStringLiteral("KESTRIN_DATA_DIR"), dataFolder_});
    return GnomeCustomShortcut::captureCommand(program_, demo_ ? QStringList{QStringLiteral("--demo")} : QStringList{},
                                               environment);
}

void GnomeShortcutGrabber::grab(std::function<void(const Result&)> done)
{
    if (!shortcut_.available()) {
        done({kNoSchema, QStringLiteral("GNOME's keyboard settings are not installed")});
        return;
    }
    const QString failure = shortcut_.install(command());
    done(failure.isEmpty() ? Result{} : Result{kNotWritten, failure});
}

void GnomeShortcutGrabber::release() { shortcut_.remove(); }

QString GnomeShortcutGrabber::place() const
{
    return QStringLiteral("a custom shortcut in GNOME's Settings → Keyboard → Custom Shortcuts (“")
           + GnomeCustomShortcut::name + QStringLiteral("”), which runs Kestrin ")
           + (demo_ ? QStringLiteral("--demo --capture") : QStringLiteral("--capture"));
}

} // namespace kestrin

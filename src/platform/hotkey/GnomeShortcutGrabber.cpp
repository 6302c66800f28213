// The capture shortcut as GNOME's own custom shortcut.
#include "platform/hotkey/GnomeShortcutGrabber.h"

namespace kestrin {

// Keeps one custom shortcut entry in GNOME's settings pointing at this copy of the program. grab()
// writes the entry, reads back the keys it is bound to, and reports through done before it
// returns. The text from command() also serves as the mark of ownership: grab() in a demo run and
// withdraw() compare it with the installed command, so program path, demo flag and data folder
// together decide whose entry it is.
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
    // This has to come before install(), which would otherwise replace an entry that runs another
    // command.
    if (demo_) {
        const std::optional<QString> installed = shortcut_.installedCommand();
        if (installed && *installed != command()) {
            done({kPersonsEntry, QStringLiteral("the shortcut runs your own Kestrin; the demo leaves it as it is")});
            return;
        }
    }
    const QString failure = shortcut_.install(command());
    if (!failure.isEmpty()) {
        done({kNotWritten, failure, {}});
        return;
    }
    // What the entry is bound to now, which the person may have changed.
    const QString keys = shortcut_.boundKeys().value_or(QString());
    // No keys is reported as a refusal, yet the entry stays installed, so the person can give it a
    // key in Settings. The holder looked up below only changes the wording.
    if (keys.isEmpty()) {
        const QString where = QStringLiteral("choose a key for “") + GnomeCustomShortcut::name
                              + QStringLiteral("” in GNOME's Settings → Keyboard → Custom Shortcuts");
        const std::optional<QString> holder = shortcut_.holderOf(GnomeCustomShortcut::binding);
        done({kNoKeys,
              holder ? GnomeCustomShortcut::readable(GnomeCustomShortcut::binding)
                           + QStringLiteral(" is already your shortcut “") + *holder + QStringLiteral("”; ") + where
                     : QStringLiteral("it has no keys; ") + where,
              {}});
        return;
    }
    done({0, {}, GnomeCustomShortcut::readable(keys)});
}

void GnomeShortcutGrabber::release()
{
    // A demo run turning the shortcut off takes away only its own.
    if (demo_)
        withdraw();
    else
        shortcut_.remove();
}

bool GnomeShortcutGrabber::withdraw() const
{
    const std::optional<QString> installed = shortcut_.installedCommand();
    // The order matters: remove() runs only after the commands have proved equal.
    return installed && *installed == command() && shortcut_.remove();
}

QString GnomeShortcutGrabber::place() const
{
    return QStringLiteral("a custom shortcut in GNOME's Settings → Keyboard → Custom Shortcuts (“")
           + GnomeCustomShortcut::name + QStringLiteral("”), which runs Kestrin ")
           + (demo_ ? QStringLiteral("--demo --capture") : QStringLiteral("--capture"));
}

} // namespace kestrin

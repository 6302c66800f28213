// Ctrl+Alt+Super+N on GNOME under Wayland, where programs cannot take a
// global shortcut themselves: a custom keyboard shortcut in GNOME's settings
// (GnomeCustomShortcut) that runs `Kestrin --capture`. GNOME starts that
// command on each press, and the launch hands its capture to the running
// instance (SingleInstance), so presses never arrive through listen().
// Grabbing writes the entry (again, so a moved program is followed);
// releasing, when the user turns the shortcut off, removes it.
#pragma once

#include "capture/HotKeyGrabber.h"
#include "platform/shortcuts/GnomeCustomShortcut.h"

namespace kestrin {

class GnomeShortcutGrabber final : public HotKeyGrabber {
public:
    // `program`: the application's path, run with --capture. `demo` and
    // `dataFolder` (a KESTRIN_DATA_DIR of the running copy, else empty) go
    // into the command, so that a press reaches this copy, not a new one.
    explicit GnomeShortcutGrabber(QString program, GnomeCustomShortcut shortcut = GnomeCustomShortcut(),
                                  bool demo = false, QString dataFolder = QString());

    // The command GNOME runs on a press.
    QString command() const;

    void listen(std::function<void()>) override {}
    void stopListening() override {}
    void grab(std::function<void(const Result&)> done) override;
    void release() override;
    QString place() const override;

    static constexpr int kNoSchema = -1;
    static constexpr int kNotWritten = 2;

private:
    QString program_;
    GnomeCustomShortcut shortcut_;
    bool demo_ = false;
    QString dataFolder_;
};

} // namespace kestrin

// Ctrl+Alt+Super+N on GNOME under Wayland, where programs cannot take a
// global shortcut themselves: a custom keyboard shortcut in GNOME's settings
// (GnomeCustomShortcut) that runs `Kestrin --capture`. GNOME starts that
// command on each press, and the launch hands its capture to the running
// instance (SingleInstance), so presses never arrive through listen().
// Grabbing writes the entry (again, so a moved program is followed; the
// keys the person bound it to stay theirs, and are the ones reported; where
// one of the person's own shortcuts holds Ctrl+Alt+Super+N, a new entry gets
// no keys and the refusal says how to choose some); releasing, when the user
// turns the shortcut off, removes it. A demo run never takes the person's entry:
// it writes one only where there is none, and withdraws it at its end.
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

    // Removes the entry while it runs this copy's command (a demo run's, at
    // its end); anyone else's stays. True when it removed one.
    bool withdraw() const;

    static constexpr int kNoSchema = -1;
    static constexpr int kNotWritten = 2;
    // A demo run found the person's own entry, which it leaves as it is.
    static constexpr int kPersonsEntry = 3;
    // The entry is there with no keys: cleared by the person, or left without
    // them because one of their own shortcuts holds Ctrl+Alt+Super+N.
    static constexpr int kNoKeys = 4;

private:
    QString program_;
    GnomeCustomShortcut shortcut_;
    bool demo_ = false;
    QString dataFolder_;
};

} // namespace kestrin

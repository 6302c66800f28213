// Opening at login on a freedesktop desktop: an entry in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart/kestrin.desktop) that links to the
// installed desktop entry, so the session starts exactly what the
// applications menu starts and an update of the entry is followed. A copy of
// the entry the user switched off in the desktop's startup settings
// (Hidden=true, X-GNOME-Autostart-enabled=false) counts as not registered.
#pragma once

#include "capture/LoginService.h"

namespace kestrin {

class XdgAutostart final : public LoginService {
public:
    // The autostart folder of this user and the installed desktop entry
    // (none in a build tree).
    XdgAutostart();
    // Explicit folders, for tests. An empty desktop entry means "not installed".
    XdgAutostart(QString autostartDir, QString desktopEntry);

    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    // The autostart entry this service writes and reads.
    QString entryPath() const;

private:
    QString autostartDir_;
    QString desktopEntry_;
};

} // namespace kestrin

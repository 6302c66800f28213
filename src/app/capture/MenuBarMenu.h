// The tray item's menu: capture what is on screen, a note from the clipboard,
// a new typed or dictated note, the main, settings and help windows, opening
// at login, and quitting. Its work is done by the capture centre and the
// login item; the windows are the application's.
#pragma once

#include <QMenu>

#include <functional>

namespace kestrin {

class CaptureCenter;
class LoginItem;

class MenuBarMenu : public QMenu {
    Q_OBJECT

public:
    struct Windows {
        std::function<void()> openSettings;
        // Brings the application forward, then the help window.
        std::function<void()> openHelp;
        std::function<void()> quit;
    };

    MenuBarMenu(CaptureCenter& centre, LoginItem& login, Windows windows, QWidget* parent = nullptr);

    // The item whose text (before any shortcut) is `text`; nullptr when none.
    QAction* item(const QString& text) const;

private:
    QAction* loginToggle_ = nullptr;
};

} // namespace kestrin

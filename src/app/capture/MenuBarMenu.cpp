// The tray item's menu.
#include "app/capture/MenuBarMenu.h"

#include "capture/LoginItem.h"
#include "app/capture/CaptureCenter.h"

namespace kestrin {

MenuBarMenu::MenuBarMenu(CaptureCenter& centre, LoginItem& login, Windows windows, QWidget* parent) : QMenu(parent)
{
    // Text after a tab is shown as the item's shortcut: the global shortcut
    // works from anywhere, so the menu only names it.
    addAction(QStringLiteral("Capture What I'm Looking At\tCtrl+Alt+Super+N"), &centre,
              [&centre] { centre.startCapture(); });
    addAction(QStringLiteral("Make a Note from the Clipboard"), &centre, [&centre] { centre.captureClipboard(); });
    addSeparator();
    addAction(QStringLiteral("New Note"), &centre, [&centre] { centre.newNote(false); });
    addAction(QStringLiteral("Dictate a Note"), &centre, [&centre] { centre.newNote(true); });
    addSeparator();
    addAction(QStringLiteral("Open Kestrin"), &centre, [&centre] { centre.showMainWindow(); });
    addAction(QStringLiteral("Settings…"), this, std::move(windows.openSettings));
    addAction(QStringLiteral("Help…"), this, std::move(windows.openHelp));
    loginToggle_ = addAction(QStringLiteral("Open at Login"));
    loginToggle_->setCheckable(true);
    loginToggle_->setChecked(login.enabled());
    // The toggle shows what the login item reports, also after a refused change.
    connect(&login, &LoginItem::enabledChanged, loginToggle_,
            [this, &login] { loginToggle_->setChecked(login.enabled()); });
    connect(loginToggle_, &QAction::triggered, &login, [&login](bool on) { login.set(on); });
    addSeparator();
    addAction(QStringLiteral("Quit Kestrin\tCtrl+Q"), this, std::move(windows.quit));
}

QAction* MenuBarMenu::item(const QString& text) const
{
    for (QAction* a : actions())
        if (a->text().section(u'\t', 0, 0) == text)
            return a;
    return nullptr;
}

} // namespace kestrin

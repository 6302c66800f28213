// The Capture tab.
#include "app/settings/CapturePaneModel.h"

#include "base/Settings.h"
#include "notes/store/Store.h"
#include "capture/GlobalHotKey.h"
#include "platform/frontwindow/PortalScreenshotSource.h"

#include <QGuiApplication>

namespace kestrin {

namespace {

// Serves the switches and texts of a settings page. The switches have no members of their own:
// getters read Settings with a default, setters write there, and the view learns of a change when
// the settings watcher reports the key and flagsChanged follows. Two setters also act when the
// value really changes: one runs the action held here, the other starts link work on the store.
// The action is a single static shared by all instances, and setShortcutAction can replace it.
std::function<void(bool)>& shortcutAction()
{
    // The application's one shortcut: on registers it afresh, off lets it go at once.
    static std::function<void(bool)> action = [](bool on) {
        if (on)
            GlobalHotKey::shared().registerKey();
        else
            GlobalHotKey::shared().unregisterKey();
    };
    return action;
}

// The watcher reports other keys as well; these are the three the switches read. A new switch
// needs its key here, or the view won't follow changes to it.
bool isFlag(const QString& key)
{
    return key == QLatin1String("capture.hotkey") || key == QLatin1String("links.enrich")
           || key == QLatin1String("linkPreviews");
}

} // namespace

void CapturePaneModel::setShortcutAction(std::function<void(bool)> action)
{
    // Initialized on the first call, before the line below replaces anything, so it holds the
    // built-in action. Passing an empty function later brings that one back.
    static const std::function<void(bool)> standard = shortcutAction();
    shortcutAction() = action ? std::move(action) : standard;
}

CapturePaneModel::CapturePaneModel(QObject* parent) : CapturePaneModel(Settings::shared(), parent) {}

CapturePaneModel::CapturePaneModel(Settings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    // Passing this as context ends the connection with the model. The settings are held by
    // reference and must outlive it.
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        if (isFlag(key))
            Q_EMIT flagsChanged();
    });
    connect(&GlobalHotKey::shared(), &GlobalHotKey::stateChanged, this, &CapturePaneModel::shortcutPlaceChanged);
}

QString CapturePaneModel::desktopSession(const QString& currentDesktop, DesktopSession::Kind session)
{
    // XDG_CURRENT_DESKTOP is a list such as "ubuntu:GNOME"; the known names win.
    const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The last name is used when no known one is found: "a:b" gives "b", and an empty variable
    // gives "This desktop". GNOME is tested before KDE, so a list with both reads GNOME.
    QString desktop = names.isEmpty() ? QStringLiteral("This desktop") : names.last();
    if (names.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        desktop = QStringLiteral("GNOME");
    else if (names.contains(QStringLiteral("KDE"), Qt::CaseInsensitive))
        desktop = QStringLiteral("KDE Plasma");
    switch (session) {
    case DesktopSession::Kind::x11: return desktop + QStringLiteral(" on X11");
    case DesktopSession::Kind::wayland: return desktop + QStringLiteral(" on Wayland");
    case DesktopSession::Kind::none: break;
    }
    return desktop;
}

DesktopSession::Kind CapturePaneModel::sessionHere()
{
    // The portal check is handed over as a function, so it is carried out only if
    // DesktopSession::current calls it.
    return DesktopSession::current(QGuiApplication::platformName(), [] { return PortalScreenshotSource::offered(); });
}

QString CapturePaneModel::shortcutPlace() const
{
    const QString place = GlobalHotKey::shared().place();
    // Without a place the whole line is left out; otherwise it would read "GNOME on X11: ." with
    // nothing between.
    if (place.isEmpty())
        return {};
    return desktopSession(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), sessionHere()) + QStringLiteral(": ") + place
           + QLatin1Char('.');
}

void CapturePaneModel::setStore(Store* store)
{
    if (store == store_)
        return;
    store_ = store;
    Q_EMIT storeChanged();
}

// On until someone turns it off, as are link previews; reading links starts off.
bool CapturePaneModel::captureKey() const { return settings_.boolValue(QStringLiteral("capture.hotkey"), true); }

void CapturePaneModel::setCaptureKey(bool on)
{
    // Compared before the write, since afterwards both would be equal. The value is stored even
    // when unchanged, which turns a default into an explicit choice, but the shortcut is touched
    // only on a real change: setting it on while unset registers nothing again.
    const bool changed = on != captureKey();
    settings_.setBool(QStringLiteral("capture.hotkey"), on);
    if (changed && shortcutAction())
        shortcutAction()(on);
}

bool CapturePaneModel::readLinks() const { return settings_.boolValue(QStringLiteral("links.enrich"), false); }

void CapturePaneModel::setReadLinks(bool on)
{
    const bool changed = on != readLinks();
    settings_.setBool(QStringLiteral("links.enrich"), on);
    // Only going from off to on starts work, and only with a store set. Turning it off just stores
    // the value.
    if (changed && on && store_)
        store_->startEnrichLinks();
}

bool CapturePaneModel::linkPreviews() const { return settings_.boolValue(QStringLiteral("linkPreviews"), true); }

void CapturePaneModel::setLinkPreviews(bool on) { settings_.setBool(QStringLiteral("linkPreviews"), on); }

// The keys are spelled out here and not asked of GlobalHotKey, so a different shortcut needs this
// text changed too.
QString CapturePaneModel::shortcutLabel()
{
    return QStringLiteral("Capture what I'm looking at with Ctrl+Alt+Super+N");
}

// Takes the session as a parameter instead of asking sessionHere, so either text can be had on any
// desktop.
QString CapturePaneModel::captureFootnote(DesktopSession::Kind session)
{
    // The portal's picture is the whole screen, and Wayland names no front
    // window whose page address could be read.
    if (session == DesktopSession::Kind::wayland)
        return QStringLiteral(
            "Works from any app: it snaps your whole screen and turns it into a note you review before it's saved. "
            "On Wayland the desktop takes the picture through its screenshot portal and may ask you first; no page "
            "address is read. The screenshot is sent to the AI to read, so passwords on screen can't be masked.");
    return QStringLiteral("Works from any app: it snaps the window you're in (in a browser it also reads the page) "
                          "and turns it into a note you review before it's saved. On this X11 desktop Kestrin takes "
                          "the window's picture itself. The screenshot is sent to the AI to read, so passwords on "
                          "screen can't be masked.");
}

// The 10 minutes is plain text, so it must be kept in step by hand if that wait changes.
QString CapturePaneModel::linksFootnote()
{
    return QStringLiteral(
        "Expanding reads the pages a new note links to and adds a short “About the links” section at the end, once "
        "the note has been left alone for 10 minutes. It only adds, keeps a backup, and leaves older notes alone "
        "(open one and choose Expand Links). Previews fetch each link's title and picture from the site itself: no "
        "AI cost, but the site sees a normal visit.");
}

} // namespace kestrin

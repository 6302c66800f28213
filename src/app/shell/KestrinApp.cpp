// The application's launch, windows and menu bar item.
#include "app/shell/KestrinApp.h"

#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "models/KeyStore.h"
#include "capture/AudioService.h"
#include "capture/GlobalHotKey.h"
#include "capture/ImageCodec.h"
#include "capture/LoginItem.h"
#include "capture/WindowSource.h"
#include "help/HelpCenter.h"
#include "reminders/RemindersStore.h"
#include "update/Updater.h"
#include "update/Usage.h"
#include "platform/frontwindow/PortalScreenshotSource.h"
#include "platform/frontwindow/X11WindowSource.h"
#include "platform/hotkey/GnomeShortcutGrabber.h"
#include "platform/hotkey/PortalHotKeyGrabber.h"
#include "platform/hotkey/X11HotKeyGrabber.h"
#include "platform/imaging/QtImageCodec.h"
#include "platform/notifications/NotificationPermission.h"
#include "platform/session/DesktopSession.h"
#include "app/capture/AppAudioService.h"
#include "app/capture/CaptureCenter.h"
#include "app/capture/MenuBarMenu.h"
#include "app/home/DailyFindLaunch.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"
#include "app/reminders/ReminderAlarmsLaunch.h"
#include "app/search/StoreReminderSource.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/QmlSetup.h"
#include "app/shell/WindowFit.h"
#include "app/theme/ThemeEngine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QThreadPool>

namespace kestrin {

namespace {

const QString kModuleRoot = QStringLiteral("qrc:/qt/qml/Kestrin/");

// GNOME's custom shortcut for this copy: its demo switch and its data folder
// ride along in the command.
std::unique_ptr<GnomeShortcutGrabber> gnomeShortcut()
{
    const QMap<QString, QString> environment = Demo::environmentSnapshot();
    const QString custom = environment.value(QStringLiteral("KESTRIN_DATA_DIR"));
    const QString folder = custom.isEmpty() ? QString()
                                            : DataDir::resolve(environment, false, DataDir::appFolder(),
                                                               QDir::homePath(), QDir::currentPath());
    return std::make_unique<GnomeShortcutGrabber>(QCoreApplication::applicationFilePath(), GnomeCustomShortcut(),
                                                  Demo::isOn(), folder);
}

QIcon appIcon()
{
    QIcon icon;
    QSvgRenderer svg(QStringLiteral(":/qt/qml/Kestrin/symbols/app.icon.svg"));
    for (int side : {16, 22, 32, 48, 64, 128, 256}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

KestrinApp::KestrinApp(Settings& settings, QStringList arguments, QObject* parent)
    : QObject(parent), settings_(settings), arguments_(std::move(arguments))
{
}

KestrinApp::~KestrinApp()
{
    closing_ = true;
    // Windows go before the objects they show.
    for (const auto& w : mainWindows_)
        delete w.data();
    delete settingsWindow_.data();
    delete helpWindow_.data();
    delete aboutWindow_.data();
    // The capture centre outlives this object: it forgets our windows.
    CaptureCenter::shared().setMainWindow([] { return false; }, [] {});
    if (reminderSource_ && ReminderSearchSource::shared() == reminderSource_.get())
        ReminderSearchSource::setShared(nullptr);
}

bool KestrinApp::setsUpServices(const QStringList& arguments)
{
    return !arguments.contains(QStringLiteral("--snapshot")) && !arguments.contains(QStringLiteral("--update-test"));
}

std::optional<QString> KestrinApp::commandLineReply(const QStringList& arguments)
{
    const QStringList options = arguments.mid(1);
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h")))
        return QStringLiteral("Usage: Kestrin [options]\n"
                              "Search your notes and ask about them, on this computer.\n"
                              "\n"
                              "Options:\n"
                              "  --tab-ask, --tab-search, --tab-reminders, --tab-insights\n"
                              "                  open on that screen\n"
                              "  --show-picker   open the appearance panel\n"
                              "  --select-first  open the most recently edited note\n"
                              "  --tour N        show step N (1 to 5) of the tour\n"
                              "  --demo          open the demo library, with its own index beside yours\n"
                              "  --capture       capture what you're looking at (a running Kestrin takes it)\n"
                              "  -h, --help      show this help and quit\n"
                              "  -v, --version   show the version and quit\n"
                              "\n"
                              "The command-line tool is kestrin (kestrin help).\n");
    if (options.contains(QStringLiteral("--version")) || options.contains(QStringLiteral("-v")))
        return QStringLiteral("Kestrin " KESTRIN_VERSION "\n");
    return std::nullopt;
}

void KestrinApp::markAgentsOnboarding(Settings& settings, const std::function<QString()>& loadKey)
{
    const QString key = QStringLiteral("onboarding.agents.done");
    if (settings.contains(key))
        return;
    if (!loadKey().isEmpty())
        settings.setBool(key, true);
}

void KestrinApp::launch()
{
    // The first window's two long waits run side by side: the font database
    // (fontconfig's configuration and font list) is read on a worker, while
    // the main window's types (the imports, the controls' plugins) load on
    // the engine's own thread, which needs this one now and then. The theme's
    // first look at the fonts, before the window is made, waits for the rest.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    mainWindowLoading_ = std::make_unique<QQmlComponent>(
        &engineWithoutFonts(), QUrl(kModuleRoot + QStringLiteral("MainWindow.qml")), QQmlComponent::Asynchronous);
    markAgentsOnboarding(settings_, [] { return KeyStore::load(); });
    // The reminders store serves the search screen and answers the reminders permission.
    reminderSource_ = std::make_unique<StoreReminderSource>(RemindersStore::shared());
    ReminderSearchSource::setShared(reminderSource_.get());
    Permissions::shared().setRemindersAccessRequest([] { return RemindersStore::shared().requestAccess(); });
    setUpCapture();
    if (developerModes_)
        developerModes_(*this);
    // A link left behind by a moved or removed copy of Kestrin points here again.
    CommandLineTool::repairLink(InstallLayout::programDir() + QStringLiteral("/kestrin"), AgentSetup::homeDirectory());
    if (setsUpServices(arguments_)) {
        GlobalHotKey& hotKey = GlobalHotKey::shared();
        hotKey.setOnPress([] { CaptureCenter::shared().startCapture(); });
        hotKey.registerKey();
        followSettings();
        DailyFindLaunch::start(*this);
        ReminderAlarmsLaunch::start(*this);
        Usage::start();
    }
    // Its windows come after the first, which has the theme read the fonts.
    PermissionAsk::shared().setEngine(&engineWithoutFonts());
    // The icon (drawn at every size) and the menu bar item are in no first
    // frame: they come once the first window has drawn.
    FirstFrame::hold();
    FirstFrame::whenDrawn(
        [this] {
            if (closing_)
                return;
            QGuiApplication::setWindowIcon(appIcon());
            setUpMenuBarItem();
        },
        this);
    openMainWindow();
}

void KestrinApp::followSettings()
{
    // Whichever window changes these, the services follow at once.
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        if (key == QLatin1String("capture.hotkey")) {
            if (GlobalHotKey::hotkeyEnabled(settings_))
                GlobalHotKey::shared().registerKey();
            else
                GlobalHotKey::shared().unregisterKey();
        } else if (key == NotificationPermission::key) {
            Permissions::shared().startRefresh();
        }
    });
}

Store& KestrinApp::store()
{
    // The windows' store reads the notes on a worker once the first window
    // has drawn: the window shows at once, without the read competing for the
    // machine while it is made, and the library's counts arrive after.
    if (!store_) {
        store_ = std::make_unique<Store>(Store::Loading::whenAsked);
        Store* store = store_.get();
        FirstFrame::whenDrawn(
            [store] {
                store->load();
                // What the tool or an agent writes shows in the open windows.
                store->watchIndex(2000);
            },
            store);
    }
    return *store_;
}

std::unique_ptr<Store> KestrinApp::makeStore() { return std::make_unique<Store>(); }

History& KestrinApp::history()
{
    if (!history_)
        history_ = std::make_unique<History>(settings_, History::keyFor(Demo::isOn()));
    return *history_;
}

ThemeEngine& KestrinApp::theme() { return ThemeEngine::shared(); }

QQmlEngine& KestrinApp::engineWithoutFonts()
{
    if (!engine_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        QmlSetup::prepareEngine(*engine_);
    }
    return *engine_;
}

QQmlEngine& KestrinApp::engine()
{
    theme(); // registers the downloaded fonts before anything is drawn
    return engineWithoutFonts();
}

QString KestrinApp::version() const { return QStringLiteral(KESTRIN_VERSION); }

QQuickWindow* KestrinApp::createWindow(const QString& file, const QVariantMap& properties)
{
    QQmlComponent component(&engineWithoutFonts(), QUrl(kModuleRoot + file));
    theme(); // registers the downloaded fonts before anything is drawn
    if (!component.isReady()) {
        qWarning().noquote() << "Kestrin: cannot load" << file << component.errorString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning().noquote() << "Kestrin: cannot create" << file << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

void KestrinApp::openMainWindow()
{
    // The first window draws before the work that may wait (the notes, the
    // permission checks and the processes they start).
    const bool first = !firstWindowOpened_;
    if (first) {
        firstWindowOpened_ = true;
        FirstFrame::hold();
    }
    auto* model = new MainWindowModel(store(), history(), settings_, arguments_);
    model->setAgentsPageAvailable(QFile::exists(QStringLiteral(":/qt/qml/Kestrin/AgentsOnboarding.qml")));
    QQuickWindow* window =
        createWindow(QStringLiteral("MainWindow.qml"), {{QStringLiteral("app"), QVariant::fromValue(this)},
                                                        {QStringLiteral("model"), QVariant::fromValue(model)}});
    mainWindowLoading_.reset();
    if (!window) {
        delete model;
        if (first)
            FirstFrame::release();
        return;
    }
    model->setParent(window);
    connect(model, &MainWindowModel::reminderFocusRequested, &RemindersStore::shared(),
            [](const QString& id) { RemindersStore::shared().setFocus(id); });
    mainWindows_.append(window);
    // Automatic update checks start with the first main window.
    Updater::shared().start();
    connect(window, &QQuickWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });
    if (first)
        FirstFrame::releaseWhenDrawn(window);
    window->show();
    WindowFit::keepInside(window);
    window->raise();
    window->requestActivate();
}

QList<QQuickWindow*> KestrinApp::mainWindows() const
{
    QList<QQuickWindow*> out;
    for (const auto& w : mainWindows_)
        if (w)
            out.append(w.data());
    return out;
}

QQuickWindow* KestrinApp::helpWindow() const { return helpWindow_.data(); }
QQuickWindow* KestrinApp::settingsWindow() const { return settingsWindow_.data(); }

void KestrinApp::openSettings()
{
    if (!settingsWindow_)
        settingsWindow_ = createWindow(QStringLiteral("SettingsWindow.qml"),
                                       {{QStringLiteral("app"), QVariant::fromValue(this)},
                                        {QStringLiteral("store"), QVariant::fromValue(&store())},
                                        {QStringLiteral("theme"), QVariant::fromValue(&theme())}});
    if (settingsWindow_) {
        settingsWindow_->show();
        WindowFit::keepInside(settingsWindow_);
        settingsWindow_->raise();
        settingsWindow_->requestActivate();
    }
}

void KestrinApp::openHelp()
{
    // One help window: opening it again brings it forward.
    if (!helpWindow_)
        helpWindow_ =
            createWindow(QStringLiteral("HelpWindow.qml"), {{QStringLiteral("app"), QVariant::fromValue(this)}});
    if (helpWindow_) {
        helpWindow_->show();
        helpWindow_->raise();
        helpWindow_->requestActivate();
    }
}

void KestrinApp::openHelpAt(const QString& topic)
{
    HelpCenter::shared().setTopicName(topic);
    openHelp();
}

void KestrinApp::showAbout()
{
    if (!aboutWindow_)
        aboutWindow_ =
            createWindow(QStringLiteral("AboutWindow.qml"), {{QStringLiteral("app"), QVariant::fromValue(this)}});
    if (aboutWindow_) {
        aboutWindow_->show();
        WindowFit::keepInside(aboutWindow_);
        aboutWindow_->raise();
        aboutWindow_->requestActivate();
    }
}

void KestrinApp::keepInside(QWindow* window) { WindowFit::keepInside(window); }

void KestrinApp::quit() { QCoreApplication::quit(); }

void KestrinApp::take(SingleInstance::Request request)
{
    if (request == SingleInstance::Request::capture) {
        qInfo().noquote() << "Kestrin: capture requested by a launch";
        CaptureCenter::shared().startCapture();
    } else {
        CaptureCenter::shared().showMainWindow();
    }
}

void KestrinApp::setUpCapture()
{
    static QtImageCodec codec;
    ImageCodec::setShared(&codec);
    static AppAudioService audio;
    AudioService::setShared(&audio);
    // Other programs' windows and a global shortcut: an X11 session lets us
    // take them; a Wayland session gives them through the desktop portal or
    // its settings, whichever display backend Qt loaded (without Qt's Wayland
    // plugin it runs through XWayland, where X11's grab and pictures see only
    // other XWayland windows).
    const DesktopSession::Kind session =
        DesktopSession::current(QGuiApplication::platformName(), [] { return PortalScreenshotSource::offered(); });
    if (session == DesktopSession::Kind::x11) {
        static X11WindowSource windows;
        WindowSource::setShared(&windows);
        GlobalHotKey::setDefaultGrabberFactory([] { return std::make_unique<X11HotKeyGrabber>(); });
    } else if (session == DesktopSession::Kind::wayland) {
        // No program may read another's window: the portal takes the picture.
        static PortalScreenshotSource screen;
        WindowSource::setShared(&screen);
        // Wayland gives programs no global shortcuts of their own: GNOME keeps
        // custom shortcuts that run a command (ours hands the capture to this
        // instance); other desktops (KDE Plasma) offer the portal's.
        if (DesktopSession::isGnome(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
            GlobalHotKey::setDefaultGrabberFactory([] { return gnomeShortcut(); });
            // A demo run's shortcut goes with it, on a quit or a SIGTERM alike,
            // so the person's presses never capture into the demo library.
            if (Demo::isOn())
                connect(qApp, &QCoreApplication::aboutToQuit, [] { gnomeShortcut()->withdraw(); });
        } else {
            GlobalHotKey::setDefaultGrabberFactory([] { return std::make_unique<PortalHotKeyGrabber>(); });
        }
    }
    auto raise = [this] {
        for (QQuickWindow* w : mainWindows())
            if (w->isVisible()) {
                w->raise();
                w->requestActivate();
                return true;
            }
        return false;
    };
    CaptureCenter::shared().setMainWindow(raise, [this] { openMainWindow(); });
}

void KestrinApp::setUpMenuBarItem()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    MenuBarMenu::Windows windows;
    windows.openSettings = [this] { openSettings(); };
    windows.openHelp = [this] { openHelp(); };
    windows.quit = [this] { quit(); };
    trayMenu_ = std::make_unique<MenuBarMenu>(CaptureCenter::shared(), LoginItem::shared(), std::move(windows));
    tray_ = std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon());
    tray_->setToolTip(QStringLiteral("Kestrin"));
    tray_->setContextMenu(trayMenu_.get());
    tray_->show();
    // The menu bar item keeps the application running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace kestrin

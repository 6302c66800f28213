// The application object: the launch work, the four long-lived objects the
// windows share (store, history, theme engine; the updater joins with its
// subsystem), the windows (main windows, settings, help, About), the menu
// commands and the menu bar item.
#pragma once

#include "platform/instance/SingleInstance.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQmlComponent;
class QQuickWindow;
class QSystemTrayIcon;
class QMenu;

namespace kestrin {

class History;
class MainWindowModel;
class Settings;
class Store;
class StoreReminderSource;
class ThemeEngine;

class KestrinApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application object is made by main().")
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString makerDomain READ makerDomain CONSTANT)
    Q_PROPERTY(QString makerEmail READ makerEmail CONSTANT)

public:
    KestrinApp(Settings& settings, QStringList arguments, QObject* parent = nullptr);
    ~KestrinApp() override;

    // The launch steps, in order; the main window opens afterwards.
    void launch();
    // The developer, demo and test modes (devtools), started during launch
    // once the capture layers are set up; the program's main installs them.
    void setDeveloperModes(std::function<void(KestrinApp&)> start) { developerModes_ = std::move(start); }

    // Whether launch sets up the capture shortcut, the notification delegate
    // and the usage report: not in the --snapshot and --update-test modes.
    static bool setsUpServices(const QStringList& arguments);
    // What `Kestrin --help` (-h) or `--version` (-v) prints before it ends,
    // read before any window system is touched; nothing for other arguments.
    static std::optional<QString> commandLineReply(const QStringList& arguments);
    // Stores onboarding.agents.done = true when it holds no value and a key is saved.
    static void markAgentsOnboarding(Settings& settings, const std::function<QString()>& loadKey);

    // The long-lived objects, made on first use.
    Store& store();
    History& history();
    ThemeEngine& theme();
    QQmlEngine& engine();

    // A fresh store over the same index, for modes that need one of their own.
    std::unique_ptr<Store> makeStore();

    QString version() const;
    QString makerDomain() const { return QStringLiteral("kestrin.app"); }
    QString makerEmail() const { return QStringLiteral("hello@kestrin.app"); }

    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void openSettings();
    // Moves (and if need be shrinks) the window into its screen's free area.
    Q_INVOKABLE void keepInside(QWindow* window);
    Q_INVOKABLE void openHelp();
    // Help on one topic (a raw value such as "agents"; others leave the topic).
    Q_INVOKABLE void openHelpAt(const QString& topic);
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void quit();
    // A launch's request: bring the main window forward, or capture.
    void take(SingleInstance::Request request);

    QList<QQuickWindow*> mainWindows() const;
    // The open help and settings windows; null while not made.
    QQuickWindow* helpWindow() const;
    QQuickWindow* settingsWindow() const;

private:
    // The engine before the theme has read the fonts; engine() adds them.
    QQmlEngine& engineWithoutFonts();
    QQuickWindow* createWindow(const QString& file, const QVariantMap& properties);
    void setUpMenuBarItem();
    // The desktop layers captures use, and the capture centre's way to the main window.
    void setUpCapture();
    // The shortcut and the notification permission follow their settings.
    void followSettings();

    Settings& settings_;
    QStringList arguments_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    // The main window's types, loading on the engine's own thread from the
    // start of the launch until the first main window is made.
    std::unique_ptr<QQmlComponent> mainWindowLoading_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<History> history_;
    std::unique_ptr<StoreReminderSource> reminderSource_;
    QList<QPointer<QQuickWindow>> mainWindows_;
    QPointer<QQuickWindow> settingsWindow_;
    QPointer<QQuickWindow> helpWindow_;
    QPointer<QQuickWindow> aboutWindow_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> trayMenu_;
    std::function<void(KestrinApp&)> developerModes_;
    bool firstWindowOpened_ = false;
    // Set as the application object goes: work that waited for the first
    // frame is dropped rather than run while the windows close.
    bool closing_ = false;
};

} // namespace kestrin

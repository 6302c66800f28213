// The Capture tab of the settings window: the global capture shortcut and
// the two link settings. Each switch is stored at once; the shortcut and link
// expansion also act when they change (never when the window opens).
//
// The shortcut switch registers or lets go of the application's GlobalHotKey
// (tests give another action with setShortcutAction).
#pragma once

#include "notes/store/Store.h"
#include "platform/session/DesktopSession.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <functional>

namespace kestrin {

class Settings;

class CapturePaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool captureKey READ captureKey WRITE setCaptureKey NOTIFY flagsChanged)
    Q_PROPERTY(bool readLinks READ readLinks WRITE setReadLinks NOTIFY flagsChanged)
    Q_PROPERTY(bool linkPreviews READ linkPreviews WRITE setLinkPreviews NOTIFY flagsChanged)
    Q_PROPERTY(QString shortcutLabel READ shortcutLabel CONSTANT)
    // Where the shortcut is bound and on which desktop, or why it is not.
    Q_PROPERTY(QString shortcutPlace READ shortcutPlace NOTIFY shortcutPlaceChanged)
    Q_PROPERTY(QString captureFootnote READ captureFootnoteHere CONSTANT)
    Q_PROPERTY(QString linksFootnote READ linksFootnote CONSTANT)

public:
    explicit CapturePaneModel(QObject* parent = nullptr);
    explicit CapturePaneModel(Settings& settings, QObject* parent = nullptr);

    // What turning the shortcut on or off does; an empty action restores the
    // application's hot key.
    static void setShortcutAction(std::function<void(bool on)> action);

    Store* store() const { return store_; }
    void setStore(Store* store);

    bool captureKey() const;
    void setCaptureKey(bool on);
    bool readLinks() const;
    // Turned on: expands the links of the notes that are due, now.
    void setReadLinks(bool on);
    bool linkPreviews() const;
    void setLinkPreviews(bool on);

    static QString shortcutLabel();
    QString shortcutPlace() const;
    // "GNOME on Wayland", "KDE Plasma on X11": the desktop and its session,
    // from XDG_CURRENT_DESKTOP and the session's kind.
    static QString desktopSession(const QString& currentDesktop, DesktopSession::Kind session);
    // What a capture takes in a session of that kind: the window you're in
    // (and a browser's page) on X11, the whole screen through the portal on
    // Wayland.
    static QString captureFootnote(DesktopSession::Kind session);
    QString captureFootnoteHere() const { return captureFootnote(sessionHere()); }
    // This session's kind, as the capture layer was chosen.
    static DesktopSession::Kind sessionHere();
    static QString linksFootnote();

Q_SIGNALS:
    void storeChanged();
    void flagsChanged();
    void shortcutPlaceChanged();

private:
    Settings& settings_;
    QPointer<Store> store_;
};

} // namespace kestrin

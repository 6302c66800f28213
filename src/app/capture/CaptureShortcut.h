// The global capture shortcut as the Settings window's Capture pane reaches
// it: its toggle writes capture.hotkey and then registers or unregisters.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestrin {

class CaptureShortcut : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Registers when the setting is on (the toggle stores it first).
    Q_INVOKABLE void registerKey();
    Q_INVOKABLE void unregisterKey();
    // Whether the shortcut is held now.
    Q_INVOKABLE bool active() const;
};

} // namespace kestrin

// Tells the views of this process that a setting changed, so a window that
// shows a setting follows a change made in another window.
#pragma once

#include <QObject>
#include <QString>

namespace kestrin {

class SettingsWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // `key` was set or removed through the Settings that owns this watcher.
    // Always delivered on the main thread, after the new value is readable.
    void changed(const QString& key);
};

} // namespace kestrin

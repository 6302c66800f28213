// The Reminders screen's undo notice: the store's last change with its label
// for six seconds, then the change can no longer be undone from the screen.
// Every change starts its own full six seconds; a change that replaces an
// older one keeps its undo, and clearing never reaches a newer change.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

namespace kestrin {

class RemindersStore;

class UndoToast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Reminders screen makes its undo notice.")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    static constexpr int kShownMs = 6000;

    explicit UndoToast(RemindersStore& store, QObject* parent = nullptr);

    bool shown() const;
    QString label() const;
    // The time each change is shown for (tests shorten it).
    void setDuration(int ms) { timer_.setInterval(ms); }
    bool timing() const { return timer_.isActive(); }

    Q_INVOKABLE void undo();

Q_SIGNALS:
    void changed();

private:
    void storeChanged();

    RemindersStore& store_;
    QTimer timer_;
};

} // namespace kestrin

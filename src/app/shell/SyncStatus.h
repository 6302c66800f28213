// The toolbar's sync item: its label and help tag from the store's state, and a
// click that forces a sync.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace kestrin {

class Store;

class SyncStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each main window.")
    // "spinner", "problem" or "sync".
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    enum class Label { spinner, problem, sync };

    explicit SyncStatus(Store& store, QObject* parent = nullptr);

    // The label tests `syncing` first; the help tag tests `error` first,
    // and ends with the `notice`, when there is one.
    static Label labelFor(bool syncing, const std::optional<QString>& error);
    static QString helpFor(const std::optional<QString>& error, const QString& status, const QString& notice = {});
    // What the help tag says of how changes are found while the folder is
    // polled (the system's limit on watches reached): said from then on.
    static QString pollingNotice(int seconds);
    void setPolling(int seconds);

    QString label() const;
    QString title() const;
    QString symbol() const;
    QString help() const;
    bool enabled() const;

    // Starts a forced sync and returns at once.
    Q_INVOKABLE void syncNow();

Q_SIGNALS:
    void changed();

private:
    Store& store_;
    QString notice_;
};

} // namespace kestrin

// The first-run agents page's status block: what the first sync is doing
// while the page offers to connect coding agents. It follows the store live.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

namespace kestrin {

class Store;

class AgentsOnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY changed)
    // The spinner shows while the store syncs.
    Q_PROPERTY(bool spinning READ spinning NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // The note about the first read shows until the first notes are loaded.
    Q_PROPERTY(bool showsFirstReadHint READ showsFirstReadHint NOTIFY changed)

public:
    explicit AgentsOnboardingModel(QObject* parent = nullptr) : QObject(parent) {}

    Store* store() const { return store_; }
    void setStore(Store* store);

    bool spinning() const;
    QString statusLine() const;
    bool showsFirstReadHint() const;

    // The store's status while it syncs or whenever it has one, else "Reading your notes…".
    static QString statusLineFor(bool syncing, const QString& status);

Q_SIGNALS:
    void changed();

private:
    QPointer<Store> store_;
};

} // namespace kestrin

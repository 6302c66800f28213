// The per-thread network access manager.
#include "base/network/Network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace kestrin::Network {

QNetworkAccessManager& shared()
{
    // A plain pointer, not a thread_local object: a QObject must be destroyed
    // on its own thread while the event dispatcher still exists, which the
    // thread's `finished` signal (or the application object) guarantees.
    thread_local QNetworkAccessManager* manager = nullptr;
    if (!manager) {
        auto* m = new QNetworkAccessManager;
        auto** slot = &manager;
        QObject::connect(m, &QObject::destroyed, [slot] { *slot = nullptr; });
        QThread* thread = QThread::currentThread();
        QCoreApplication* app = QCoreApplication::instance();
        if (app && thread == app->thread())
            m->setParent(app);
        else
            QObject::connect(thread, &QThread::finished, m, &QObject::deleteLater, Qt::DirectConnection);
        manager = m;
    }
    return *manager;
}

} // namespace kestrin::Network

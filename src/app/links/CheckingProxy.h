// The snapshot web view's only way out: a small HTTP proxy on loopback that
// looks each name up once, holds every address it got to the address policy,
// and connects to the address it checked. The web engine never looks a name
// up itself, so a name that answers a public address to the check and a
// loopback one to a second lookup (DNS rebinding) cannot move the connection.
// Plain http requests are forwarded (one request per connection); https goes
// through CONNECT as an opaque tunnel to the checked address. A request
// refused or failed, or a head that never comes whole, gets one answer and
// the connection is closed.
#pragma once

#include "notes/web/CheckedFetch.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <functional>

namespace kestrin {

class CheckingProxy : public QObject {
    Q_OBJECT

public:
    // The addresses a name resolves to; the system resolver by default.
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

    explicit CheckingProxy(CheckedFetch::Reach reach, Resolver resolver = {}, QObject* parent = nullptr);

    // Listens on 127.0.0.1 at a port of the system's choice.
    bool listen();
    // Serves on a socket already listening (see reserve).
    bool adopt(qintptr listeningSocket);
    quint16 port() const { return server_.serverPort(); }

    // A listening socket on 127.0.0.1 made without an event loop, so its
    // port can go on the web engine's command line before the application
    // object exists; -1 when it can't be made.
    static qintptr reserve(quint16* port);

    void setReach(CheckedFetch::Reach reach);
    // Requests turned down so far ("host:port"), for tests and diagnostics.
    QStringList refused() const;
    // Requests that failed so far, by the status they were answered with
    // ("400" for a head cut short, "408", "431", "502"), for the same.
    QStringList failed() const;

private:
    QCoro::Task<> serve(QTcpSocket* client);
    QCoro::Task<QList<QHostAddress>> addressesOf(QString host);

    QTcpServer server_;
    Resolver resolver_;
    mutable QMutex lock_;
    CheckedFetch::Reach reach_;
    QStringList refused_;
    QStringList failed_;
};

} // namespace kestrin

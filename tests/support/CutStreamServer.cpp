/*
 * Answers HTTP requests on a loopback port with one prepared response, whole or cut at a byte. The
 * constructor connects the handler before it listens; each accepted socket then gathers its
 * request in a buffer of its own before the reply is written and the connection closed. All of it
 * runs on the owning thread's event loop, so a client waiting on that thread must keep the loop
 * running.
 */
#include "CutStreamServer.h"

#include <QTcpSocket>

#include <memory>

namespace kestrin::test {

CutStreamServer::CutStreamServer(QByteArray response, qsizetype cutAt) : response_(std::move(response)), cutAt_(cutAt)
{
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system choose a free port, which url() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
}

QUrl CutStreamServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

void CutStreamServer::serve(QTcpSocket* socket)
{
    // The request is read to its end (headers, then Content-Length bytes)
    // before anything is written, so the client never meets a reset while
    // it is still sending.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        received->append(socket->readAll());
        const qsizetype headerEnd = received->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray& line : received->left(headerEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:"))
                length = trimmed.mid(15).trimmed().toLongLong();
        }
        // With the blank line at byte 60 and a Content-Length of 10, this waits for 74 bytes.
        if (received->size() < headerEnd + 4 + length)
            return;
        ++requests_;
        // Bytes arriving later would otherwise find the request still complete and have it
        // answered and counted again.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->write(cutAt_ < 0 ? response_ : response_.left(cutAt_));
        // Closes once every byte written is sent.
        socket->disconnectFromHost();
    });
}

QByteArray CutStreamServer::chunked(const QList<QByteArray>& pieces)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                     "Connection: close\r\n\r\n";
    // Sizes are hexadecimal, so 26 bytes are announced as 1a; an empty piece would be the chunk
    // that ends the body.
    for (const QByteArray& piece : pieces)
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    return out + "0\r\n\r\n";
}

QByteArray CutStreamServer::closeDelimited(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + body;
}

} // namespace kestrin::test

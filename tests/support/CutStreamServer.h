// A loopback HTTP server in the test's own thread that answers every request
// with one fixed response and closes the connection after the response's
// first `cutAt` bytes: a reply cut off at a chosen byte, the same on every
// run. It serves from the event loop that the code under test already spins.
//
//   CutStreamServer server(CutStreamServer::chunked({"data: ...\n\n", "data: [DONE]\n\n"}), 120);
//   ScopedEnv env; env.set("KESTRIN_OPENROUTER_URL", server.url().toString().toUtf8());
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

namespace kestrin::test {

class CutStreamServer {
public:
    // `cutAt` < 0: the whole response.
    explicit CutStreamServer(QByteArray response, qsizetype cutAt = -1);
    CutStreamServer(const CutStreamServer&) = delete;
    CutStreamServer& operator=(const CutStreamServer&) = delete;

    bool isRunning() const { return server_.isListening(); }
    QUrl url() const; // http://127.0.0.1:<port>
    // Requests read to their end so far.
    int requestCount() const { return requests_; }

    // A 200 event-stream response whose body is `pieces` as chunks, each its
    // own chunk, then the last (empty) chunk.
    static QByteArray chunked(const QList<QByteArray>& pieces);
    // A 200 event-stream response whose body ends where the connection ends.
    static QByteArray closeDelimited(const QByteArray& body);

private:
    void serve(class QTcpSocket* socket);

    QTcpServer server_;
    QByteArray response_;
    qsizetype cutAt_;
    int requests_ = 0;
};

} // namespace kestrin::test

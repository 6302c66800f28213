// mock-openrouter: serves the model service's endpoints on a loopback address
// from a script of replies, records every request it receives, and can answer
// with any status, a slow reply, a slow stream or a stream cut in the middle.
//
//   mock-openrouter --script FILE [--record FILE] [--port N] [--host ADDRESS]
//
// Prints "listening on http://HOST:PORT" on its first line once it accepts
// connections (port 0, the default, picks a free one). Only loopback
// addresses are served.
#include "MockScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <sys/prctl.h>

namespace {

// The HTTP server runs handlers on several threads. This lock guards the request count, the record
// file and the script's position in its replies.
std::mutex lock;
std::condition_variable arrived; // a request was recorded
// Filled in main before the server starts, then changed only by nextSpec, which takes the lock.
mock::Script script;
QFile recordFile;
int requestCount = 0;

// Writes one JSON object per line and flushes it, so that a test can read the file while the
// server runs. The caller must hold the lock, or lines from two threads could mix. Without a
// record file it does nothing.
void record(const QJsonObject& entry)
{
    if (!recordFile.isOpen())
        return;
    recordFile.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n");
    recordFile.flush();
}

// Records the request and returns its number (from 0).
int recordRequest(const httplib::Request& req)
{
    std::lock_guard<std::mutex> l(lock);
    // Counts requests to all endpoints together, whether or not they are recorded to a file. The
    // number links this entry to the outcome of its stream.
    const int index = requestCount++;
    arrived.notify_all();
    QJsonObject headers;
    // Names are lowered so that a reader need not care how the client spelt them. A header sent
    // more than once keeps only its last value.
    for (const auto& [name, value] : req.headers)
        headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
    record(QJsonObject{{"kind", "request"},
                       {"index", index},
                       {"method", QString::fromStdString(req.method)},
                       {"path", QString::fromStdString(req.path)},
                       {"headers", headers},
                       {"body", QString::fromUtf8(req.body.data(), qsizetype(req.body.size()))}});
    return index;
}

void recordOutcome(int index, const char* outcome, int chunksSent)
{
    std::lock_guard<std::mutex> l(lock);
    record(QJsonObject{{"kind", "outcome"}, {"index", index}, {"outcome", outcome}, {"chunksSent", chunksSent}});
}

std::optional<QJsonObject> nextSpec(const QString& endpoint, const QByteArray& requestBody)
{
    std::lock_guard<std::mutex> l(lock);
    return script.next(endpoint, requestBody);
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits until `count` requests have arrived in all, or a minute has passed
// (a client that never sends them must not keep the server forever).
void holdUntil(int count)
{
    std::unique_lock<std::mutex> l(lock);
    // The wait releases the lock, which lets other handlers record their requests and wake this
    // one. The condition is tested first, so a count of 0 returns at once.
    arrived.wait_for(l, std::chrono::minutes(1), [count] { return requestCount >= count; });
}

// Runs after the request was recorded, so a request counts towards its own hold: with a holdUntil
// of 2, the first waits for one more. The waits block only the thread that serves this request.
void send(const mock::Reply& reply, int index, httplib::Response& res)
{
    holdUntil(reply.holdUntil);
    sleepMs(reply.delayMs);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name.toStdString(), value.toStdString());
    if (!reply.streamed) {
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
        return;
    }
    // The library calls the provider after this function has returned and `reply` is gone, so the
    // lambda shares ownership of a copy of the chunks.
    auto chunks = std::make_shared<QList<mock::Chunk>>(reply.chunks);
    const bool repeat = reply.repeat;
    res.set_chunked_content_provider(
        reply.contentType.toStdString(), [chunks, index, repeat](size_t, httplib::DataSink& sink) {
            int sent = 0;
            // One call sends the whole stream. A repeated stream goes round until a break or until
            // the client leaves, so it does not reach sink.done(). An empty list must end the
            // loop, as it would otherwise spin without writing anything.
            do {
                for (const mock::Chunk& c : *chunks) {
                    switch (c.kind) {
                    case mock::Chunk::Kind::Pause: sleepMs(c.pauseMs); break;
                    case mock::Chunk::Kind::Break:
                        recordOutcome(index, "broken", sent);
                        return false; // closes the connection without ending the body
                    case mock::Chunk::Kind::Bytes:
                        // A failed write is how a client that hung up is noticed. `sent` counts
                        // only the byte chunks written before that, not pauses.
                        if (!sink.is_writable() || !sink.write(c.bytes.constData(), size_t(c.bytes.size()))) {
                            recordOutcome(index, "client-gone", sent);
                            return false;
                        }
                        ++sent;
                        break;
                    }
                }
            } while (repeat && !chunks->isEmpty());
            sink.done();
            recordOutcome(index, "completed", sent);
            return true;
        });
}

// What an endpoint answers when the script has no reply for it.
QJsonObject fallbackSpec(const QString& endpoint, const httplib::Request& req)
{
    if (endpoint == QLatin1String("key")) {
        QStringList accepted;
        {
            // The lock covers just the copy of the list; the comparison works on that copy.
            std::lock_guard<std::mutex> l(lock);
            accepted = script.acceptedKeys();
        }
        if (!accepted.isEmpty()) {
            const QString auth = QString::fromStdString(req.get_header_value("Authorization"));
            // 7 is the length of "Bearer ", so "Bearer abc" is checked as "abc". The scheme must
            // be spelt exactly so. If the script lists no keys, any request is accepted.
            const bool ok = auth.startsWith(QLatin1String("Bearer ")) && accepted.contains(auth.mid(7));
            return ok ? QJsonObject{{"json", QJsonObject{{"data", QJsonObject{{"label", "mock"}}}}}}
                      : QJsonObject{{"status", 401}, {"message", "No auth credentials found"}};
        }
        return QJsonObject{{"json", QJsonObject{{"data", QJsonObject{{"label", "mock"}}}}}};
    }
    // The flag makes buildReply compute answers with no rules or defaults given: 0.5 and even
    // choices.
    if (endpoint == QLatin1String("zid"))
        return QJsonObject{{"zid", true}};
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    // Follows the request's own stream flag, so a client gets the form it asked for.
    if (body.value("stream").toBool())
        return QJsonObject{{"events", QJsonArray{"This is a reply from the mock model service."}}};
    return QJsonObject{{"content", "This is a reply from the mock model service."}};
}

// The order matters: the request is recorded first, so it is on file and counted before any hold
// or delay begins.
void handle(const QString& endpoint, const httplib::Request& req, httplib::Response& res)
{
    const int index = recordRequest(req);
    const QJsonObject spec =
        nextSpec(endpoint, QByteArray::fromStdString(req.body)).value_or(fallbackSpec(endpoint, req));
    send(mock::buildReply(spec, QByteArray::fromStdString(req.body)), index, res);
}

int usage()
{
    std::fprintf(stderr, "usage: mock-openrouter --script FILE [--record FILE] [--port N] [--host ADDRESS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // By default, writing to a connection the client has closed can end the process. Ignored, it
    // becomes a failed write, which the stream reports as "client-gone".
    std::signal(SIGPIPE, SIG_IGN);
    // A test that crashes must not leave its server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    QString scriptPath, recordPath, host = QStringLiteral("127.0.0.1");
    int port = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Every option takes a value, so a last argument standing alone is an error. If an option
        // is repeated, the later value wins.
        if (i + 1 >= args.size())
            return usage();
        const QString value = args[++i];
        if (a == QLatin1String("--script"))
            scriptPath = value;
        else if (a == QLatin1String("--record"))
            recordPath = value;
        else if (a == QLatin1String("--port"))
            port = value.toInt();
        else if (a == QLatin1String("--host"))
            host = value;
        else
            return usage();
    }

    QHostAddress address;
    // "localhost" is accepted by name because setAddress reads only numeric addresses. Any other
    // name fails to parse and is refused.
    if (!(host == QLatin1String("localhost") || (address.setAddress(host) && address.isLoopback()))) {
        std::fprintf(stderr, "mock-openrouter: only loopback addresses are served\n");
        return 2;
    }

    // An empty object is a valid script without replies, so a server started without --script
    // gives its default answers.
    QByteArray scriptText = "{}";
    if (!scriptPath.isEmpty()) {
        QFile f(scriptPath);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mock-openrouter: cannot read %s\n", qPrintable(scriptPath));
            return 1;
        }
        scriptText = f.readAll();
    }
    QString error;
    std::optional<mock::Script> parsed = mock::Script::parse(scriptText, &error);
    if (!parsed) {
        std::fprintf(stderr, "mock-openrouter: bad script: %s\n", qPrintable(error));
        return 1;
    }
    script = std::move(*parsed);

    if (!recordPath.isEmpty()) {
        recordFile.setFileName(recordPath);
        // Append keeps the entries of earlier runs, while the request numbers start again from 0
        // in each run.
        if (!recordFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "mock-openrouter: cannot write %s\n", qPrintable(recordPath));
            return 1;
        }
    }

    httplib::Server server;
    server.Post("/api/v1/chat/completions",
                [](const httplib::Request& req, httplib::Response& res) { handle(QStringLiteral("chat"), req, res); });
    server.Get("/api/v1/auth/key",
               [](const httplib::Request& req, httplib::Response& res) { handle(QStringLiteral("key"), req, res); });
    server.Post("/api/v1/systemone",
                [](const httplib::Request& req, httplib::Response& res) { handle(QStringLiteral("zid"), req, res); });

    const std::string bindHost = host.toStdString();
    int bound = port;
    if (port == 0) {
        // The chosen port is known only after binding, and a negative result means failure.
        bound = server.bind_to_any_port(bindHost);
        if (bound < 0) {
            std::fprintf(stderr, "mock-openrouter: cannot listen on %s\n", bindHost.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(bindHost, port)) {
        std::fprintf(stderr, "mock-openrouter: cannot listen on %s:%d\n", bindHost.c_str(), port);
        return 1;
    }
    // An IPv6 address needs brackets in a URL to set it apart from the port: "::1" is shown as
    // [::1].
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    std::printf("listening on http://%s:%d\n", qPrintable(shownHost), bound);
    // Output to a pipe is buffered, so without the flush a parent process waiting for this line
    // would not see it while the server runs. It has to come before the next call, which blocks
    // until the server stops.
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

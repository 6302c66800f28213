/*
 * Drives a mock model service in a child process and talks to it through two files in a temporary
 * folder: the script it is given and the log of requests it writes. The constructor writes the
 * script, starts the process, learns the port from its standard output and only then redirects the
 * environment variable. Queries read the log afresh each time, and the waiting methods repeat such
 * queries until they hold or time out. The builders at the end make the JSON objects that the
 * script is put together from.
 */
#include "MockModelServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

namespace kestrin::test {

QJsonObject RecordedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

MockModelServer::MockModelServer(const QJsonObject& script, bool becomeService)
    : tmp_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kestrin-mock-XXXXXX"))
{
    dir_ = tmp_->path();
    QFile scriptFile(dir_ + "/script.json");
    if (!scriptFile.open(QIODevice::WriteOnly)) {
        error_ = "cannot write the script";
        return;
    }
    scriptFile.write(QJsonDocument(script).toJson());
    // Closed before the process starts, so the script is flushed to disk by the time it is read.
    scriptFile.close();

    process_ = std::make_unique<QProcess>();
    // Standard error stays apart so that its messages can't land inside the address line, and can
    // be added to the error text below.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(programPath("mock-openrouter"),
                    {"--script", dir_ + "/script.json", "--record", dir_ + "/requests.jsonl"});
    if (!process_->waitForStarted(10000)) {
        error_ = process_->errorString();
        // Without a process, isRunning() is false and stop() has nothing to end.
        process_.reset();
        return;
    }
    QByteArray first;
    QDeadlineTimer deadline(10000);
    // The line may come in several reads, so output is gathered up to a line break. The wait also
    // ends after ten seconds or when the process exits, which leaves the prefix to be found
    // missing below.
    while (!first.contains('\n') && !deadline.hasExpired() && process_->state() == QProcess::Running) {
        process_->waitForReadyRead(100);
        first += process_->readAllStandardOutput();
    }
    const QByteArray prefix = "listening on http://127.0.0.1:";
    const qsizetype at = first.indexOf(prefix);
    if (at < 0) {
        error_ = QString::fromUtf8(first + process_->readAllStandardError());
        // The environment has not been touched yet, so this only ends the process.
        stop();
        return;
    }
    port_ = first.mid(at + prefix.size()).trimmed().toInt();
    if (becomeService) {
        service_ = true;
        // An unset variable and an empty one are told apart: previousURL_ stays without a value
        // only when there was none. Servers that overlap must stop in reverse order, since each
        // puts back the address it found.
        if (qEnvironmentVariableIsSet("KESTRIN_OPENROUTER_URL"))
            previousURL_ = qgetenv("KESTRIN_OPENROUTER_URL");
        qputenv("KESTRIN_OPENROUTER_URL", url().toString().toUtf8());
    }
}

// Stopping has to happen here: left to the members, the temporary folder would be removed before
// the process, which is declared first and so destroyed last.
MockModelServer::~MockModelServer() { stop(); }

bool MockModelServer::isRunning() const { return process_ && process_->state() == QProcess::Running; }

QUrl MockModelServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

void MockModelServer::stop()
{
    // Done even if the process has already died by itself, and once only, so a later stop() can't
    // overwrite an address set since.
    if (service_) {
        if (previousURL_)
            qputenv("KESTRIN_OPENROUTER_URL", *previousURL_);
        else
            qunsetenv("KESTRIN_OPENROUTER_URL");
        service_ = false;
    }
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // Asks first and kills only after three seconds without an exit. The folder stays until
        // destruction, so requests() can still be read after a stop.
        process_->terminate();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(3000);
        }
    }
    process_.reset();
}

QList<RecordedRequest> MockModelServer::requests() const
{
    QList<RecordedRequest> list;
    QFile f(dir_ + "/requests.jsonl");
    if (!f.open(QIODevice::ReadOnly))
        return list;
    // An outcome is a log line of its own, apart from its request, so outcomes are collected by
    // index first and joined to the requests after the loop.
    QMap<int, QString> outcomes;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // A blank or half-written line parses to an empty object and is skipped; a later call
        // reads it once it is whole.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        if (o.value("kind") == QLatin1String("outcome")) {
            outcomes.insert(o.value("index").toInt(), o.value("outcome").toString());
            continue;
        }
        RecordedRequest r;
        r.index = o.value("index").toInt();
        r.method = o.value("method").toString();
        r.path = o.value("path").toString();
        const QJsonObject headers = o.value("headers").toObject();
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
            r.headers.insert(it.key(), it.value().toString());
        r.body = o.value("body").toString().toUtf8();
        list.append(r);
    }
    for (RecordedRequest& r : list)
        r.outcome = outcomes.value(r.index);
    return list;
}

QList<RecordedRequest> MockModelServer::requests(const QString& path) const
{
    QList<RecordedRequest> list;
    for (const RecordedRequest& r : requests()) {
        if (r.path == path)
            list.append(r);
    }
    return list;
}

bool MockModelServer::waitForRequests(int count, int timeoutMs) const
{
    return waitUntil([&] { return requests().size() >= count; }, timeoutMs);
}

QString MockModelServer::waitForOutcome(int index, int timeoutMs) const
{
    // Stays empty when the time runs out, when no request has this index, or when its reply has
    // not ended.
    QString outcome;
    waitUntil(
        [&] {
            for (const RecordedRequest& r : requests()) {
                if (r.index == index)
                    outcome = r.outcome;
            }
            return !outcome.isEmpty();
        },
        timeoutMs);
    return outcome;
}

namespace Mock {

QJsonObject stream(const QJsonArray& events, bool done) { return {{"events", events}, {"done", done}}; }
QJsonValue text(const QString& piece) { return piece; }
QJsonObject tool(int index, const QString& name, const QString& arguments)
{
    // The name and arguments are written even when empty; only a negative index leaves its key
    // out.
    QJsonObject t{{"name", name}, {"arguments", arguments}};
    if (index >= 0)
        t.insert("index", index);
    return {{"tool", t}};
}
QJsonObject pause(int ms) { return {{"delayMs", ms}}; }
QJsonObject cut() { return {{"break", true}}; }
QJsonObject doneLine() { return {{"done", true}}; }
QJsonObject line(const QString& raw) { return {{"line", raw}}; }
// Base64 carries bytes that are not valid UTF-8 through the JSON script unchanged.
QJsonObject bytes(const QByteArray& raw) { return {{"bytes", QString::fromLatin1(raw.toBase64())}}; }
QJsonObject data(const QJsonValue& payload) { return {{"data", payload}}; }

QJsonObject content(const QJsonValue& content) { return {{"content", content}}; }
QJsonObject status(int code, const QString& message) { return {{"status", code}, {"message", message}}; }
QJsonObject raw(int code, const QByteArray& body, const QString& contentType)
{
    return {{"status", code}, {"body", QString::fromUtf8(body)}, {"contentType", contentType}};
}
QJsonObject json(int code, const QJsonValue& body) { return {{"status", code}, {"json", body}}; }
// The reply is a copy with one key added, so this, heldUntil() and when() can be nested around the
// same reply.
QJsonObject delayed(QJsonObject reply, int ms)
{
    reply.insert("delayMs", ms);
    return reply;
}

QJsonObject heldUntil(QJsonObject reply, int requests)
{
    reply.insert("holdUntil", requests);
    return reply;
}

QJsonObject when(const QJsonObject& match, QJsonObject reply)
{
    reply.insert("match", match);
    return reply;
}

QJsonObject zid(const QJsonObject& answers, const QJsonObject& defaults)
{
    return {{"zid", true}, {"answers", answers}, {"defaults", defaults}};
}
QJsonObject noul(double probability) { return {{"noul", probability}}; }
QJsonObject choice(const QJsonObject& probabilities)
{
    QString best;
    // Starts below zero so that a label with probability 0 can still be chosen. For {"no": 0.3,
    // "yes": 0.7} the choice is "yes" with confidence 0.7; a tie goes to the first key in order,
    // and no labels give an empty choice with confidence 0.
    double bestP = -1;
    for (auto it = probabilities.constBegin(); it != probabilities.constEnd(); ++it) {
        if (it.value().toDouble() > bestP) {
            bestP = it.value().toDouble();
            best = it.key();
        }
    }
    return {{"probabilities", probabilities}, {"choice", best}, {"confidence", std::max(0.0, bestP)}};
}

} // namespace Mock

} // namespace kestrin::test

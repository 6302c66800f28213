// Starting the notes host off the main thread.
#include "notes/bridge/NotesHost.h"

#include "base/Background.h"
#include "base/InstallLayout.h"
#include "base/Pace.h"
#include "notes/bridge/NotesError.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace kestrin::NotesHost {

namespace {

// A run may wait on the notes for minutes, so runs get threads of their own
// rather than blocking the shared pool. Never destroyed: a hung run must not
// hold up the end of the program.
QThreadPool* hostPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

} // namespace

QString program()
{
    const QString custom = qEnvironmentVariable("KESTRIN_NOTES_HOST");
    if (!custom.isEmpty())
        return custom;
    return InstallLayout::programDir() + QStringLiteral("/kestrin-notes-host");
}

namespace {

// One run on the calling thread: the request written, both pipes read to the
// end, standard output to `reader` as it comes when there is one. A run not
// over within `limit` is killed: a hung notes host must not hold a sync, a
// read or the notes gate behind it for ever.
Result runHere(const QString& path, const QByteArray& request, const OutputReader& reader, std::chrono::seconds limit)
{
    const QDeadlineTimer deadline(qint64(Pace::scaled(int(limit.count() * 1000))));
    // At least 1 ms: a wait of 0 doesn't wait, and -1 would wait for ever.
    const auto left = [&deadline] { return int(std::clamp<qint64>(deadline.remainingTime(), 1, 1 << 30)); };
    QProcess p;
    p.setInputChannelMode(QProcess::ManagedInputChannel);
    p.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef F_SETPIPE_SZ
    // A reply of megabytes then comes in a few large reads instead of
    // thousands of small ones. Set in the child, on its end of the pipe;
    // where the system refuses, the pipe keeps its size.
    p.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); });
#endif
    p.start(path, QStringList(), QIODevice::ReadWrite);
    if (!p.waitForStarted(left())) {
        p.kill();
        throw NotesError(p.errorString());
    }
    // The waits drain both output pipes too, so a program that writes before
    // it has read everything can't block us or itself.
    p.write(request);
    while (p.bytesToWrite() > 0 && p.state() == QProcess::Running)
        if (!p.waitForBytesWritten(left()))
            break;
    p.closeWriteChannel();
    // Waits for the end until the deadline; then ends the run.
    bool ended = false;
    const auto finish = [&] {
        if (p.waitForFinished(left()) || p.state() == QProcess::NotRunning)
            return;
        ended = true;
        p.kill();
        p.waitForFinished(5000);
    };
    Result r;
    if (reader) {
        // Each wait reads whatever both pipes hold, so a program that writes
        // much to standard error can't stall with its output half-written.
        p.setReadChannel(QProcess::StandardOutput);
        for (;;) {
            const QByteArray piece = p.readAllStandardOutput();
            if (!piece.isEmpty())
                reader(piece);
            else if (deadline.hasExpired() || !p.waitForReadyRead(left()))
                break; // the program has ended (or can't be waited on), or its time is up
        }
        finish();
        const QByteArray rest = p.readAllStandardOutput();
        if (!rest.isEmpty())
            reader(rest);
        reader({});
    } else {
        finish();
        r.out = p.readAllStandardOutput();
    }
    r.err = p.readAllStandardError();
    r.program = path;
    // On a crash QProcess gives the signal as the exit code.
    const bool crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = crashed || ended ? -1 : p.exitCode();
    r.signal = crashed ? p.exitCode() : 0;
    if (ended)
        r.endedAfter = limit;
    return r;
}

} // namespace

namespace {

// One request per run: a JSON object naming its op (the host reads one value).
[[maybe_unused]] bool isRequest(const QByteArray& request)
{
    return request.startsWith('{') && request.endsWith('}') && request.contains("\"op\"");
}

} // namespace

QCoro::Task<Result> run(QByteArray request)
{
    Q_ASSERT(isRequest(request));
    auto work = [path = program(), request] { return runHere(path, request, {}, kRunLimit); };
    QCoro::Task<Result> running = Background::run(hostPool(), std::move(work));
    Result result = co_await running;
    co_return result;
}

QCoro::Task<Result> runReading(QByteArray request, OutputReader reader)
{
    Q_ASSERT(isRequest(request));
    Q_ASSERT(reader);
    auto work = [path = program(), request, reader] { return runHere(path, request, reader, kReadAllLimit); };
    QCoro::Task<Result> running = Background::run(hostPool(), std::move(work));
    Result result = co_await running;
    co_return result;
}

std::optional<NotesHostError> failureOf(const Result& result)
{
    if (result.exitCode != 1)
        return std::nullopt;
    return NotesHostError::fromLine(result.err);
}

QString errorText(const QByteArray& err)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(err);
    if (decode.hasError())
        return QStringLiteral("The notes store failed");
    return text;
}

QString failureText(const Result& result)
{
    if (result.endedAfter)
        return QStringLiteral("the notes host didn't answer in %1 minutes and was ended: %2")
            .arg(result.endedAfter->count() / 60)
            .arg(result.program);
    if (!result.err.trimmed().isEmpty())
        return errorText(result.err);
    const QString how = result.exitCode == -1 ? QStringLiteral("was killed by signal %1").arg(result.signal)
                                              : QStringLiteral("stopped (exit %1)").arg(result.exitCode);
    return QStringLiteral("the notes host ") + how + QStringLiteral(": ") + result.program;
}

} // namespace kestrin::NotesHost

// Reading the configured failure and counting its firings.
#include "HostFaults.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace kestrin::notes_host {

namespace {

std::optional<QByteArray> textOf(const QString& kind)
{
    if (kind == QLatin1String("denied"))
        return QStringLiteral("execution error: Not authorized to send Apple events to Notes. (-1743)").toUtf8();
    if (kind == QLatin1String("not-allowed"))
        return QStringLiteral("execution error: Sending Apple events to Notes is not allowed.").toUtf8();
    if (kind == QLatin1String("busy"))
        return QStringLiteral("execution error: Error: Error: AppleEvent handler failed. (-10000)").toUtf8();
    if (kind == QLatin1String("timeout"))
        return QStringLiteral("execution error: Error: Error: AppleEvent timed out. (-1712)").toUtf8();
    if (kind == QLatin1String("missing"))
        return QStringLiteral("execution error: Error: Error: Can’t get object. (-1728)").toUtf8();
    if (kind == QLatin1String("cant-get"))
        return QStringLiteral("execution error: Notes got an error: Can’t get note 1 of folder 1.").toUtf8();
    if (kind == QLatin1String("handler"))
        return QStringLiteral("execution error: Notes got an error: AppleEvent handler failed.").toUtf8();
    if (kind == QLatin1String("other"))
        return QStringLiteral("execution error: Error: Error: Notes got an error: "
                              "The operation couldn’t be completed. (-50)")
            .toUtf8();
    if (kind == QLatin1String("bad-utf8"))
        return QByteArray("execution error: \xff\xfe\xfd (-1)");
    return std::nullopt;
}

} // namespace

QString Fault::key() const
{
    return kind + QLatin1Char('|') + QString::number(times) + QLatin1Char('|') + op + QLatin1Char('|')
           + (after ? QLatin1Char('1') : QLatin1Char('0'));
}

std::optional<Fault> configuredFault()
{
    const QString kind = qEnvironmentVariable("KESTRIN_NOTES_HOST_FAIL");
    if (kind.isEmpty())
        return std::nullopt;
    Fault f;
    f.kind = kind;
    const std::optional<QByteArray> text = textOf(kind);
    if (!text)
        throw std::runtime_error("unknown KESTRIN_NOTES_HOST_FAIL: " + kind.toStdString());
    f.text = *text;
    const QString times = qEnvironmentVariable("KESTRIN_NOTES_HOST_FAIL_TIMES");
    if (times.isEmpty() || times == QLatin1String("once")) {
        f.times = 1;
    } else if (times == QLatin1String("always")) {
        f.times = -1;
    } else {
        bool ok = false;
        f.times = times.toInt(&ok);
        if (!ok || f.times < 0)
            throw std::runtime_error("unknown KESTRIN_NOTES_HOST_FAIL_TIMES: " + times.toStdString());
    }
    f.op = qEnvironmentVariable("KESTRIN_NOTES_HOST_FAIL_OP");
    f.after = qEnvironmentVariable("KESTRIN_NOTES_HOST_FAIL_AFTER") == QLatin1String("1");
    return f;
}

bool fires(const Fault& fault, const QString& op, QJsonObject& counts)
{
    if (!fault.op.isEmpty() && !fault.op.split(QLatin1Char(',')).contains(op))
        return false;
    const QString key = fault.key();
    const int count = counts.value(key).toInt(0);
    if (fault.times >= 0 && count >= fault.times)
        return false;
    counts.insert(key, count + 1);
    return true;
}

std::optional<QString> holdFile()
{
    const QString file = qEnvironmentVariable("KESTRIN_NOTES_HOST_HOLD");
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

void holdWhile(const QString& file)
{
    QElapsedTimer held;
    held.start();
    while (QFileInfo::exists(file) && held.elapsed() < 600'000)
        QThread::msleep(5);
}

} // namespace kestrin::notes_host

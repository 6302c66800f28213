// The capture log's file: read, trim, rewrite atomically under one lock.
#include "capture/CaptureLog.h"

#include "base/DataDir.h"
#include "base/Shared.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace kestrin {

CaptureLog& CaptureLog::shared()
{
    return sharedInstance<CaptureLog>([] { return new CaptureLog(); });
}

void CaptureLog::setShared(CaptureLog* log) { installShared(log); }

QString CaptureLog::path() const { return path_.isEmpty() ? DataDir::file(QStringLiteral("capture.log")) : path_; }

QString CaptureLog::stamp(const QDateTime& when)
{
    // The quoted Z is a literal letter and converts nothing, so the time has to be in UTC before
    // it is formatted.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString CaptureLog::appended(const QString& oldText, const QString& line)
{
    QStringList lines = oldText.split(u'\n', Qt::SkipEmptyParts);
    lines.append(line);
    // With 200 old lines and the new one there are 201, so the first is erased. The new line is
    // last and always survives.
    if (lines.size() > kMaxLines)
        lines.erase(lines.begin(), lines.end() - kMaxLines);
    return lines.join(u'\n') + u'\n';
}

void CaptureLog::write(const QString& message)
{
    const QString line = stamp(QDateTime::currentDateTimeUtc()) + QStringLiteral("  ") + message;
    // Held until the commit, because reading, trimming and replacing must be one step: two writers
    // starting from the same old text would lose a line.
    QMutexLocker locked(&lock_);
    const QString file = path();
    QString oldText;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(in.readAll());
        // A file that isn't valid UTF-8 counts as empty, so the log starts again with this line.
        if (!utf8.hasError())
            oldText = decoded;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    // What was captured, and from where: the owner's alone.
    out.setPermissions(DataDir::kPrivateFile);
    out.write(appended(oldText, line).toUtf8());
    // Replaces the old file only now; if it fails, the old log stays.
    out.commit();
}

void captureLog(const QString& message) { CaptureLog::shared().write(message); }

} // namespace kestrin

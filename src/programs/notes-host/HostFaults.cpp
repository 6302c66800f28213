// Reading the configured failure and counting its firings.
#include "HostFaults.h"

#include "HostLibrary.h"

#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/folder/NotesFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <stdexcept>

namespace kestrin::notes_host {

namespace {

// The line a run of this kind prints on standard error.
std::optional<QByteArray> lineOf(const QString& kind)
{
    using Kind = NotesHostError::Kind;
    // A name found here yields its complete standard error line, built by NotesHostError from the
    // kind and the message. A name in neither this table nor the garbled case below ends as no
    // line, which configuredFault() turns into an exception.
    static const struct {
        const char* name;
        Kind kind;
        const char* message;
    } kFaults[] = {
        {"busy", Kind::busy, "The notes are busy."},
        {"timeout", Kind::timeout, "The notes didn't answer in time."},
        {"denied", Kind::denied, "kestrin-notes-host may not read the notes."},
        {"notFound", Kind::notFound, "There is no note with that id."},
        {"locked", Kind::locked, "This note is locked."},
        {"changed", Kind::changed, "The note changed since Kestrin read it. Nothing was written."},
        {"failed", Kind::failed, "The operation couldn't be completed."},
    };
    for (const auto& f : kFaults)
        if (kind == QLatin1String(f.name))
            return NotesHostError(f.kind, QString::fromUtf8(f.message)).line();
    // A failure that isn't a failure line at all, nor readable text.
    if (kind == QLatin1String("garbled"))
        return QByteArray("\xff\xfe\xfd (-1)");
    return std::nullopt;
}

} // namespace

// Names the counter in the counts file. With kind busy, one firing, ops "set,append" and no after,
// it is "busy|1|set,append|0". A change to any of the four settings therefore starts a count of
// its own at zero.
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
    const std::optional<QByteArray> line = lineOf(kind);
    if (!line)
        throw std::runtime_error("unknown KESTRIN_NOTES_HOST_FAIL: " + kind.toStdString());
    f.line = *line;
    const QString times = qEnvironmentVariable("KESTRIN_NOTES_HOST_FAIL_TIMES");
    if (times.isEmpty() || times == QLatin1String("once")) {
        f.times = 1;
    } else if (times == QLatin1String("always")) {
        // Negative means no limit: fires() compares the count only when times is zero or more. A
        // negative number in the variable is refused below, so only "always" gets here.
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

QString countsFile(const QString& folder)
{
    if (folder.isEmpty())
        return HostLibrary::defaultPath() + QStringLiteral(".faults.json");
    // Beside the folder's state rather than in it: a state folder that
    // another path's state moves into must not exist yet.
    const QString real = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder doesn't exist, and the path as given stands in
    // for it. Otherwise symbolic links are resolved, so two paths to one folder share their
    // counts.
    return folder::NotesFolder::stateFolder(HostLibrary::folderStateRoot(), real.isEmpty() ? folder : real)
           + QStringLiteral(".faults.json");
}

bool fires(const Fault& fault, const QString& op, const QString& counts)
{
    // Checked before the disk is touched, so a run of another op neither waits for the lock nor
    // uses up a firing. Entries must match exactly, spaces included.
    if (!fault.op.isEmpty() && !fault.op.split(QLatin1Char(',')).contains(op))
        return false;
    const QString dir = QFileInfo(counts).absolutePath();
    if (!DataDir::makeOwnerOnlyPath(dir))
        throw std::runtime_error("can't create the folder " + dir.toStdString());
    // Held until the function returns, so that reading, comparing and writing the count are one
    // step. Without it two processes could both read 0 and both fire a "once" fault.
    QLockFile lock(counts + QStringLiteral(".lock"));
    if (!lock.lock())
        throw std::runtime_error("can't lock " + counts.toStdString());
    QFile in(counts);
    // A file that is missing or isn't a JSON object gives an empty object, so counting starts from
    // zero.
    QJsonObject fired = in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
    in.close();
    const QString key = fault.key();
    const int count = fired.value(key).toInt(0);
    // With times at 2, the runs that find 0 and 1 fire and store 1 and 2; the next finds 2 and
    // stops here, leaving the file as it is. A times of 0 never fires.
    if (fault.times >= 0 && count >= fault.times)
        return false;
    fired.insert(key, count + 1);
    QSaveFile out(counts);
    // QSaveFile replaces the old file only on commit, so a failed write keeps the earlier counts.
    if (!openOwnerOnly(out) || !writeAll(out, QJsonDocument(fired).toJson(QJsonDocument::Compact)) || !out.commit())
        throw std::runtime_error("can't write " + counts.toStdString());
    return true;
}

std::optional<QString> holdFile()
{
    const QString file = qEnvironmentVariable("KESTRIN_NOTES_HOST_HOLD");
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

bool holdsAtWrite() { return qEnvironmentVariable("KESTRIN_NOTES_HOST_HOLD_AT") == QLatin1String("write"); }

void holdWhile(const QString& file)
{
    QElapsedTimer held;
    held.start();
    // Looks every 5 milliseconds. A file that doesn't exist at the start means no wait, and the
    // caller isn't told whether the file went or the time ran out.
    while (QFileInfo::exists(file) && held.elapsed() < 600'000)
        QThread::msleep(5);
}

} // namespace kestrin::notes_host

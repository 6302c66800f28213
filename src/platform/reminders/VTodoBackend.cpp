// Reminders kept as VTODO files.
#include "platform/reminders/VTodoBackend.h"

#include "base/Background.h"
#include "base/DataDir.h"
#include "base/SmallFile.h"
#include "reminders/RemindersError.h"
#include "platform/reminders/ReminderFolder.h"
#include "platform/reminders/VTodoFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <variant>

#include <sys/stat.h>

namespace kestrin {

namespace {

// Task files are small; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

const QString kNotFound =
    QStringLiteral("That reminder couldn't be found. It may have been deleted from your reminders folder.");

// Missing, too large and unreadable files all give nothing; callers that need the reason use
// SmallFile directly.
std::optional<QByteArray> readFile(const QString& path)
{
    SmallFile f = SmallFile::read(path, kMaxFileBytes);
    if (f.status != SmallFile::Status::read)
        return std::nullopt;
    return std::move(f.bytes);
}

// What a file's bytes are known by without reading them: a file rewritten
// (in place or replaced) changes one of these.
struct Stamp {
    // Device and inode together name the file itself, so one replaced by renaming is noticed even
    // if its size and times are equal.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // The time of the last change to the file's record. It moves even when a tool sets the
    // modification time back to an old value.
    qint64 changedNs = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// A file as the last scan parsed it: what it gave, kept while its stamp holds.
// A file changed within a second of its parse may change again within the
// same tick of the clock, size and all: it is parsed again until it is older.
struct Parsed {
    Stamp stamp;
    // On the same clock and in the same unit as Stamp::modifiedNs, because scan() compares the
    // two.
    qint64 parsedAtNs = 0;
    QString listID;
    // At most one of `entry` and `skip` is set. Neither is set for a calendar file that holds no
    // task, which is passed over without being reported.
    std::optional<VTodoBackend::Entry> entry;
    std::optional<VTodoBackend::Scan::Skip> skip;
};

// Guards parsedFiles(), which all scans of the process share: those of every backend, of locate()
// and of ReminderAlarms, which may overlap.
QMutex parsedLock;
QHash<QString, Parsed>& parsedFiles()
{
    static QHash<QString, Parsed> files;
    return files;
}

// The file's stamp, after following links; a reason when it isn't a regular file.
std::variant<Stamp, QString> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("it can't be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Tested before anything opens the path, as opening a FIFO for reading can wait for a writer
    // without end.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it isn't a regular file");
    return Stamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                 qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Parses one file and never throws for a bad one: the trouble becomes a Skip that scan() reports.
// The parse time is taken before the read, so a file written during the read doesn't look older
// than it is.
Parsed parseFile(const QString& path, const Stamp& stamp, const QString& listID)
{
    Parsed p{stamp, QDateTime::currentMSecsSinceEpoch() * 1000000, listID, std::nullopt, std::nullopt};
    // In milliseconds, the unit report() compares; nanoseconds serve only the stamps.
    const qint64 changed = stamp.modifiedNs / 1000000;
    SmallFile f = SmallFile::read(path, kMaxFileBytes);
    if (f.status != SmallFile::Status::read) {
        p.skip = VTodoBackend::Scan::Skip{
            f.status == SmallFile::Status::missing ? QStringLiteral("it can't be read") : f.problem, changed};
        return p;
    }
    VTodoFile::Parsed parsed = VTodoFile::parse(f.bytes);
    if (!parsed.file) {
        if (!parsed.noTask)
            p.skip = VTodoBackend::Scan::Skip{parsed.problem, changed};
        return p;
    }
    VTodoBackend::Entry e;
    e.item = parsed.file->item(listID);
    e.path = path;
    e.completed = parsed.file->completedAt();
    e.alarms = parsed.file->alarmMoments();
    p.entry = std::move(e);
    return p;
}

} // namespace

// Every write of a task file goes through writer_, which starts out as saveWhole().
VTodoBackend::VTodoBackend(ReminderFolder& folder) : folder_(folder), writer_(&VTodoBackend::saveWhole) {}

VTodoBackend::~VTodoBackend() = default;

QList<RList> VTodoBackend::lists() { return folder_.lists(); }

// Uses no member, only its arguments and the locked cache, so it can run away from the main
// thread. It stats each .ics file of each list, takes the cached parse where it still holds, and
// parses the rest.
VTodoBackend::Scan VTodoBackend::scan(const QString& root, const QList<RList>& lists)
{
    Scan out;
    QSet<QString> seen;
    QSet<QString> files;
    for (const RList& list : lists) {
        const QDir dir(root + QLatin1Char('/') + list.id);
        // Devices and FIFOs too (QDir::System), and links to them, so that
        // each is named as skipped rather than passed over without a word.
        const QFileInfoList found =
            dir.entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::System, QDir::Name);
        for (const QFileInfo& info : found) {
            const QString path = info.filePath();
            // Noted before anything can skip the file, so that the clean-up at the end forgets
            // only files no longer found.
            files.insert(path);
            const std::variant<Stamp, QString> stamp = stampOf(path);
            if (const QString* why = std::get_if<QString>(&stamp)) {
                out.skipped.insert(path, {*why, info.lastModified().toMSecsSinceEpoch()});
                continue;
            }
            std::optional<Parsed> known;
            {
                // Held for the lookup alone. Parsing happens without the lock, so a slow file
                // doesn't hold up another scan.
                const QMutexLocker hold(&parsedLock);
                const auto at = parsedFiles().constFind(path);
                constexpr qint64 settled = 1000000000;
                // Beyond an equal stamp, the file must have been over a second old when parsed.
                // Modified at 10.0 s and parsed at 10.4 s, it is parsed again; parsed at 11.5 s,
                // the result is kept.
                if (at != parsedFiles().cend() && at->stamp == std::get<Stamp>(stamp) && at->listID == list.id
                    && at->stamp.modifiedNs + settled < at->parsedAtNs)
                    known = *at;
            }
            if (!known) {
                known = parseFile(path, std::get<Stamp>(stamp), list.id);
                out.parsed.append(path);
                const QMutexLocker hold(&parsedLock);
                parsedFiles().insert(path, *known);
            }
            if (known->skip)
                out.skipped.insert(path, *known->skip);
            if (!known->entry)
                continue;
            // The first file of a UID stands for it, as a copy elsewhere may be stale.
            if (seen.contains(known->entry->item.id))
                continue;
            // Lists come in the order given and files by name, which settles which copy is the
            // first. Done tasks count here too, so a completed first copy hides an open one.
            seen.insert(known->entry->item.id);
            out.entries.append(*known->entry);
        }
    }
    // Files gone from the folder are forgotten.
    const QMutexLocker hold(&parsedLock);
    // Limits the clean-up to this root, as the cache may also hold files of another folder. The
    // slash keeps "/a/tasks" from matching "/a/tasks-old".
    const QString prefix = root + QLatin1Char('/');
    for (auto it = parsedFiles().begin(); it != parsedFiles().end();)
        it = it.key().startsWith(prefix) && !files.contains(it.key()) ? parsedFiles().erase(it) : std::next(it);
    return out;
}

// Replaces what was known from earlier scans. paths_ lets locate() go straight to a file, and
// unreadable_ gets lines such as "work/a.ics: it isn't a regular file".
void VTodoBackend::remember(const Scan& scan)
{
    paths_.clear();
    for (const Entry& e : scan.entries)
        paths_.insert(e.item.id, e.path);
    unreadable_.clear();
    const QDir root(folder_.path());
    for (auto it = scan.skipped.cbegin(); it != scan.skipped.cend(); ++it)
        unreadable_.append(root.relativeFilePath(it.key()) + QStringLiteral(": ") + it->reason);
    unreadable_.sort();
}

QStringList VTodoBackend::unreadableFiles() const { return unreadable_; }

void VTodoBackend::report(const Scan& scan)
{
    for (auto it = scan.skipped.cbegin(); it != scan.skipped.cend(); ++it) {
        // Each file is logged once per modification time, so repeated reloads don't repeat the
        // warning, but a file that changes and still can't be used is named again. The -1 stands
        // for a file not logged yet.
        if (logged_.value(it.key(), -1) == it->stamp)
            continue;
        logged_.insert(it.key(), it->stamp);
        qWarning().noquote() << "Kestrin: skipped the reminder file" << it.key() << "because" << it->reason;
    }
}

QCoro::Task<QList<RItem>> VTodoBackend::items()
{
    // Reloads can overlap. If the second finishes first, scanApplied_ becomes 2 and the first,
    // with generation 1, no longer replaces the newer paths. Its caller still gets the items it
    // found.
    const quint64 generation = ++scansStarted_;
    // Path and lists are read before the wait and copied, so the work doesn't touch the folder
    // object.
    const QString root = folder_.path();
    const QList<RList> lists = folder_.lists();
    auto work = [root, lists] { return scan(root, lists); };
    QCoro::Task<Scan> task = Background::run(std::move(work));
    const Scan found = co_await task;
    report(found);
    if (generation > scanApplied_) {
        scanApplied_ = generation;
        remember(found);
    }
    QList<RItem> open;
    for (const Entry& e : found.entries)
        if (!e.item.done)
            open.append(e.item);
    co_return open;
}

// Returns the completions from `since` up to now, both ends included. Done tasks without a
// completion time are left out, and so are times still to come. It leaves the paths and the
// unreadable files of the last items() as they are.
QCoro::Task<QList<QDateTime>> VTodoBackend::completedDates(QDateTime since)
{
    const QString root = folder_.path();
    const QList<RList> lists = folder_.lists();
    auto work = [root, lists] { return scan(root, lists); };
    QCoro::Task<Scan> task = Background::run(std::move(work));
    const Scan found = co_await task;
    report(found);
    const QDateTime now = QDateTime::currentDateTime();
    QList<QDateTime> out;
    for (const Entry& e : found.entries)
        if (e.item.done && e.completed && *e.completed >= since && *e.completed <= now)
            out.append(*e.completed);
    co_return out;
}

// Finds the task's file and reads it afresh, so that each change starts from what is on disk now.
// The remembered path is only a hint: if the file is gone or holds another UID, a scan looks for
// the id.
VTodoBackend::Located VTodoBackend::locate(const QString& id)
{
    auto readAt = [&](const QString& path) -> std::optional<Located> {
        const std::optional<QByteArray> bytes = readFile(path);
        if (!bytes)
            return std::nullopt;
        VTodoFile::Parsed parsed = VTodoFile::parse(*bytes);
        // Ends the search at once instead of going on to the scan, so no other copy of the
        // reminder is changed in place of this one.
        if (!parsed.file)
            throw RemindersError(
                QStringLiteral("That reminder's file can't be read just now, so it was left as it is."));
        if (parsed.file->uid() != id)
            return std::nullopt;
        // The raw bytes go along because restore() compares them with what was last written and
        // change() keeps them for undoing. The list's id is the name of the folder the file is in.
        return Located{path, QFileInfo(path).dir().dirName(), std::move(parsed.file), *bytes};
    };
    const QString known = paths_.value(id);
    if (!known.isEmpty())
        if (std::optional<Located> at = readAt(known))
            return std::move(*at);
    // Moved or made since the last reload: look again.
    const Scan fresh = scan(folder_.path(), folder_.lists());
    for (const Entry& e : fresh.entries)
        if (e.item.id == id) {
            paths_.insert(id, e.path);
            if (std::optional<Located> at = readAt(e.path))
                return std::move(*at);
        }
    throw RemindersError(kNotFound);
}

// QSaveFile writes a temporary file and renames it over the old one at commit, so a reader sees
// the old text or the whole new one, and any failure leaves the old.
void VTodoBackend::saveWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    // A reminder is the owner's alone, whatever its folder's permissions.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(DataDir::kPrivateFile) || f.write(bytes) != bytes.size()
        || !f.commit())
        throw RemindersError(QStringLiteral("The reminder couldn't be saved (") + f.errorString()
                             + QStringLiteral("). It was left as it was."));
}

void VTodoBackend::save(const Located& at, const QString& path) { writer_(path, at.file->text()); }

// Takes back the last change made to this task through this backend, returning what the file held
// before, details included that a reverse edit might lose. It returns false, with nothing written,
// unless the file still holds exactly the bytes written then and `undoes` accepts the earlier
// state; the caller then makes an ordinary change.
bool VTodoBackend::restore(const Located& at, const std::function<bool(const VTodoFile& before)>& undoes)
{
    const QString id = at.file->uid();
    const auto last = changes_.constFind(id);
    if (last == changes_.cend() || last->after != at.bytes)
        return false;
    VTodoFile::Parsed before = VTodoFile::parse(last->before);
    if (!before.file || !undoes(*before.file))
        return false;
    // Given the sequence number of the file being replaced, since the earlier text carries that of
    // an older state.
    before.file->touch(QDateTime::currentDateTime(), at.file->sequence());
    writer_(at.path, before.file->text());
    // The occurrence it completed goes with it, unless someone changed it since.
    if (!last->copyPath.isEmpty() && readFile(last->copyPath) == last->copy)
        QFile::remove(last->copyPath);
    // An undo works once. The next call finds no record and makes a new change, which is recorded
    // in turn.
    changes_.remove(id);
    return true;
}

// Edits the task, writes it and records the change for restore(). `apply` may return the text of a
// second file, the completed occurrence of a repeating task, which is stored beside the first
// under its own UID.
void VTodoBackend::change(const Located& at, const std::function<std::optional<QByteArray>(VTodoFile&)>& apply)
{
    const std::optional<QByteArray> copy = apply(*at.file);
    at.file->touch(QDateTime::currentDateTime());
    const QByteArray text = at.file->text();
    QString copyPath;
    if (copy) {
        // Parsed to learn its UID for the file name. A copy that can't be parsed stops the change
        // before anything is written.
        const VTodoFile::Parsed parsed = VTodoFile::parse(*copy);
        if (!parsed.file)
            throw RemindersError(QStringLiteral("The reminder couldn't be completed, so it was left as it was."));
        copyPath = QFileInfo(at.path).dir().filePath(parsed.file->uid() + QStringLiteral(".ics"));
        // Outside the try: if this write fails, the task's own file hasn't been touched yet.
        writer_(copyPath, *copy);
    }
    try {
        writer_(at.path, text);
    } catch (...) {
        // Both or neither: a completed occurrence without its task moved on would count twice.
        if (!copyPath.isEmpty())
            QFile::remove(copyPath);
        throw;
    }
    // Recorded only once all writes succeeded, and in place of any earlier record, so one step per
    // task can be undone.
    changes_.insert(at.file->uid(), Change{at.bytes, text, copyPath, copy.value_or(QByteArray())});
}

void VTodoBackend::complete(const QString& id, bool done)
{
    const Located at = locate(id);
    // Ticking a task and then unticking it restores the earlier file, as that one was not done.
    // For a repeating task this also brings the old due time back and removes the completed
    // occurrence.
    if (restore(at, [done](const VTodoFile& before) { return before.isDone() == done; }))
        return;
    change(at, [done](VTodoFile& file) { return file.setDone(done, QDateTime::currentDateTime()); });
}

// Doesn't try restore() itself, but change() records it, so a following complete(id, false) can
// bring the open series back.
void VTodoBackend::completeSeries(const QString& id)
{
    const Located at = locate(id);
    change(at, [](VTodoFile& file) { return file.setDone(true, QDateTime::currentDateTime(), true); });
}

void VTodoBackend::move(const QString& id, const std::optional<QDateTime>& to, bool keepTime)
{
    // A task moved from 10:00 to 12:00 and then to exactly 10:00 again gets its earlier text back.
    // With keepTime, or when the due time is taken away, it is always a new change.
    const Located at = locate(id);
    // The store's undo asks for the exact moment the task had.
    if (!keepTime && to && restore(at, [&](const VTodoFile& before) { return before.item(at.listID).due == to; }))
        return;
    change(at, [&](VTodoFile& file) {
        file.move(to, keepTime);
        return std::optional<QByteArray>();
    });
}

void VTodoBackend::moveToList(const QString& id, const QString& listID)
{
    Located at = locate(id);
    // All checks come before the first write. Moving to the list the task is already in ends below
    // without touching the file.
    if (!folder_.hasList(listID))
        throw RemindersError(QStringLiteral("That list no longer exists."));
    if (at.listID == listID)
        return;
    const QString target = folder_.listPath(listID) + QLatin1Char('/') + QFileInfo(at.path).fileName();
    // The file keeps its name, and saving would replace a file already there.
    if (QFileInfo::exists(target))
        throw RemindersError(
            QStringLiteral("That list already holds a reminder file of the same name, so nothing was moved."));
    at.file->touch(QDateTime::currentDateTime());
    // The new file is written before the old one is removed, so a failure in between can't lose
    // the reminder.
    save(at, target);
    if (!QFile::remove(at.path)) {
        // Keep one copy only: the new one goes, the old one stays as it was.
        QFile::remove(target);
        throw RemindersError(
            QStringLiteral("The reminder couldn't be moved out of its list, so it was left where it was."));
    }
    // Without this the next locate() would find the old path empty and have to scan.
    paths_.insert(id, target);
}

RItem VTodoBackend::create(const QString& title, const std::optional<QDateTime>& due,
                           const std::optional<QString>& listID)
{
    // Makes the folder if it doesn't exist yet, so creating a reminder counts as agreeing to its
    // use.
    if (folder_.requestFullAccess() != ReminderFolder::Authorization::fullAccess)
        throw RemindersError(QStringLiteral("The reminders folder ") + folder_.path()
                             + QStringLiteral(" can't be written."));
    // A list that is unknown or was removed meanwhile isn't an error: the reminder goes to the
    // default list, which is made if there is none.
    const QString list = listID && folder_.hasList(*listID) ? *listID : folder_.defaultListID();
    const std::unique_ptr<VTodoFile> file = VTodoFile::create(title, due, QDateTime::currentDateTime());
    const QString path = folder_.listPath(list) + QLatin1Char('/') + file->uid() + QStringLiteral(".ics");
    writer_(path, file->text());
    // Lets a change that follows find the file without waiting for a reload.
    paths_.insert(file->uid(), path);
    return file->item(list);
}

} // namespace kestrin

// Putting a write's bytes in place, only while the file still holds what was
// read: through a synced temporary file and one rename, or appended in place;
// the versions kept for undo and the record of each write.
#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "notes/NoteSize.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/UndoMerge.h"
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/WordSketch.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

using namespace internal;

namespace {

using format::kTemporaryDigits;
using format::kTemporaryTag;
using format::kVersionsKept;
using format::kWritesKept;

} // namespace

namespace internal {

QString temporaryName(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QLatin1String(kTemporaryTag)
           + QUuid::createUuid().toString(QUuid::Id128).left(kTemporaryDigits);
}

bool isTemporaryName(const char* name)
{
    const std::string_view n(name);
    const std::string_view tag(kTemporaryTag);
    if (n.size() < 2 + tag.size() + kTemporaryDigits || n.front() != '.')
        return false;
    const std::string_view digits = n.substr(n.size() - kTemporaryDigits);
    return n.substr(n.size() - kTemporaryDigits - tag.size(), tag.size()) == tag
           && std::all_of(digits.begin(), digits.end(),
                          [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace internal

namespace {

// Each temporary file a write makes is named first in `list` (in the state's
// folder): one a killed run left is removed by the next run that takes the
// state's lock, whatever it was asked to do, without a walk of the folder.
void listTemporary(const QString& list, const QByteArray& temp)
{
    const int fd = ::open(QFile::encodeName(list).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the walk still finds it
    const QByteArray entry = temp + '\0';
    const bool written = ::write(fd, entry.constData(), size_t(entry.size())) == entry.size();
    Q_UNUSED(written); // the walk still finds it
    ::close(fd);
}

} // namespace

namespace internal {

void removeListedTemporaries(const QString& list)
{
    QFile f(list);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.read(1 << 20);
    f.close();
    for (const QByteArray& path : all.split('\0')) {
        const qsizetype slash = path.lastIndexOf('/');
        struct stat st {};
        if (slash >= 0 && isTemporaryName(path.constData() + slash + 1) && ::lstat(path.constData(), &st) == 0
            && S_ISREG(st.st_mode))
            ::unlink(path.constData());
    }
    QFile::remove(list);
}

} // namespace internal

namespace {

// Writes all of `bytes` at the descriptor's offset (its end, opened with
// O_APPEND), again where a write was interrupted. Returns errno, or 0.
int writeWhole(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0) {
            p += n;
            left -= n;
        }
    }
    return 0;
}

// Writes `bytes` to a new hidden file beside `path`, synced, with `mode`.
// Returns errno, or 0 with the file's path in *temp.
int fillTemporary(const QString& path, const QByteArray& bytes, mode_t mode, const QString& list, QByteArray* temp)
{
    const QFileInfo fi(path);
    *temp = QFile::encodeName(fi.absolutePath() + QLatin1Char('/') + temporaryName(fi.fileName()));
    listTemporary(list, *temp);
    const int fd = ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = writeWhole(fd, bytes);
    if (error == 0 && (::fchmod(fd, mode & 07777) != 0 || ::fsync(fd) != 0))
        error = errno;
    ::close(fd);
    if (error != 0)
        ::unlink(temp->constData());
    return error;
}

} // namespace

namespace internal {

// Writes `bytes` to a new hidden file beside `path`, then renames it to
// `path` where no file is. Returns errno, or 0.
int writeBeside(const QString& path, const QByteArray& bytes, mode_t mode, const QString& list)
{
    QByteArray t;
    if (const int error = fillTemporary(path, bytes, mode, list, &t))
        return error;
    if (::renameat2(AT_FDCWD, t.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    ::unlink(t.constData());
    return error;
}

// The regular file open at `fd`, whole; none when it isn't one or is larger
// than a note is read at.
std::optional<Look> lookAt(int fd)
{
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 || !S_ISREG(st.stx_mode))
        return std::nullopt;
    Look l{QByteArray(), fileStat(st)};
    l.bytes.resize(qsizetype(st.stx_size) + 1);
    qsizetype at = 0;
    for (;;) {
        if (at == l.bytes.size()) {
            if (at > kLargestNote)
                return std::nullopt;
            l.bytes.resize(at * 2 + 4096);
        }
        const ssize_t n = ::pread(fd, l.bytes.data() + at, size_t(l.bytes.size() - at), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        at += n;
    }
    l.bytes.truncate(at);
    return l;
}

std::optional<Look> lookAt(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<Look> l = lookAt(fd);
    ::close(fd);
    return l;
}

} // namespace internal

namespace {

bool sameLook(const FileStat& a, const FileStat& b)
{
    return a.device == b.device && a.inode == b.inode && a.btimeNs == b.btimeNs && a.size == b.size
           && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs;
}

// What became of one try to put a write's bytes in place.
struct Put {
    enum class Outcome { done, changed, failed };
    Outcome outcome = Outcome::failed;
    int error = 0; // failed: errno
    // done: what the write replaced and what the file held right after it
    // (another program's bytes written in between are in both).
    QByteArray before, after;
    // done, but another program changed the replaced file after it was
    // checked (it held the file open): what that file holds now.
    std::optional<QByteArray> lateChange;
};

Put changed() { return {Put::Outcome::changed, 0, {}, {}, {}}; }

Put failedWith(int error) { return {Put::Outcome::failed, error, {}, {}, {}}; }

// The opens and closes of a file by anyone since the watch began (inotify
// watches the file, not its path): a program that opened the file before a
// rename replaced it writes to the replaced file, and is waited for until it
// closes it.
class OpenWatch {
public:
    explicit OpenWatch(const QByteArray& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.constData(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Waits, at most `ms`, until the file is open no more than `ours` times
    // of those seen opened.
    void waitForClose(int ours, int ms)
    {
        if (fd_ < 0)
            return;
        QDeadlineTimer deadline(ms);
        for (read(); opened_ - closed_ > ours && !deadline.hasExpired(); read()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) == 0)
                break;
        }
    }

private:
    void read()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                opened_ += (e->mask & IN_OPEN) != 0;
                closed_ += (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    int fd_;
    int opened_ = 0, closed_ = 0;
};

// How long a write waits for another program that has the replaced file
// open to close it.
constexpr int kReplacedFileWaitMs = 2000;

// Puts `will` at `path` through a synced temporary file and one rename, only
// while the file still holds `was` with the identity and times `seen`
// (checked right before the rename). The replaced file stays open across
// the rename: what another program writes to it after the check (having
// opened it before the rename) is found there afterwards, once every
// program `watch` saw open it has closed it.
Put putByRename(const QByteArray& path, const QByteArray& was, const FileStat& seen, const QByteArray& will,
                mode_t mode, const QString& list, OpenWatch& watch,
                const std::function<void(NotesFolder::WriteStep)>& step)
{
    QByteArray temp;
    if (const int error = fillTemporary(QFile::decodeName(path), will, mode, list, &temp))
        return failedWith(error);
    if (step)
        step(NotesFolder::WriteStep::synced);
    const int old = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    const std::optional<Look> look = old >= 0 ? lookAt(old) : std::nullopt;
    if (!look || look->bytes != was || !sameLook(look->st, seen)) {
        if (old >= 0)
            ::close(old);
        ::unlink(temp.constData());
        return changed();
    }
    if (step)
        step(NotesFolder::WriteStep::checked);
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        ::close(old);
        ::unlink(temp.constData());
        return failedWith(error);
    }
    if (step)
        step(NotesFolder::WriteStep::replaced);
    Put p{Put::Outcome::done, 0, was, will, {}};
    watch.waitForClose(1, kReplacedFileWaitMs); // open once by this write
    const std::optional<Look> late = lookAt(old);
    ::close(old);
    if (late && late->bytes != was)
        p.lateChange = late->bytes;
    return p;
}

// Adds what `will` has past `was` at the end of the file at `path`, with
// O_APPEND as other programs append, while the file still holds `was` (then
// there is no rename for another program's write to be lost across). A
// program appending between the check and this write comes first; what the
// write replaced and left are read back from the file.
Put putAtEnd(const QByteArray& path, const QByteArray& was, const FileStat& seen, const QByteArray& will,
             const std::function<void(NotesFolder::WriteStep)>& step)
{
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return failedWith(errno);
    const std::optional<Look> look = lookAt(fd);
    if (!look || look->bytes != was || !sameLook(look->st, seen)) {
        ::close(fd);
        return changed();
    }
    if (step)
        step(NotesFolder::WriteStep::checked);
    const QByteArray added = will.sliced(was.size());
    int error = writeWhole(fd, added);
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (error == 0 && (end < 0 || ::fdatasync(fd) != 0))
        error = errno;
    if (error != 0) {
        ::close(fd);
        return failedWith(error);
    }
    Put put{Put::Outcome::done, 0, was, will, {}};
    const qint64 start = qint64(end) - added.size();
    if (start != was.size()) {
        // Another program's bytes came between the check and this write.
        const std::optional<Look> all = lookAt(fd);
        if (all && all->bytes.size() >= qint64(end) && start >= 0) {
            put.before = all->bytes.first(start);
            put.after = all->bytes.first(qsizetype(end));
        }
    }
    ::close(fd);
    if (step)
        step(NotesFolder::WriteStep::replaced);
    return put;
}

// Adds `extra` at the end of the file at `path` with O_APPEND; the file's
// bytes through the end of what was added, or none when it can't.
std::optional<QByteArray> addAtEnd(const QByteArray& path, const QByteArray& extra)
{
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    qsizetype done = 0;
    while (done < extra.size()) {
        const ssize_t n = ::write(fd, extra.constData() + done, size_t(extra.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    std::optional<Look> all;
    if (done == extra.size() && end >= 0 && ::fdatasync(fd) == 0)
        all = lookAt(fd);
    ::close(fd);
    if (!all || all->bytes.size() < qint64(end))
        return std::nullopt;
    return all->bytes.first(qsizetype(end));
}

// Whether bytes appended to text in this encoding can't change how the
// text before them reads, whatever another program appended first: UTF-8
// and the single-byte code pages (not wide text, nor encodings with state
// or lead bytes).
bool appendsInPlace(const QByteArray& encoding)
{
    for (const char* e : {"UTF-8", "windows-", "ISO-8859-", "KOI8-", "IBM", "macintosh"})
        if (encoding.startsWith(e))
            return true;
    return false;
}

// The change `before` -> `after` made again on `now`, line by line, where
// the change that made `now` (another program's) leaves those lines and
// their neighbours untouched; none where it doesn't.
std::optional<QByteArray> mergedOnto(const QByteArray& before, const QByteArray& after, const QByteArray& now)
{
    const NoteBytes b = NoteBytes::decode(before), a = NoteBytes::decode(after), file = NoteBytes::decode(now);
    if (b.encoding != file.encoding || a.encoding != file.encoding || a.mark != file.mark)
        return std::nullopt;
    const std::optional<QList<Splice>> splices = undoOnto(a.text, b.text, file.text);
    if (!splices)
        return std::nullopt;
    return splicedBytes(file, *splices);
}

} // namespace

// A write that would make a note larger than a note is read at is refused
// before anything is written: the file would be left out of every later sync.
void NotesFolder::checkSize(const QString& rel, const QByteArray& bytes)
{
    if (bytes.size() > kLargestNote)
        throw FolderError(QStringLiteral("%1 would be larger than %2; nothing was written")
                              .arg(rel, QLatin1String(kLargestNoteText)));
}

void NotesFolder::checkUnchanged(const FolderNote& n, const QByteArray& now) const
{
    if (n.readHash.isEmpty() || sha1(now) != n.readHash)
        throw FolderError(QStringLiteral("%1 changed on disk since Kestrin read it. Nothing was overwritten: open the "
                                         "note again to get the latest version.")
                              .arg(n.rel),
                          FolderError::Kind::changed);
}

void NotesFolder::keepVersion(const FolderNote& n, const Version& v, const QString& html)
{
    const QString dir = state_ + QStringLiteral("/versions/") + QString::number(n.number);
    if (!DataDir::makeOwnerOnlyPath(dir))
        throw failure(QStringLiteral("can't create the folder %1").arg(dir));
    const QString name = dir + QLatin1Char('/') + QString::fromLatin1(sha1(html.toUtf8()).toHex());
    for (const auto& [path, bytes] : {std::pair{name + QStringLiteral(".wrote"), v.wrote}, std::pair{name, v.before}}) {
        QSaveFile f(path);
        if (!openOwnerOnly(f) || !writeAll(f, bytes) || !f.commit())
            throw failure(QStringLiteral("can't write %1").arg(f.fileName()));
    }
    QFileInfoList kept = QDir(dir).entryInfoList(QDir::Files, QDir::Time);
    kept.removeIf([](const QFileInfo& f) { return f.fileName().endsWith(QLatin1String(".wrote")); });
    while (kept.size() > kVersionsKept) {
        const QString path = kept.takeLast().absoluteFilePath();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".wrote"));
    }
}

std::optional<NotesFolder::Version> NotesFolder::keptVersion(const FolderNote& n, const QString& html) const
{
    const QString name = state_ + QStringLiteral("/versions/") + QString::number(n.number) + QLatin1Char('/')
                         + QString::fromLatin1(sha1(html.toUtf8()).toHex());
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Version v{f.readAll(), {}};
    QFile wrote(name + QStringLiteral(".wrote"));
    if (wrote.open(QIODevice::ReadOnly))
        v.wrote = wrote.readAll();
    return v;
}

void NotesFolder::recordWrite(const QString& rel, qint64 number, const QByteArray& before, const QByteArray& after)
{
    if (writeId_.isEmpty())
        return;
    const QString path = state_ + QStringLiteral("/writes.json");
    QFile in(path);
    QJsonObject writes = in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.readAll()).object() : QJsonObject();
    in.close();
    writes.insert(writeId_, QJsonObject{{"rel", rel},
                                        {"number", number},
                                        {"before", QString::fromLatin1(sha1(before).toHex())},
                                        {"after", QString::fromLatin1(sha1(after).toHex())},
                                        {"at", QDateTime::currentMSecsSinceEpoch()}});
    while (writes.size() > kWritesKept) {
        auto oldest = std::min_element(writes.begin(), writes.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a.toObject().value("at").toInteger() < b.toObject().value("at").toInteger();
        });
        writes.erase(oldest);
    }
    // On disk before the rename: a run killed right after it still answers.
    QSaveFile out(path);
    if (!openOwnerOnly(out) || !writeAll(out, QJsonDocument(writes).toJson(QJsonDocument::Compact)) || !out.commit())
        throw failure(QStringLiteral("can't write %1").arg(path));
}

NotesFolder::Landed NotesFolder::landed(const QString& writeId, FolderNote** note)
{
    QFile in(state_ + QStringLiteral("/writes.json"));
    const QJsonObject w = in.open(QIODevice::ReadOnly)
                              ? QJsonDocument::fromJson(in.readAll()).object().value(writeId).toObject()
                              : QJsonObject();
    // Recorded before every rename: no record, no write.
    if (w.isEmpty())
        return Landed::no;
    scan();
    const qint64 number = w.value("number").toInteger();
    const QString rel = w.value("rel").toString();
    FolderNote* n = nullptr;
    for (FolderNote& x : notes_)
        if ((number > 0 && x.number == number) || (number <= 0 && x.rel == rel))
            n = &x;
    // A new file that isn't there was never put in place.
    if (!n)
        return number > 0 ? Landed::unknown : Landed::no;
    QByteArray now;
    try {
        now = sha1(readBytes(*n)).toHex();
    } catch (const FolderError&) {
        return Landed::unknown;
    }
    if (now == w.value("after").toString().toLatin1()) {
        *note = n;
        return Landed::yes;
    }
    return number > 0 && now == w.value("before").toString().toLatin1() ? Landed::no : Landed::unknown;
}

namespace {

// How often a write is made again on what another program wrote meanwhile
// before it gives up.
constexpr int kWriteTries = 8;

FolderError changedWhileWriting(const QString& rel)
{
    return FolderError(QStringLiteral("%1 changed on disk while Kestrin was writing it, and the change couldn't be "
                                      "made on top of it. Nothing was overwritten: open the note again to get the "
                                      "latest version.")
                           .arg(rel),
                       FolderError::Kind::changed);
}

} // namespace

QByteArray NotesFolder::writeNote(FolderNote& n, const QByteArray& before, const QByteArray& after,
                                  const QString& beforeHtml, const Redo& redo)
{
    const QByteArray path = QFile::encodeName(realFileOf(n));
    // Made again on another program's bytes: the writer's own way (an append
    // adds its lines after theirs), else the change merged line by line.
    const Redo again = redo ? redo : [&](const QByteArray& now) { return mergedOnto(before, after, now); };
    QByteArray was = before, will = after;
    // Once this write's bytes are in the file, a change found there is not
    // made again on them: this write would be in it twice.
    bool ours = false;
    // Another program's change that can't take this write is put back as
    // it made it, and the write refused.
    bool givingBack = false;
    bool held = false;
    for (int tries = 1;; ++tries) {
        // From before the file is read: a program that opens it from here on
        // and writes after the rename is waited for.
        OpenWatch watch(path);
        const std::optional<Look> look = lookAt(path);
        if (!look)
            throw changedWhileWriting(n.rel);
        if (look->bytes != was) {
            const std::optional<QByteArray> next = !ours && tries < kWriteTries ? again(look->bytes) : std::nullopt;
            if (!next)
                throw changedWhileWriting(n.rel);
            was = look->bytes;
            will = *next;
        }
        if (will == was) {
            n.hash = n.readHash = sha1(was);
            refreshStat(n);
            return was;
        }
        checkSize(n.rel, will);
        if (!givingBack) {
            keepVersion(n, {was, will}, beforeHtml);
            recordWrite(n.rel, n.number, was, will);
        }
        if (!std::exchange(held, true) && beforeWrite)
            beforeWrite();
        struct stat st {};
        const mode_t mode = ::stat(path.constData(), &st) == 0 ? st.st_mode : 0644;
        const bool atEnd =
            will.size() > was.size() && will.startsWith(was) && appendsInPlace(NoteBytes::decode(was).encoding);
        const Put put = atEnd ? putAtEnd(path, was, look->st, will, duringWrite)
                              : putByRename(path, was, look->st, will, mode, temporaries(), watch, duringWrite);
        if (put.outcome == Put::Outcome::failed)
            throw FolderError(QStringLiteral("can't write %1: %2").arg(n.rel, systemError(put.error)));
        if (put.outcome == Put::Outcome::changed) {
            if (tries >= kWriteTries)
                throw changedWhileWriting(n.rel);
            continue;
        }
        QByteArray wrote = put.after;
        if (givingBack) {
            n.hash = sha1(wrote);
            refreshStat(n);
            throw changedWhileWriting(n.rel);
        }
        if (put.before != was || put.after != will) {
            // Another program's bytes came first: what undo gives back and
            // what landed() looks for are the file's.
            keepVersion(n, {put.before, put.after}, beforeHtml);
            recordWrite(n.rel, n.number, put.before, put.after);
        }
        if (put.lateChange) {
            // Another program wrote to the replaced file after its check (it
            // held the file open). What it added at the end is added to the
            // new file; any other change is made again on it.
            if (put.lateChange->startsWith(was)) {
                const std::optional<QByteArray> all = addAtEnd(path, put.lateChange->sliced(was.size()));
                if (!all)
                    throw changedWhileWriting(n.rel);
                wrote = *all;
                keepVersion(n, {*put.lateChange, wrote}, beforeHtml);
                recordWrite(n.rel, n.number, *put.lateChange, wrote);
            } else {
                ours = true;
                const std::optional<QByteArray> next = again(*put.lateChange);
                if (tries >= kWriteTries)
                    throw changedWhileWriting(n.rel);
                givingBack = !next;
                was = put.after;
                will = next.value_or(*put.lateChange);
                continue;
            }
        }
        n.hash = n.readHash = sha1(wrote);
        n.sketch = wordSketch(wrote);
        refreshStat(n);
        return wrote;
    }
}

QByteArray NotesFolder::undone(const FolderNote& n, const Version& v, const QByteArray& now, const QString& title) const
{
    if (now == v.wrote)
        return v.before; // still what Kestrin wrote: back byte for byte
    // Changed by another program since: the reverse change, where it still applies.
    const NoteBytes file = NoteBytes::decode(now);
    const NoteBytes before = NoteBytes::decode(v.before);
    const NoteBytes wrote = NoteBytes::decode(v.wrote);
    if (before.encoding == file.encoding && wrote.encoding == file.encoding && before.mark == file.mark) {
        if (const auto splices = undoOnto(before.text, wrote.text, file.text))
            if (const auto bytes = splicedBytes(file, *splices))
                return *bytes;
    }
    Q_UNUSED(n);
    throw FolderError(QStringLiteral("%1 was changed by another program since; nothing was restored").arg(title),
                      FolderError::Kind::changed);
}

} // namespace kestrin::folder

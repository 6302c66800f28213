// The kept state: its lock, the state file and its journal, a moved folder's
// state taken over, the fault counts.
#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/VaultTitle.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

using namespace internal;

namespace {

// A record's least size in the state file, in the oldest layout: its seven
// numbers and the lengths of its three texts.
constexpr qint64 kLeastRecordBytes = 7 * 8 + 4 * 3;

// The state's bytes read as QDataStream wrote them (numbers big-endian, a
// length before text and bytes, text in UTF-16, 0xFFFFFFFF for none), from
// memory: through a stream, each of a library's hundred thousand fields was
// a call into the file's buffer, a fifth of a sync's read of a few edits.
class StateReader {
public:
    explicit StateReader(QByteArrayView bytes) : in_(bytes) {}
    // False once anything was cut short or malformed; every read after it gives nothing.
    bool ok() const { return ok_; }

    StateReader& operator>>(quint32& v) { return number(v); }
    StateReader& operator>>(qint64& v) { return number(v); }
    StateReader& operator>>(quint64& v) { return number(v); }
    StateReader& operator>>(QString& text)
    {
        text = QString();
        quint32 bytes = 0;
        if (!number(bytes).ok_ || bytes == kNone)
            return *this;
        if (bytes % 2 != 0 || in_.size() < qsizetype(bytes))
            return failed();
        if (bytes == 0) {
            text = QStringLiteral(""); // empty, not none, as the stream reads it
            return *this;
        }
        text.resize(qsizetype(bytes / 2));
        qFromBigEndian<char16_t>(in_.data(), qsizetype(bytes / 2), text.data());
        in_ = in_.sliced(bytes);
        return *this;
    }
    StateReader& operator>>(QByteArray& b)
    {
        b = QByteArray();
        quint32 bytes = 0;
        if (!number(bytes).ok_ || bytes == kNone)
            return *this;
        if (in_.size() < qsizetype(bytes))
            return failed();
        b = QByteArray(in_.data(), qsizetype(bytes));
        in_ = in_.sliced(bytes);
        return *this;
    }

private:
    static constexpr quint32 kNone = 0xFFFFFFFF;

    template <typename T> StateReader& number(T& v)
    {
        v = 0;
        if (!ok_ || in_.size() < qsizetype(sizeof v))
            return failed();
        v = qFromBigEndian<T>(in_.data());
        in_ = in_.sliced(sizeof v);
        return *this;
    }
    StateReader& failed()
    {
        ok_ = false;
        in_ = {};
        return *this;
    }

    QByteArrayView in_;
    bool ok_ = true;
};

FolderNote readRecord(StateReader& in, bool v1)
{
    FolderNote n;
    in >> n.rel >> n.number >> n.device >> n.inode >> n.size >> n.mtimeNs >> n.ctimeNs >> n.createdMs >> n.hash
        >> n.readHash;
    if (!v1)
        in >> n.btimeNs >> n.sketch >> n.goneMs;
    return n;
}

// The bytes writeRecord writes for `n`.
qsizetype recordBytes(const FolderNote& n)
{
    return 4 + n.rel.size() * 2 + 9 * 8 + 4 + n.hash.size() + 4 + n.readHash.size() + 4 + n.sketch.size();
}

void writeRecord(QDataStream& out, const FolderNote& n)
{
    out << n.rel << n.number << n.device << n.inode << n.size << n.mtimeNs << n.ctimeNs << n.createdMs << n.hash
        << n.readHash << n.btimeNs << n.sketch << n.goneMs;
}

} // namespace

QString NotesFolder::stateFolder(const QString& dataFolder, const QString& root)
{
    const QString hash = QString::fromLatin1(sha1(root.toUtf8()).toHex().left(16));
    return dataFolder + QStringLiteral("/folders/") + hash;
}

namespace internal {

// The notes folder's real path; FolderError when it isn't a folder that can be read.
QString readableRoot(const QString& root)
{
    struct stat st {};
    const QByteArray given = QFile::encodeName(root);
    if (::stat(given.constData(), &st) != 0)
        throw unreadableFolder(root, systemError(errno));
    if (!S_ISDIR(st.st_mode))
        throw unreadableFolder(root, QStringLiteral("not a folder"));
    if (::access(given.constData(), R_OK | X_OK) != 0)
        throw unreadableFolder(root, systemError(errno));
    char* real = ::realpath(given.constData(), nullptr);
    const QString r = real ? QFile::decodeName(real) : root;
    std::free(real);
    return r;
}

} // namespace internal

NotesFolder::NotesFolder(const QString& root, const QString& dataFolder)
{
    root_ = readableRoot(root);
    logseq_ = isLogseqGraph(root_);

    struct statx rootStat {};
    if (::statx(AT_FDCWD, QFile::encodeName(root_).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &rootStat) == 0)
        setStat(rootFile_, rootStat);

    state_ = stateFolder(dataFolder, root_);
    if (!QFileInfo::exists(state_ + QStringLiteral("/state.bin")))
        takeOverMovedState(dataFolder);
    if (!DataDir::makeOwnerOnlyPath(state_))
        throw failure(QStringLiteral("can't create the folder %1").arg(state_));
    std::optional<HeldWalk>& held = heldWalk();
    if (held && held->lock && held->state == state_ && held->root == root_) {
        lock_ = std::move(held->lock);
    } else {
        held.reset();
        lock_ = std::make_unique<QLockFile>(state_ + QStringLiteral("/state.lock"));
        lock_->setStaleLockTime(60000);
        while (!lock_->tryLock(0)) {
            if (lock_->error() != QLockFile::LockFailedError)
                throw failure(QStringLiteral("can't lock %1").arg(state_));
            QThread::msleep(10);
        }
    }
    // Under the lock no write of ours is under way: a temporary file still
    // named is one a killed run left.
    removeListedTemporaries(temporaries());

    QFile f(state_ + QStringLiteral("/state.bin"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        StateReader in(bytes);
        quint32 magic = 0;
        in >> magic;
        if (magic == kStateMagic || magic == kStateMagicV1) {
            const bool v1 = magic == kStateMagicV1;
            if (!v1) {
                FolderNote rootWas;
                QString rootPath;
                in >> rootPath >> rootWas.device >> rootWas.inode >> rootWas.btimeNs;
            }
            qint64 count = 0, dirCount = 0;
            in >> storeId_ >> nextId_ >> selection >> dirCount;
            for (qint64 i = 0; i < dirCount && in.ok(); ++i) {
                FolderDir d;
                in >> d.rel >> d.number;
                folders_.append(d);
            }
            for (QList<FolderNote>* list : {&notes_, &gone_}) {
                if (v1 && list == &gone_)
                    break;
                in >> count;
                // Room for them at once, bounded by what the file can hold
                // (a damaged count stops at the file's end).
                list->reserve(qsizetype(std::clamp<qint64>(count, 0, bytes.size() / kLeastRecordBytes)));
                for (qint64 i = 0; i < count && in.ok(); ++i)
                    list->append(readRecord(in, v1));
            }
            if (!in.ok())
                throw failure(QStringLiteral("%1 is damaged").arg(f.fileName()));
            dirty_ = v1; // written again with what a move needs
            if (!v1) {
                readJournal(f);
                keepSaved();
            }
        }
    }
    if (storeId_.isEmpty()) {
        storeId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        dirty_ = true;
    }
    QFile faults(state_ + QStringLiteral("/faults.json"));
    if (faults.open(QIODevice::ReadOnly))
        faultCounts = QJsonDocument::fromJson(faults.readAll()).object();
}

NotesFolder::~NotesFolder() = default;

namespace {

// What a state file says of the folder it was kept for.
struct KeptState {
    QString root;
    FolderNote rootFile;
    QList<FolderNote> notes;
};

std::optional<KeptState> readKept(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    StateReader in(bytes);
    quint32 magic = 0;
    in >> magic;
    if (magic != kStateMagic)
        return std::nullopt;
    KeptState k;
    QString storeId, selection;
    qint64 nextId = 0, dirCount = 0, count = 0;
    in >> k.root >> k.rootFile.device >> k.rootFile.inode >> k.rootFile.btimeNs >> storeId >> nextId >> selection
        >> dirCount;
    for (qint64 i = 0; i < dirCount && in.ok(); ++i) {
        QString rel;
        qint64 number = 0;
        in >> rel >> number;
    }
    in >> count;
    for (qint64 i = 0; i < count && in.ok(); ++i)
        k.notes.append(readRecord(in, false));
    if (!in.ok())
        return std::nullopt;
    return k;
}

} // namespace

// The same notes folder chosen again at a new path (its folder renamed or
// moved) keeps its ids: the state kept for a folder that is no longer at its
// old path is taken over when this is that folder (the same device, inode and
// birth), or, moved to another file system, when most of its notes are here
// at the same paths and sizes. A folder still at its old path is another
// folder (a copy): it keeps its state and this one starts afresh.
void NotesFolder::takeOverMovedState(const QString& dataFolder)
{
    const QDir states(dataFolder + QStringLiteral("/folders"));
    QString best;
    qsizetype bestScore = 0;
    for (const QString& name : states.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = states.filePath(name);
        if (dir == state_)
            continue;
        const std::optional<KeptState> kept = readKept(dir + QStringLiteral("/state.bin"));
        if (!kept || kept->root == root_)
            continue;
        struct statx st {};
        FolderNote there;
        const bool exists =
            ::statx(AT_FDCWD, QFile::encodeName(kept->root).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
        if (exists)
            setStat(there, st);
        if (exists && S_ISDIR(st.stx_mode) && sameFile(there, kept->rootFile))
            continue; // still there
        qsizetype score = 0;
        if (sameFile(rootFile_, kept->rootFile)) {
            score = std::numeric_limits<qsizetype>::max();
        } else if (!exists) {
            for (const FolderNote& n : kept->notes) {
                struct stat nst {};
                score += ::stat(QFile::encodeName(fullPath(n.rel)).constData(), &nst) == 0 && nst.st_size == n.size;
            }
            if (score * 2 < kept->notes.size() || score == 0)
                score = 0;
        }
        if (score > bestScore) {
            best = dir;
            bestScore = score;
        }
    }
    if (best.isEmpty())
        return;
    // Held while it moves, so that no run on the old path writes it meanwhile.
    QLockFile old(best + QStringLiteral("/state.lock"));
    if (!old.tryLock(2000))
        return;
    if (::rename(QFile::encodeName(best).constData(), QFile::encodeName(state_).constData()) != 0)
        return;
    QFile::remove(state_ + QStringLiteral("/state.lock")); // ours, moved with the folder
}

void NotesFolder::save()
{
    Q_ASSERT(lock_ && lock_->isLocked());
    if (dirty_ && appendJournal()) {
        keepSaved();
        dirty_ = false;
    }
    if (dirty_) {
        // Room for every record at once: grown step by step, the state's
        // bytes were copied (and their pages touched) twice over.
        qsizetype size = 4096;
        for (const QList<FolderNote>* list : {&notes_, &gone_})
            for (const FolderNote& n : *list)
                size += recordBytes(n);
        for (const FolderDir& d : folders_)
            size += 4 + d.rel.size() * 2 + 8;
        QByteArray bytes;
        bytes.reserve(size);
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << kStateMagic << root_ << rootFile_.device << rootFile_.inode << rootFile_.btimeNs << storeId_
                << nextId_ << selection << qint64(folders_.size());
            for (const FolderDir& d : folders_)
                out << d.rel << d.number;
            for (const QList<FolderNote>* list : {&notes_, &gone_}) {
                out << qint64(list->size());
                for (const FolderNote& n : *list)
                    writeRecord(out, n);
            }
        }
        QSaveFile f(state_ + QStringLiteral("/state.bin"));
        if (!openOwnerOnly(f) || !writeAll(f, bytes) || !f.commit())
            throw failure(QStringLiteral("can't write %1: %2").arg(f.fileName(), f.errorString()));
        // Kept for the state file just replaced: no longer read (it names
        // that file), and removed.
        QFile::remove(state_ + QStringLiteral("/state.journal"));
        keepSaved();
        dirty_ = false;
    }
    if (bodiesDirty_)
        saveBodies();
}

namespace {

using format::kJournalMagic;

// The journal grows until it would hold this share of the state file's
// bytes (or a floor), then the whole state is written again in its place.
constexpr qint64 kJournalShare = 4;
constexpr qint64 kJournalFloor = 16 * 1024;

// Which state file a journal was kept for: the file is replaced whole (a
// new inode and times) by every whole write, by this version or another.
struct StateFileMark {
    quint64 inode = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
    friend bool operator==(const StateFileMark&, const StateFileMark&) = default;
};

std::optional<StateFileMark> stateFileMark(int fd)
{
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) != 0)
        return std::nullopt;
    return StateFileMark{st.stx_ino, qint64(st.stx_size), nanos(st.stx_mtime), nanos(st.stx_ctime)};
}

quint32 checksum(QByteArrayView bytes)
{
    const QByteArray h = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    quint32 c = 0;
    std::memcpy(&c, h.constData(), sizeof c);
    return c;
}

constexpr qsizetype kJournalHead = sizeof(quint32) + sizeof(StateFileMark);
constexpr qsizetype kGroupHead = 2 * sizeof(quint32);

// The journal's groups that are whole, each visited in turn; the offset
// after the last of them. None at all when the journal follows another
// state file than `mark`'s.
std::optional<qsizetype> journalGroups(QByteArrayView journal, const StateFileMark& mark,
                                       const std::function<bool(QByteArrayView)>& visit = {})
{
    quint32 magic = 0;
    StateFileMark was;
    if (journal.size() < kJournalHead)
        return std::nullopt;
    std::memcpy(&magic, journal.data(), sizeof magic);
    std::memcpy(&was, journal.data() + sizeof magic, sizeof was);
    if (magic != kJournalMagic || !(was == mark))
        return std::nullopt;
    qsizetype at = kJournalHead;
    while (journal.size() - at >= kGroupHead) {
        quint32 length = 0, sum = 0;
        std::memcpy(&length, journal.data() + at, sizeof length);
        std::memcpy(&sum, journal.data() + at + sizeof length, sizeof sum);
        if (journal.size() - at - kGroupHead < qsizetype(length))
            break;
        const QByteArrayView payload = journal.sliced(at + kGroupHead, length);
        if (checksum(payload) != sum || (visit && !visit(payload)))
            break;
        at += kGroupHead + qsizetype(length);
    }
    return at;
}

bool sameRecord(const FolderNote& a, const FolderNote& b)
{
    return a.rel == b.rel && a.number == b.number && a.device == b.device && a.inode == b.inode
           && a.btimeNs == b.btimeNs && a.size == b.size && a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs
           && a.createdMs == b.createdMs && a.hash == b.hash && a.readHash == b.readHash && a.sketch == b.sketch
           && a.goneMs == b.goneMs;
}

bool sameRecords(const QList<FolderNote>& a, const QList<FolderNote>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), sameRecord);
}

bool sameFolders(const QList<FolderDir>& a, const QList<FolderDir>& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const FolderDir& x, const FolderDir& y) { return x.rel == y.rel && x.number == y.number; });
}

} // namespace

void NotesFolder::keepSaved() { saved_ = Saved{storeId_, nextId_, selection, folders_, notes_, gone_}; }

// The journal: a head naming the state file it follows, then groups, one per
// run that saved: their length, checksum and the notes' records that run
// changed. A group cut short (the run killed while appending) or damaged
// ends the journal there: the run's changes are lost as a whole, as a whole
// write killed before its rename loses them, and the next scan learns them
// again from the files.
void NotesFolder::readJournal(const QFile& stateFile)
{
    QFile f(state_ + QStringLiteral("/state.journal"));
    const std::optional<StateFileMark> mark = stateFileMark(stateFile.handle());
    if (!mark || !f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    QHash<qint64, qsizetype> byNumber;
    const auto apply = [&](QByteArrayView payload) {
        if (byNumber.isEmpty())
            for (qsizetype i = 0; i < notes_.size(); ++i)
                byNumber.insert(notes_[i].number, i);
        StateReader records(payload);
        qint64 count = 0;
        records >> count;
        QList<FolderNote> group;
        for (qint64 i = 0; i < count && records.ok(); ++i)
            group.append(readRecord(records, false));
        // Whole groups only, each of notes the state holds.
        if (!records.ok() || std::any_of(group.cbegin(), group.cend(), [&](const FolderNote& n) {
                return !byNumber.contains(n.number);
            }))
            return false;
        for (FolderNote& n : group)
            notes_[byNumber.value(n.number)] = std::move(n);
        return true;
    };
    journalGroups(bytes, *mark, apply);
}

bool NotesFolder::appendJournal()
{
    // Only the notes' records changed, the same notes in the same order.
    if (!saved_ || saved_->storeId != storeId_ || saved_->nextId != nextId_ || saved_->selection != selection
        || !sameFolders(saved_->folders, folders_) || !sameRecords(saved_->gone, gone_)
        || saved_->notes.size() != notes_.size())
        return false;
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < notes_.size(); ++i) {
        if (saved_->notes[i].number != notes_[i].number)
            return false;
        if (!sameRecord(saved_->notes[i], notes_[i]))
            changed.append(i);
    }
    if (changed.isEmpty())
        return true;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << qint64(changed.size());
        for (const qsizetype i : std::as_const(changed))
            writeRecord(out, notes_[i]);
    }
    const QByteArray statePath = QFile::encodeName(state_ + QStringLiteral("/state.bin"));
    const QByteArray path = QFile::encodeName(state_ + QStringLiteral("/state.journal"));
    const int stateFd = ::open(statePath.constData(), O_RDONLY | O_CLOEXEC);
    const std::optional<StateFileMark> mark = stateFd >= 0 ? stateFileMark(stateFd) : std::nullopt;
    if (stateFd >= 0)
        ::close(stateFd);
    if (!mark)
        return false;
    // Past the last whole group: a journal kept for another state file, or
    // cut short in its head, starts anew, and a group cut short is written over.
    QFile was(QFile::decodeName(path));
    const std::optional<qsizetype> whole =
        was.open(QIODevice::ReadOnly) ? journalGroups(was.readAll(), *mark) : std::nullopt;
    was.close();
    const bool follows = whole.has_value();
    const qint64 end = whole.value_or(0);
    if (end + kGroupHead + payload.size() > std::max(kJournalFloor, mark->size / kJournalShare))
        return false; // the whole state is written again, and the journal removed
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QByteArray bytes;
    if (!follows) {
        bytes.append(reinterpret_cast<const char*>(&kJournalMagic), sizeof kJournalMagic);
        bytes.append(reinterpret_cast<const char*>(&*mark), sizeof *mark);
    }
    const quint32 length = quint32(payload.size());
    const quint32 sum = checksum(payload);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    bytes.append(payload);
    bool ok = ::ftruncate(fd, off_t(end)) == 0;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    off_t at = off_t(end);
    while (ok && left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
        at += n;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok)
        throw failure(QStringLiteral("can't write %1: %2").arg(QFile::decodeName(path), systemError(errno)));
    return true;
}

void NotesFolder::saveFaultCounts()
{
    QSaveFile f(state_ + QStringLiteral("/faults.json"));
    if (!openOwnerOnly(f) || !writeAll(f, QJsonDocument(faultCounts).toJson(QJsonDocument::Compact)) || !f.commit())
        throw failure(QStringLiteral("can't write %1").arg(f.fileName()));
}

} // namespace kestrin::folder

// Reading notes: a note's file, the cache of rendered bodies, the bulk and
// changes replies and the records of what was served.
#include "base/WriteAll.h"
#include "text/Dates.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/WordSketch.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

using namespace internal;

namespace {

using format::kBodiesMagic;

QString iso(qint64 ms) { return text::isoUTCMillis(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)); }

} // namespace

void NotesFolder::loadBodies()
{
    if (bodiesLoaded_)
        return;
    bodiesLoaded_ = true;
    QFile f(state_ + QStringLiteral("/bodies.bin"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&f);
    quint32 magic = 0;
    qint64 count = 0;
    in >> magic;
    if (magic != kBodiesMagic)
        return;
    in >> count;
    bodies_.reserve(count);
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString rel;
        Body b;
        in >> rel >> b.inode >> b.size >> b.mtimeNs >> b.ctimeNs >> b.titleJson >> b.bodyJson >> b.namesJson;
        bodies_.insert(rel, b);
    }
    if (in.status() != QDataStream::Ok)
        bodies_.clear(); // a cache: rendered again
}

void NotesFolder::saveBodies()
{
    QSaveFile f(state_ + QStringLiteral("/bodies.bin"));
    if (!openOwnerOnly(f))
        throw failure(QStringLiteral("can't write %1: %2").arg(f.fileName(), f.errorString()));
    QDataStream out(&f);
    out << kBodiesMagic << qint64(bodies_.size());
    for (auto it = bodies_.cbegin(); it != bodies_.cend(); ++it)
        out << it.key() << it->inode << it->size << it->mtimeNs << it->ctimeNs << it->titleJson << it->bodyJson
            << it->namesJson;
    if (out.status() != QDataStream::Ok || !f.commit())
        throw failure(QStringLiteral("can't write %1: %2").arg(f.fileName(), f.errorString()));
    bodiesDirty_ = false;
}

QByteArray NotesFolder::readBytes(const FolderNote& n) const
{
    // Found a regular file of a note's size by the last scan, it may since
    // have grown, or its link have been pointed at a device or a FIFO: read
    // only a regular file, never more than a note can be, never waiting.
    QFile f;
    const int fd = ::open(localPath(n).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw FolderError(QStringLiteral("can't read %1: %2").arg(n.rel, systemError(error)));
    }
    if (!S_ISREG(st.st_mode))
        throw FolderError(QStringLiteral("can't read %1: it isn't a regular file").arg(n.rel));
    QByteArray bytes = f.read(kLargestNote + 1);
    if (bytes.size() > kLargestNote)
        throw FolderError(QStringLiteral("can't read %1: it is %2").arg(n.rel, kTooLarge));
    return bytes;
}

NoteFile NotesFolder::load(FolderNote& n, bool asRead)
{
    ++rendered_;
    NoteFile f = render(n.rel, readBytes(n));
    const QByteArray h = sha1(f.bytes);
    if (n.hash != h || n.sketch.isEmpty() || (asRead && n.readHash != h)) {
        n.hash = h;
        n.sketch = wordSketch(f.bytes);
        if (asRead)
            n.readHash = h;
        dirty_ = true;
    }
    refreshStat(n);
    return f;
}

RawNote NotesFolder::raw(FolderNote& n, const NoteFile& f)
{
    RawNote r;
    r.id = noteId(n);
    r.title = f.title;
    r.body = f.plain;
    r.aliases = f.aliases;
    r.description = f.description;
    const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
    r.folder = folderName(slash < 0 ? QString() : n.rel.left(slash));
    r.folderId = folderIdOf(n);
    r.created = iso(n.createdMs);
    r.modified = iso(n.mtimeNs / 1000000);
    r.file = n.rel;
    return r;
}

std::optional<NotesFolder::Body> NotesFolder::renderBody(FolderNote& n)
{
    NoteFile f;
    try {
        ++rendered_;
        f = render(n.rel, readBytes(n), false);
    } catch (const FolderError&) {
        // Gone since the walk: no note. Still there: one that can't be read.
        QByteArray path;
        try {
            path = localPath(n);
        } catch (const FolderError&) {
            return std::nullopt;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        const int error = fd < 0 ? errno : EIO;
        if (fd >= 0)
            ::close(fd);
        if (error != ENOENT)
            leftOut_.append({n.rel, QStringLiteral("can't be read (%1)").arg(systemError(error))});
        return std::nullopt;
    }
    if (!f.isText) {
        leftOut_.append({n.rel, QStringLiteral("not text")});
        return std::nullopt;
    }
    n.hash = sha1(f.bytes);
    n.sketch = wordSketch(f.bytes);
    dirty_ = true;
    QByteArray names;
    if (!f.aliases.isEmpty())
        names += ",\"aliases\":" + RawNoteJSON::quote(f.aliases);
    if (!f.description.isEmpty())
        names += ",\"description\":" + RawNoteJSON::quote(f.description);
    return Body{n.inode,
                n.size,
                n.mtimeNs,
                n.ctimeNs,
                RawNoteJSON::quote(f.title.isEmpty() ? QStringLiteral("Untitled") : f.title),
                RawNoteJSON::quote(f.plain),
                names};
}

void NotesFolder::appendNoteJson(QByteArray& out, const FolderNote& n, const Body& b,
                                 QHash<QString, QByteArray>& folderParts)
{
    const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : n.rel.left(slash);
    auto part = folderParts.constFind(dir);
    if (part == folderParts.cend()) {
        const QString folderId = QStringLiteral("x-coredata://%1/ICFolder/p%2").arg(storeId_).arg(folderNumber(dir));
        part = folderParts.insert(dir, ",\"folder\":" + RawNoteJSON::quote(folderName(dir))
                                           + ",\"folderId\":" + RawNoteJSON::quote(folderId));
    }
    if (!out.endsWith('['))
        out += ',';
    out += "{\"id\":" + RawNoteJSON::quote(noteId(n)) + ",\"title\":" + b.titleJson + ",\"body\":" + b.bodyJson + *part
           + ",\"created\":" + RawNoteJSON::quote(iso(n.createdMs))
           + ",\"modified\":" + RawNoteJSON::quote(iso(n.mtimeNs / 1000000)) + ",\"file\":" + RawNoteJSON::quote(n.rel)
           + b.namesJson + '}';
}

const NotesFolder::Body* NotesFolder::cachedBody(FolderNote& n)
{
    auto b = bodies_.find(n.rel);
    if (b != bodies_.end() && b->inode == n.inode && b->size == n.size && b->mtimeNs == n.mtimeNs
        && b->ctimeNs == n.ctimeNs && !b->bodyJson.isEmpty())
        return &*b;
    std::optional<Body> fresh = renderBody(n);
    if (!fresh) {
        if (b != bodies_.end())
            bodies_.erase(b);
        bodiesDirty_ = true;
        return nullptr;
    }
    bodiesDirty_ = true;
    return &(bodies_[n.rel] = std::move(*fresh));
}

void NotesFolder::dropDeadBodies()
{
    if (bodies_.size() <= notes_.size())
        return;
    QSet<QString> live;
    for (const FolderNote& n : std::as_const(notes_))
        live.insert(n.rel);
    for (auto it = bodies_.begin(); it != bodies_.end();)
        it = live.contains(it.key()) ? std::next(it) : bodies_.erase(it);
    bodiesDirty_ = true;
}

void NotesFolder::keepLeftOut() { keepLeftOut(state_, leftOut_); }

void NotesFolder::keepLeftOut(const QString& state, const QList<LeftOutFile>& leftOut)
{
    // Kept for the leftOut request that follows a sync's bulk read; written
    // only when it changed (a sync with nothing changed writes nothing).
    const QString path = state + QStringLiteral("/left-out.json");
    const QByteArray json = LeftOutFile::toJson(leftOut);
    QFile was(path);
    if (was.open(QIODevice::ReadOnly) && was.size() == json.size() && was.readAll() == json)
        return;
    QSaveFile kept(path);
    if (!openOwnerOnly(kept) || !writeAll(kept, json) || !kept.commit())
        throw failure(QStringLiteral("can't write %1").arg(kept.fileName()));
}

QByteArray NotesFolder::bulkReply()
{
    scan();
    loadBodies();
    QByteArray out;
    out.reserve(qsizetype(notes_.size()) * 1024);
    out += '[';
    QHash<QString, QByteArray> folderParts; // folder and folderId, by folder path
    for (FolderNote& n : notes_)
        if (const Body* b = cachedBody(n))
            appendNoteJson(out, n, *b, folderParts);
    out += ']';
    dropDeadBodies();
    keepLeftOut();
    return out;
}

namespace {

using format::kServedMagic;

void putText(QByteArray& out, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const quint32 size = quint32(bytes.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(bytes);
}

bool takeText(QByteArrayView& in, QString* text)
{
    quint32 size = 0;
    if (in.size() < qsizetype(sizeof size))
        return false;
    std::memcpy(&size, in.data(), sizeof size);
    in = in.sliced(sizeof size);
    if (in.size() < qsizetype(size))
        return false;
    *text = QString::fromUtf8(in.first(size));
    in = in.sliced(size);
    return true;
}

} // namespace

// One small read and one copy: a sync with nothing changed reads this and
// the folder's file times, no more.
NotesFolder::Served NotesFolder::loadServed() const { return readServed(state_, storeId_); }

NotesFolder::Served NotesFolder::readServed(const QString& state, const QString& storeIdNow)
{
    QFile f(state + QStringLiteral("/served.bin"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QByteArrayView in(bytes);
    quint32 magic = 0;
    if (in.size() < qsizetype(sizeof magic))
        return {};
    std::memcpy(&magic, in.data(), sizeof magic);
    in = in.sliced(sizeof magic);
    Served s;
    QString storeId;
    if (magic != kServedMagic || !takeText(in, &storeId) || !takeText(in, &s.token))
        return {};
    // Kept for another set of ids (the state was made anew), or cut short: no use.
    if (storeId != storeIdNow || in.size() % qsizetype(sizeof(ServedNote)) != 0)
        return {};
    s.notes.resize(std::size_t(in.size()) / sizeof(ServedNote));
    if (!s.notes.empty())
        std::memcpy(s.notes.data(), in.data(), std::size_t(in.size()));
    if (!std::is_sorted(s.notes.begin(), s.notes.end(),
                        [](const ServedNote& a, const ServedNote& b) { return a.number < b.number; }))
        return {};
    return s;
}

void NotesFolder::saveServed(Served& s)
{
    std::sort(s.notes.begin(), s.notes.end(),
              [](const ServedNote& a, const ServedNote& b) { return a.number < b.number; });
    QByteArray bytes;
    bytes.reserve(qsizetype(64 + s.notes.size() * sizeof(ServedNote)));
    bytes.append(reinterpret_cast<const char*>(&kServedMagic), sizeof kServedMagic);
    putText(bytes, storeId_);
    putText(bytes, s.token);
    bytes.append(reinterpret_cast<const char*>(s.notes.data()), qsizetype(s.notes.size() * sizeof(ServedNote)));
    QSaveFile f(state_ + QStringLiteral("/served.bin"));
    if (!openOwnerOnly(f) || !writeAll(f, bytes) || !f.commit())
        throw failure(QStringLiteral("can't write %1: %2").arg(f.fileName(), f.errorString()));
}

std::optional<QByteArray> NotesFolder::unchangedReply(const QString& root, const QString& dataFolder,
                                                      const QString& since)
{
    if (since.isEmpty())
        return std::nullopt;
    char* real = ::realpath(QFile::encodeName(root).constData(), nullptr);
    if (!real)
        return std::nullopt; // the whole run says why
    const QString realRoot = QFile::decodeName(real);
    std::free(real);
    const QString state = stateFolder(dataFolder, realRoot);
    QFile stateFile(state + QStringLiteral("/state.bin"));
    if (!stateFile.exists())
        return std::nullopt;
    heldWalk().reset();
    auto lock = std::make_unique<QLockFile>(state + QStringLiteral("/state.lock"));
    lock->setStaleLockTime(60000);
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            return std::nullopt;
        QThread::msleep(10);
    }
    // The state's head only: whose ids the served records are.
    QString storeId;
    {
        if (!stateFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        QDataStream in(&stateFile);
        quint32 magic = 0;
        QString keptRoot;
        FolderNote rootWas;
        in >> magic;
        if (magic != kStateMagic)
            return std::nullopt;
        in >> keptRoot >> rootWas.device >> rootWas.inode >> rootWas.btimeNs >> storeId;
        if (in.status() != QDataStream::Ok || keptRoot != realRoot || storeId.isEmpty())
            return std::nullopt;
    }
    Served served = readServed(state, storeId);
    if (served.token.isEmpty() || served.token != since)
        return std::nullopt;

    Walk w;
    w.files.reserve(qsizetype(served.notes.size()));
    const int rootFd = ::open(QFile::encodeName(realRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return std::nullopt;
    walk(realRoot, rootFd, QString(), QByteArray(), 0, false, 0, w);
    // Something changed: the whole run that follows scans from this walk.
    const auto handOver = [&]() -> std::optional<QByteArray> {
        heldWalk() = HeldWalk{state, realRoot, std::move(lock), std::move(w)};
        return std::nullopt;
    };
    if (qsizetype(served.notes.size()) != w.files.size())
        return handOver();
    // Each file found among the served records, each record found once: as
    // many files as records, so the same files at the same paths with the
    // same sizes and times, so the same notes. Looked up in place, in the
    // records' own memory: no second list of 100k records.
    const auto byFile = [](const ServedNote& a, const ServedNote& b) {
        return std::tie(a.path, a.device, a.inode, a.size, a.mtimeNs, a.ctimeNs)
               < std::tie(b.path, b.device, b.inode, b.size, b.mtimeNs, b.ctimeNs);
    };
    std::vector<ServedNote>& was = served.notes;
    for (ServedNote& n : was)
        n.number = 0;
    std::sort(was.begin(), was.end(), byFile);
    std::vector<bool> matched(was.size(), false);
    std::vector<std::optional<quint64>> dirHashes(std::size_t(w.dirs.size()) + 1);
    for (const Found& f : std::as_const(w.files)) {
        if (f.link)
            return handOver(); // which file a link stands for is the whole scan's to say
        const ServedNote n{0, w.pathHash(f, dirHashes), f.st.device, f.st.inode, f.st.size, f.st.mtimeNs, f.st.ctimeNs};
        auto it = std::lower_bound(was.begin(), was.end(), n, byFile);
        while (it != was.end() && *it == n && matched[std::size_t(it - was.begin())])
            ++it;
        if (it == was.end() || *it != n)
            return handOver();
        matched[std::size_t(it - was.begin())] = true;
    }
    keepLeftOut(state, w.leftOut);
    return "{\"token\":" + RawNoteJSON::quote(since)
           + ",\"full\":false,\"count\":" + QByteArray::number(qsizetype(was.size()))
           + ",\"removed\":[],\"leftOut\":" + LeftOutFile::toJson(w.leftOut) + ",\"notes\":[]}";
}

QByteArray NotesFolder::changesReply(const QString& since)
{
    scan();
    const Served was = loadServed();
    const bool whole = since.isEmpty() || was.token.isEmpty() || since != was.token;
    if (whole)
        loadBodies();
    Served now;
    now.notes.reserve(std::size_t(notes_.size()));
    std::vector<bool> still(was.notes.size(), false); // the notes of the last reply still here
    bool changed = whole;
    QByteArray notes = "[";
    if (whole) {
        // Room for every cached body and its keys at once: grown by
        // doubling, the list held up to twice its size.
        qsizetype room = 0;
        for (const Body& b : std::as_const(bodies_))
            room += b.titleJson.size() + b.bodyJson.size();
        notes.reserve(room + qsizetype(notes_.size()) * 320);
    }
    QHash<QString, QByteArray> folderParts;
    for (FolderNote& n : notes_) {
        const ServedNote stat{n.number, pathHash(n.rel), n.device, n.inode, n.size, n.mtimeNs, n.ctimeNs};
        const auto it = std::lower_bound(was.notes.cbegin(), was.notes.cend(), n.number,
                                         [](const ServedNote& a, qint64 number) { return a.number < number; });
        const bool known = it != was.notes.cend() && it->number == n.number;
        // The same file at the same path with the same size and times (the
        // change time moves with any write, even one that puts the
        // modification time back): nothing to send.
        if (!whole && known && *it == stat) {
            still[std::size_t(it - was.notes.cbegin())] = true;
            now.notes.push_back(stat);
            continue;
        }
        changed = true;
        const Body* cached = nullptr;
        std::optional<Body> fresh;
        if (whole)
            cached = cachedBody(n);
        else if ((fresh = renderBody(n)))
            cached = &*fresh;
        if (!cached)
            continue; // left out, or gone since the walk: removed when it was sent before
        if (known)
            still[std::size_t(it - was.notes.cbegin())] = true;
        appendNoteJson(notes, n, *cached, folderParts);
        now.notes.push_back(stat);
    }
    notes += ']';
    QByteArray removed = "[";
    if (!whole) {
        for (std::size_t i = 0; i < was.notes.size(); ++i) {
            if (still[i])
                continue;
            changed = true;
            if (removed.size() > 1)
                removed += ',';
            removed +=
                RawNoteJSON::quote(QStringLiteral("x-coredata://%1/ICNote/p%2").arg(storeId_).arg(was.notes[i].number));
        }
    }
    removed += ']';
    if (whole)
        dropDeadBodies();
    keepLeftOut();
    // A new token for every reply that differs from the last: a reply the
    // caller never recorded leaves it with a token no longer served, and
    // its next read is a whole one.
    now.token = changed ? QUuid::createUuid().toString(QUuid::WithoutBraces) : was.token;
    if (changed)
        saveServed(now);
    const QByteArray head = "{\"token\":" + RawNoteJSON::quote(now.token) + ",\"full\":" + (whole ? "true" : "false")
                            + ",\"count\":" + QByteArray::number(qsizetype(now.notes.size())) + ",\"removed\":"
                            + removed + ",\"leftOut\":" + LeftOutFile::toJson(leftOut_) + ",\"notes\":";
    // The notes of a whole read are hundreds of megabytes at 100k notes: the
    // head goes in front of them in their own buffer, not the two into a third.
    // (QByteArray::prepend would double the buffer: it wants room in front.)
    const qsizetype listed = notes.size();
    notes.resize(head.size() + listed + 1);
    char* const d = notes.data();
    std::memmove(d + head.size(), d, std::size_t(listed));
    std::memcpy(d, head.constData(), std::size_t(head.size()));
    d[head.size() + listed] = '}';
    return notes;
}

QByteArray NotesFolder::leftOutReply() const
{
    QFile kept(state_ + QStringLiteral("/left-out.json"));
    return kept.open(QIODevice::ReadOnly) ? LeftOutFile::toJson(LeftOutFile::fromJson(kept.readAll()))
                                          : QByteArrayLiteral("[]");
}

} // namespace kestrin::folder

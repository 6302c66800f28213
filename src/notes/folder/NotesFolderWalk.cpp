// Walking the notes folder, and matching the files found to the notes known:
// renames, saves in place, copies, new and vanished files.
#include "base/DirEntries.h"
#include "text/TextEncoding.h"
#include "notes/NoteNames.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/VaultKind.h"
#include "notes/folder/WordSketch.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

using namespace internal;

namespace {

constexpr int kDepthLimit = 64;

// A note that left the folder is known again for two months, as long as
// desktops keep the trash, and at most this many of them.
constexpr qint64 kGoneKeptMs = 60LL * 24 * 3600 * 1000;
constexpr qsizetype kGoneKept = 20000;

const QString kHiddenByGraph = QStringLiteral("hidden by the graph's config.edn");

} // namespace

namespace internal {

// A file name as bytes the file system gave: UTF-8 as it is, any other byte
// shown as "\xE9", so that such a name is still read and can be told apart.
QString shownName(const QByteArray& bytes)
{
    if (text::isUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = uchar(bytes[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        const QByteArray one = length > 0 ? bytes.mid(i, length) : QByteArray();
        if (length > 0 && one.size() == length && text::isUtf8(one)) {
            out += QString::fromUtf8(one);
            i += length;
        } else {
            out += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        }
    }
    return out;
}

} // namespace internal

namespace {

template <typename T> bool insertOnce(QSet<T>& set, const T& value)
{
    const qsizetype before = set.size();
    set.insert(value);
    return set.size() != before;
}

} // namespace

namespace internal {

std::optional<HeldWalk>& heldWalk()
{
    static std::optional<HeldWalk> held;
    return held;
}

} // namespace internal

namespace {

Found found(Walk& w, const struct statx& st, quint32 dirIndex, QByteArrayView name, bool link)
{
    Found f{fileStat(st), dirIndex, quint32(w.names.size()), quint16(name.size()), link};
    w.names += name;
    return f;
}

// Whether a name is a note's, without a string made for it when the name is
// plain ASCII (almost every name: a walk meets tens of thousands).
bool isNoteName(QByteArrayView name, bool ascii, const std::function<const QString&()>& text)
{
    if (!ascii || name.size() > NAME_MAX)
        return NoteNames::isNoteFile(text());
    char16_t units[NAME_MAX];
    std::copy(name.begin(), name.end(), units);
    return NoteNames::isNoteFile(QStringView(units, name.size()));
}

} // namespace

namespace internal {

// `dirRaw`: the folder's path isn't the UTF-8 of its text (a name above it
// isn't UTF-8), so neither is any path under it.
void walk(const QString& root, int dirFd, const QString& relDir, const QByteArray& relDirBytes, quint32 dirIndex,
          bool dirRaw, int depth, Walk& w)
{
    if (depth == 0)
        w.kind = vaultKind(root);
    // A graph leaves out what its config.edn hides, by name; its Org-mode
    // pages (Logseq's other format) are pages as its Markdown. The graph is
    // the notes folder or one in a folder of it.
    const bool nested = !w.nestedAt.isNull();
    const VaultKind& graph = nested ? w.nested : w.kind;
    const QString graphDir = nested ? w.nestedAt + QLatin1Char('/') : QString();
    const QString graphOwn = graphDir + QLatin1String("logseq");
    DirEntries entries(dirFd);
    while (const dirent64* e = entries.next()) {
        if (e->d_name[0] == '.') {
            // Hidden: .obsidian, .git, .trash. A temporary file of ours is
            // what a write killed before its rename left: the walk runs under
            // the state's lock, so no write of ours is under way.
            struct stat st {};
            if (isTemporaryName(e->d_name) && ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode))
                ::unlinkat(dirFd, e->d_name, 0);
            continue;
        }
        const QByteArrayView nameBytes(e->d_name, qsizetype(std::strlen(e->d_name)));
        const bool ascii = std::all_of(nameBytes.begin(), nameBytes.end(), [](char c) { return uchar(c) < 0x80; });
        // The name and path as text only where a file needs them: a note's
        // file in a walk that finds nothing changed needs neither.
        std::optional<QString> nameText, relText;
        const std::function<const QString&()> name = [&]() -> const QString& {
            if (!nameText)
                nameText = shownName(nameBytes.toByteArray());
            return *nameText;
        };
        const auto rel = [&]() -> const QString& {
            if (!relText)
                relText = relDir.isEmpty() ? name() : relDir + QLatin1Char('/') + name();
            return *relText;
        };
        const auto relBytes = [&] {
            return relDir.isEmpty() ? nameBytes.toByteArray() : QByteArray(relDirBytes).append('/').append(nameBytes);
        };
        if (relDir == graphOwn && nameBytes == "bak")
            continue;
        bool noteName = isNoteName(nameBytes, ascii, name);
        if (graph.dialect == Dialect::logseq && relDir != graphOwn) {
            const bool folder = e->d_type == DT_DIR;
            if (!folder && nameBytes.size() > 4 && qstrnicmp(nameBytes.data() + nameBytes.size() - 4, ".org", 4) == 0)
                noteName = true;
            if ((folder || noteName) && !graph.hidden.isEmpty() && hiddenByGraph(graph, rel().mid(graphDir.size()))) {
                w.leftOut.append({folder ? rel() + QLatin1Char('/') : rel(), kHiddenByGraph});
                continue;
            }
        }
        // Into a folder: where the notes folder is plain, a folder holding
        // logseq/config.edn is a graph for everything under it.
        const auto descend = [&](int sub, bool raw) {
            w.dirs.append(rel());
            const bool graphHere = w.kind.dialect == Dialect::plain && w.nestedAt.isNull()
                                   && ::faccessat(sub, "logseq/config.edn", F_OK, 0) == 0;
            if (graphHere) {
                w.nested = vaultKind(root + QLatin1Char('/') + rel());
                w.nestedAt = rel();
            }
            walk(root, sub, rel(), relBytes(), quint32(w.dirs.size()), raw, depth + 1, w);
            if (graphHere) {
                w.nested = {};
                w.nestedAt = QString();
            }
        };
        // The entry's type, where the file system gives it, spares a look at
        // a folder (opened at once) and at a file that is no note (nothing
        // more is kept of it): most entries but the notes themselves.
        const bool typedDir = e->d_type == DT_DIR && depth < kDepthLimit;
        if (typedDir || (e->d_type == DT_REG && !noteName)) {
            const int sub = typedDir ? ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (!typedDir || sub >= 0) {
                // An ASCII name adds its own bytes to the folder's path.
                const bool raw = ascii ? dirRaw : relBytes() != QFile::encodeName(rel());
                if (raw)
                    w.rawNames.insert(rel(), relBytes());
                if (typedDir)
                    descend(sub, raw);
                continue;
            }
            // Gone or changed since it was listed, or not to be opened: as
            // a look at it finds it.
        }
        struct statx st {};
        if (::statx(dirFd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
            if (noteName)
                w.leftOut.append({rel(), QStringLiteral("can't be read (%1)").arg(systemError(errno))});
            continue;
        }
        // An ASCII name adds its own bytes to the folder's path.
        const bool raw = ascii ? dirRaw : relBytes() != QFile::encodeName(rel());
        if (raw)
            w.rawNames.insert(rel(), relBytes());
        if (S_ISDIR(st.stx_mode)) {
            if (depth >= kDepthLimit)
                continue;
            const int sub = ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                w.leftOut.append(
                    {rel() + QLatin1Char('/'), QStringLiteral("folder can't be read (%1)").arg(systemError(errno))});
                continue;
            }
            descend(sub, raw);
        } else if (S_ISREG(st.stx_mode) && noteName) {
            if (qint64(st.stx_size) > kLargestNote)
                w.leftOut.append({rel(), kTooLarge});
            else
                w.files.append(found(w, st, dirIndex, nameBytes, false));
        } else if (S_ISLNK(st.stx_mode) && noteName) {
            // A link is followed only to a file inside the notes folder.
            const QString target = insideRoot(root, root + QLatin1Char('/') + rel());
            if (!target.isEmpty()
                && ::statx(AT_FDCWD, QFile::encodeName(target).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st)
                       == 0
                && S_ISREG(st.stx_mode)) {
                if (qint64(st.stx_size) > kLargestNote)
                    w.leftOut.append({rel(), kTooLarge});
                else
                    w.files.append(found(w, st, dirIndex, nameBytes, true));
            }
        }
    }
}

} // namespace internal

namespace {

// The folders under `dirFd` a walk would find, without a look at any file
// (the directory's entry types say which are folders): as many as a scan
// keeps, for a small part of its cost.
qsizetype countFolders(int dirFd, const QByteArray& relDir, int depth)
{
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return 0;
    }
    qsizetype count = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!dir || depth >= kDepthLimit)
            continue;
        const QByteArray rel = relDir.isEmpty() ? QByteArray(e->d_name) : relDir + '/' + e->d_name;
        if (rel == "logseq/bak")
            continue;
        const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue; // left out by a walk too
        count += 1 + countFolders(sub, rel, depth + 1);
    }
    ::closedir(d);
    return count;
}

// The file's identity and times as another record of it holds them.
void copyStat(FolderNote& n, const FolderNote& from)
{
    setStat(n, FileStat{from.device, from.inode, from.btimeNs, from.size, from.mtimeNs, from.ctimeNs});
}

bool sameStat(const FolderNote& a, const FolderNote& b)
{
    return a.inode == b.inode && a.btimeNs == b.btimeNs && a.size == b.size && a.mtimeNs == b.mtimeNs
           && a.ctimeNs == b.ctimeNs;
}

// Whether a note's last known text had words: an empty note, or one of dashes,
// is the same bytes as many others and passes its id to none of them.
bool hasWords(const FolderNote& n) { return n.sketch.isEmpty() ? n.size > 0 : n.sketch.size() > 1; }

QPair<quint64, quint64> fileKey(const FileStat& st) { return {st.device, st.inode}; }

// A link to a note inside the folder is that note, not a second one.
QList<Found> withoutSecondLinks(QList<Found> found)
{
    if (std::none_of(found.cbegin(), found.cend(), [](const Found& f) { return f.link; }))
        return found;
    QSet<QPair<quint64, quint64>> seen;
    for (const Found& f : std::as_const(found))
        if (!f.link)
            seen.insert(fileKey(f.st));
    QList<Found> files;
    for (const Found& f : std::as_const(found)) {
        if (f.link && !insertOnce(seen, fileKey(f.st)))
            continue;
        files.append(f);
    }
    return files;
}

// The notes of the last scan, then those gone earlier, matched to the files
// of this walk. A note is its file, wherever it went: first the file still
// at its path, then a file that moved (the same device, inode and birth),
// then a file an editor saved in place of the note (its path, most of its
// words), then the same bytes in a new file (a copy and delete, or a note
// put back from the trash by a copy). Anything else is a new note, even at
// a known path: an id never passes to an unrelated note.
struct NoteMatch {
    NoteMatch(const QList<Found>& found, const Walk& w, QList<FolderNote> live, const QList<FolderNote>& gone,
              std::function<QByteArray(const QString&)> pathOf)
        : files(found), walk(w), known(std::move(live)), liveCount(known.size()), fullPath(std::move(pathOf))
    {
        rels.resize(std::size_t(files.size()));
        known.append(gone);
        // By the hash of the path, not the path: a file's path is made only
        // when a step needs it, and a walk that finds a few files edited
        // needs a few (a path made for each of 100k files was a third of the
        // scan). Never a note gone earlier: its path may hold another now.
        byPath.reserve(std::size_t(liveCount));
        for (qsizetype i = 0; i < liveCount; ++i)
            byPath.push_back({pathHash(known[i].rel), i});
        std::sort(byPath.begin(), byPath.end());
        taken = QList<bool>(known.size(), false);
        from = QList<qsizetype>(files.size(), -1);
        bytesOf = QList<std::optional<QByteArray>>(files.size());
    }

    void run()
    {
        atPath();
        moved();
        savedInPlace();
        sameBytes();
    }

    FolderNote statOf(qsizetype k)
    {
        FolderNote n;
        n.rel = rel(k);
        setStat(n, files[k].st);
        return n;
    }

    // The file's path, made once when first asked; a file found at a note's
    // path shares the note's.
    const QString& rel(qsizetype k)
    {
        QString& r = rels[std::size_t(k)];
        if (r.isNull())
            r = walk.rel(files[k]);
        return r;
    }

    // Read once, and only when a step needs the file's words.
    const QByteArray& bytes(qsizetype k)
    {
        if (!bytesOf[k]) {
            // By the name's own bytes: a name that isn't UTF-8 has no text
            // that opens it.
            const int fd = ::open(fullPath(rel(k)).constData(), O_RDONLY | O_CLOEXEC);
            QFile file;
            bytesOf[k] = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? file.readAll()
                                                                                                     : QByteArray();
            if (fd >= 0 && !file.isOpen())
                ::close(fd);
        }
        return *bytesOf[k];
    }

    const QList<Found>& files;
    const Walk& walk;
    // Taken apart by the caller once matched: each note moved to where it goes.
    QList<FolderNote> known;
    const qsizetype liveCount; // the notes of the last scan, before those gone earlier
    QList<bool> taken;         // by note
    QList<qsizetype> from;     // by file: its note, or -1
    QList<std::optional<QByteArray>> bytesOf;

private:
    void take(qsizetype k, qsizetype i)
    {
        // Each file is one note's, each note one file's.
        Q_ASSERT(from[k] < 0 && !taken[i]);
        from[k] = i;
        taken[i] = true;
    }

    // The live note at the file's path, or -1.
    qsizetype atPathOf(qsizetype k)
    {
        const Found& f = files[k];
        const std::pair<quint64, qsizetype> key{walk.pathHash(f, dirHashes), 0};
        for (auto it = std::lower_bound(byPath.cbegin(), byPath.cend(), key);
             it != byPath.cend() && it->first == key.first; ++it) {
            if (walk.relIs(f, known[it->second].rel)) {
                if (rels[std::size_t(k)].isNull())
                    rels[std::size_t(k)] = known[it->second].rel;
                return it->second;
            }
        }
        return -1;
    }

    void atPath()
    {
        dirHashes.assign(std::size_t(walk.dirs.size()) + 1, std::nullopt);
        for (qsizetype k = 0; k < files.size(); ++k) {
            const qsizetype i = atPathOf(k);
            if (i >= 0 && !taken[i] && sameFile(known[i], statOf(k)))
                take(k, i);
        }
    }

    // The same file elsewhere; without birth times, with its words.
    void moved()
    {
        // By device and inode, made only when a file is left to match.
        std::vector<std::tuple<quint64, quint64, qsizetype>> byFile;
        for (qsizetype k = 0; k < files.size(); ++k) {
            if (from[k] >= 0)
                continue;
            if (byFile.empty()) {
                byFile.reserve(std::size_t(known.size()));
                for (qsizetype i = 0; i < known.size(); ++i)
                    byFile.emplace_back(known[i].device, known[i].inode, i);
                std::sort(byFile.begin(), byFile.end());
            }
            const FolderNote found = statOf(k);
            qsizetype best = -1;
            for (auto it = std::lower_bound(byFile.cbegin(), byFile.cend(),
                                            std::tuple<quint64, quint64, qsizetype>{found.device, found.inode, 0});
                 it != byFile.cend() && std::get<0>(*it) == found.device && std::get<1>(*it) == found.inode; ++it) {
                const qsizetype i = std::get<2>(*it);
                const FolderNote& old = known[i];
                if (taken[i] || !sameFile(old, found))
                    continue;
                if ((old.btimeNs == 0 || found.btimeNs == 0) && !sameText(old.sketch, bytes(k)))
                    continue;
                if (best < 0 || i < best)
                    best = i; // a note of the last walk before one gone earlier
            }
            if (best >= 0)
                take(k, best);
        }
    }

    // Saved in its place by a new file.
    void savedInPlace()
    {
        for (qsizetype k = 0; k < files.size(); ++k) {
            if (from[k] >= 0)
                continue;
            const qsizetype i = atPathOf(k);
            if (i < 0 || taken[i])
                continue;
            const FolderNote& old = known[i];
            if (old.sketch.isEmpty() || (!old.hash.isEmpty() && sha1(bytes(k)) == old.hash)
                || sameText(old.sketch, bytes(k)))
                take(k, i);
        }
    }

    // The same bytes in a new file: only bytes one note had, with words.
    void sameBytes()
    {
        QHash<QByteArray, qsizetype> byBytes;
        for (qsizetype i = 0; i < known.size(); ++i) {
            if (!taken[i] && !known[i].hash.isEmpty() && hasWords(known[i]))
                byBytes.insert(known[i].hash, byBytes.contains(known[i].hash) ? -1 : i);
        }
        for (qsizetype k = 0; k < files.size() && !byBytes.isEmpty(); ++k) {
            if (from[k] >= 0)
                continue;
            const qsizetype i = byBytes.value(sha1(bytes(k)), -1);
            if (i >= 0 && !taken[i])
                take(k, i);
        }
    }

    std::function<QByteArray(const QString&)> fullPath; // the file's path as the file system spells it
    std::vector<QString> rels;                          // by file, made when asked
    // The live notes by pathHash of their paths.
    std::vector<std::pair<quint64, qsizetype>> byPath;
    std::vector<std::optional<quint64>> dirHashes; // Walk::pathHash's, by folder
};

// Each file as its note: the note matched to it, with the file's times, or
// a new note numbered next. `dirty` when anything the state keeps changed.
QList<FolderNote> nextNotes(NoteMatch& m, qint64& nextId, bool& dirty)
{
    QList<FolderNote> next;
    next.reserve(m.files.size());
    for (qsizetype k = 0; k < m.files.size(); ++k) {
        const qsizetype from = m.from[k];
        FolderNote n = from >= 0 ? std::move(m.known[from]) : FolderNote{};
        const FolderNote found = m.statOf(k);
        if (from < 0 || from >= m.liveCount || n.rel != found.rel || !sameStat(n, found))
            dirty = true;
        if (from < 0) {
            n.number = nextId++;
            qint64 created = found.mtimeNs / 1000000;
            if (found.btimeNs > 0)
                created = qMin(created, found.btimeNs / 1000000);
            n.createdMs = created;
        }
        n.rel = found.rel;
        copyStat(n, found);
        n.goneMs = 0;
        if (m.bytesOf[k]) {
            n.hash = sha1(*m.bytesOf[k]);
            n.sketch = wordSketch(*m.bytesOf[k]);
        }
        next.append(std::move(n));
    }
    return next;
}

// What left the folder is kept a while, to know it again when it comes
// back (put back from the trash, moved back in), newest first.
QList<FolderNote> keptGone(const NoteMatch& m, qint64 now, bool& dirty)
{
    QList<FolderNote> gone;
    for (qsizetype i = 0; i < m.known.size(); ++i) {
        if (m.taken[i])
            continue;
        FolderNote n = m.known[i];
        if (n.goneMs == 0) {
            n.goneMs = now;
            dirty = true;
        }
        if (now - n.goneMs <= kGoneKeptMs)
            gone.append(n);
        else
            dirty = true;
    }
    std::sort(gone.begin(), gone.end(), [](const FolderNote& a, const FolderNote& b) { return a.goneMs > b.goneMs; });
    if (gone.size() > kGoneKept) {
        gone.resize(kGoneKept);
        dirty = true;
    }
    return gone;
}

} // namespace

void NotesFolder::scan()
{
    Walk w;
    // The walk made under the lock this run holds since, once.
    std::optional<HeldWalk>& held = heldWalk();
    if (held && !held->lock && held->state == state_ && held->root == root_) {
        w = std::move(held->walk);
        held.reset();
    } else {
        held.reset();
        const int rootFd = ::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0)
            throw unreadableFolder(root_, systemError(errno));
        walk(root_, rootFd, QString(), QByteArray(), 0, false, 0, w);
    }
    leftOut_ = w.leftOut;
    rawNames_ = w.rawNames;
    const QList<Found> files = withoutSecondLinks(std::move(w.files));

    // Folders: the notes folder and every folder walked, ids kept by path.
    QList<FolderDir> folders;
    folders.append({QString(), folderNumber(QString())});
    for (const QString& rel : std::as_const(w.dirs))
        folders.append({rel, folderNumber(rel)});
    if (folders.size() != folders_.size())
        dirty_ = true;
    folders_ = folders;
    folderIndex_.clear();
    folderIndexed_ = 0;

    // Notes: notes_ is made anew from the files matched to the notes it held.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    NoteMatch match(files, w, std::move(notes_), gone_, [this](const QString& rel) {
        const auto raw = rawNames_.constFind(rel);
        return raw == rawNames_.cend() ? QFile::encodeName(fullPath(rel)) : QFile::encodeName(root_) + '/' + *raw;
    });
    notes_.clear();
    match.run();
    QList<FolderNote> next = nextNotes(match, nextId_, dirty_);
    QList<FolderNote> gone = keptGone(match, now, dirty_);
    notes_ = std::move(next);
    gone_ = std::move(gone);
    scanned_ = true;
}

qsizetype NotesFolder::folderCount()
{
    if (!scanned_)
        scan();
    return folders_.size();
}

qsizetype NotesFolder::folderCount(const QString& root)
{
    const QString real = readableRoot(root);
    const int rootFd = ::open(QFile::encodeName(real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        throw unreadableFolder(real, systemError(errno));
    return 1 + countFolders(rootFd, QByteArray(), 0); // the notes folder itself, then those under it
}

namespace internal {

// A note's path as 64 bits (FNV-1a over its UTF-16), stable across runs.
quint64 pathHash(const QString& rel)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (const QChar c : rel) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

quint64 Walk::pathHash(const Found& f, std::vector<std::optional<quint64>>& dirHashes) const
{
    // FNV-1a goes on from where the folder's path and its slash left it.
    std::optional<quint64>& start = dirHashes[f.dir];
    if (!start) {
        quint64 h = internal::pathHash(f.dir == 0 ? QString() : dirs.at(f.dir - 1) + QLatin1Char('/'));
        start = h;
    }
    quint64 h = *start;
    const QByteArrayView bytes = QByteArrayView(names).sliced(f.nameAt, f.nameSize);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; })) {
        // An ASCII byte is its UTF-16 unit: no string made.
        for (const char c : bytes) {
            h ^= uchar(c);
            h *= 0x100000001b3ULL;
        }
        return h;
    }
    for (const QChar c : name(f)) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

bool Walk::relIs(const Found& f, QStringView path) const
{
    if (f.dir != 0) {
        const QString& dir = dirs.at(f.dir - 1);
        if (path.size() <= dir.size() || path.at(dir.size()) != QLatin1Char('/') || !path.startsWith(dir))
            return false;
        path = path.sliced(dir.size() + 1);
    }
    const QByteArrayView bytes = QByteArrayView(names).sliced(f.nameAt, f.nameSize);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return path.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), path.begin(), [](char c, QChar u) {
                   return u.unicode() == char16_t(uchar(c));
               });
    return path == name(f);
}

} // namespace internal

} // namespace kestrin::folder

// The notes folder: walking it, the kept ids and bodies, and the writes.
#include "notes/folder/NotesFolder.h"

#include "base/DataDir.h"
#include "base/DirEntries.h"
#include "base/WriteAll.h"
#include "text/Dates.h"
#include "text/TextEncoding.h"
#include "text/Whitespace.h"
#include "notes/NoteHTML.h"
#include "notes/NoteNames.h"
#include "notes/NoteSize.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/folder/BridgeMarkdown.h"
#include "notes/folder/FileTrash.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/MarkdownLinkify.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/NoteFileName.h"
#include "notes/folder/SourceEdit.h"
#include "notes/folder/UndoMerge.h"
#include "notes/folder/VaultAliases.h"
#include "notes/folder/VaultKind.h"
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/VaultTitle.h"
#include "notes/folder/WordSketch.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

namespace {

constexpr quint32 kStateMagicV1 = 0x4B4E4631; // "KNF1": no root, birth times, sketches or gone notes
constexpr quint32 kStateMagic = 0x4B4E4632;   // "KNF2"
// Bodies kept before notes named their aliases are rendered again.
constexpr quint32 kBodiesMagic = 0x4B4E4232;
constexpr int kDepthLimit = 64;
constexpr int kVersionsKept = 10;
// A note that left the folder is known again for two months, as long as
// desktops keep the trash, and at most this many of them.
constexpr qint64 kGoneKeptMs = 60LL * 24 * 3600 * 1000;
constexpr qsizetype kGoneKept = 20000;
constexpr qint64 kLargestNote = kLargestNoteBytes;
const QString kTooLarge = QStringLiteral("too large (over %1)").arg(QLatin1String(kLargestNoteText));
const QString kHiddenByGraph = QStringLiteral("hidden by the graph's config.edn");
const QString kOrgPage = QStringLiteral("an Org-mode page (Kestrin reads Logseq's Markdown pages)");
// Enough to answer for the writes of the last minutes.
constexpr qsizetype kWritesKept = 50;

std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

QByteArray sha1(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FolderError unreadableFolder(const QString& root, const QString& why)
{
    return FolderError(QStringLiteral("The notes folder %1 can't be read (%2). Choose it again in Settings, or run: "
                                      "kestrin config notes-folder PATH")
                           .arg(root, why));
}

bool isTextNote(const QString& rel) { return rel.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive); }

qint64 nanos(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The hidden file a write fills beside the note before it renames it over
// the note: ".<name>.kestrin-<12 hex digits>".
constexpr char kTemporaryTag[] = ".kestrin-";
constexpr int kTemporaryDigits = 12;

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

// What a walk keeps of a file's statx: a fifth of its size, for walks of
// tens of thousands of files.
struct FileStat {
    quint64 device = 0, inode = 0;
    qint64 btimeNs = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
};

FileStat fileStat(const struct statx& st)
{
    return {(quint64(st.stx_dev_major) << 32) | st.stx_dev_minor,
            st.stx_ino,
            (st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec > 0 ? nanos(st.stx_btime) : 0,
            qint64(st.stx_size),
            nanos(st.stx_mtime),
            nanos(st.stx_ctime)};
}

// A file a walk found: its folder (0: the notes folder, else Walk::dirs[dir - 1])
// and its name's bytes in Walk::names. The path is made when asked for: a
// walk of 100k files that finds nothing changed never needs it.
struct Found {
    FileStat st;
    quint32 dir = 0;
    quint32 nameAt = 0;
    quint16 nameSize = 0;
    bool link = false;
};

} // namespace
} // namespace kestrin::folder

// Moved in memory as it stands when a list grows: a walk finds thousands.
Q_DECLARE_TYPEINFO(kestrin::folder::Found, Q_RELOCATABLE_TYPE);

namespace kestrin::folder {
namespace {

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

template <typename T> bool insertOnce(QSet<T>& set, const T& value)
{
    const qsizetype before = set.size();
    set.insert(value);
    return set.size() != before;
}

// The canonical form of a path inside the root, or empty when it leaves it.
QString insideRoot(const QString& root, const QString& path)
{
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return {};
    const QString r = QFile::decodeName(real);
    std::free(real);
    return r.startsWith(root + QLatin1Char('/')) ? r : QString();
}

struct Walk {
    QList<Found> files;
    QStringList dirs;
    QByteArray names; // the files' names as the file system gave them, one after another
    QList<LeftOutFile> leftOut;
    QHash<QString, QByteArray> rawNames; // rel -> its bytes, where a name isn't UTF-8
    VaultKind kind;                      // the editor's settings: a graph's hidden files

    QString name(const Found& f) const { return shownName(names.sliced(f.nameAt, f.nameSize)); }
    QString rel(const Found& f) const { return f.dir == 0 ? name(f) : dirs.at(f.dir - 1) + QLatin1Char('/') + name(f); }
    // pathHash(rel(f)), the folder's part hashed once per folder.
    quint64 pathHash(const Found& f, std::vector<std::optional<quint64>>& dirHashes) const;
    // Whether rel(f) is `path`, without making rel(f).
    bool relIs(const Found& f, QStringView path) const;
};

// A walk that found changes, made under the state's lock, which it still
// holds: the run that reads the state next takes the lock over and scans
// from this walk instead of walking the folder again (a second walk was a
// third of a sync's read of a few edited notes). Kept for one state folder.
struct HeldWalk {
    QString state;
    QString root;
    std::unique_ptr<QLockFile> lock;
    Walk walk;
};

std::optional<HeldWalk>& heldWalk()
{
    static std::optional<HeldWalk> held;
    return held;
}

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

// `dirRaw`: the folder's path isn't the UTF-8 of its text (a name above it
// isn't UTF-8), so neither is any path under it.
void walk(const QString& root, int dirFd, const QString& relDir, const QByteArray& relDirBytes, quint32 dirIndex,
          bool dirRaw, int depth, Walk& w)
{
    if (depth == 0)
        w.kind = vaultKind(root);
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
        if (relDir == QLatin1String("logseq") && nameBytes == "bak")
            continue;
        const bool noteName = isNoteName(nameBytes, ascii, name);
        // A graph leaves out what its config.edn hides, and its Org-mode
        // pages (Logseq's other format, which isn't read here), by name.
        if (w.kind.dialect == Dialect::logseq && relDir != QLatin1String("logseq")) {
            const bool folder = e->d_type == DT_DIR;
            if ((folder || noteName) && !w.kind.hidden.isEmpty() && hiddenByGraph(w.kind, rel())) {
                w.leftOut.append({folder ? rel() + QLatin1Char('/') : rel(), kHiddenByGraph});
                continue;
            }
            if (!folder && nameBytes.size() > 4 && qstrnicmp(nameBytes.data() + nameBytes.size() - 4, ".org", 4) == 0) {
                w.leftOut.append({rel(), kOrgPage});
                continue;
            }
        }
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
                if (typedDir) {
                    w.dirs.append(rel());
                    walk(root, sub, rel(), relBytes(), quint32(w.dirs.size()), raw, depth + 1, w);
                }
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
            w.dirs.append(rel());
            walk(root, sub, rel(), relBytes(), quint32(w.dirs.size()), raw, depth + 1, w);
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

struct Decoded {
    QString text; // line ends "\n"
    QByteArray encoding;
    QByteArray mark; // the byte-order mark as it was
    bool crlf = false;
};

Decoded decodeFile(const QByteArray& bytes)
{
    NoteBytes file = NoteBytes::decode(bytes);
    Decoded d;
    d.text = std::move(file.text);
    d.encoding = std::move(file.encoding);
    d.mark = std::move(file.mark);
    d.crlf = d.text.contains(QLatin1String("\r\n"));
    if (d.crlf)
        d.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return d;
}

// Whether a file holds text a person wrote: no zero bytes outside wide text
// (a picture, an archive or a database renamed .md has them) and hardly any
// other control characters.
bool isText(const QByteArray& bytes, const Decoded& d)
{
    if (d.mark.isEmpty() && bytes.contains('\0'))
        return false;
    qsizetype controls = 0;
    for (const QChar c : d.text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') || u == 0x7F)
            ++controls;
    }
    return controls * 100 <= d.text.size();
}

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
    int error = 0;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0) {
            p += n;
            left -= n;
        }
    }
    if (error == 0 && (::fchmod(fd, mode & 07777) != 0 || ::fsync(fd) != 0))
        error = errno;
    ::close(fd);
    if (error != 0)
        ::unlink(temp->constData());
    return error;
}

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

// A file's bytes and identity, read through one descriptor.
struct Look {
    QByteArray bytes;
    FileStat st;
};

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
    qsizetype left = added.size();
    const char* p = added.constData();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0) {
            p += n;
            left -= n;
        }
    }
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

// What a new file gets under the umask, as an editor's new file would.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QString iso(qint64 ms) { return text::isoUTCMillis(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)); }

void setStat(FolderNote& n, const FileStat& st)
{
    n.device = st.device;
    n.inode = st.inode;
    n.btimeNs = st.btimeNs;
    n.size = st.size;
    n.mtimeNs = st.mtimeNs;
    n.ctimeNs = st.ctimeNs;
}

void setStat(FolderNote& n, const struct statx& st) { setStat(n, fileStat(st)); }

// The file's identity and times as another record of it holds them.
void copyStat(FolderNote& n, const FolderNote& from)
{
    n.device = from.device;
    n.inode = from.inode;
    n.btimeNs = from.btimeNs;
    n.size = from.size;
    n.mtimeNs = from.mtimeNs;
    n.ctimeNs = from.ctimeNs;
}

// The same file: its inode, and its birth where both know it (a file made
// after another was deleted may get the same inode number).
bool sameFile(const FolderNote& a, const FolderNote& b)
{
    return a.device == b.device && a.inode == b.inode && (a.btimeNs == 0 || b.btimeNs == 0 || a.btimeNs == b.btimeNs);
}

bool sameStat(const FolderNote& a, const FolderNote& b)
{
    return a.inode == b.inode && a.btimeNs == b.btimeNs && a.size == b.size && a.mtimeNs == b.mtimeNs
           && a.ctimeNs == b.ctimeNs;
}

// Whether a note's last known text had words: an empty note, or one of dashes,
// is the same bytes as many others and passes its id to none of them.
bool hasWords(const FolderNote& n) { return n.sketch.isEmpty() ? n.size > 0 : n.sketch.size() > 1; }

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

NoteFile NotesFolder::render(const QString& rel, const QByteArray& bytes, bool withPictures) const
{
    NoteFile f;
    f.bytes = bytes;
    const Decoded d = decodeFile(bytes);
    f.isText = isText(bytes, d);
    if (!f.isText)
        return f;
    if (isTextNote(rel)) {
        f.html = plainTextToHtml(d.text);
        f.title = plainTextTitle(d.text);
        f.plain = NoteHTML::toPlainText(f.html);
        if (f.title.isEmpty())
            f.title = QFileInfo(rel).completeBaseName();
        return f;
    }
    VaultContext context = vaultContext(root_, rel);
    if (withPictures)
        context.findFile = [this, &rel](const QString& target) { return findPicture(rel, target); };
    const NoteText t = splitFrontMatter(d.text);
    const VaultRendering r = renderVaultMarkdown(t.body, context);
    f.html = r.html;
    f.plain = r.plain;
    f.title = vaultTitle(rel, r, logseq_);
    const VaultNames names = vaultNames(d.text);
    f.aliases = names.aliases;
    f.description = names.description;
    return f;
}

QString NotesFolder::findPicture(const QString& rel, const QString& target) const
{
    if (target.isEmpty() || !isPictureName(target) || target.startsWith(QLatin1Char('/')))
        return {};
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString noteDir = slash < 0 ? QString() : rel.left(slash);
    for (const QString& candidate : {noteDir.isEmpty() ? target : noteDir + QLatin1Char('/') + target, target}) {
        const QString real = insideRoot(root_, fullPath(QDir::cleanPath(candidate)));
        if (!real.isEmpty() && QFileInfo(real).isFile())
            return real;
    }
    if (target.contains(QLatin1Char('/')))
        return {};
    if (!pictures_) {
        // Obsidian finds a picture named alone anywhere in the vault.
        pictures_.emplace();
        QDirIterator it(root_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isPictureName(path))
                continue;
            const QString key = it.fileName().toLower();
            const QString known = pictures_->value(key);
            if (known.isEmpty() || path.size() < known.size())
                pictures_->insert(key, path);
        }
    }
    const QString path = pictures_->value(target.toLower());
    const QString real = path.isEmpty() ? QString() : insideRoot(root_, path);
    return real.isEmpty() || !QFileInfo(real).isFile() ? QString() : real;
}

QString NotesFolder::stateFolder(const QString& dataFolder, const QString& root)
{
    const QString hash = QString::fromLatin1(sha1(root.toUtf8()).toHex().left(16));
    return dataFolder + QStringLiteral("/folders/") + hash;
}

namespace {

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

} // namespace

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

constexpr quint32 kJournalMagic = 0x4B4E4A31; // "KNJ1"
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

qint64 NotesFolder::folderNumber(const QString& rel)
{
    // By path through an index of folders_ (the first of a path, as a search
    // of the list found it): a scan asks once per folder, and a library has
    // thousands of them.
    for (; folderIndexed_ < folders_.size(); ++folderIndexed_) {
        const FolderDir& d = folders_[folderIndexed_];
        if (!folderIndex_.contains(d.rel))
            folderIndex_.insert(d.rel, d.number);
    }
    if (const auto it = folderIndex_.constFind(rel); it != folderIndex_.cend())
        return *it;
    folders_.append({rel, nextId_++});
    dirty_ = true;
    return folders_.last().number;
}

namespace {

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

quint64 pathHash(const QString& rel);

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

QString NotesFolder::noteId(const FolderNote& n) const
{
    return QStringLiteral("x-coredata://%1/ICNote/p%2").arg(storeId_).arg(n.number);
}

QString NotesFolder::folderName(const QString& rel) const
{
    if (!rel.isEmpty())
        return rel;
    // One folder per name: beside a folder "Notes" at the top, the notes
    // folder goes by its own name (by its path where that is taken too).
    const auto taken = [&](const QString& name) {
        return std::any_of(folders_.begin(), folders_.end(), [&](const FolderDir& d) { return d.rel == name; });
    };
    const QString notes = QStringLiteral("Notes");
    if (!taken(notes))
        return notes;
    const QString own = QFileInfo(root_).fileName();
    if (!own.isEmpty() && own != notes && !taken(own))
        return own;
    const QString home = QDir::homePath();
    return root_.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + root_.mid(home.size()) : root_;
}

QString NotesFolder::folderIdOf(const FolderNote& n)
{
    const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : n.rel.left(slash);
    return QStringLiteral("x-coredata://%1/ICFolder/p%2").arg(storeId_).arg(folderNumber(dir));
}

namespace {

// The number of an id of this store and kind, or -1.
qint64 numberOf(const QString& id, const QString& storeId, const char* kind)
{
    const QString prefix = QStringLiteral("x-coredata://%1/%2/p").arg(storeId, QLatin1String(kind));
    if (!id.startsWith(prefix))
        return -1;
    bool ok = false;
    const qint64 n = QStringView(id).mid(prefix.size()).toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

FolderNote* NotesFolder::noteById(const QString& id)
{
    const qint64 number = numberOf(id, storeId_, "ICNote");
    if (number < 0)
        return nullptr;
    // The file at the note's path must still be the note's file: after a
    // rename another file may stand there. Otherwise a walk finds where it went.
    for (int pass = 0; pass < 2; ++pass) {
        for (FolderNote& n : notes_) {
            if (n.number != number)
                continue;
            struct statx st {};
            FolderNote there;
            const auto raw = rawNames_.constFind(n.rel);
            const QByteArray path =
                raw == rawNames_.cend() ? QFile::encodeName(fullPath(n.rel)) : QFile::encodeName(root_) + '/' + *raw;
            if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0
                && S_ISREG(st.stx_mode)) {
                setStat(there, st);
                if (sameFile(n, there))
                    return &n;
            }
        }
        if (scanned_)
            break;
        scan();
    }
    return nullptr;
}

FolderDir* NotesFolder::folderById(const QString& id)
{
    const qint64 number = numberOf(id, storeId_, "ICFolder");
    if (number < 0)
        return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        for (FolderDir& d : folders_) {
            if (d.number == number && QFileInfo(fullPath(d.rel)).isDir())
                return &d;
        }
        if (scanned_)
            break;
        scan();
    }
    return nullptr;
}

FolderDir& NotesFolder::topFolder()
{
    if (!scanned_)
        scan();
    return folders_.first(); // the walk puts the notes folder first
}

QList<FolderNote*> NotesFolder::notesIn(const FolderDir& folder)
{
    QList<FolderNote*> out;
    for (FolderNote& n : notes_) {
        const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
        if ((slash < 0 ? QString() : n.rel.left(slash)) == folder.rel)
            out.append(&n);
    }
    return out;
}

QString NotesFolder::realFileOf(const FolderNote& n) const
{
    const QString real = insideRoot(root_, fullPath(n.rel));
    if (real.isEmpty())
        throw FolderError(QStringLiteral("%1 is no longer inside the notes folder").arg(n.rel),
                          FolderError::Kind::notFound);
    return real;
}

QByteArray NotesFolder::localPath(const FolderNote& n) const
{
    const auto raw = rawNames_.constFind(n.rel);
    if (raw == rawNames_.cend())
        return QFile::encodeName(realFileOf(n));
    // A name that isn't UTF-8 is opened by its bytes, and only read.
    const QByteArray rootBytes = QFile::encodeName(root_);
    char* real = ::realpath((rootBytes + '/' + *raw).constData(), nullptr);
    const QByteArray r = real ? QByteArray(real) : QByteArray();
    std::free(real);
    if (!r.startsWith(rootBytes + '/'))
        throw FolderError(QStringLiteral("%1 is no longer inside the notes folder").arg(n.rel),
                          FolderError::Kind::notFound);
    return r;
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

// A write that would make a note larger than a note is read at is refused
// before anything is written: the file would be left out of every later sync.
void NotesFolder::checkSize(const QString& rel, const QByteArray& bytes)
{
    if (bytes.size() > kLargestNote)
        throw FolderError(QStringLiteral("%1 would be larger than %2; nothing was written")
                              .arg(rel, QLatin1String(kLargestNoteText)));
}

void NotesFolder::refreshStat(FolderNote& n)
{
    struct statx st {};
    if (::statx(AT_FDCWD, localPath(n).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return;
    setStat(n, st);
    dirty_ = true;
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

namespace {

// What a page of a Logseq graph nests its blocks by, as the page does: a
// tab, or the spaces of its least indented child block; a tab, Logseq's
// own, where it nests none.
QString blockIndent(const QString& text)
{
    qsizetype spaces = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        qsizetype lead = 0;
        while (lead < line.size() && (line[lead] == QLatin1Char(' ') || line[lead] == QLatin1Char('\t')))
            ++lead;
        const QStringView rest = line.mid(lead).trimmed();
        if (lead == 0 || (rest != QLatin1String("-") && !rest.startsWith(QLatin1String("- "))))
            continue;
        if (line[0] == QLatin1Char('\t'))
            return QStringLiteral("\t");
        if (spaces == 0 || lead < spaces)
            spaces = lead;
    }
    return spaces > 0 ? QString(spaces, QLatin1Char(' ')) : QStringLiteral("\t");
}

bool isTypedBlock(QStringView bare) { return bare == QLatin1String("-") || bare.startsWith(QLatin1String("- ")); }

// A list item typed in another marker than a block's: "1. ", "1) ", "* ", "+ ".
bool isTypedListItem(QStringView bare)
{
    static const QRegularExpression item(QStringLiteral("^(?:[*+]|\\d{1,9}[.)])(?:[ \\t]|$)"));
    return item.match(bare).hasMatch();
}

// Typed lines as Logseq blocks, nested by `indent`: each paragraph a block,
// its further lines inside it; typed blocks ("- ") as blocks, their nesting
// as typed; a list typed in another marker a block of its own that holds it
// as typed, never lines of the block before it.
QStringList asBlocks(const QStringList& lines, const QString& indent)
{
    // The typed nesting's step: a tab, or the fewest spaces a nested typed block has.
    qsizetype step = 0;
    const auto leadOf = [](const QString& line) {
        qsizetype n = 0;
        while (n < line.size() && (line[n] == QLatin1Char(' ') || line[n] == QLatin1Char('\t')))
            ++n;
        return n;
    };
    for (const QString& line : lines) {
        const qsizetype lead = leadOf(line);
        if (lead > 0 && line[0] != QLatin1Char('\t') && isTypedBlock(QStringView(line).mid(lead).trimmed()))
            step = step == 0 ? lead : qMin(step, lead);
    }
    QStringList out;
    enum class In { nothing, paragraph, block, list } in = In::nothing;
    QString inside; // what a line inside the current block starts with
    int level = -1; // the current typed block's
    for (const QString& line : lines) {
        const QStringView bare = QStringView(line).trimmed();
        if (bare.isEmpty()) {
            in = In::nothing;
            continue;
        }
        const qsizetype lead = leadOf(line);
        if (isTypedBlock(bare)) {
            // Nested as typed, at most one deeper than the block before it.
            const QStringView head = QStringView(line).left(lead);
            int depth = head.contains(QLatin1Char('\t')) ? int(head.count(QLatin1Char('\t')))
                        : step > 0                       ? int(lead / step)
                                                         : 0;
            depth = std::min(depth, level + 1);
            level = depth;
            const QString prefix = indent.repeated(depth);
            out.append(prefix + bare.toString());
            inside = prefix + QStringLiteral("  ");
            in = In::block;
        } else if (in == In::list || (in == In::block && lead > 0)) {
            out.append(inside + (in == In::list ? line : bare.toString()));
        } else if (isTypedListItem(bare)) {
            out.append(QStringLiteral("- ") + bare.toString());
            inside = QStringLiteral("  ");
            level = 0;
            in = In::list;
        } else if (in != In::nothing) {
            out.append(inside + line);
        } else {
            out.append(QStringLiteral("- ") + line);
            inside = QStringLiteral("  ");
            level = 0;
            in = In::paragraph;
        }
    }
    return out;
}

// The fence that closes the code block `text` leaves open at its end, as it
// was opened (its character and length, inside the quote or list item that
// holds it); empty when none is open.
QString openFence(const QString& text)
{
    static const QRegularExpression opener(
        QStringLiteral("^((?:[ \\t]*>)*[ \\t]*)((?:[-*+]|\\d{1,9}[.)])[ \\t]+)?(`{3,}|~{3,})(.*)$"));
    QString closing; // while a block is open
    QChar fence;
    qsizetype length = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (closing.isEmpty()) {
            const QRegularExpressionMatch m = opener.match(line);
            if (!m.hasMatch() || (m.capturedView(3).front() == QLatin1Char('`') && m.capturedView(4).contains(u'`')))
                continue;
            fence = m.capturedView(3).front();
            length = m.capturedLength(3);
            // Inside the list item: the marker's width in spaces.
            closing = m.captured(1) + QString(m.capturedLength(2), QLatin1Char(' ')) + QString(length, fence);
            continue;
        }
        qsizetype at = 0;
        while (at < line.size()
               && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t') || line[at] == QLatin1Char('>')))
            ++at;
        const QStringView rest = line.mid(at).trimmed();
        if (rest.size() >= length && std::all_of(rest.begin(), rest.end(), [&](QChar c) { return c == fence; }))
            closing.clear();
    }
    return closing;
}

// The text an append adds at the end of `text`: the typed lines after one
// blank line (none in an outline, where each block is a line), in the
// file's own line ends; a code block the text leaves open is closed first,
// so that the lines don't land inside it.
QString appendedText(const QString& text, const QString& eol, const QStringList& typed, bool outline)
{
    const QStringList lines = outline ? asBlocks(typed, blockIndent(text)) : typed;
    QString lead;
    if (!text.isEmpty()) {
        qsizetype end = text.size();
        const bool ended = text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r');
        if (!ended)
            lead = eol;
        else
            end -= text.endsWith(QLatin1String("\r\n")) ? 2 : 1;
        qsizetype start = end;
        while (start > 0 && text[start - 1] != QLatin1Char('\n') && text[start - 1] != QLatin1Char('\r'))
            --start;
        bool lastLineBlank = ended && text::holdsOnlyHorizontalSpace(QStringView(text).mid(start, end - start));
        if (const QString fence = openFence(text); !fence.isEmpty()) {
            lead += fence + eol;
            lastLineBlank = false;
        }
        if (!outline && !lastLineBlank)
            lead += eol;
    }
    return lead + lines.join(eol) + eol;
}

// Typed text's lines as they were typed, in whatever line ends it came with.
QStringList typedLines(const QString& typed)
{
    QString text = typed;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// A new note's lines from its typed text: its first line with text is the
// title, written whole as the heading (as typed when it already is one).
QStringList typedNoteLines(const QString& typed)
{
    QStringList lines = typedLines(typed);
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return lines;
    const QString title = lines.first().trimmed();
    if (!title.startsWith(QLatin1String("# ")))
        lines.first() = QStringLiteral("# ") + title;
    return lines;
}

// A new note's file: its lines as typed, a blank line after the title; a
// page of a Logseq graph is an outline under its title property.
QByteArray newNoteBytes(const QString& html, const std::optional<QString>& typed, bool logseq)
{
    QStringList lines = typed ? typedNoteLines(*typed) : bridgeMarkdownLines(html, true);
    if (logseq) {
        QStringList out;
        if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("# ")))
            out.append(QStringLiteral("title:: ") + lines.takeFirst().mid(2));
        out += asBlocks(lines, QStringLiteral("\t"));
        return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    }
    if (lines.size() > 1 && lines.first().startsWith(QLatin1String("# ")) && !lines[1].trimmed().isEmpty())
        lines.insert(1, QString());
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The folder of a Logseq graph's pages: its config's `:pages-directory`,
// else "pages".
QString pagesFolder(const QString& root)
{
    // On a line of its own or not, never after a comment's ";".
    static const QRegularExpression setting(QStringLiteral("^[^;\\n]*:pages-directory\\s+\"([^\"/][^\"]*)\""),
                                            QRegularExpression::MultilineOption);
    QFile config(root + QStringLiteral("/logseq/config.edn"));
    if (config.open(QIODevice::ReadOnly)) {
        const QString dir = setting.match(QString::fromUtf8(config.read(1 << 20))).captured(1);
        if (!dir.isEmpty() && !dir.contains(QLatin1String("..")) && !dir.startsWith(QLatin1Char('.')))
            return dir;
    }
    return QStringLiteral("pages");
}

} // namespace

bool NotesFolder::inLogseqGraph(const QString& rel) const
{
    // Logseq's own folder holds its settings and backups, no pages.
    if (rel == QLatin1String("logseq") || rel.startsWith(QLatin1String("logseq/")))
        return false;
    return QFileInfo(fullPath(QStringLiteral("logseq/config.edn"))).isFile()
           || (QFileInfo(fullPath(QStringLiteral("logseq"))).isDir()
               && QFileInfo(fullPath(QStringLiteral("pages"))).isDir())
           || vaultContext(root_, rel).dialect == Dialect::logseq; // a graph in a folder of the notes folder
}

NoteFile NotesFolder::set(FolderNote& n, const QString& html, bool undo)
{
    const QByteArray before = readBytes(n);
    checkUnchanged(n, before);
    const NoteFile now = render(n.rel, before);
    const std::optional<Version> kept = keptVersion(n, html);
    // An undo names the write it takes back by the HTML that write replaced;
    // a write of text nobody sees (front matter, a link's address, a
    // property) left that HTML as it was, so the same HTML is no answer then.
    if (html == now.html && !(undo && kept && !kept->wrote.isEmpty()))
        return now;
    QByteArray after;
    if (kept && !kept->wrote.isEmpty()) {
        after = undone(n, *kept, before, now.title);
    } else {
        const NoteBytes file = NoteBytes::decode(before);
        // An edit is mapped on the text md4c reads from the file alone: a
        // note this folder shows otherwise (a graph's outline, "%%" in a
        // plain folder) would have what wasn't asked changed too.
        if (!isTextNote(n.rel)
            && NoteHTML::toPlainText(render(n.rel, before, false).html)
                   != NoteHTML::toPlainText(markdownToHtml(file.text.mid(frontMatterEnd(file.text)))))
            throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        const auto splices = isTextNote(n.rel) ? textEdit(file.text, html) : markdownEdit(file.text, html);
        if (!splices)
            throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        if (splices->isEmpty())
            return now; // the same text: nothing to write
        SpliceFailure why = SpliceFailure::none;
        const std::optional<QByteArray> bytes = splicedBytes(file, *splices, &why);
        if (!bytes)
            throw FolderError(
                why == SpliceFailure::cantHold
                    ? QStringLiteral("%1 is written in %2, which can't hold some of the new text. "
                                     "Nothing was changed.")
                          .arg(n.rel, QString::fromLatin1(file.encoding))
                    : QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        after = *bytes;
    }
    if (after == before)
        return now;
    writeNote(n, before, after, now.html);
    return render(n.rel, after);
}

namespace {

// The file's bytes with the splices made, or the refusal a person reads.
QByteArray splicedOrRefused(const NoteBytes& file, const QList<Splice>& splices, const QString& rel,
                            const QString& title)
{
    SpliceFailure why = SpliceFailure::none;
    const std::optional<QByteArray> bytes = splicedBytes(file, splices, &why);
    if (bytes)
        return *bytes;
    throw FolderError(why == SpliceFailure::cantHold
                          ? QStringLiteral("%1 is written in %2, which can't hold some of the new text. "
                                           "Nothing was changed.")
                                .arg(rel, QString::fromLatin1(file.encoding))
                          : QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(title));
}

} // namespace

NotesFolder::Source NotesFolder::sourceOf(const QString& rel, const QByteArray& bytes)
{
    const QString text = NoteBytes::decode(bytes).text;
    // A text note shows its bare addresses as links already.
    return {asLineFeeds(text), sha1(bytes).toHex(), isTextNote(rel) ? 0 : linkifyMarkdown(text).links};
}

NotesFolder::Source NotesFolder::source(FolderNote& n)
{
    const QByteArray bytes = readBytes(n);
    if (!isText(bytes, decodeFile(bytes)))
        throw FolderError(QStringLiteral("%1 isn't text").arg(n.rel));
    return sourceOf(n.rel, bytes);
}

NoteFile NotesFolder::sourceBefore(const FolderNote& n, const QString& revision) const
{
    NoteFile now = render(n.rel, readBytes(n));
    if (!now.isText)
        throw FolderError(QStringLiteral("%1 isn't text; nothing was written").arg(n.rel));
    if (revision.toLatin1().toLower() != sha1(now.bytes).toHex())
        throw FolderError(QStringLiteral("%1 changed on disk since Kestrin read it. Nothing was overwritten: open the "
                                         "note again to get the latest version.")
                              .arg(now.title),
                          FolderError::Kind::changed);
    return now;
}

NoteFile NotesFolder::setSource(FolderNote& n, const QString& text, const QString& revision)
{
    const NoteFile now = sourceBefore(n, revision);
    const NoteBytes file = NoteBytes::decode(now.bytes);
    const std::optional<QList<Splice>> splices = sourceEdit(file.text, text);
    if (!splices)
        throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
    if (splices->isEmpty())
        return now; // the same text: nothing to write
    const QByteArray after = splicedOrRefused(file, *splices, n.rel, now.title);
    if (after == now.bytes)
        return now;
    writeNote(n, now.bytes, after, now.html);
    return render(n.rel, after);
}

NoteFile NotesFolder::linkify(FolderNote& n, const QString& revision)
{
    const NoteFile now = sourceBefore(n, revision);
    const NoteBytes file = NoteBytes::decode(now.bytes);
    const Linkified linked = isTextNote(n.rel) ? Linkified{} : linkifyMarkdown(file.text);
    if (linked.links == 0)
        throw FolderError(QStringLiteral("Every link in %1 is already clickable; nothing was written.").arg(now.title));
    const QByteArray after = splicedOrRefused(file, linked.splices, n.rel, now.title);
    writeNote(n, now.bytes, after, now.html);
    return render(n.rel, after);
}

namespace {

// How much of a file is hashed at most looking for where what Kestrin read
// of it ends.
constexpr qsizetype kReadPrefixHashed = 64 << 20;

// How much of `bytes` is what Kestrin last read of the note when another
// program only added to its end since (what Kestrin read ends a line, or is
// as long as the file was then); none when it isn't so.
std::optional<qsizetype> readPrefix(const FolderNote& n, const QByteArray& bytes)
{
    if (n.readHash.isEmpty() || sha1(bytes) == n.readHash)
        return std::nullopt;
    if (n.size < bytes.size() && sha1(bytes.first(n.size)) == n.readHash)
        return n.size;
    qsizetype hashed = 0;
    for (qsizetype end = bytes.lastIndexOf('\n', bytes.size() - 2); end >= 0 && hashed < kReadPrefixHashed;
         end = end == 0 ? -1 : bytes.lastIndexOf('\n', end - 1)) {
        hashed += end + 1;
        if (sha1(bytes.first(end + 1)) == n.readHash)
            return end + 1;
    }
    return std::nullopt;
}

} // namespace

NoteFile NotesFolder::append(FolderNote& n, const QString& html, const std::optional<QString>& typed)
{
    const QByteArray before = readBytes(n);
    // Another program that only added to the file since Kestrin read it (an
    // editor's autosave, a sync) keeps what it added: the lines go after it.
    // What Kestrin read is then the file's start, as long as it was when read.
    const std::optional<qsizetype> read = readPrefix(n, before);
    if (!read)
        checkUnchanged(n, before);
    const NoteFile now = render(n.rel, before);
    // The HTML the person read, which undo asks for again.
    const QString readHtml = read ? render(n.rel, before.first(*read)).html : now.html;
    QStringList lines = typed               ? typedLines(*typed)
                        : isTextNote(n.rel) ? NoteHTML::toPlainText(html).split(QLatin1Char('\n'))
                                            : bridgeMarkdownLines(html, false);
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return now;
    // Every page of a Logseq graph is an outline, whatever its first line.
    const bool outline = !isTextNote(n.rel) && inLogseqGraph(n.rel);
    // The lines added at the end of the file's bytes; made again on another
    // program's bytes when it wrote meanwhile.
    const Redo added = [&](const QByteArray& bytes) -> std::optional<QByteArray> {
        const NoteBytes file = NoteBytes::decode(bytes);
        const QString& text = file.text;
        SpliceFailure why = SpliceFailure::none;
        std::optional<QByteArray> after =
            splicedBytes(file, {{text.size(), text.size(), appendedText(text, file.lineEnd(), lines, outline)}}, &why);
        if (!after)
            throw FolderError(
                why == SpliceFailure::cantHold
                    ? QStringLiteral("%1 is written in %2, which can't hold some of the new text. Nothing was "
                                     "changed.")
                          .arg(n.rel, QString::fromLatin1(file.encoding))
                    : QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        return after;
    };
    return render(n.rel, writeNote(n, before, *added(before), readHtml, added));
}

FolderNote& NotesFolder::create(const FolderDir& folder, const QString& html, const std::optional<QString>& typed,
                                NoteFile* file)
{
    const QString name = noteFileName(NotesBridge::noteName(html));
    const bool logseq = inLogseqGraph(folder.rel.isEmpty() ? name : folder.rel + QLatin1Char('/') + name);
    // Logseq shows no page at the top of its graph: a new page goes where
    // Logseq makes its own (made by the first page when missing).
    const QString folderRel = logseq && folder.rel.isEmpty() ? pagesFolder(root_) : folder.rel;
    const QString dir = fullPath(folderRel);
    if (folderRel != folder.rel && !QFileInfo(dir).isDir() && ::mkdir(QFile::encodeName(dir).constData(), 0777) != 0)
        throw FolderError(QStringLiteral("can't make the folder %1: %2").arg(folderRel, systemError(errno)));
    const QByteArray bytes = newNoteBytes(html, typed, logseq);
    checkSize(name + QStringLiteral(".md"), bytes);
    for (int n = 1;; ++n) {
        const QString fileName = (n == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(n)) + QStringLiteral(".md");
        const QString rel = folderRel.isEmpty() ? fileName : folderRel + QLatin1Char('/') + fileName;
        recordWrite(rel, 0, {}, bytes);
        if (beforeWrite)
            beforeWrite();
        const int error = writeBeside(dir + QLatin1Char('/') + fileName, bytes, newFileMode(), temporaries());
        if (error == EEXIST && n < 10000)
            continue;
        if (error != 0)
            throw FolderError(QStringLiteral("can't write %1: %2").arg(rel, systemError(error)));
        FolderNote note;
        note.rel = rel;
        note.number = nextId_++;
        note.createdMs = QDateTime::currentMSecsSinceEpoch();
        note.hash = note.readHash = sha1(bytes);
        note.sketch = wordSketch(bytes);
        notes_.append(note);
        refreshStat(notes_.last());
        notes_.last().createdMs = notes_.last().mtimeNs / 1000000;
        *file = render(rel, bytes);
        return notes_.last();
    }
}

void NotesFolder::remove(FolderNote& n)
{
    // As every write: only the file as Kestrin last read or wrote it, or as
    // the last sync read it.
    const QString real = realFileOf(n);
    const auto stillSeen = [&](const QByteArray& path) {
        const std::optional<Look> look = lookAt(path);
        const QByteArray now = look ? sha1(look->bytes) : QByteArray();
        return look && ((!n.readHash.isEmpty() && now == n.readHash) || (!n.hash.isEmpty() && now == n.hash));
    };
    const auto changed = [&] {
        return FolderError(QStringLiteral("%1 changed on disk since Kestrin read it. Nothing was moved to the trash: "
                                          "open the note again to get the latest version.")
                               .arg(n.rel),
                           FolderError::Kind::changed);
    };
    if (!stillSeen(QFile::encodeName(real)))
        throw changed();
    if (duringWrite)
        duringWrite(WriteStep::checked);
    const QString trashed = moveToTrash(real);
    // Changed between that look and the move: back where it was.
    if (!stillSeen(QFile::encodeName(trashed))) {
        if (!putBackFromTrash(trashed, real))
            throw FolderError(QStringLiteral("%1 changed on disk while Kestrin moved it to the trash, and couldn't be "
                                             "put back: it is in the trash as %2")
                                  .arg(n.rel, trashed),
                              FolderError::Kind::changed);
        throw changed();
    }
    // Known again if it is put back from the trash.
    const qint64 number = n.number;
    FolderNote gone = n;
    gone.goneMs = QDateTime::currentMSecsSinceEpoch();
    gone_.prepend(gone);
    notes_.removeIf([&](const FolderNote& x) { return x.number == number; });
    dirty_ = true;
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

constexpr quint32 kServedMagic = 0x4B4E5332; // "KNS2"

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

} // namespace

quint64 Walk::pathHash(const Found& f, std::vector<std::optional<quint64>>& dirHashes) const
{
    // FNV-1a goes on from where the folder's path and its slash left it.
    std::optional<quint64>& start = dirHashes[f.dir];
    if (!start) {
        quint64 h = kestrin::folder::pathHash(f.dir == 0 ? QString() : dirs.at(f.dir - 1) + QLatin1Char('/'));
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

namespace {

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

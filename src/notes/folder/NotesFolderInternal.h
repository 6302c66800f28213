// What the files of NotesFolder share: the limits, a file's identity as a
// walk keeps it, the walk itself, and the small helpers several jobs use.
// Private to NotesFolder*.cpp.
#pragma once

#include "notes/LeftOutFile.h"
#include "notes/NoteSize.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/FolderFormat.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/VaultKind.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace kestrin::folder::internal {

using format::kStateMagic;
using format::kStateMagicV1;
constexpr qint64 kLargestNote = kLargestNoteBytes;
inline const QString kTooLarge = QStringLiteral("too large (over %1)").arg(QLatin1String(kLargestNoteText));

inline std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

inline QByteArray sha1(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

inline QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

inline FolderError unreadableFolder(const QString& root, const QString& why)
{
    return FolderError(QStringLiteral("The notes folder %1 can't be read (%2). Choose it again in Settings, or run: "
                                      "kestrin config notes-folder PATH")
                           .arg(root, why));
}

inline bool isTextNote(const QString& rel) { return rel.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive); }

inline qint64 nanos(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The notes folder's real path; FolderError when it isn't a folder that can be read.
QString readableRoot(const QString& root);

// The canonical form of a path inside the root, or empty when it leaves it.
QString insideRoot(const QString& root, const QString& path);

// The hidden file a write fills beside the note before it renames it over
// the note: ".<name>.kestrin-<12 hex digits>".
QString temporaryName(const QString& fileName);
bool isTemporaryName(const char* name);
// Removes the temporary files named in `list` that a killed run left.
void removeListedTemporaries(const QString& list);
// Writes `bytes` to a new hidden file beside `path`, then renames it to
// `path` where no file is. Returns errno, or 0.
int writeBeside(const QString& path, const QByteArray& bytes, mode_t mode, const QString& list);

// What a walk keeps of a file's statx: a fifth of its size, for walks of
// tens of thousands of files.
struct FileStat {
    quint64 device = 0, inode = 0;
    qint64 btimeNs = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
};

inline FileStat fileStat(const struct statx& st)
{
    return {(quint64(st.stx_dev_major) << 32) | st.stx_dev_minor,
            st.stx_ino,
            (st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec > 0 ? nanos(st.stx_btime) : 0,
            qint64(st.stx_size),
            nanos(st.stx_mtime),
            nanos(st.stx_ctime)};
}

void setStat(FolderNote& n, const FileStat& st);
void setStat(FolderNote& n, const struct statx& st);

// The same file: its inode, and its birth where both know it (a file made
// after another was deleted may get the same inode number).
bool sameFile(const FolderNote& a, const FolderNote& b);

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

} // namespace kestrin::folder::internal

// Moved in memory as it stands when a list grows: a walk finds thousands.
Q_DECLARE_TYPEINFO(kestrin::folder::internal::Found, Q_RELOCATABLE_TYPE);

namespace kestrin::folder::internal {

// A file name as bytes the file system gave: UTF-8 as it is, any other byte
// shown as "\xE9", so that such a name is still read and can be told apart.
QString shownName(const QByteArray& bytes);

// A note's path as 64 bits (FNV-1a over its UTF-16), stable across runs.
quint64 pathHash(const QString& rel);

struct Walk {
    QList<Found> files;
    QStringList dirs;
    QByteArray names; // the files' names as the file system gave them, one after another
    QList<LeftOutFile> leftOut;
    QHash<QString, QByteArray> rawNames; // rel -> its bytes, where a name isn't UTF-8
    VaultKind kind;                      // the editor's settings: a graph's hidden files
    // A Logseq graph in a folder of a plain notes folder, while the walk is
    // inside it: its settings, and its folder's path (null outside one).
    VaultKind nested;
    QString nestedAt;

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

std::optional<HeldWalk>& heldWalk();

// `dirRaw`: the folder's path isn't the UTF-8 of its text (a name above it
// isn't UTF-8), so neither is any path under it.
void walk(const QString& root, int dirFd, const QString& relDir, const QByteArray& relDirBytes, quint32 dirIndex,
          bool dirRaw, int depth, Walk& w);

struct Decoded {
    QString text; // line ends "\n"
    QByteArray encoding;
    QByteArray mark; // the byte-order mark as it was
    bool crlf = false;
};

Decoded decodeFile(const QByteArray& bytes);

// Whether a file holds text a person wrote: no zero bytes outside wide text
// (a picture, an archive or a database renamed .md has them) and hardly any
// other control characters.
bool isText(const QByteArray& bytes, const Decoded& d);

// A file's bytes and identity, read through one descriptor.
struct Look {
    QByteArray bytes;
    FileStat st;
};

// The regular file open at `fd`, whole; none when it isn't one or is larger
// than a note is read at.
std::optional<Look> lookAt(int fd);
std::optional<Look> lookAt(const QByteArray& path);

} // namespace kestrin::folder::internal

// Each folder's entries under a notes folder as a walk last read them, kept
// beside the folder's state, so that the next walk reads a folder again only
// when it changed: an entry added, removed or renamed moves the folder's
// change time. A walk of 30,000 folders otherwise opens and reads each one
// (four calls a folder, where one look at it does).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrin::folder {

// What tells a folder as it was: the same folder, not changed since.
struct DirMark {
    quint64 device = 0, inode = 0;
    qint64 mtimeNs = 0, ctimeNs = 0;
    bool operator==(const DirMark&) const = default;
};

DirMark dirMark(const struct statx& st);

struct Listing {
    DirMark mark;
    QByteArray entries; // each entry's type (as a directory entry gives it), its name, a zero byte
    bool operator==(const Listing&) const = default;
};

class FolderListings {
public:
    // The listings kept in `file` for the notes folder at `root`: none when
    // there is no such file, or it is not whole.
    static FolderListings read(const QString& file, const QString& root);
    // Written in place of `file`; false when it can't be.
    bool write(const QString& file, const QString& root) const;

    // Whether listings are kept for the folders on the file system of `fd`:
    // one whose folders' change times move with every entry added, removed
    // or renamed (a local one).
    static bool keptOn(int fd);
    // Whether a folder marked `mark` when a walk that began at `walkStartNs`
    // read it may be kept: changed long enough before that any later change
    // moves its change time (a clock's step, the file system's granularity).
    static bool settled(const DirMark& mark, qint64 walkStartNs);
    // The margin settled() leaves; 0 puts back the default.
    static void setMarginForTesting(qint64 ms);

    const Listing* find(const QByteArray& rel) const;
    void put(const QByteArray& rel, const Listing& listing) { byFolder_.insert(rel, listing); }
    qsizetype size() const { return byFolder_.size(); }
    bool operator==(const FolderListings&) const = default;

    // The next entry of `entries` from `at` on; false at the end.
    static bool next(const QByteArray& entries, qsizetype& at, unsigned char& type, QByteArrayView& name);
    static void append(QByteArray& entries, unsigned char type, QByteArrayView name);

private:
    QHash<QByteArray, Listing> byFolder_; // by the folder's path under the notes folder, as bytes ("" for it)
};

} // namespace kestrin::folder

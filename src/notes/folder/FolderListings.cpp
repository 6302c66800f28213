// Folder listings kept between walks: the file, and when a folder's may be kept.
#include "notes/folder/FolderListings.h"

#include "base/WriteAll.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <atomic>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace kestrin::folder {

namespace {

constexpr quint32 kListingsMagic = 0x4B4E4C31; // "KNL1"
// Longer than any local file system's time granularity (FAT's two seconds
// included) and than a clock's usual small steps.
constexpr qint64 kDefaultMarginMs = 5000;
std::atomic<qint64> marginMs{kDefaultMarginMs};

qint64 nanos(const struct statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A name a walk can have listed: never a path, nor a hidden entry.
bool isEntryName(QByteArrayView name) { return !name.isEmpty() && name.front() != '.' && !name.contains('/'); }

bool wellFormed(const QByteArray& entries)
{
    qsizetype at = 0;
    unsigned char type = 0;
    QByteArrayView name;
    while (FolderListings::next(entries, at, type, name))
        if (!isEntryName(name))
            return false;
    return at == entries.size();
}

} // namespace

DirMark dirMark(const struct statx& st)
{
    return {(quint64(st.stx_dev_major) << 32) | st.stx_dev_minor, st.stx_ino, nanos(st.stx_mtime), nanos(st.stx_ctime)};
}

FolderListings FolderListings::read(const QString& file, const QString& root)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&f);
    quint32 magic = 0;
    QString keptRoot;
    qint64 count = 0;
    in >> magic >> keptRoot >> count;
    if (in.status() != QDataStream::Ok || magic != kListingsMagic || keptRoot != root || count < 0)
        return {};
    FolderListings out;
    out.byFolder_.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        QByteArray rel;
        Listing l;
        in >> rel >> l.mark.device >> l.mark.inode >> l.mark.mtimeNs >> l.mark.ctimeNs >> l.entries;
        if (in.status() != QDataStream::Ok || !wellFormed(l.entries))
            return {};
        out.byFolder_.insert(rel, l);
    }
    if (!in.atEnd())
        return {};
    return out;
}

bool FolderListings::write(const QString& file, const QString& root) const
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << kListingsMagic << root << qint64(byFolder_.size());
        for (auto it = byFolder_.cbegin(); it != byFolder_.cend(); ++it)
            out << it.key() << it->mark.device << it->mark.inode << it->mark.mtimeNs << it->mark.ctimeNs << it->entries;
    }
    QSaveFile f(file);
    return f.open(QIODevice::WriteOnly) && writeAll(f, bytes) && f.commit();
}

bool FolderListings::keptOn(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (quint64(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1: // ZFS
    case 0xCA451A4E: // bcachefs
        return true;
    default: return false; // network and FUSE file systems among them: their times are another machine's
    }
}

bool FolderListings::settled(const DirMark& mark, qint64 walkStartNs)
{
    // Every entry added, removed or renamed sets the folder's change time to
    // the time it happens, which no program can set back: one well before
    // the walk began can't be what a later change leaves.
    return mark.ctimeNs < walkStartNs - marginMs.load() * 1000000;
}

void FolderListings::setMarginForTesting(qint64 ms) { marginMs.store(ms > 0 ? ms : kDefaultMarginMs); }

const Listing* FolderListings::find(const QByteArray& rel) const
{
    const auto it = byFolder_.constFind(rel);
    return it == byFolder_.cend() ? nullptr : &*it;
}

bool FolderListings::next(const QByteArray& entries, qsizetype& at, unsigned char& type, QByteArrayView& name)
{
    if (at + 1 >= entries.size())
        return false;
    const qsizetype end = entries.indexOf('\0', at + 1);
    if (end < 0)
        return false;
    type = static_cast<unsigned char>(entries[at]);
    name = QByteArrayView(entries.constData() + at + 1, end - at - 1);
    at = end + 1;
    return true;
}

void FolderListings::append(QByteArray& entries, unsigned char type, QByteArrayView name)
{
    entries.append(char(type));
    entries.append(name);
    entries.append('\0');
}

} // namespace kestrin::folder

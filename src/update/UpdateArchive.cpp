// Safe unpacking with libarchive.
#include "update/UpdateArchive.h"

#include "base/SystemLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <sys/statvfs.h>

namespace kestrin::UpdateArchive {

namespace {

Result refuse(const QString& problem) { return Result{false, problem}; }

// A relative path without "..", "." only as a harmless piece, not empty.
bool isSafeRelative(const QString& path)
{
    // An absolute name is refused outright, because unpack puts the root in front of each name and
    // relies on it being relative.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // Empty pieces are skipped, so "a//b" and "a/b/" pass like their plain forms. A lone "." or
    // "./" passes too and stands for the root folder itself.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    // Pieces are compared whole: "a/../b" is refused even though it would end up inside, while a
    // file named "..a" is fine.
    for (const QString& p : pieces)
        if (p == QLatin1String(".."))
            return false;
    return true;
}

bool isInside(const QString& path, const QString& root)
{
    // The slash added to the root keeps a neighbour out: with root "/tmp/a", "/tmp/a/x" is inside
    // but "/tmp/ab" is not. Both paths must be canonical already, as this compares text only.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// Where a link at `linkPath` (relative to the root) points, read as text
// without following other links; empty when it climbs above the root.
QString lexicalTarget(const QString& linkPath, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return {};
    // A link's target counts from the folder that holds the link, so its own name is dropped
    // first. The caller has passed `linkPath` through isSafeRelative, so there is at least one
    // piece to remove.
    QStringList pieces = linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    pieces.removeLast();
    for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        // Link "lib/a/x" with target "../b" starts from lib, a and gives "lib/b". With
        // "../../../b" the third ".." finds no piece left, and the link is refused.
        if (p == QLatin1String("..")) {
            if (pieces.isEmpty())
                return {};
            pieces.removeLast();
            continue;
        }
        pieces.append(p);
    }
    // A link to the root itself is allowed and must not look like a refusal, which is the empty
    // string, so it is given as ".".
    return pieces.isEmpty() ? QStringLiteral(".") : pieces.join(QLatin1Char('/'));
}

// After unpacking: every link must resolve inside the root when followed
// for real (a chain of links can leave where each alone stays). A dangling
// link is judged by the nearest folder on its way that exists.
bool linksStayInside(const QString& root)
{
    // Resolved link targets come back canonical, so the root has to be canonical too, or a link in
    // the path to it would make them all seem outside.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Hidden and System are needed to see dot files and dangling links. The iterator doesn't
    // follow links to folders, so the walk stays in the tree and can't loop.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            continue;
        // Follows the whole chain of links on the disk; empty when the end of it doesn't exist.
        QString resolved = info.canonicalFilePath();
        if (resolved.isEmpty()) {
            QString probe = QDir::cleanPath(info.absolutePath() + QLatin1Char('/') + info.symLinkTarget());
            while (!probe.isEmpty() && !QFileInfo::exists(probe) && probe != QLatin1String("/"))
                probe = QFileInfo(probe).path();
            resolved = QFileInfo(probe).canonicalFilePath();
        }
        if (resolved.isEmpty() || !isInside(resolved, canonicalRoot))
            return false;
    }
    return true;
}

// What the disk holding `path` can take, keeping `keepFree` back; no limit
// when it can't be told.
qint64 roomOn(const QString& path, qint64 keepFree)
{
    struct statvfs st {};
    // On failure the largest number is returned, which leaves limits.maxBytes as the only cap once
    // unpack takes the smaller of the two.
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::numeric_limits<qint64>::max();
    // f_bavail counts blocks of f_frsize bytes open to ordinary users, without the part reserved
    // for root. With 100 MiB available and 64 MiB kept back, 36 MiB remain; with 50 MiB available
    // the result is 0, not negative.
    const qint64 available = qint64(st.f_bavail) * qint64(st.f_frsize);
    return std::max<qint64>(0, available - keepFree);
}

// libarchive is loaded with the first update unpacked.
constinit const SystemLibrary libarchive("libarchive.so.13");
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_filetype);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_hardlink);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_pathname);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_perm);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_set_hardlink);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_set_pathname);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_set_perm);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_size);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_size_is_set);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_symlink);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_error_string);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_data_block);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_free);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_new);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_next_header);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_open_filename);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_support_filter_all);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_support_format_gnutar);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_support_format_tar);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_support_format_zip);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_close);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_data_block);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_disk_new);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_disk_set_options);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_finish_entry);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_free);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_write_header);

// These deleters let unpack return from any check without freeing its handles by hand.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

} // namespace

Result unpack(const QString& archivePath, const QString& destination, const Limits& limits)
{
    // Entries are written by absolute path under the real (link-free) folder.
    const QString root = QFileInfo(destination).canonicalFilePath();
    // The canonical path is empty when the folder doesn't exist, so the caller must create it
    // first, as UpdateInstaller::stage does. A refusal further down leaves what was already
    // unpacked in place; clearing it is also up to the caller.
    if (root.isEmpty())
        return refuse(QStringLiteral("no staging folder"));
    // Has to succeed before the first archive_ call below.
    if (!libarchive.load())
        return refuse(QStringLiteral("archives can't be read: ") + libarchive.error());
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    // Any compression is accepted, but only the tar and zip formats are enabled; another container
    // fails at the opening or at the first header.
    archive_read_support_filter_all(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return refuse(QStringLiteral("not an archive: ") + QString::fromUtf8(archive_error_string(in.get())));

    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // libarchive's own guards as well as ours: no writing through links, no
    // "..". (Names are checked to be relative before they are put under the
    // folder, so the written paths are absolute by design.)
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                  | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    // Sizes are judged before anything is written (an entry's declared size)
    // and while writing (the bytes actually reached), so neither a lying
    // header nor a sparse entry gets past the cap.
    const qint64 budget = std::min(limits.maxBytes, roomOn(root, limits.keepFree));
    // Bytes charged for the finished entries. Both size checks compare with budget - used, so this
    // never passes the budget.
    qint64 used = 0;
    qint64 entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning still leaves a usable entry; any other result ends the unpacking, since the
        // rest of the archive can't be relied on.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return refuse(QStringLiteral("unreadable entry: ") + QString::fromUtf8(archive_error_string(in.get())));

        const char* rawName = archive_entry_pathname(entry);
        // A missing name becomes empty, which isSafeRelative refuses.
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isSafeRelative(name))
            return refuse(QStringLiteral("unsafe path: ") + name);
        // Tested before counting, so exactly maxEntries entries pass and the next one is refused.
        if (entries >= limits.maxEntries)
            return refuse(QStringLiteral("more than %1 entries").arg(limits.maxEntries));
        const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        // With a budget of 100 and 60 used, an entry declaring 40 passes and one declaring 41 is
        // refused before its file is created.
        if (declared < 0 || declared > budget - used)
            return refuse(QStringLiteral("too large to unpack: ") + name);

        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: break;
        // The target is checked as text only and is written unchanged. What it really leads to
        // can't be known until the other entries exist, so linksStayInside looks again at the end.
        case AE_IFLNK: {
            const char* rawTarget = archive_entry_symlink(entry);
            const QString target = rawTarget ? QString::fromUtf8(rawTarget) : QString();
            if (target.isEmpty() || lexicalTarget(name, target).isEmpty())
                return refuse(QStringLiteral("link leaves the folder: ") + name + QStringLiteral(" -> ") + target);
            break;
        }
        default: return refuse(QStringLiteral("not a file, folder or link: ") + name);
        }
        // Unlike a symbolic link's target, this one counts from the root of the archive, not from
        // the entry's folder. It gets the same absolute prefix as the names, or it would be looked
        // up from the process's working folder.
        if (const char* hard = archive_entry_hardlink(entry)) {
            const QString target = QString::fromUtf8(hard);
            if (!isSafeRelative(target))
                return refuse(QStringLiteral("hard link leaves the folder: ") + name);
            archive_entry_set_hardlink(entry, QFile::encodeName(root + QLatin1Char('/') + target).constData());
        }

        archive_entry_set_pathname(entry, QFile::encodeName(root + QLatin1Char('/') + name).constData());
        // Keeps the read, write and execute bits only: 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return refuse(QStringLiteral("cannot write ") + name + QStringLiteral(": ")
                          + QString::fromUtf8(archive_error_string(out.get())));
        qint64 reached = 0;
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(in.get(), &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK && d != ARCHIVE_WARN)
                    return refuse(QStringLiteral("broken data: ") + name);
                // Offset and size both count, so a small block far into a sparse file is charged
                // for the hole before it: with 100 left, 20 bytes at offset 90 are refused.
                // Subtracting the offset instead of adding it to the size avoids an overflow.
                if (offset < 0 || qint64(size) > budget - used - offset)
                    return refuse(QStringLiteral("too large to unpack: ") + name);
                reached = std::max(reached, qint64(offset) + qint64(size));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return refuse(QStringLiteral("cannot write ") + name);
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return refuse(QStringLiteral("cannot finish ") + name);
        // The larger figure is charged: an entry that declares 10 bytes and delivers 4 uses up 10.
        used += std::max(reached, declared);
        ++entries;
    }
    // Closing applies folder permissions and times that libarchive puts off until the end. The
    // deleter would close as well, but its result would be lost.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return refuse(QStringLiteral("cannot finish the unpacking"));
    if (entries == 0)
        return refuse(QStringLiteral("empty archive"));
    // Needs the finished tree. If "d/e/up" points to "../..", then "d/e/z" pointing to "up/../x"
    // reads as "d/e/x", yet followed on the disk it leaves the root.
    if (!linksStayInside(root))
        return refuse(QStringLiteral("a chain of links leaves the folder"));
    return Result{true, {}};
}

} // namespace kestrin::UpdateArchive

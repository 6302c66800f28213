// Keys, prefixes and archives for the updater tests.
#include "support/UpdateFixtures.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kestrin::test {

// Holds the OpenSSL key, which the KeyPair frees in its destructor. Defined here so that the
// header needs no OpenSSL.
struct KeyPair::Impl {
    EVP_PKEY* key = nullptr;
};

KeyPair::KeyPair() : d(std::make_unique<Impl>())
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &d->key) != 1)
        throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(ctx);
}

KeyPair::~KeyPair() { EVP_PKEY_free(d->key); }

QString KeyPair::publicKey() const
{
    // An Ed25519 public key is 32 raw bytes, so the Base64 text is 44 characters long.
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(d->key, raw, &size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toBase64());
}

QString KeyPair::sign(const QByteArray& data) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t size = sizeof sig;
    // Ed25519 hashes the message itself, so no digest is named and the whole message goes through
    // the one-shot EVP_DigestSign; the update and final calls don't work with this key type. The
    // 64-byte signature becomes 88 characters, and the same key and data give the same text every
    // time.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, d->key);
    EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), int(size)).toBase64());
}

namespace {

// Creates the parent folders and replaces what the file held. With `executable` the mode becomes
// 0755; without it a new file gets the default mode and an existing one keeps its own.
void writeText(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                         | QFile::ReadOther | QFile::ExeOther);
}

// Builds a shell script that stands in for a Kestrin program. `what` has its own %1, filled with
// the version first; the result then takes the place of the script's %1. The script resolves $0
// through links, so a start by bin/kestrin still finds the prefix two folders above lib/kestrin:
// /p/lib/kestrin/kestrin gives /p. `what` runs after the recovery, whatever the recovery returned.
QByteArray program(const QString& version, const QString& what)
{
    return QStringLiteral(
               "#!/bin/sh\n"
               "here=$(cd \"$(dirname \"$(readlink -f \"$0\")\")/../..\" && pwd)\n"
               "if [ -e \"$here/share/kestrin/update.journal\" ] || [ -e \"$here/share/kestrin/update.journal.tmp\" ]; "
               "then\n"
               "    /bin/sh \"$here/lib/kestrin/kestrin-update.sh\" --recover \"$here\" \"$KESTRIN_TEST_UPDATE_LOG\"\n"
               "fi\n%1\n")
        .arg(what.arg(version))
        .toUtf8();
}

} // namespace

// Keeps the manifest's other members and replaces only "files", so a manifest must exist already.
// Anything in the tree is taken as Kestrin's own, so call this before foreign files are added.
void listFiles(const QString& dir)
{
    const QString manifestPath = dir + QStringLiteral("/share/kestrin/manifest.json");
    QFile in(manifestPath);
    in.open(QIODevice::ReadOnly);
    QJsonObject manifest = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    QStringList paths;
    // Hidden and System bring in dot files and links whose target doesn't exist. Links to folders
    // are reported but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders aren't listed, so an empty one leaves no trace in the manifest. A link to a
        // folder counts as a link and stays.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            continue;
        const QString relative = QDir(dir).relativeFilePath(path);
        // The manifest can't hold its own digest, since writing the digest would change it.
        if (relative != QStringLiteral("share/kestrin/manifest.json"))
            paths.append(relative);
    }
    // The iterator's order depends on the file system; sorting makes equal trees give equal lists.
    paths.sort();
    QJsonArray files;
    for (const QString& relative : paths) {
        const QString path = QDir(dir).filePath(relative);
        const QFileInfo info(path);
        if (info.isSymLink()) {
            char target[4096];
            // readlink adds no ending zero, so the text is cut by the length returned. A failure
            // returns -1 and gives an empty target.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            files.append(QJsonObject{{"path", relative}, {"link", QString::fromUtf8(target, n > 0 ? int(n) : 0)}});
            continue;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        files.append(QJsonObject{
            {"path", relative},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
            {"size", bytes.size()}});
    }
    manifest.insert("files", files);
    writeText(manifestPath, QJsonDocument(manifest).toJson());
}

void makePrefix(const QString& dir, const QString& version, const QString& identifier, bool withProgram)
{
    QDir().mkpath(dir + QStringLiteral("/bin"));
    // A first manifest without "files"; listFiles at the end reads it back and adds them. It names
    // the program even when `withProgram` is false, but the list then has no entry for it, so
    // installProblems doesn't miss it.
    writeText(dir + QStringLiteral("/share/kestrin/manifest.json"),
              QStringLiteral("{\"identifier\": \"%1\", \"version\": \"%2\", \"program\": \"lib/kestrin/Kestrin\"}\n")
                  .arg(identifier, version)
                  .toUtf8());
    if (withProgram)
        writeText(dir + QStringLiteral("/lib/kestrin/Kestrin"),
                  program(version, QStringLiteral("echo %1 > \"$here/relaunched\"")), true);
    writeText(dir + QStringLiteral("/lib/kestrin/kestrin"), program(version, QStringLiteral("echo \"kestrin %1\"")),
              true);
    QFile script(programPath(QStringLiteral("kestrin-update.sh")));
    script.open(QIODevice::ReadOnly);
    writeText(dir + QStringLiteral("/lib/kestrin/kestrin-update.sh"), script.readAll(), true);
    writeText(dir + QStringLiteral("/share/kestrin/version.txt"), version.toUtf8() + "\n");
    writeText(dir + QStringLiteral("/share/kestrin/only-") + version, "only in " + version.toUtf8() + "\n");
    writeText(dir + QStringLiteral("/share/applications/kestrin.desktop"),
              "[Desktop Entry]\nType=Application\nName=Kestrin\nComment=" + version.toUtf8() + "\n");
    writeText(dir + QStringLiteral("/share/icons/hicolor/48x48/apps/kestrin.png"), "icon " + version.toUtf8());
    // QFile::link doesn't replace an existing file, so the old link goes first when a prefix is
    // laid out over another. The target is relative, which keeps it right when the prefix is moved
    // or archived.
    QFile::remove(dir + QStringLiteral("/bin/kestrin"));
    QFile::link(QStringLiteral("../lib/kestrin/kestrin"), dir + QStringLiteral("/bin/kestrin"));
    // Last, because the digests must cover the final bytes of all the files above.
    listFiles(dir);
}

QStringList addForeignFiles(const QString& dir)
{
    // share/kestrin and share/Kestrin are two folders here, so the fixture needs a file system
    // that tells case apart. "\x7f" stands apart from "ELF" because the hex escape would otherwise
    // take in the E.
    const QList<std::pair<const char*, const char*>> files = {
        {"bin/other-tool", "#!/bin/sh\necho other\n"},
        {"bin/kestrin-backup", "not ours, though named like it\n"},
        {"lib/other/libother.so.1", "\x7f"
                                    "ELF other library"},
        {"lib/kestrin/user-plugin.so", "a plugin the user put beside Kestrin's programs"},
        {"lib/kestrin-extras/readme", "another program's folder"},
        {"share/applications/other.desktop", "[Desktop Entry]\nName=Other\n"},
        {"share/applications/kestrin-web.desktop", "[Desktop Entry]\nName=Not Kestrin\n"},
        {"share/icons/hicolor/48x48/apps/other.png", "other icon"},
        {"share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\n"},
        {"share/kestrin/user-notes.txt", "the user's own file among Kestrin's resources"},
        {"share/other/data.json", "{\"other\": true}"},
        {"share/doc/kestrin/README", "documentation another package installed"},
        {"share/Kestrin/index.sqlite", "SQLite format 3\0 the index"},
        {"share/Kestrin/index.key", "a key"},
        {"share/Kestrin/update.log", "earlier updates\n"},
        {"share/Kestrin-Reminders/Inbox/a.ics", "BEGIN:VCALENDAR\nEND:VCALENDAR\n"},
        {"share/kestrin-notes-host/notes.json", "[]"},
        {".config/Kestrin/settings.json", "{}"},
    };
    for (const auto& [path, bytes] : files)
        writeText(QDir(dir).filePath(QLatin1String(path)), QByteArray(bytes));
    QFile::link(QStringLiteral("libother.so.1"), QDir(dir).filePath(QStringLiteral("lib/other/libother.so")));
    // Nothing lies in this folder, so only its own entry in foreignSnapshot shows whether it was
    // removed.
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("share/empty-folder")));
    return {QDir(dir).filePath(QStringLiteral("share/Kestrin")), QDir(dir).filePath(QStringLiteral(".config/Kestrin")),
            QDir(dir).filePath(QStringLiteral("share/Kestrin-Reminders")),
            QDir(dir).filePath(QStringLiteral("share/kestrin-notes-host"))};
}

QStringList ownFiles(const QString& dir)
{
    // Added by hand because listFiles leaves the manifest out of its own list. Without a readable
    // manifest this is the whole result.
    QStringList own = {QStringLiteral("share/kestrin/manifest.json")};
    QFile in(QDir(dir).filePath(QStringLiteral("share/kestrin/manifest.json")));
    in.open(QIODevice::ReadOnly);
    for (const QJsonValue& v : QJsonDocument::fromJson(in.readAll()).object().value("files").toArray())
        own.append(v.toObject().value("path").toString());
    return own;
}

// `own` must fit the tree as it is now. After an update from 1.0 to 2.0, read it again with
// ownFiles; with the old list share/kestrin/only-2.0 would count as a foreign file that was added.
QMap<QString, QByteArray> foreignSnapshot(const QString& dir, const QStringList& own)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        if (own.contains(relative))
            continue;
        // lstat describes the link itself, not its target. The octal mode holds type and
        // permissions, so a plain file of mode 0644 starts with "100644 ", a folder of mode 0755
        // with "40755 " and a link with "120777 -> ". A mere change of mode therefore shows up as
        // a difference.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray entry = QByteArray::number(st.st_mode, 8) + ' ';
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            entry += "-> " + QByteArray(target, n > 0 ? int(n) : 0);
        } else if (info.isDir()) {
            // A folder of Kestrin's own may come and go with its files.
            if (relative.startsWith("lib/kestrin") || relative.startsWith("share/kestrin"))
                continue;
            entry += "folder";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entry += f.readAll();
        }
        snapshot.insert(relative, entry);
    }
    return snapshot;
}

// The first pass finds what is gone or changed, the second what is new. A renamed file gives two
// lines, one gone and one added. Within each pass the paths come in the map's sorted order.
QString snapshotDiff(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList lines;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            lines.append(QStringLiteral("gone: ") + it.key());
        else if (after.value(it.key()) != it.value())
            lines.append(QStringLiteral("changed: ") + it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            lines.append(QStringLiteral("added: ") + it.key());
    return lines.join(QLatin1Char('\n'));
}

// Checks the listed files first, then searches the whole tree for leftovers. Files that are
// neither listed nor named like leftovers are no problem, so foreign files may be there. Without a
// manifest or its list there is nothing to compare, and the function returns at once.
QString installProblems(const QString& dir)
{
    QStringList problems;
    QFile in(QDir(dir).filePath(QStringLiteral("share/kestrin/manifest.json")));
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("no manifest");
    const QJsonObject manifest = QJsonDocument::fromJson(in.readAll()).object();
    if (!manifest.value("files").isArray())
        return QStringLiteral("no list of files");
    for (const QJsonValue& v : manifest.value("files").toArray()) {
        const QJsonObject f = v.toObject();
        const QString path = QDir(dir).filePath(f.value("path").toString());
        if (f.contains("link")) {
            if (QFile::symLinkTarget(path).isEmpty() && !QFileInfo(path).isSymLink())
                problems.append(f.value("path").toString() + " is no link");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Any file that can't be opened is reported this way, even one that exists but can't
            // be read.
            problems.append(f.value("path").toString() + " missing");
            continue;
        }
        if (QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
            != f.value("sha256").toString())
            problems.append(f.value("path").toString() + " differs from the manifest");
    }
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        // The prefix test catches both update.journal and update.journal.tmp.
        if (name.endsWith(".kestrin-new") || name.endsWith(".kestrin-old") || name.startsWith("update.journal"))
            problems.append(QDir(dir).relativeFilePath(it.filePath()) + " left over");
    }
    return problems.join("; ");
}

// libarchive keeps the address of `bytes` from the open call on, so this must not move while `a`
// is open; the unique_ptr keeps it in one place. `a` is null once finish has freed it.
struct ArchiveBuilder::Impl {
    archive* a = nullptr;
    QByteArray bytes;
};

namespace {

// libarchive calls this with each block of compressed output. Returning the full length says that
// all of it was taken.
la_ssize_t writeTo(archive*, void* client, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(client)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

// Writes one entry: its header first, then its content. The size must be set before the header,
// because tar stores it there. `link` counts only for AE_IFLNK, and a device number is set only
// for AE_IFCHR.
void put(archive* a, const QString& path, int type, int mode, const QByteArray& content = {}, const QString& link = {})
{
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.toUtf8().constData());
    archive_entry_set_filetype(e, unsigned(type));
    archive_entry_set_perm(e, mode_t(mode));
    archive_entry_set_size(e, content.size());
    if (type == AE_IFLNK)
        archive_entry_set_symlink(e, link.toUtf8().constData());
    if (type == AE_IFCHR)
        archive_entry_set_rdev(e, makedev(1, 3));
    archive_write_header(a, e);
    if (!content.isEmpty())
        archive_write_data(a, content.constData(), size_t(content.size()));
    archive_entry_free(e);
}

} // namespace

ArchiveBuilder::ArchiveBuilder() : d(std::make_unique<Impl>())
{
    // Filter and format must be chosen before the open call, and the compression option only after
    // the gzip filter it addresses has been added.
    d->a = archive_write_new();
    archive_write_add_filter_gzip(d->a);
    // Fast rather than small: some tests stream gigabytes of zeros.
    archive_write_set_filter_option(d->a, "gzip", "compression-level", "1");
    archive_write_set_format_pax_restricted(d->a);
    archive_write_open(d->a, &d->bytes, nullptr, writeTo, nullptr);
}

ArchiveBuilder::~ArchiveBuilder()
{
    // Only for a builder that was never finished. Freeing an open archive also closes it, which
    // may still write to `bytes`; that works because `d` outlives this body.
    if (d->a)
        archive_write_free(d->a);
}

void ArchiveBuilder::file(const QString& path, const QByteArray& content, int mode)
{
    put(d->a, path, AE_IFREG, mode, content);
}

void ArchiveBuilder::zeros(const QString& path, qint64 size)
{
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.toUtf8().constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, size);
    archive_write_header(d->a, e);
    const QByteArray block(1 << 20, '\0');
    // Writes the same 1 MiB block over and over and cuts the last one to what is left: 2.5 MiB
    // goes out as 1, 1 and 0.5 MiB. The total has to match the size in the header. Only the
    // compressed output stays in memory.
    for (qint64 left = size; left > 0; left -= block.size())
        archive_write_data(d->a, block.constData(), size_t(std::min<qint64>(left, block.size())));
    archive_entry_free(e);
}

void ArchiveBuilder::folder(const QString& path) { put(d->a, path, AE_IFDIR, 0755); }

void ArchiveBuilder::symlink(const QString& path, const QString& target)
{
    put(d->a, path, AE_IFLNK, 0777, {}, target);
}

void ArchiveBuilder::device(const QString& path) { put(d->a, path, AE_IFCHR, 0666); }

void ArchiveBuilder::tree(const QString& dir, const QString& top)
{
    folder(top);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    // A folder's path is the start of its contents' paths, so sorting puts each folder before what
    // lies in it.
    paths.sort();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString name = top + QLatin1Char('/') + QDir(dir).relativeFilePath(path);
        // Tested before isDir, which follows links and would turn a link to a folder into a
        // folder.
        if (info.isSymLink()) {
            // The link as it is written, not resolved.
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            symlink(name, QString::fromUtf8(target, n > 0 ? int(n) : 0));
            continue;
        }
        if (info.isDir()) {
            folder(name);
            continue;
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Modes are reduced to two, 0755 and 0644, by whether the current user may execute the
        // file.
        file(name, f.readAll(), info.isExecutable() ? 0755 : 0644);
    }
}

// Call it once and last: the builder has no archive to add to afterwards. Closing comes before the
// bytes are returned because it writes the end of the tar and of the gzip stream.
QByteArray ArchiveBuilder::finish()
{
    archive_write_close(d->a);
    archive_write_free(d->a);
    d->a = nullptr;
    return d->bytes;
}

// The prefix is laid out in a temporary folder that is deleted on return; the archive is held in
// memory and doesn't need it. For version 1.2.0 the tool's link is kestrin-1.2.0/bin/kestrin.
QByteArray releaseArchive(const QString& version, const QString& identifier)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    makePrefix(prefix, version, identifier);
    ArchiveBuilder b;
    b.tree(prefix, QStringLiteral("kestrin-") + version);
    return b.finish();
}

} // namespace kestrin::test

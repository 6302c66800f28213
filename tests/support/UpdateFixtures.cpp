// Keys, prefixes and archives for the updater tests.
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kestrin::test {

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

KeyPair::~KeyPair()
{
    EVP_PKEY_free(d->key);
}

QString KeyPair::publicKey() const
{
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
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, d->key);
    EVP_DigestSign(ctx, sig, &size, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), int(size)).toBase64());
}

void makePrefix(const QString& dir, const QString& version, const QString& identifier, bool withProgram)
{
    QDir().mkpath(dir + QStringLiteral("/share/kestrin"));
    QDir().mkpath(dir + QStringLiteral("/lib/kestrin"));
    QDir().mkpath(dir + QStringLiteral("/bin"));
    QFile manifest(dir + QStringLiteral("/share/kestrin/manifest.json"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write(QStringLiteral("{\"identifier\": \"%1\", \"version\": \"%2\", \"program\": \"lib/kestrin/Kestrin\"}\n")
                       .arg(identifier, version)
                       .toUtf8());
    manifest.close();
    if (withProgram) {
        const QString program = dir + QStringLiteral("/lib/kestrin/Kestrin");
        QFile p(program);
        p.open(QIODevice::WriteOnly);
        p.write(QStringLiteral("#!/bin/sh\nhere=$(cd \"$(dirname \"$0\")/../..\" && pwd)\n"
                               "echo %1 > \"$here/relaunched\"\n")
                    .arg(version)
                    .toUtf8());
        p.close();
        p.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    QFile::link(QStringLiteral("../lib/kestrin/kestrin"), dir + QStringLiteral("/bin/kestrin"));
}

struct ArchiveBuilder::Impl {
    archive* a = nullptr;
    QByteArray bytes;
};

namespace {

la_ssize_t writeTo(archive*, void* client, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(client)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

void put(archive* a, const QString& path, int type, int mode, const QByteArray& content = {},
         const QString& link = {})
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
    d->a = archive_write_new();
    archive_write_add_filter_gzip(d->a);
    archive_write_set_format_pax_restricted(d->a);
    archive_write_open(d->a, &d->bytes, nullptr, writeTo, nullptr);
}

ArchiveBuilder::~ArchiveBuilder()
{
    if (d->a)
        archive_write_free(d->a);
}

void ArchiveBuilder::file(const QString& path, const QByteArray& content, int mode)
{
    put(d->a, path, AE_IFREG, mode, content);
}

void ArchiveBuilder::folder(const QString& path)
{
    put(d->a, path, AE_IFDIR, 0755);
}

void ArchiveBuilder::symlink(const QString& path, const QString& target)
{
    put(d->a, path, AE_IFLNK, 0777, {}, target);
}

void ArchiveBuilder::device(const QString& path)
{
    put(d->a, path, AE_IFCHR, 0666);
}

void ArchiveBuilder::tree(const QString& dir, const QString& top)
{
    folder(top);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString name = top + QLatin1Char('/') + QDir(dir).relativeFilePath(path);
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
        file(name, f.readAll(), info.isExecutable() ? 0755 : 0644);
    }
}

QByteArray ArchiveBuilder::finish()
{
    archive_write_close(d->a);
    archive_write_free(d->a);
    d->a = nullptr;
    return d->bytes;
}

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

#include "PreparedInstall.h"

#include "BuildPaths.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace kestrin::test {

namespace {

void addFile(QCryptographicHash& hash, const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        hash.addData(f.readAll());
    hash.addData(QByteArrayView("\n"));
}

// What an install of this build lays out depends on: the programs and
// resources the build made, the install rules, and the few source files the
// rules read when installing.
QString buildSignature()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString build = QStringLiteral(KESTRIN_BINARY_DIR);
    hashFileTree(hash, QFileInfo(programPath(QStringLiteral("kestrin"))).path());
    hashFileTree(hash, build + QStringLiteral("/share"));
    // The install rules: cmake_install.cmake in the build's top folder and
    // those of the source folders it includes (never the tests' own).
    addFile(hash, build + QStringLiteral("/cmake_install.cmake"));
    hashFileTree(hash, build + QStringLiteral("/src"), {QStringLiteral("cmake_install.cmake")});
    for (const char* source : {"/resources/kestrin.desktop.in", "/src/app/controls/symbols/app.icon.svg",
                               "/src/update/install.sh", "/cmake/KestrinDesktopEntry.cmake"})
        addFile(hash, QStringLiteral(KESTRIN_SOURCE_DIR) + QLatin1String(source));
    return QString::fromLatin1(hash.result().toHex().left(16));
}

PreparedInstall prepare()
{
    const QString base = QStringLiteral(KESTRIN_BINARY_DIR) + QStringLiteral("/tests/fixtures");
    const QString name = QStringLiteral("install-") + buildSignature();
    const QString root = base + QLatin1Char('/') + name;
    const QString prefix = root + QStringLiteral("/prefix");
    const QString ready = root + QStringLiteral("/ready");
    QDir().mkpath(base);

    // The desktop entry names the programs by their installed path, so the
    // install is made where it stays; the lock keeps a second process from
    // installing over the first (and waits for it).
    QLockFile lock(base + QStringLiteral("/install.lock"));
    lock.setStaleLockTime(0); // a lock whose holder has died is stale
    if (!lock.tryLock(600000))
        return {QString(), QStringLiteral("timed out waiting for another test to install the build")};
    if (QFileInfo::exists(ready))
        return {prefix, QString()};

    QDir(root).removeRecursively(); // a half-made install of a process that died
    // Installs of earlier builds are of no further use.
    for (const QString& old : QDir(base).entryList({QStringLiteral("install-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(base + QLatin1Char('/') + old).removeRecursively();
    QDir().mkpath(prefix);
    // Stripped, as a release is: the tests copy, pack and swap the install
    // again and again, and the programs' debug information is nearly all of
    // its size.
    const ProcessResult r = runProgram(QStringLiteral(KESTRIN_CMAKE_COMMAND),
                                       {QStringLiteral("--install"), QStringLiteral(KESTRIN_BINARY_DIR),
                                        QStringLiteral("--prefix"), prefix, QStringLiteral("--strip")},
                                       QProcessEnvironment::systemEnvironment(), {}, 300000);
    if (r.exitCode != 0 || r.crashed) {
        QDir(root).removeRecursively();
        return {QString(), QString::fromUtf8(r.out + r.err)};
    }
    QFile mark(ready);
    if (!mark.open(QIODevice::WriteOnly)) {
        QDir(root).removeRecursively();
        return {QString(), QStringLiteral("could not write ") + ready};
    }
    return {prefix, QString()};
}

} // namespace

const PreparedInstall& preparedInstall()
{
    static const PreparedInstall install = prepare();
    return install;
}

QByteArray preparedBeside(const QString& name, const std::function<QByteArray()>& make)
{
    const PreparedInstall& install = preparedInstall();
    if (install.prefix.isEmpty())
        return {};
    const QString root = QFileInfo(install.prefix).path();
    QLockFile lock(root + QStringLiteral("/beside.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(600000))
        return {};
    QFile kept(root + QLatin1Char('/') + name);
    if (kept.open(QIODevice::ReadOnly))
        return kept.readAll();
    const QByteArray bytes = make();
    // Written aside and renamed, so a reader never sees half of it.
    QFile scratch(kept.fileName() + QStringLiteral(".part"));
    if (!bytes.isEmpty() && scratch.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && scratch.write(bytes) == bytes.size() && scratch.flush()) {
        scratch.close();
        QFile::rename(scratch.fileName(), kept.fileName());
    }
    return bytes;
}

} // namespace kestrin::test

// Staging and handing off to the installer script.
#include "update/UpdateInstaller.h"
#include "update/AppManifest.h"
#include "update/UpdateArchive.h"
#include "update/UpdateError.h"
#include "update/Versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::UpdateInstaller {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw UpdateError(message);
}

bool hasManifest(const QString& dir)
{
    return QFileInfo(QDir(dir).filePath(AppManifest::relativePath())).isFile();
}

QFileInfoList entries(const QString& dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
}

// The prefix in the staging folder: the folder itself, or the first entry
// (then the first entry of an entry) holding a manifest. Deeper is not found.
QString findPrefix(const QString& staging)
{
    if (hasManifest(staging))
        return staging;
    for (const QFileInfo& e : entries(staging)) {
        if (e.isSymLink() || !e.isDir())
            continue;
        if (hasManifest(e.filePath()))
            return e.filePath();
        for (const QFileInfo& inner : entries(e.filePath()))
            if (!inner.isSymLink() && inner.isDir() && hasManifest(inner.filePath()))
                return inner.filePath();
    }
    return {};
}

bool isSafeProgram(const QString& program)
{
    if (program.isEmpty() || program.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& p : program.split(QLatin1Char('/')))
        if (p == QLatin1String("..") || p.isEmpty())
            return false;
    return true;
}

bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

QString makerWebsite()
{
    return QStringLiteral("https://kestrin.app");
}

Staged stage(const QString& archivePath, const QString& currentVersion, const QString& expectedVersion,
             const QString& identifier, const QString& stagingParent)
{
    // 1. A private folder: nobody else may swap what we are about to install.
    QDir().mkpath(stagingParent);
    const QString staging = QDir(stagingParent).filePath(
        QStringLiteral("kestrin-update-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));

    // 2. Unpack, refusing anything that reaches outside.
    const UpdateArchive::Result unpacked = UpdateArchive::unpack(archivePath, staging);
    if (!unpacked.ok) {
        qWarning("update: %s", qUtf8Printable(unpacked.problem));
        fail(QStringLiteral("The download couldn't be unpacked."));
    }

    // 3. The prefix.
    const QString app = findPrefix(staging);
    if (app.isEmpty())
        fail(QStringLiteral("The download doesn't contain the app."));

    // 4. to 7. What it is.
    const std::optional<AppManifest> manifest = AppManifest::read(app);
    if (!manifest)
        fail(QStringLiteral("The downloaded app is missing its information."));
    if (manifest->identifier != identifier)
        fail(QStringLiteral("The download is a different app, so it was not installed."));
    if (manifest->version != expectedVersion)
        fail(QStringLiteral("The download is version ") + manifest->version + QStringLiteral(", not the ")
             + expectedVersion + QStringLiteral(" it promised, so it was not installed."));
    if (Versions::compare(manifest->version, currentVersion) != 1)
        fail(QStringLiteral("The download isn't newer than the version you have."));

    // 8. Complete: its program is there and runs.
    const QFileInfo program(QDir(app).filePath(manifest->program));
    if (!isSafeProgram(manifest->program) || !program.isFile() || !program.isExecutable())
        fail(QStringLiteral("The downloaded app is incomplete."));

    return Staged{app, manifest->version, staging, manifest->program};
}

QString destination(const QString& runningPrefix)
{
    return runningPrefix;
}

void install(const Staged& staged, const QString& runningPrefix, qint64 pid, bool relaunch, const QString& logPath,
             const QString& scriptSource)
{
    const QString dest = destination(runningPrefix);
    const QString parent = QFileInfo(dest).absolutePath();
    if (!writable(parent) || !writable(runningPrefix))
        fail(QStringLiteral("This copy of the app is somewhere you can't write to, so it can't replace itself. "
                            "Download the new version from ")
             + makerWebsite() + QStringLiteral(" and replace it by hand."));

    QFile source(scriptSource);
    if (!source.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The installer is missing from this copy of the app (") + source.errorString()
             + QStringLiteral(")."));
    const QByteArray script = source.readAll();
    const QString scriptPath = QDir(staged.directory).filePath(QStringLiteral("install.sh"));
    QSaveFile out(scriptPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size() || !out.commit())
        fail(out.errorString());

    QDir().mkpath(QFileInfo(logPath).absolutePath());

    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({scriptPath, QString::number(pid), staged.app, dest,
                          relaunch ? QStringLiteral("1") : QStringLiteral("0"), staged.directory, logPath,
                          runningPrefix, staged.program});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 started = 0;
    if (!process.startDetached(&started))
        fail(process.errorString());
}

} // namespace kestrin::UpdateInstaller

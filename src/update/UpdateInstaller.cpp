// Staging, the plan of an update and handing off to the installer script.
#include "update/UpdateInstaller.h"

#include "update/AppManifest.h"
#include "update/UpdateArchive.h"
#include "update/UpdateError.h"
#include "update/Versions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::UpdateInstaller {

namespace {

// What a release may unpack to: its archive many times over (releases
// compress little), never less than a small floor, never more than a ceiling.
constexpr qint64 kUnpackFloor = qint64(64) << 20;
constexpr qint64 kUnpackRatio = 40;
constexpr qint64 kUnpackCeiling = qint64(1) << 30;

[[noreturn]] void fail(const QString& message) { throw UpdateError(message); }

bool hasManifest(const QString& dir) { return QFileInfo(QDir(dir).filePath(AppManifest::relativePath())).isFile(); }

QFileInfoList entries(const QString& dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The tree in the staging folder: the folder itself, or the first entry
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

bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// What is at `path` without following a last link: 0 none, else st_mode.
mode_t kindAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

QString linkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

// Whether the unpacked tree holds exactly the files its manifest lists, with
// their digests, and nothing else.
bool matchesManifest(const QString& app, const QList<AppManifest::File>& files)
{
    QSet<QString> listed;
    for (const AppManifest::File& f : files) {
        listed.insert(f.path);
        const QString path = QDir(app).filePath(f.path);
        const mode_t kind = kindAt(path);
        if (f.isLink()) {
            if (!S_ISLNK(kind) || linkTarget(path) != f.link)
                return false;
        } else if (!S_ISREG(kind) || QFileInfo(path).size() != f.size || AppManifest::fileDigest(path) != f.sha256) {
            return false;
        }
    }
    QDirIterator it(app, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(app).relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink())
            continue;
        if (relative != AppManifest::relativePath() && !listed.contains(relative))
            return false;
    }
    return true;
}

// The files of an install whose manifest lists none (made before files were
// listed): everything in Kestrin's own folders and the few own files outside.
QSet<QString> filesOfAnUnlistedInstall(const QString& prefix)
{
    QSet<QString> own;
    for (const char* folder : {"lib/kestrin", "share/kestrin"}) {
        const QString root = QDir(prefix).filePath(QLatin1String(folder));
        if (S_ISLNK(kindAt(root)))
            continue;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
                continue;
            const QString relative = QDir(prefix).relativeFilePath(path);
            if (AppManifest::isOwnPath(relative))
                own.insert(relative);
        }
    }
    QStringList outside = {QStringLiteral("bin/kestrin"), QStringLiteral("share/applications/kestrin.desktop")};
    for (const QFileInfo& size : entries(QDir(prefix).filePath(QStringLiteral("share/icons/hicolor"))))
        for (const char* name : {"kestrin.png", "kestrin.svg"})
            outside.append(QStringLiteral("share/icons/hicolor/") + size.fileName() + QStringLiteral("/apps/")
                           + QLatin1String(name));
    for (const QString& relative : outside) {
        const mode_t kind = kindAt(QDir(prefix).filePath(relative));
        if (kind != 0 && !S_ISDIR(kind))
            own.insert(relative);
    }
    return own;
}

QString cleanAbsolute(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool isAtOrInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// Whether the file at an installed manifest entry's path still holds what
// the entry lists: the same bytes, or a link to the same place (written
// relative or absolute).
bool holdsAsListed(const QString& prefix, const AppManifest::File& f)
{
    const QString path = QDir(prefix).filePath(f.path);
    const mode_t kind = kindAt(path);
    if (f.isLink()) {
        if (!S_ISLNK(kind))
            return false;
        const QString target = linkTarget(path);
        const QDir folder = QFileInfo(path).dir();
        return target == f.link
               || QDir::cleanPath(folder.absoluteFilePath(target)) == QDir::cleanPath(folder.absoluteFilePath(f.link));
    }
    return S_ISREG(kind) && QFileInfo(path).size() == f.size && AppManifest::fileDigest(path) == f.sha256;
}

// A plan line with what the path holds now, which the script checks again
// before it replaces or removes anything: "sha256:<hex>" for a file,
// "link:<hex of its target>" for a link, nothing when the path is free.
QString planLine(const QString& kind, const QString& prefix, const QString& relative)
{
    const QString path = QDir(prefix).filePath(relative);
    const mode_t mode = kindAt(path);
    QString line = kind + QLatin1Char(' ') + relative;
    if (S_ISLNK(mode))
        line += QStringLiteral(" link:") + QString::fromLatin1(QFile::encodeName(linkTarget(path)).toHex());
    else if (S_ISREG(mode))
        line += QStringLiteral(" sha256:") + AppManifest::fileDigest(path);
    else if (mode != 0)
        line += QStringLiteral(" -");
    return line;
}

// Where a changed resource is kept: its own name with ".yours" added, or
// ".yours-2" and on when that is taken.
QString freeAsideName(const QString& prefix, const QString& relative, const QSet<QString>& taken)
{
    for (int n = 1;; ++n) {
        const QString name = relative + (n == 1 ? QStringLiteral(".yours") : QStringLiteral(".yours-%1").arg(n));
        if (!taken.contains(name) && kindAt(QDir(prefix).filePath(name)) == 0)
            return name;
    }
}

} // namespace

QString makerWebsite() { return QStringLiteral("https://kestrin.app"); }

Staged stage(const QString& archivePath, const QString& currentVersion, const QString& expectedVersion,
             const QString& identifier, const QString& stagingParent)
{
    // 1. A private folder: nobody else may swap what we are about to install.
    QDir().mkpath(stagingParent);
    const QString staging =
        QDir(stagingParent)
            .filePath(QStringLiteral("kestrin-update-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));

    // A refused download leaves nothing behind, however much it unpacked.
    struct Cleanup {
        QString folder;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep)
                QDir(folder).removeRecursively();
        }
    } cleanup{staging};

    // 2. Unpack, refusing anything that reaches outside or grows too large.
    UpdateArchive::Limits limits;
    limits.maxBytes = std::min(kUnpackCeiling, std::max(kUnpackFloor, QFileInfo(archivePath).size() * kUnpackRatio));
    const UpdateArchive::Result unpacked = UpdateArchive::unpack(archivePath, staging, limits);
    if (!unpacked.ok) {
        qWarning("update: %s", qUtf8Printable(unpacked.problem));
        fail(QStringLiteral("The download couldn't be unpacked."));
    }

    // 3. The tree.
    const QString app = findPrefix(staging);
    if (app.isEmpty())
        fail(QStringLiteral("The download doesn't contain the app."));

    // 4. to 7. What it is.
    const std::optional<AppManifest> manifest = AppManifest::read(app);
    if (!manifest || !manifest->files)
        fail(QStringLiteral("The downloaded app is missing its information."));
    if (manifest->identifier != identifier)
        fail(QStringLiteral("The download is a different app, so it was not installed."));
    if (manifest->version != expectedVersion)
        fail(QStringLiteral("The download is version ") + manifest->version + QStringLiteral(", not the ")
             + expectedVersion + QStringLiteral(" it promised, so it was not installed."));
    if (Versions::compare(manifest->version, currentVersion) != 1)
        fail(QStringLiteral("The download isn't newer than the version you have."));

    // 8. Complete: its program is there and runs, and the tree is exactly
    // the files its manifest lists.
    const QFileInfo program(QDir(app).filePath(manifest->program));
    const bool programListed = std::any_of(manifest->files->begin(), manifest->files->end(),
                                           [&](const AppManifest::File& f) { return f.path == manifest->program; });
    if (!isSafeProgram(manifest->program) || !programListed || !program.isFile() || !program.isExecutable())
        fail(QStringLiteral("The downloaded app is incomplete."));
    if (!matchesManifest(app, *manifest->files))
        fail(QStringLiteral("The download doesn't match its own list of files, so it was not installed."));

    cleanup.keep = true;
    return Staged{app, manifest->version, staging, manifest->program};
}

QString destination(const QString& runningPrefix) { return runningPrefix; }

QStringList plan(const QString& app, const QString& prefix)
{
    const std::optional<AppManifest> next = AppManifest::read(app);
    const std::optional<AppManifest> installed = AppManifest::read(prefix);
    if (!next || !next->files)
        fail(QStringLiteral("The downloaded app is missing its information."));
    if (!installed)
        fail(QStringLiteral("This copy of the app is missing its information, so it can't replace itself. "
                            "Download the new version from ")
             + makerWebsite() + QStringLiteral(" and install it by hand."));

    // Kestrin's files as installed: listed with what they held, or (an
    // install made before files were listed) whatever is in its places.
    QHash<QString, std::optional<AppManifest::File>> old;
    if (installed->files) {
        for (const AppManifest::File& f : *installed->files)
            old.insert(f.path, f);
    } else {
        for (const QString& path : filesOfAnUnlistedInstall(prefix))
            old.insert(path, std::nullopt);
    }
    old.insert(AppManifest::relativePath(), std::nullopt);

    const QDir root(prefix);
    QStringList dirs;
    QStringList puts;
    QStringList keeps;
    QSet<QString> written;
    QSet<QString> asides;
    auto inTheWay = [](const QString& relative) {
        fail(QStringLiteral("A file that Kestrin didn't install is in the way (") + relative
             + QStringLiteral("), so the update was not installed. Move it away and try again."));
    };
    QList<AppManifest::File> files = *next->files;
    files.append(AppManifest::File{AppManifest::relativePath(), {}, 0, {}});
    for (const AppManifest::File& f : files) {
        if (!AppManifest::isOwnPath(f.path))
            fail(QStringLiteral("The download would write outside Kestrin's own files, so it was not installed."));
        // Every folder on the way is a folder, or is made.
        const QStringList pieces = f.path.split(QLatin1Char('/'));
        QString walked;
        for (int i = 0; i + 1 < pieces.size(); ++i) {
            walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + pieces[i];
            const QFileInfo at(root.filePath(walked));
            if (dirs.contains(walked))
                continue;
            if (!at.exists() && !at.isSymLink())
                dirs.append(walked);
            else if (!at.isDir())
                inTheWay(walked);
        }
        const mode_t kind = kindAt(root.filePath(f.path));
        if (kind != 0 && (S_ISDIR(kind) || !old.contains(f.path)))
            inTheWay(f.path);
        const std::optional<AppManifest::File> was = old.value(f.path);
        if (kind != 0 && was && !holdsAsListed(prefix, *was)) {
            // The person's own change to a resource is kept beside it; a
            // changed program, link, desktop entry or icon stops the update.
            if (!f.path.startsWith(QLatin1String("share/kestrin/")) || !S_ISREG(kind))
                fail(QStringLiteral("A file that Kestrin installed was changed since (") + f.path
                     + QStringLiteral("), so the update was not installed. Move it away and try again."));
            const QString aside = freeAsideName(prefix, f.path, asides);
            asides.insert(aside);
            keeps.append(QStringLiteral("keep ") + f.path + QLatin1Char(' ') + aside);
        }
        written.insert(f.path);
        if (f.path != AppManifest::relativePath())
            puts.append(planLine(QStringLiteral("put"), prefix, f.path));
    }
    puts.append(planLine(QStringLiteral("put"), prefix, AppManifest::relativePath()));

    // What the new release no longer has: removed only while it holds what
    // Kestrin put there; a file the person changed stays where it is.
    QStringList drops;
    for (auto it = old.begin(); it != old.end(); ++it) {
        const mode_t kind = kindAt(root.filePath(it.key()));
        if (written.contains(it.key()) || kind == 0 || S_ISDIR(kind))
            continue;
        if (it.value() && !holdsAsListed(prefix, *it.value()))
            drops.append(QStringLiteral("leave ") + it.key());
        else
            drops.append(planLine(QStringLiteral("drop"), prefix, it.key()));
    }
    drops.sort();
    QStringList lines;
    for (const QString& d : dirs)
        lines.append(QStringLiteral("dir ") + d);
    return lines + puts + keeps + drops;
}

QStringList keptFiles(const QStringList& planLines)
{
    QStringList kept;
    for (const QString& line : planLines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QLatin1String("keep"))
            kept.append(QStringLiteral("Your changed %1 was kept as %2.").arg(words[1], words[2]));
    }
    return kept;
}

QString dataFolderInside(const QString& prefix, const QStringList& dataFolders)
{
    const QString base = cleanAbsolute(prefix);
    const QStringList own = {base + QStringLiteral("/lib/kestrin"), base + QStringLiteral("/share/kestrin"),
                             base + QStringLiteral("/bin/kestrin"),
                             base + QStringLiteral("/share/applications/kestrin.desktop")};
    for (const QString& folder : dataFolders) {
        if (folder.isEmpty())
            continue;
        const QString data = cleanAbsolute(folder);
        for (const QString& o : own)
            if (isAtOrInside(data, o) || isAtOrInside(data, cleanAbsolute(o)))
                return folder;
    }
    return {};
}

qint64 install(const Staged& staged, const QString& runningPrefix, qint64 pid, bool relaunch, const QString& logPath,
               const QString& scriptSource, const QStringList& dataFolders, QStringList* kept)
{
    const QString dest = destination(runningPrefix);

    // The user's data never lives among the files an update replaces.
    QStringList guarded = dataFolders;
    if (!logPath.isEmpty())
        guarded.append(QFileInfo(logPath).absolutePath());
    const QString inside = dataFolderInside(dest, guarded);
    if (!inside.isEmpty())
        fail(QStringLiteral("Your data in ") + inside + QStringLiteral(" is inside Kestrin's installed files at ")
             + dest
             + QStringLiteral(", so the update was not installed. Move the data elsewhere, or download the new "
                              "version from ")
             + makerWebsite() + QStringLiteral(" and install it to another place."));

    const QStringList lines = plan(staged.app, dest);
    if (kept)
        *kept = keptFiles(lines);

    // Every folder that gets or loses a file must be writable.
    QSet<QString> folders;
    for (const QString& line : lines) {
        const QString relative = line.section(QLatin1Char(' '), 1, 1);
        QString folder = QFileInfo(QDir(dest).filePath(relative)).absolutePath();
        while (!QFileInfo::exists(folder) && folder.size() > dest.size())
            folder = QFileInfo(folder).absolutePath();
        folders.insert(folder);
    }
    for (const QString& folder : folders)
        if (!writable(folder))
            fail(QStringLiteral("This copy of the app is somewhere you can't write to, so it can't replace itself. "
                                "Download the new version from ")
                 + makerWebsite() + QStringLiteral(" and replace it by hand."));

    QSaveFile planFile(QDir(staged.directory).filePath(QLatin1String(kPlanName)));
    const QByteArray planBytes = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (!planFile.open(QIODevice::WriteOnly) || planFile.write(planBytes) != planBytes.size() || !planFile.commit())
        fail(planFile.errorString());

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
    return started;
}

} // namespace kestrin::UpdateInstaller

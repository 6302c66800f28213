// The data folder, resolved once per process and created on demand.
#include "base/DataDir.h"

#include "base/Demo.h"
#include "base/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace kestrin {

namespace DataDir {

namespace {

QString userDataRoot()
{
    // XDG_DATA_HOME, or ~/.local/share: the Linux place for per-user application data.
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt gives an empty string when it can't determine the location.
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/share");
    return root;
}

} // namespace

QString resolve(const QMap<QString, QString>& environment, bool demo, const QString& appFolder, const QString& home,
                const QString& workingDir)
{
    // A missing variable reads as empty, so unset and empty both lead to the application folder.
    const QString custom = environment.value(QStringLiteral("KESTRIN_DATA_DIR"));
    if (!custom.isEmpty()) {
        QString path = custom;
        // With home /home/a, "~/notes" becomes /home/a/notes, as mid(1) keeps the slash. A name
        // like "~b" isn't expanded and counts as relative.
        if (path == QLatin1String("~"))
            path = home;
        else if (path.startsWith(QLatin1String("~/")))
            path = home + path.mid(1);
        if (QDir::isRelativePath(path))
            path = workingDir + QLatin1Char('/') + path;
        // Cleaning drops a trailing slash, so the demo suffix joins the folder's name: /data/k/
        // becomes /data/k-Demo, not a folder inside /data/k.
        path = QDir::cleanPath(path);
        // The folder named is the normal one: demo mode keeps its sample index
        // beside it, as Kestrin-Demo beside Kestrin, and never touches the
        // real index and its backups.
        if (demo)
            path = (path == QLatin1String("/") ? QString() : path) + QStringLiteral("-Demo");
        return path;
    }
    if (!demo)
        return appFolder;
    return QFileInfo(appFolder).dir().filePath(QStringLiteral("Kestrin-Demo"));
}

QString appFolder()
{
    static const QString folder = QDir::cleanPath(userDataRoot() + QStringLiteral("/Kestrin"));
    return folder;
}

QString url()
{
    // The first call fixes the answer, working directory included, so a later change of directory
    // can't move the data folder.
    static const QString folder =
        resolve(Demo::environmentSnapshot(), Demo::isOn(), appFolder(), QDir::homePath(), QDir::currentPath());
    return folder;
}

bool makeOwnerOnlyPath(const QString& path)
{
    // An absolute path without ".." lets the climb below go up one real level at a time.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QFileInfo info(clean);
    if (info.isDir())
        return true;
    // Walk down from the first missing level, creating each one 0700.
    QStringList missing;
    QString cur = clean;
    // If only /a exists, /a/b/c gives the list /a/b, /a/b/c: parents come first, as mkdir needs
    // them.
    while (!cur.isEmpty() && !QFileInfo::exists(cur)) {
        missing.prepend(cur);
        const QString parent = QFileInfo(cur).path();
        // The root is its own parent; without this stop the loop would never end.
        if (parent == cur)
            break;
        cur = parent;
    }
    for (const QString& dir : missing) {
        const QByteArray native = QFile::encodeName(dir);
        if (::mkdir(native.constData(), 0700) == 0)
            ::chmod(native.constData(), 0700); // exact, whatever the umask
        else if (errno != EEXIST)
            return false;
    }
    // A regular file at this path leaves nothing to create, so only this test reports the failure.
    return QFileInfo(clean).isDir();
}

bool makePrivateFolder(const QString& path)
{
    if (!makeOwnerOnlyPath(path))
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    // The mask includes the setuid, setgid and sticky bits, so 02700 is also reset to 0700. A
    // folder that already matches needs no chmod.
    return (st.st_mode & 07777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

QString file(const QString& name)
{
    const QString dir = url();
    makeOwnerOnlyPath(dir);
    return dir + QLatin1Char('/') + name;
}

QString remindersFolder()
{
    const QString set = qEnvironmentVariable("KESTRIN_REMINDERS_DIR");
    if (!set.isEmpty())
        return set;
    // Trimming makes a setting of only spaces count as unset.
    QString chosen = Settings::shared().stringValue(QStringLiteral("reminders.folder")).trimmed();
    if (chosen == QLatin1String("~"))
        chosen = QDir::homePath();
    else if (chosen.startsWith(QLatin1String("~/")))
        chosen = QDir::homePath() + chosen.mid(1);
    if (!chosen.isEmpty())
        return chosen;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Kestrin-Reminders");
}

} // namespace DataDir

} // namespace kestrin

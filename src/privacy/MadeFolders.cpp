// Noting and removing the folders Kestrin made.
#include "privacy/MadeFolders.h"

#include "base/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kestrin::MadeFolders {

namespace {

// Keeps in the settings, under this key, the absolute paths of folders that had to be created, so
// that they can be taken away later. make() adds to the list and removeEmpty() takes entries off
// it; both read the whole list, change a copy and write it back.
const QString kKey = QStringLiteral("madeFolders");

// The added slash keeps siblings out: with root /a/b, /a/b/c is inside and /a/bc is not.
bool isAtOrInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool make(const QString& dir)
{
    const QString target = QDir::cleanPath(QDir(dir).absolutePath());
    QStringList missing;
    // Has to run before mkpath(), since afterwards new folders look like old ones. For /h/a/b with
    // only /h present it collects /h/a, then /h/a/b.
    for (QString d = target; !QFileInfo::exists(d) && !QFileInfo(d).isSymLink(); d = QFileInfo(d).path()) {
        missing.prepend(d);
        if (d == QFileInfo(d).path())
            break;
    }
    if (!QDir().mkpath(target))
        return false;
    if (missing.isEmpty())
        return true;
    Settings& settings = Settings::shared();
    QStringList made = settings.stringListValue(kKey);
    for (const QString& d : missing)
        if (!made.contains(d))
            made.append(d);
    settings.setStringList(kKey, made);
    return true;
}

QStringList removeEmpty(const QString& root)
{
    Settings& settings = Settings::shared();
    QStringList made = settings.stringListValue(kKey);
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    QStringList inside;
    for (const QString& d : made)
        if (isAtOrInside(d, base))
            inside.append(d);
    if (inside.isEmpty())
        return {};
    // Deepest first: a made folder holding only made folders goes too.
    std::sort(inside.begin(), inside.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList removed;
    for (const QString& d : inside) {
        const QFileInfo info(d);
        // Gone already, or no longer a folder of ours: forgotten, untouched.
        if (!info.exists() || info.isSymLink() || !info.isDir()) {
            made.removeAll(d);
            continue;
        }
        // rmdir() refuses a folder that still holds something, so its entry stays noted for a
        // later call.
        if (QDir().rmdir(d)) {
            removed.append(d);
            made.removeAll(d);
        }
    }
    settings.setStringList(kKey, made);
    return removed;
}

} // namespace kestrin::MadeFolders

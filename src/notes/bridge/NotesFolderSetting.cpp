// The notes folder from the environment or the shared settings.
#include "notes/bridge/NotesFolderSetting.h"

#include "base/Error.h"
#include "base/Settings.h"
#include "base/SettingsFile.h"
#include "base/SmallFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>

namespace kestrin::NotesFolderSetting {

// Blank input stays empty, which callers take as no folder set. Only "~" alone or a leading "~/"
// stands for the home folder: with home "/home/me", "~/Notes" becomes "/home/me" plus "/Notes",
// since mid(1) keeps the slash. Any other relative path is resolved against the working directory.
// The path is tidied as text, so the folder needn't exist.
QString expand(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    if (p == QLatin1String("~"))
        p = QDir::homePath();
    else if (p.startsWith(QLatin1String("~/")))
        p = QDir::homePath() + p.mid(1);
    return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

// A variable holding only whitespace counts as unset, so the stored setting applies.
bool isOverridden() { return !qEnvironmentVariable(environmentVariable).trimmed().isEmpty(); }

QString stored() { return stored(Settings::shared()); }

QString stored(const Settings& settings) { return settings.stringValue(QString::fromLatin1(key)); }

QString configured()
{
    if (isOverridden())
        return expand(qEnvironmentVariable(environmentVariable));
    return expand(stored());
}

// Gives the answer of configured() by parsing the settings file directly instead of through
// Settings::shared(). A missing file means no folder is set; an unreadable or damaged one throws,
// so it can't pass for that.
QString configuredReadOnly()
{
    if (isOverridden())
        return expand(qEnvironmentVariable(environmentVariable));
    const QString path = Settings::defaultFilePath();
    const SmallFile f = SmallFile::read(path, 16 * 1024 * 1024);
    if (f.status == SmallFile::Status::missing)
        return {};
    if (f.status != SmallFile::Status::read || !SettingsFile::damageIn(f.bytes).isEmpty())
        throw Error(SettingsFile::unreadableMessage(path));
    const QJsonDocument doc = QJsonDocument::fromJson(f.bytes);
    // A missing key or a value that isn't a string reads as empty, so the result is empty too.
    return expand(doc.object().value(QLatin1String(key)).toString());
}

// The settings file matters only while the environment doesn't name the folder. No folder
// configured passes without an error.
void requireUsable()
{
    if (!isOverridden()) {
        if (const QString unreadable = SettingsFile::unreadableMessage(Settings::shared().filePath());
            !unreadable.isEmpty())
            throw Error(unreadable);
    }
    const QString folder = configured();
    if (!folder.isEmpty())
        if (const QString why = refusal(folder); !why.isEmpty())
            throw Error(why);
}

namespace {

// The home in the password database, which may differ from QDir::homePath(), as that follows HOME.
// The path is copied at once because getpwuid's record may be overwritten by a later call.
QString accountHome()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir));
    return {};
}

QString shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    // The slash in the comparison keeps a sibling whole: with home "/home/me", "/home/me/Notes"
    // shows as "~/Notes", but "/home/me2" stays as it is.
    if (!home.isEmpty() && home != QLatin1String("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return QDir::toNativeSeparators(path);
}

} // namespace

// Returns the message to show, or an empty string when the folder is acceptable.
QString refusal(const QString& folder)
{
    // Compared as the file system resolves them, so "/home/me/." or a link
    // to "/" is no way round.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty for a folder that doesn't exist; its cleaned text is compared
    // then.
    const QString real = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    // These match exactly, so "/home/me/Notes" passes although "/home" is refused. The four
    // prefixes below also refuse what lies beneath them.
    static const QStringList system = {
        QStringLiteral("/"),      QStringLiteral("/bin"),  QStringLiteral("/boot"), QStringLiteral("/dev"),
        QStringLiteral("/etc"),   QStringLiteral("/home"), QStringLiteral("/lib"),  QStringLiteral("/lib32"),
        QStringLiteral("/lib64"), QStringLiteral("/opt"),  QStringLiteral("/proc"), QStringLiteral("/root"),
        QStringLiteral("/run"),   QStringLiteral("/sbin"), QStringLiteral("/srv"),  QStringLiteral("/sys"),
        QStringLiteral("/tmp"),   QStringLiteral("/usr"),  QStringLiteral("/var"),
    };
    QStringList homes{QDir::cleanPath(QDir::homePath()), accountHome()};
    // The homes are resolved as the folder was, or a home reached through a link wouldn't match.
    for (QString& h : homes)
        if (const QString c = QFileInfo(h).canonicalFilePath(); !c.isEmpty())
            h = c;
    const bool isHome = homes.contains(real);
    const bool isSystem = system.contains(real) || real.startsWith(QLatin1String("/usr/"))
                          || real.startsWith(QLatin1String("/proc/")) || real.startsWith(QLatin1String("/sys/"))
                          || real.startsWith(QLatin1String("/dev/"));
    if (!isHome && !isSystem)
        return {};
    // Home is tested first, so root's "/root", found in both lists, is called the home folder.
    const QString what = isHome ? QStringLiteral("your home folder") : QStringLiteral("a system folder");
    return QStringLiteral("%1 is %2, not a notes folder: choose the folder that holds your notes (an Obsidian vault, a "
                          "Logseq graph, a folder of Markdown files), e.g. kestrin config notes-folder ~/Notes")
        .arg(shownPath(folder), what);
}

QString emptyMessage(const QString& folder, qsizetype held)
{
    return QStringLiteral(
               "The notes folder %1 is empty now; it held %2 notes. If the drive isn't mounted, mount it and "
               "sync again.")
        .arg(shownPath(folder))
        .arg(held);
}

// Searches depth first and stops at the first note. A folder that can't be listed gives false, as
// an empty one does.
bool holdsNotes(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (info.isDir()) {
            // Linked folders aren't entered, so a link back to a parent can't make the recursion
            // endless.
            if (!info.isSymLink() && holdsNotes(info.filePath()))
                return true;
            continue;
        }
        // Only the part after the last dot counts, in any case: "Plan.v2.MD" gives "md".
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("md") || suffix == QLatin1String("markdown") || suffix == QLatin1String("txt"))
            return true;
    }
    return false;
}

void store(const QString& path) { store(Settings::shared(), path); }

// The path is saved expanded, so its meaning doesn't shift with a later working directory. A blank
// path removes the setting.
void store(Settings& settings, const QString& path)
{
    const QString p = expand(path);
    if (p.isEmpty())
        settings.remove(QString::fromLatin1(key));
    else
        settings.setString(QString::fromLatin1(key), p);
}

// Suggestions in order: the home's Notes folder, whether or not it is a vault, then vaults level
// by level, by name within each parent.
QStringList candidates(const QString& home)
{
    QStringList out;
    if (home.isEmpty())
        return out;
    const QString notes = home + QStringLiteral("/Notes");
    if (QFileInfo(notes).isDir())
        out.append(notes);
    // Breadth first, three levels, a bounded number of folders; hidden ones
    // (caches, .local, .git) hold no vault to offer.
    QStringList level{home};
    int visited = 0;
    // Depth 0 lists the home's own children, so "Documents/Work/Vault" is still found, and a vault
    // one level deeper isn't.
    for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& dir : std::as_const(level)) {
            for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                // The count runs across all levels; the 3001st entry ends the search with what was
                // found so far.
                if (++visited > 3000)
                    return out;
                if (fi.isSymLink())
                    continue;
                const QString path = fi.absoluteFilePath();
                const bool vault = QFileInfo(path + QStringLiteral("/.obsidian")).isDir()
                                   || QFileInfo(path + QStringLiteral("/logseq/config.edn")).isFile();
                // A vault isn't searched for others inside it. If Notes is itself a vault it is
                // already listed, so neither branch takes it.
                if (vault && !out.contains(path))
                    out.append(path);
                else if (!vault)
                    next.append(path);
            }
        }
        level = next;
    }
    return out;
}

} // namespace kestrin::NotesFolderSetting

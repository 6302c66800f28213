// The notes folder from the environment or the shared settings.
#include "notes/bridge/NotesFolderSetting.h"

#include "base/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin::NotesFolderSetting {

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

bool isOverridden() { return !qEnvironmentVariable(environmentVariable).trimmed().isEmpty(); }

QString stored() { return stored(Settings::shared()); }

QString stored(const Settings& settings) { return settings.stringValue(QString::fromLatin1(key)); }

QString configured()
{
    if (isOverridden())
        return expand(qEnvironmentVariable(environmentVariable));
    return expand(stored());
}

QString configuredReadOnly()
{
    if (isOverridden())
        return expand(qEnvironmentVariable(environmentVariable));
    QFile f(Settings::defaultFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return expand(QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(key)).toString());
}

void store(const QString& path) { store(Settings::shared(), path); }

void store(Settings& settings, const QString& path)
{
    const QString p = expand(path);
    if (p.isEmpty())
        settings.remove(QString::fromLatin1(key));
    else
        settings.setString(QString::fromLatin1(key), p);
}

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
    for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& dir : std::as_const(level)) {
            for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (++visited > 3000)
                    return out;
                if (fi.isSymLink())
                    continue;
                const QString path = fi.absoluteFilePath();
                const bool vault = QFileInfo(path + QStringLiteral("/.obsidian")).isDir()
                                   || QFileInfo(path + QStringLiteral("/logseq/config.edn")).isFile();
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

// The notes folder from the environment or the shared settings.
#include "notes/bridge/NotesFolderSetting.h"

#include "base/Settings.h"

#include <QDir>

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

QString stored() { return Settings::shared().stringValue(QString::fromLatin1(key)); }

QString configured()
{
    if (isOverridden())
        return expand(qEnvironmentVariable(environmentVariable));
    return expand(stored());
}

void store(const QString& path)
{
    const QString p = expand(path);
    if (p.isEmpty())
        Settings::shared().remove(QString::fromLatin1(key));
    else
        Settings::shared().setString(QString::fromLatin1(key), p);
}

} // namespace kestrin::NotesFolderSetting

// Reading an installed prefix's manifest.
#include "update/AppManifest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

std::optional<AppManifest> AppManifest::read(const QString& prefix)
{
    QFile file(QDir(prefix).filePath(relativePath()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("identifier")).isString() || !o.value(QLatin1String("version")).isString())
        return std::nullopt;
    AppManifest m;
    m.identifier = o.value(QLatin1String("identifier")).toString();
    m.version = o.value(QLatin1String("version")).toString();
    m.program = o.value(QLatin1String("program")).toString();
    return m;
}

} // namespace kestrin

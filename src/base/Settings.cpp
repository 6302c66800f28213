// Settings over QSettings with a JSON format that keeps value types. Qt's INI
// format turns booleans into text ("false" would read as on), so it is never
// used. Types JSON lacks are tagged: {"$bytes": base64}, {"$date": ISO 8601},
// and a whole-numbered real {"$real": n} so it does not read back as an integer;
// the same tags apply inside maps and lists, and a map whose only key is one of
// the tags is wrapped as {"$map": {...}}.
#include "base/Settings.h"

#include "base/DataDir.h"
#include "base/IsoDate.h"
#include "base/Shared.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Single-key objects with these keys carry a type JSON lacks.
bool isTag(const QString& key)
{
    return key == QLatin1String("$real") || key == QLatin1String("$bytes") || key == QLatin1String("$date")
           || key == QLatin1String("$map");
}

QJsonValue encode(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d))
            return QJsonObject{{"$real", d}};
        return d;
    }
    case QMetaType::QString: return v.toString();
    case QMetaType::QStringList: return QJsonArray::fromStringList(v.toStringList());
    case QMetaType::QByteArray: return QJsonObject{{"$bytes", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime: return QJsonObject{{"$date", isoUTCMillis(v.toDateTime())}};
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(encode(e));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encode(it.value()));
        // A map that looks like a tag is wrapped, so it reads back as a map.
        if (o.size() == 1 && isTag(o.begin().key()))
            return QJsonObject{{"$map", o}};
        return o;
    }
    default: return QJsonValue::fromVariant(v);
    }
}

QVariant decodeNested(const QJsonValue& j);

QVariantMap decodeMap(const QJsonObject& o)
{
    QVariantMap m;
    for (auto it = o.begin(); it != o.end(); ++it)
        m.insert(it.key(), decodeNested(it.value()));
    return m;
}

// A value inside a list or map: lists stay QVariantList, whatever they hold.
QVariant decodeNested(const QJsonValue& j)
{
    switch (j.type()) {
    case QJsonValue::Bool: return j.toBool();
    case QJsonValue::Double: {
        const double d = j.toDouble();
        if (d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QVariant::fromValue<qlonglong>(j.toInteger());
        return d;
    }
    case QJsonValue::String: return j.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& e : j.toArray())
            list.append(decodeNested(e));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        if (o.size() == 1) {
            if (o.contains("$real"))
                return o.value("$real").toDouble();
            if (o.contains("$bytes"))
                return QByteArray::fromBase64(o.value("$bytes").toString().toLatin1());
            if (o.contains("$date")) {
                if (auto d = parseISO8601(o.value("$date").toString()))
                    return *d;
                return {};
            }
            if (o.contains("$map"))
                return decodeMap(o.value("$map").toObject());
        }
        return decodeMap(o);
    }
    default: return {};
    }
}

// A top-level value: a list of text alone reads as QStringList.
QVariant decode(const QJsonValue& j)
{
    if (j.isArray()) {
        const QJsonArray a = j.toArray();
        QStringList list;
        for (const QJsonValue& e : a) {
            if (!e.isString())
                return decodeNested(j);
            list.append(e.toString());
        }
        return list;
    }
    return decodeNested(j);
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), encode(it.value()));
    return device.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

struct Settings::Impl {
    mutable QMutex lock;
    std::unique_ptr<QSettings> s;
    std::unique_ptr<SettingsWatcher> watcher;
};

Settings::Settings(const QString& filePath) : d(new Impl)
{
    DataDir::makeOwnerOnlyPath(QFileInfo(filePath).path());
    // Made empty and owner-only before the first write: QSettings replaces the
    // file keeping its permissions, but creates it with the default ones.
    const QByteArray native = QFile::encodeName(filePath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    d->s = std::make_unique<QSettings>(filePath, jsonFormat());
    d->watcher = std::make_unique<SettingsWatcher>();
    // The views that listen live on the main thread, wherever the store was made.
    if (QCoreApplication* app = QCoreApplication::instance(); app && d->watcher->thread() != app->thread())
        d->watcher->moveToThread(app->thread());
}

Settings::~Settings()
{
    {
        QMutexLocker l(&d->lock);
        d->s->sync();
    }
    delete d;
}

SettingsWatcher* Settings::watcher() const { return d->watcher.get(); }

void Settings::announce(const QString& key)
{
    SettingsWatcher* w = d->watcher.get();
    if (QThread::currentThread() == w->thread()) {
        Q_EMIT w->changed(key);
        return;
    }
    QMetaObject::invokeMethod(
        w, [w, key] { Q_EMIT w->changed(key); }, Qt::QueuedConnection);
}

QString Settings::defaultFilePath()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.config");
    return root + QStringLiteral("/Kestrin/settings.json");
}

Settings& Settings::shared()
{
    return sharedInstance<Settings>([] { return new Settings(defaultFilePath()); });
}

void Settings::setShared(Settings* settings) { installShared(settings); }

QString Settings::filePath() const { return d->s->fileName(); }

bool Settings::contains(const QString& key) const
{
    QMutexLocker l(&d->lock);
    return d->s->contains(key);
}

void Settings::remove(const QString& key)
{
    {
        QMutexLocker l(&d->lock);
        d->s->remove(key);
        d->s->sync();
    }
    announce(key);
}

QVariant Settings::value(const QString& key) const
{
    QMutexLocker l(&d->lock);
    return d->s->value(key);
}

bool Settings::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

std::int64_t Settings::intValue(const QString& key, std::int64_t fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double)
        return static_cast<std::int64_t>(v.toDouble());
    return fallback;
}

double Settings::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toDouble();
    return fallback;
}

QString Settings::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QByteArray Settings::bytesValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

std::optional<QDateTime> Settings::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return std::nullopt;
}

QVariantMap Settings::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QStringList Settings::stringListValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QStringList ? v.toStringList() : QStringList();
}

void Settings::set(const QString& key, const QVariant& v)
{
    // Kept as the file will give it back, so this process reads the same
    // types as the next one (an int as qlonglong, a nested list as QVariantList).
    const QVariant stored = decode(encode(v));
    {
        QMutexLocker l(&d->lock);
        d->s->setValue(key, stored);
        d->s->sync(); // the other program reads the same file
    }
    announce(key);
}

void Settings::setBool(const QString& key, bool v) { set(key, v); }
void Settings::setInt(const QString& key, std::int64_t v) { set(key, QVariant::fromValue<qlonglong>(v)); }
void Settings::setDouble(const QString& key, double v) { set(key, v); }
void Settings::setString(const QString& key, const QString& v) { set(key, v); }
void Settings::setBytes(const QString& key, const QByteArray& v) { set(key, v); }
void Settings::setDate(const QString& key, const QDateTime& v) { set(key, v); }
void Settings::setStringList(const QString& key, const QStringList& v) { set(key, v); }
void Settings::setMap(const QString& key, const QVariantMap& v) { set(key, v); }

void Settings::reload()
{
    QMutexLocker l(&d->lock);
    d->s->sync();
}

} // namespace kestrin

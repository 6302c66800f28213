// Settings in a JSON file that keeps value types (Qt's INI format turns
// booleans into text: "false" would read as on). Read once and on reload;
// each change is written under a lock file, over what the file holds then
// (another program may have changed other keys), to a temporary file renamed
// over it. A file that can't be read (or is empty, or holds a key that
// chooses the library with a value of another type) is never read as empty
// settings, and never overwritten: a change sets it aside first. Types JSON lacks are tagged: {"$bytes": base64},
// {"$date": ISO 8601}, and a whole-numbered real {"$real": n} so it does not read back as an integer; the same tags
// apply inside maps and lists, and a map whose only key is one of the tags is wrapped as {"$map": {...}}.
#include "base/Settings.h"

#include "base/DataDir.h"
#include "base/IsoDate.h"
#include "base/SettingsFile.h"
#include "base/Shared.h"
#include "base/SmallFile.h"
#include "base/WriteAll.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/stat.h>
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

// A settings file is a few hundred keys; far more is not one.
constexpr qint64 kMostBytes = 16 * 1024 * 1024;

// Why the bytes aren't settings as written; empty when they are, and `map`
// then holds them. An empty file is damaged too: nothing Kestrin writes is
// empty, and read as no settings it would swap the notes folder for the
// stand-in store.
QString parse(const QByteArray& data, QVariantMap& map)
{
    if (data.trimmed().isEmpty())
        return QStringLiteral("it is empty");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(data);
    if (utf8.hasError())
        return QStringLiteral("it isn't UTF-8 text");
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("it is damaged");
    const QJsonObject o = doc.object();
    for (const char* key : SettingsFile::kTextKeys)
        if (const QJsonValue v = o.value(QLatin1String(key)); !v.isUndefined() && !v.isString())
            return QStringLiteral("\u201C%1\u201D isn't text").arg(QLatin1String(key));
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return {};
}

QByteArray serialize(const QVariantMap& map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), encode(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Where changes of this process set unreadable files aside, by file.
QMutex keptLock;
QHash<QString, QString>& keptFiles()
{
    static QHash<QString, QString> kept;
    return kept;
}

// What the file at `path` holds, or why it can't be read.
QString readSettings(const QString& path, QVariantMap& values)
{
    values.clear();
    const SmallFile f = SmallFile::read(path, kMostBytes);
    if (f.status == SmallFile::Status::missing)
        return {};
    if (f.status == SmallFile::Status::refused)
        return f.problem;
    // Another account could choose where notes are read from and written to.
    if (f.owner != ::geteuid())
        return QStringLiteral("it belongs to another account");
    if (QString why = parse(f.bytes, values); !why.isEmpty()) {
        values.clear();
        return why;
    }
    return {};
}

} // namespace

QString SettingsFile::problem(const QString& path)
{
    QVariantMap values;
    return readSettings(path, values);
}

QString SettingsFile::damageIn(const QByteArray& bytes)
{
    QVariantMap values;
    return parse(bytes, values);
}

QString SettingsFile::unreadableMessage(const QString& path)
{
    const QString why = problem(path);
    if (why.isEmpty())
        return {};
    return QStringLiteral("settings.json can't be read (%1): nothing was changed. Repair %2 or move it aside, then "
                          "try again.")
        .arg(why, QDir::toNativeSeparators(path));
}

QString SettingsFile::keptAside(const QString& path)
{
    const QMutexLocker hold(&keptLock);
    return keptFiles().value(path);
}

struct Settings::Impl {
    QString path;
    mutable QMutex lock;
    QVariantMap values; // as the file held them at the last read or write
    QString problem;    // why the file couldn't be read then; empty when it could
    std::unique_ptr<SettingsWatcher> watcher;
    // What the file was when last read or written: another store of the same
    // file (in this process or another) changing it is seen at the next read.
    std::array<qint64, 5> stamp{};

    std::array<qint64, 5> stampNow() const
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return {};
        return {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, qint64(st.st_mode)};
    }

    void refresh()
    {
        if (stampNow() != stamp)
            load();
    }

    void load()
    {
        stamp = stampNow();
        problem = readSettings(path, values);
    }

    // Applies `change` to what the file holds now and writes the result.
    void write(const std::function<void(QVariantMap&)>& change)
    {
        // The folder may have gone since the store was made (removed by hand,
        // a fresh profile): made again, as at first, or nothing is kept.
        DataDir::makeOwnerOnlyPath(QFileInfo(path).path());
        QLockFile guard(path + QStringLiteral(".lock"));
        guard.lock();
        load();
        if (!problem.isEmpty())
            setAside();
        change(values);
        // Owner-only whatever the umask: it may hold what the person wrote.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (writeAll(out, serialize(values)) && out.commit())
            stamp = stampNow();
    }

    // The unreadable file (whatever it is: a damaged file, a link, a FIFO)
    // moves beside, under a name of its own, so nothing in it is lost.
    void setAside()
    {
        const QString base = path + QStringLiteral(".damaged-")
                             + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = base;
        for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
            target = base + QLatin1Char('-') + QString::number(n);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
            const QMutexLocker hold(&keptLock);
            keptFiles().insert(path, target);
        }
        problem.clear();
    }
};

Settings::Settings(const QString& filePath) : d(new Impl)
{
    d->path = filePath;
    DataDir::makeOwnerOnlyPath(QFileInfo(filePath).path());
    d->load();
    d->watcher = std::make_unique<SettingsWatcher>();
    // The views that listen live on the main thread, wherever the store was made.
    if (QCoreApplication* app = QCoreApplication::instance(); app && d->watcher->thread() != app->thread())
        d->watcher->moveToThread(app->thread());
}

Settings::~Settings() { delete d; }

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

QString Settings::filePath() const { return d->path; }

bool Settings::contains(const QString& key) const
{
    QMutexLocker l(&d->lock);
    d->refresh();
    return d->values.contains(key);
}

void Settings::remove(const QString& key)
{
    {
        QMutexLocker l(&d->lock);
        d->write([&key](QVariantMap& values) { values.remove(key); });
    }
    announce(key);
}

QVariant Settings::value(const QString& key) const
{
    QMutexLocker l(&d->lock);
    d->refresh();
    return d->values.value(key);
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
        d->write([&key, &stored](QVariantMap& values) { values.insert(key, stored); });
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
    d->load();
}

} // namespace kestrin

// The per-user key-value settings store both programs share, in place of the
// platform's user defaults: $XDG_CONFIG_HOME/Kestrin/settings.json. Values keep
// their types (bool, integer, real, text, bytes, date, list of text, and maps
// of these nested to any depth) across processes. Each key's default is given
// where it is read.
//
//   Settings& s = Settings::shared();
//   s.setMap("dailyFind.pending", {{"id", 42}, {"score", 0.5}, {"tags", QVariantList{"a"}}});
//   QVariantMap m = s.mapValue("dailyFind.pending");   // {} when absent or not a map
//   QObject::connect(s.watcher(), &SettingsWatcher::changed, view,
//                    [](const QString& key) { ... });   // every set/remove, main thread
//
// In a map, integers read back as qlonglong, reals as double (also whole
// ones), lists as QVariantList (lists of text too), maps as QVariantMap.
#pragma once

#include "base/SettingsWatcher.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace kestrin {

class Settings {
public:
    // The store of this process; safe to use from any thread. setShared swaps
    // it (tests); nullptr restores the default.
    static Settings& shared();
    static void setShared(Settings* settings);

    // A store over an explicit file (tests, tools).
    explicit Settings(const QString& filePath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QString filePath() const;

    bool contains(const QString& key) const;
    void remove(const QString& key);

    // A stored value of another type gives the default, except that integers
    // and reals read as each other.
    bool boolValue(const QString& key, bool fallback) const;
    std::int64_t intValue(const QString& key, std::int64_t fallback) const;
    double doubleValue(const QString& key, double fallback) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QByteArray bytesValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    QStringList stringListValue(const QString& key) const;
    // A map stored with setMap; empty when absent or of another type.
    QVariantMap mapValue(const QString& key) const;
    QVariant value(const QString& key) const;

    void setBool(const QString& key, bool v);
    void setInt(const QString& key, std::int64_t v);
    void setDouble(const QString& key, double v);
    void setString(const QString& key, const QString& v);
    void setBytes(const QString& key, const QByteArray& v);
    void setDate(const QString& key, const QDateTime& v);
    void setStringList(const QString& key, const QStringList& v);
    // Values of the types above, nested lists and maps included; other
    // types are stored as JSON would hold them.
    void setMap(const QString& key, const QVariantMap& v);

    // Emits `changed(key)` on the main thread for every set and remove made
    // through this object, from any thread. Changes another process makes
    // are not seen (reload reads them).
    SettingsWatcher* watcher() const;

    // Re-reads changes another process made.
    void reload();

    // The default file: $XDG_CONFIG_HOME/Kestrin/settings.json (~/.config when unset).
    static QString defaultFilePath();

private:
    void announce(const QString& key);
    void set(const QString& key, const QVariant& v);
    struct Impl;
    Impl* d;
};

} // namespace kestrin

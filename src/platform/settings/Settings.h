// The per-user key-value settings store both programs share, in place of the
// platform's user defaults: $XDG_CONFIG_HOME/Kestrin/settings.json. Values keep
// their types (bool, integer, real, text, bytes, date, list of text) across
// processes. Each key's default is given where it is read.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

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
    QVariant value(const QString& key) const;

    void setBool(const QString& key, bool v);
    void setInt(const QString& key, std::int64_t v);
    void setDouble(const QString& key, double v);
    void setString(const QString& key, const QString& v);
    void setBytes(const QString& key, const QByteArray& v);
    void setDate(const QString& key, const QDateTime& v);
    void setStringList(const QString& key, const QStringList& v);

    // Re-reads changes another process made.
    void reload();

    // The default file: $XDG_CONFIG_HOME/Kestrin/settings.json (~/.config when unset).
    static QString defaultFilePath();

private:
    void set(const QString& key, const QVariant& v);
    struct Impl;
    Impl* d;
};

} // namespace kestrin

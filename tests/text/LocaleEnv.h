// Pins the locale and time zone for a test and puts the old ones back after.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <ctime>
#include <memory>

#include <unicode/timezone.h>

namespace kestrin::test {

// Saves four environment variables and ICU's default zone, sets LANG and TZ, and undoes it all in
// the destructor. These settings belong to the whole process, so nested objects must end in
// reverse order.
class LocaleEnv {
public:
    explicit LocaleEnv(const QByteArray& lang, const char* zone = "UTC") : oldZone_(icu::TimeZone::createDefault())
    {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG", "TZ"})
            saved_.append({var, qgetenv(var)});
        // Both would take precedence over LANG if left set.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", lang);
        qputenv("TZ", zone);
        // The C library and ICU each keep a zone of their own, so both are told.
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~LocaleEnv()
    {
        for (const auto& [var, value] : saved_) {
            // A null value means the variable was unset, which differs from set but empty.
            if (value.isNull())
                qunsetenv(var);
            else
                qputenv(var, value);
        }
        tzset();
        // adoptDefault takes ownership, hence the release.
        icu::TimeZone::adoptDefault(oldZone_.release());
    }
    LocaleEnv(const LocaleEnv&) = delete;
    LocaleEnv& operator=(const LocaleEnv&) = delete;

private:
    QList<QPair<const char*, QByteArray>> saved_;
    std::unique_ptr<icu::TimeZone> oldZone_;
};

} // namespace kestrin::test

// Dates written without ICU's calendar and formatter against ICU's own, over
// many zones, locales and dates: offset changes, leap days, year ends, far
// past and future.
#include "LocaleEnv.h"

#include "text/Dates.h"
#include "text/IcuString.h"
#include "text/LocalCalendar.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <ctime>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

using namespace kestrin::text;
using kestrin::test::LocaleEnv;

namespace {

// Runs the same dates through the local calendar code and through ICU, and expects equal
// differences and equal text. The probe dates are instants around the current zone's offset
// changes and around calendar edges; those where ICU's zone data differ from the system's are
// skipped. LocaleEnv sets the C library's zone and ICU's default together, so both sides work in
// the same zone. The formatting tests use a cache folder of their own and read or rewrite the file
// kept there to show where the text came from.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Turns a UTC date and time into milliseconds since the epoch: utcMs(1970, 1, 2) is 86,400,000.
// Dates before 1970 come out negative, which systemOffset has to allow for.
std::int64_t utcMs(int y, int m, int d, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
}

std::int64_t systemOffset(std::int64_t ms)
{
    // Integer division cuts toward zero, so negative instants are shifted first to round down: -1
    // gives (-1 - 999) / 1000 = -1, the second that holds it, where plain division would give 0.
    const time_t s = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm t {};
    // localtime_r need not look at TZ again by itself; it relies on the tzset that LocaleEnv calls
    // after changing the variable.
    localtime_r(&s, &t);
    return std::int64_t(t.tm_gmtoff) * 1000;
}

// The instants the system's zone changes its offset between two years.
std::vector<std::int64_t> offsetChanges(int fromYear, int toYear)
{
    std::vector<std::int64_t> changes;
    const std::int64_t end = utcMs(toYear, 1, 1);
    for (std::int64_t t = utcMs(fromYear, 1, 1); t < end; t += kDay) {
        // Offsets a day apart are compared first, so the finer search below runs only for the few
        // days that hold a change.
        if (systemOffset(t) == systemOffset(t + kDay))
            continue;
        std::int64_t lo = t, hi = t + kDay;
        // The offset at lo stays the old one and the offset at hi a different one, so the change
        // lies between them. Rounding the half step to 1000 keeps both on whole seconds and still
        // moves by at least one second while the gap is 2000 or more. At the end hi is the first
        // second with the new offset.
        while (hi - lo > 1000) {
            const std::int64_t mid = lo + (hi - lo) / 2 / 1000 * 1000;
            (systemOffset(mid) == systemOffset(lo) ? lo : hi) = mid;
        }
        changes.push_back(hi);
    }
    return changes;
}

// Dates around what makes calendars differ: offset changes, month and year
// ends, leap days, the far past and future.
std::vector<std::int64_t> probeDates()
{
    // The set drops instants that two rules both produce and returns the rest in ascending order,
    // so a given zone yields the same list on each run.
    std::set<std::int64_t> dates;
    // Nine instants for each change, from a day and a half-hour before to a day after. -1000 is
    // the last second under the old offset and 0 the first under the new one.
    for (const std::int64_t change : offsetChanges(1990, 2038))
        for (const std::int64_t near : std::initializer_list<std::int64_t>{
                 -kDay - 30 * kMinute, -kDay + 30 * kMinute, -kHour, -1000, 0, 1000, 30 * kMinute, kHour, kDay})
            dates.insert(change + near);
    // 1700, 1900 and 2100 divide by 4 but are not leap years, while 1600, 2000 and 2400 are.
    // February 28 to March 1 is therefore one day in the first three and two in the others.
    for (const int year : {1600, 1601, 1700, 1899, 1900, 1969, 1970, 1999, 2000, 2023, 2024, 2100, 2400, 5000, 9998})
        for (const auto& [m, d] :
             std::vector<std::pair<int, int>>{{1, 1}, {1, 31}, {2, 28}, {3, 1}, {3, 31}, {6, 30}, {12, 31}})
            for (const int hour : {0, 11, 23})
                dates.insert(utcMs(year, m, d, hour, 30));
    dates.insert(utcMs(2024, 2, 29, 12));
    dates.insert(utcMs(2000, 2, 29, 23, 59));
    return {dates.begin(), dates.end()};
}

// ICU's calendar difference (the reference), on a calendar in the default zone.
std::optional<local::Amount> icuDifference(icu::Calendar& cal, std::int64_t now, std::int64_t target)
{
    UErrorCode status = U_ZERO_ERROR;
    // The start is set anew on each call, because fieldDifference moves the calendar it is called
    // on.
    cal.setTime(UDate(now), status);
    const std::pair<UCalendarDateFields, local::Unit> steps[] = {
        {UCAL_YEAR, local::Unit::Year},         {UCAL_MONTH, local::Unit::Month},
        {UCAL_WEEK_OF_YEAR, local::Unit::Week}, {UCAL_DATE, local::Unit::Day},
        {UCAL_HOUR_OF_DAY, local::Unit::Hour},  {UCAL_MINUTE, local::Unit::Minute},
        {UCAL_SECOND, local::Unit::Second}};
    // Units go from largest to smallest and the first nonzero count is the answer: 45 days ahead
    // gives 1 month, and the days left over are dropped. A target in the past gives a negative
    // count.
    for (const auto& [field, unit] : steps) {
        const int32_t n = cal.fieldDifference(UDate(target), field, status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (n != 0)
            return local::Amount{n, unit};
    }
    // Reached when no unit differs, as with equal instants: zero is reported in seconds.
    return local::Amount{0, local::Unit::Second};
}

// Whether ICU's zone data agree with the system's around an instant. ICU
// carries zone rules of its own release; where the system's are newer (a
// country that changed its clocks since), the system's are the ones shown.
bool zonesAgree(const icu::TimeZone& zone, std::int64_t ms)
{
    // Agreement at the instant alone is not enough. The days around it are checked too, so that no
    // comparison is made right beside a change that only one of the two databases has.
    for (const std::int64_t near : std::initializer_list<std::int64_t>{-2 * kDay, -kDay, 0, kDay, 2 * kDay}) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        // The false says that the instant is UTC, not local wall time. Raw and daylight offsets
        // together make the full offset, which is what tm_gmtoff holds in seconds.
        zone.getOffset(UDate(ms + near), false, raw, dst, status);
        if (std::int64_t(raw) + dst != systemOffset(ms + near))
            return false;
    }
    return true;
}

// The text of the kept file whose name starts with `stem` in the cache folder.
QString keptFile(const char* stem)
{
    // The folder is looked up on each call, so it follows the XDG_CACHE_HOME the running test has
    // set. If no file matches or it can't be opened, the text is empty and the callers' contains()
    // checks fail.
    const QDir dir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin"));
    QFile file(dir.filePath(dir.entryList({QString::fromLatin1(stem) + u'*'}, QDir::Files).value(0)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Chosen for uneven rules: Lord Howe shifts by half an hour, Kolkata, St. John's and Chatham lie
// off the whole hour, and Apia skipped a whole day at the end of 2011.
const char* const kZones[] = {"UTC",           "Europe/Berlin",    "America/New_York", "Australia/Lord_Howe",
                              "Asia/Kolkata",  "America/St_Johns", "Pacific/Chatham",  "America/Sao_Paulo",
                              "Europe/London", "Asia/Tokyo",       "Pacific/Apia",     "Africa/Casablanca"};

} // namespace

TEST(LocalCalendar, DifferencesAreIcusInEveryZone)
{
    // The steps sit on both sides of where the unit changes: kHour - 1 is a millisecond short of
    // an hour, 59 days is January plus February of a common year, and 364 to 366 days straddle a
    // year.
    const std::int64_t steps[] = {0,          1000,        59'000,     kMinute,        kHour - 1,       kHour,
                                  23 * kHour, kDay - 1000, kDay,       kDay + kHour,   6 * kDay,        7 * kDay,
                                  13 * kDay,  14 * kDay,   28 * kDay,  30 * kDay,      31 * kDay,       59 * kDay,
                                  364 * kDay, 365 * kDay,  366 * kDay, 3 * 366 * kDay, 400 * 365 * kDay};
    for (const char* zone : kZones) {
        LocaleEnv env("en_US.UTF-8", zone);
        ASSERT_TRUE(local::zoneIsNamed()) << zone;
        // Copies the default zone LocaleEnv has just set, so it has to come after env. The
        // calendar below takes the same default, as no zone is passed to it.
        const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createDefault());
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale("en_US"), status));
        // Remembers the verdict for each instant: a base comes up again with step after step, and
        // one check can take ten offset lookups.
        std::map<std::int64_t, bool> agree;
        const auto zonesAgreeAt = [&](std::int64_t ms) {
            const auto it = agree.find(ms);
            return it != agree.end() ? it->second : (agree[ms] = zonesAgree(*icuZone, ms));
        };
        int compared = 0, skipped = 0;
        const std::vector<std::int64_t> bases = probeDates();
        for (std::size_t b = 0; b < bases.size(); ++b) {
            const std::int64_t base = bases[b];
            // Every third step from each date, a different third from the next.
            for (std::size_t s = b % 3; s < std::size(steps); s += 3) {
                for (const std::int64_t target : {base - steps[s], base + steps[s]}) {
                    // Pairs outside the supported range are passed over without counting as
                    // skipped, so they don't weigh on the ratio checked at the end.
                    if (!local::inRange(base) || !local::inRange(target))
                        continue;
                    if (!zonesAgreeAt(base) || !zonesAgreeAt(target)) {
                        ++skipped;
                        continue;
                    }
                    const auto ours = local::difference(base, target);
                    const auto icu = icuDifference(*calendar, base, target);
                    ASSERT_TRUE(ours && icu);
                    ASSERT_TRUE(ours->unit == icu->unit && ours->value == icu->value)
                        << zone << " from " << base << " to " << target << ": " << ours->value << " of unit "
                        << int(ours->unit) << ", ICU " << icu->value << " of unit " << int(icu->unit);
                    ++compared;
                }
            }
        }
        // Most dates are ones both zone databases agree on.
        EXPECT_GT(compared, 10 * skipped) << zone;
    }
}

TEST(LocalCalendar, SkeletonsAndPatternsAreIcusText)
{
    // A cache folder of its own: the kept forms are worked out afresh.
    kestrin::test::TempDir cacheHome;
    kestrin::test::ScopedEnv ownCache;
    ownCache.set("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const char* const locales[] = {"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "ar_EG", "hi_IN",
                                   "ru_RU", "pl_PL", "zh_CN", "ko_KR", "he_IL", "es_ES", "fi_FI"};
    const char* const skeletons[] = {"dMMMy", "yMMMd", "MMMMy", "EEEdMMM", "EEEEdMMMM", "dMMMM", "MMMd",
                                     "MMMy",  "y",     "EEE",   "EEEE",    "EEEEE",     "MMM",   "yMd"};
    const char* const patterns[] = {"yyyy-MM-dd HH:mm", "h:mm a", "'at' K 'o''clock'", "d.M.yy", "LLLL y"};
    const char* const zones[] = {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata", "America/New_York"};
    // Taken before the loops pin a zone, so the offset changes are those of the zone in force when
    // the test starts, and the same dates serve all the locales and zones below.
    const std::vector<std::int64_t> dates = [] {
        std::vector<std::int64_t> all = probeDates();
        std::vector<std::int64_t> some;
        // One date in 13 is enough here, as each may be formatted 14 locales × 5 zones × 19 forms
        // = 1,330 times by both sides.
        for (std::size_t i = 0; i < all.size(); i += 13)
            some.push_back(all[i]);
        return some;
    }();
    for (const char* locale : locales) {
        for (const char* zone : zones) {
            LocaleEnv env(QByteArray(locale) + ".UTF-8", zone);
            const std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createDefault());
            const icu::Locale icuLocale(locale);
            UErrorCode status = U_ZERO_ERROR;
            // ICU's generator turns a skeleton into the locale's pattern, so formatSkeleton is
            // held to ICU's choice of pattern as well as to its text.
            std::unique_ptr<icu::DateTimePatternGenerator> gen(
                icu::DateTimePatternGenerator::createInstance(icuLocale, status));
            ASSERT_TRUE(U_SUCCESS(status));
            // The patterns made from skeletons come first and the literal ones after. The index f
            // tells them apart later: 0 to 13 go through formatSkeleton, 14 to 18 through
            // formatPattern.
            std::vector<QString> forms;
            for (const char* s : skeletons)
                forms.push_back(fromICU(gen->getBestPattern(icu::UnicodeString(s), status)));
            for (const char* p : patterns)
                forms.push_back(QString::fromLatin1(p));
            for (std::size_t f = 0; f < forms.size(); ++f) {
                // The formatter picks up the default zone LocaleEnv set. status is not reset in
                // between, so the assert that follows also catches a failure in getBestPattern.
                icu::SimpleDateFormat icu(toICU(forms[f]), icuLocale, status);
                ASSERT_TRUE(U_SUCCESS(status));
                for (const std::int64_t ms : dates) {
                    if (!zonesAgree(*icuZone, ms))
                        continue;
                    // The date is handed over in UTC, yet the expected text is in the pinned zone,
                    // so our side has to convert it as well.
                    const QDateTime d = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
                    icu::UnicodeString expected;
                    icu.format(UDate(ms), expected);
                    const QString ours = f < std::size(skeletons) ? formatSkeleton(d, QString::fromLatin1(skeletons[f]))
                                                                  : formatPattern(d, forms[f]);
                    ASSERT_EQ(ours, fromICU(expected))
                        << locale << " " << zone << " " << forms[f].toStdString() << " at " << ms;
                }
            }
        }
    }
    // Each locale's forms were kept for the Gregorian calendar, so the text
    // above came from them, not from ICU's formatter.
    const QString lines = keptFile("date-symbols-");
    for (const char* locale : locales)
        EXPECT_TRUE(lines.contains(QString::fromLatin1(locale) + QStringLiteral("\tforms\tgregorian\t"))) << locale;
}

TEST(LocalCalendar, OtherCalendarsAndZonesStayWithIcu)
{
    kestrin::test::TempDir cacheHome;
    kestrin::test::ScopedEnv ownCache;
    ownCache.set("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(utcMs(2024, 5, 1, 9, 30), Qt::UTC);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(utcMs(2024, 9, 1, 9, 30), Qt::UTC);
    {
        // The Buddhist and Persian calendars count other years and months:
        // 2024 is 2567 in the one, and May 1 to September 1 is three months
        // (Ordibehesht 12 to Shahrivar 11) in the other.
        LocaleEnv thai("th_TH.UTF-8");
        EXPECT_TRUE(formatSkeleton(d, QStringLiteral("y")).contains(QStringLiteral("2567")));
        // Pinned while thai is still alive. The two are destroyed in reverse order, so persian
        // puts back the Thai settings and thai then the ones from before the block.
        LocaleEnv persian("fa_IR.UTF-8");
        EXPECT_TRUE(relativeDateNumeric(d, now).contains(QStringLiteral("۳")))
            << relativeDateNumeric(d, now).toStdString();
        const QString lines = keptFile("date-symbols-");
        EXPECT_TRUE(lines.contains(QStringLiteral("th_TH\tforms\ticu\n"))) << lines.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("fa_IR\tforms\ticu\n"))) << lines.toStdString();
    }
    // A zone given as a rule, a path or with leap seconds is ICU's to read.
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", ":/etc/localtime", "right/UTC", "", "../UTC"}) {
        kestrin::test::ScopedEnv tz;
        tz.set("TZ", zone);
        EXPECT_FALSE(local::zoneIsNamed()) << zone;
    }
    // A leading colon alone doesn't make a zone unnamed: ":Europe/Berlin" is a name,
    // ":/etc/localtime" a path. EST5EDT looks like a rule but is also a name in the zone database.
    for (const char* zone : {"UTC", ":Europe/Berlin", "EST5EDT", "Etc/GMT+11"}) {
        kestrin::test::ScopedEnv tz;
        tz.set("TZ", zone);
        EXPECT_TRUE(local::zoneIsNamed()) << zone;
    }
    // Dates before the Gregorian calendar are ICU's (it counts them in the Julian one).
    LocaleEnv english("en_US.UTF-8");
    const QDateTime old = QDateTime::fromMSecsSinceEpoch(utcMs(1500, 3, 1, 12), Qt::UTC);
    EXPECT_FALSE(local::inRange(old.toMSecsSinceEpoch()));
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat icu(icu::UnicodeString(u"MMM d, y"), icu::Locale("en_US"), status);
    icu::UnicodeString expected;
    icu.format(UDate(old.toMSecsSinceEpoch()), expected);
    EXPECT_EQ(formatSkeleton(old, QStringLiteral("dMMMy")), fromICU(expected));
    // QDate carries the Gregorian calendar back without a break, while ICU's formatter is Julian
    // before October 1582 and calls this instant Feb 20, 1500. The check shows that the two really
    // differ here, so the match above can't come from plain Gregorian counting.
    EXPECT_NE(fromICU(expected), QStringLiteral("Mar 1, 1500"));
}

TEST(LocalCalendar, KeptFormsAreTheOnesUsed)
{
    kestrin::test::TempDir cacheHome;
    kestrin::test::ScopedEnv ownCache;
    ownCache.set("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    LocaleEnv english("en_US.UTF-8");
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(utcMs(2024, 5, 1, 9, 30), Qt::UTC);
    // This first call also writes the kept file that the rest of the test reads, edits and
    // damages.
    ASSERT_EQ(formatPattern(d, QStringLiteral("MMM d")), QStringLiteral("May 1"));
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin");
    const QStringList files = QDir(dir).entryList({QStringLiteral("date-symbols-*")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString line = QString::fromUtf8(file.readAll());
    file.close();
    ASSERT_TRUE(line.startsWith(QStringLiteral("en_US\tforms\tgregorian\t"))) << line.toStdString();

    // A kept name is the one written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The edit works on a copy, as line is needed unchanged further down. The tabs in the search
    // text limit the change to fields that are exactly May.
    file.write(QString(line).replace(QStringLiteral("\tMay\t"), QStringLiteral("\tkept-May\t")).toUtf8());
    file.close();
    // The process has already used these forms once, so the new name shows up only if the changed
    // file is read again.
    EXPECT_EQ(formatPattern(d, QStringLiteral("MMM d")), QStringLiteral("kept-May 1"));

    // A line cut short, or with a control character in it, is worked out again.
    for (const QString& broken :
         {line.left(line.size() / 2) + u'\n',
          QString(line).replace(QStringLiteral("\tMay\t"), QStringLiteral("\t\x1b]0;x\x07\t"))}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken.toUtf8());
        file.close();
        // Both damaged lines are made from the untouched line, so the right answer is May again,
        // not kept-May. In the second the escape sequence stands where a name stood and the number
        // of fields is still right, so only a look at the characters can turn it down.
        EXPECT_EQ(formatPattern(d, QStringLiteral("MMM d")), QStringLiteral("May 1"));
    }
}

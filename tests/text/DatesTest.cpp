// Strict ISO 8601, epoch seconds, the locale choice, ICU styles and skeletons,
// and relative dates.
#include "LocaleEnv.h"

#include "text/Dates.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin::text;
using kestrin::test::LocaleEnv;

namespace {

QDateTime utc(const char* iso)
{
    // A failed parse is reported with EXPECT, because ASSERT can't be used in a function that
    // returns a value. The caller then goes on with an invalid date.
    auto d = parseISO8601(QString::fromLatin1(iso));
    EXPECT_TRUE(d) << iso;
    return d.value_or(QDateTime());
}

// What a thread of its own gives: formatters are kept per thread, so a new
// thread builds its own, from the patterns kept in the cache folder.
QString onNewThread(const std::function<QString()>& f)
{
    QString out;
    // The join makes the capture by reference valid and the result visible here. It also ends the
    // thread, and with it the formatters kept for it.
    std::thread([&] { out = f(); }).join();
    return out;
}

} // namespace

TEST(Dates, ParsesStrictIso8601)
{
    struct Case {
        const char* in;
        const char* utcMillis;
    };
    // A fraction is read as a decimal and cut to milliseconds, not rounded: .5 is 500 ms, and
    // .123987 stays .123. The offset is subtracted to reach UTC, so 04:00 at -05:30 is 09:30, and
    // 01:00 at +02:00 on New Year's Day falls in the year before.
    const Case valid[] = {
        {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00.000Z"},
        {"2024-05-01T09:30:00.123Z", "2024-05-01T09:30:00.123Z"},
        {"2024-05-01T09:30:00.5Z", "2024-05-01T09:30:00.500Z"},
        {"2024-05-01T09:30:00.123987Z", "2024-05-01T09:30:00.123Z"},
        {"2024-05-01T11:30:00+02:00", "2024-05-01T09:30:00.000Z"},
        {"2024-05-01T04:00:00.250-05:30", "2024-05-01T09:30:00.250Z"},
        {"2024-05-01T00:30:00-00:00", "2024-05-01T00:30:00.000Z"},
        {"2024-01-01T01:00:00+02:00", "2023-12-31T23:00:00.000Z"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59.000Z"},
    };
    for (const Case& c : valid) {
        auto d = parseISO8601(QString::fromLatin1(c.in));
        // ASSERT rather than EXPECT: the next line dereferences the optional, which must not be
        // empty.
        ASSERT_TRUE(d) << c.in;
        EXPECT_EQ(isoUTCMillis(*d), QString::fromLatin1(c.utcMillis)) << c.in;
    }

    // Near misses: wrong separators or letter case, missing parts, wrong digit counts, fields out
    // of range, and text before or after the date. Hour 24, second 60 and year 0000 are refused
    // too, as is an offset without its colon.
    const char* invalid[] = {
        "",
        "2024-05-01",
        "2024-05-01T09:30:00",  // no zone
        "2024-05-01 09:30:00Z", // space for the T
        "2024-05-01t09:30:00z",
        "2024-05-01T09:30Z", // no seconds
        "2024-5-01T09:30:00Z",
        "24-05-01T09:30:00Z",
        "+2024-05-01T09:30:00Z",
        "2024-13-01T09:30:00Z",
        "2023-02-29T09:30:00Z",
        "2024-04-31T09:30:00Z",
        "2024-05-01T24:00:00Z",
        "2024-05-01T09:60:00Z",
        "2024-05-01T09:30:60Z",
        "2024-05-01T09:30:00.Z",
        "2024-05-01T09:30:00,5Z",
        "2024-05-01T09:30:00+0200",
        "2024-05-01T09:30:00+02",
        "2024-05-01T09:30:00+24:00",
        "2024-05-01T09:30:00Z ",
        " 2024-05-01T09:30:00Z",
        "2024-05-01T09:30:00ZZ",
        "0000-01-01T00:00:00Z",
    };
    for (const char* s : invalid)
        EXPECT_FALSE(parseISO8601(QString::fromLatin1(s))) << s;
    // Digits from other scripts are not ISO digits.
    EXPECT_FALSE(parseISO8601(QString::fromUtf8("２０２４-05-01T09:30:00Z")));
}

TEST(Dates, FormatsRoundTripAndEpochSeconds)
{
    for (const char* s : {"2024-05-01T09:30:00.000Z", "1999-12-31T23:59:59.999Z", "1970-01-01T00:00:00.000Z"})
        EXPECT_EQ(isoUTCMillis(utc(s)), QString::fromLatin1(s));
    // The fraction is dropped, not rounded: .999 doesn't carry into the next second.
    EXPECT_EQ(isoUTCSeconds(utc("2024-05-01T09:30:00.999Z")), QStringLiteral("2024-05-01T09:30:00Z"));
    EXPECT_EQ(isoUTCSeconds(utc("2024-05-01T11:30:00+02:00")), QStringLiteral("2024-05-01T09:30:00Z"));
    // Whatever zone a QDateTime carries, the text is UTC.
    const QDateTime berlin = utc("2024-05-01T09:30:00Z").toOffsetFromUtc(7200);
    EXPECT_EQ(isoUTCMillis(berlin), QStringLiteral("2024-05-01T09:30:00.000Z"));
    // QDateTime equality compares instants, so the UTC result equals the value held at +02:00.
    EXPECT_EQ(parseISO8601(isoUTCMillis(berlin)), berlin);
    // An invalid date gives empty text, not a made-up one.
    EXPECT_TRUE(isoUTCMillis(QDateTime()).isEmpty());

    EXPECT_DOUBLE_EQ(toEpochSeconds(utc("1970-01-01T00:00:01.500Z")), 1.5);
    // Times before 1970 are negative, not refused.
    EXPECT_DOUBLE_EQ(toEpochSeconds(utc("1969-12-31T23:59:59Z")), -1.0);
    // A double can't hold .123 or .042 exactly, so the way back has to land on the nearest
    // millisecond instead of cutting off just below it.
    EXPECT_EQ(isoUTCMillis(fromEpochSeconds(1714555800.123)), QStringLiteral("2024-05-01T09:30:00.123Z"));
    EXPECT_EQ(fromEpochSeconds(toEpochSeconds(utc("2031-07-04T12:00:00.042Z"))), utc("2031-07-04T12:00:00.042Z"));
    // Values that are no finite number must give an invalid date, as they have no millisecond
    // count to convert to.
    EXPECT_FALSE(fromEpochSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(fromEpochSeconds(std::numeric_limits<double>::infinity()).isValid());
}

TEST(Dates, LocaleNameComesFromTheEnvironment)
{
    LocaleEnv env("en_US.UTF-8");
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG. The encoding and the modifier are cut
    // off, so "de_DE.UTF-8@euro" is de_DE. C and POSIX name no language and fall back to en_US, as
    // does an environment with none of the three set.
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "en_US"},
        {nullptr, nullptr, "de_DE.UTF-8@euro", "de_DE"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"ja_JP", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP"},
        {nullptr, nullptr, "C", "en_US"},
        {nullptr, nullptr, "POSIX", "en_US"},
        {nullptr, nullptr, "C.UTF-8", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
    };
    for (const Case& c : cases) {
        // Each variable is either set or removed for every row, so no value from the row before
        // can decide the result.
        c.lcAll ? qputenv("LC_ALL", c.lcAll) : qunsetenv("LC_ALL");
        c.lcMessages ? qputenv("LC_MESSAGES", c.lcMessages) : qunsetenv("LC_MESSAGES");
        c.lang ? qputenv("LANG", c.lang) : qunsetenv("LANG");
        // The name is asked for right after the change, so it can't be one remembered from an
        // earlier call. A null `lang` must not reach the stream, hence the replacement text.
        EXPECT_EQ(localeName(), QString::fromLatin1(c.expected)) << (c.lang ? c.lang : "(none)");
    }
}

TEST(Dates, StylesSkeletonsAndPatterns)
{
    LocaleEnv env("en_US.UTF-8");
    const QDateTime d = utc("2024-05-01T09:30:00Z");
    const QString nnbsp = QString(QChar(0x202F)); // CLDR puts it before AM/PM

    // A skeleton only names the fields wanted; the locale picks their order and punctuation. The
    // same "dMMMy" gives "May 1, 2024" here and "1. Mai 2024" in German below.
    EXPECT_EQ(formatSkeleton(d, QStringLiteral("dMMMy")), QStringLiteral("May 1, 2024"));
    EXPECT_EQ(formatSkeleton(d, QStringLiteral("EEEdMMM")), QStringLiteral("Wed, May 1"));
    EXPECT_EQ(formatSkeleton(d, QStringLiteral("MMMMy")), QStringLiteral("May 2024"));
    EXPECT_EQ(formatDate(d, DateStyle::Short), QStringLiteral("5/1/24"));
    EXPECT_EQ(formatDate(d, DateStyle::Medium), QStringLiteral("May 1, 2024"));
    EXPECT_EQ(formatDate(d, DateStyle::Full), QStringLiteral("Wednesday, May 1, 2024"));
    // The first style is for the date and the second for the time. None leaves its part out, and
    // None for both leaves empty text.
    EXPECT_EQ(formatDate(d, DateStyle::None, DateStyle::Short), QStringLiteral("9:30") + nnbsp + QStringLiteral("AM"));
    EXPECT_EQ(formatDate(d, DateStyle::None, DateStyle::None), QString());
    // Unlike a skeleton, a pattern is followed as written, separators and order included.
    EXPECT_EQ(formatPattern(d, QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2024-05-01 09:30"));
    EXPECT_TRUE(formatDate(QDateTime(), DateStyle::Medium).isEmpty());

    // Same thread, same date and same skeleton: a formatter built for the English locale must not
    // answer for the German one.
    LocaleEnv german("de_DE.UTF-8");
    EXPECT_EQ(formatSkeleton(d, QStringLiteral("dMMMy")), QStringLiteral("1. Mai 2024"));
    EXPECT_EQ(formatDate(d, DateStyle::Full), QStringLiteral("Mittwoch, 1. Mai 2024"));
}

TEST(Dates, FormatsInTheLocalTimeZone)
{
    // Late evening in New York is already the next day in UTC.
    LocaleEnv env("en_US.UTF-8", "America/New_York");
    // New York is four hours behind UTC in May, so 01:30 on the 2nd is 21:30 on the 1st.
    const QDateTime d = utc("2024-05-02T01:30:00Z");
    EXPECT_EQ(formatPattern(d, QStringLiteral("yyyy-MM-dd HH:mm zzz")), QStringLiteral("2024-05-01 21:30 EDT"));
    EXPECT_EQ(formatSkeleton(d, QStringLiteral("dMMMy")), QStringLiteral("May 1, 2024"));
    {
        // A formatter built before the zone changed follows the new zone.
        LocaleEnv tokyo("en_US.UTF-8", "Asia/Tokyo");
        // Tokyo is nine hours ahead, which makes the same instant 10:30 on May 2. The formatter
        // for this skeleton was used two statements ago in the New York zone.
        EXPECT_EQ(formatSkeleton(d, QStringLiteral("dMMMy")), QStringLiteral("May 2, 2024"));
        EXPECT_EQ(formatDate(d, DateStyle::None, DateStyle::Short),
                  QStringLiteral("10:30") + QChar(0x202F) + QStringLiteral("AM"));
    }
    // Less than a day apart counts in hours, even across local midnight.
    EXPECT_EQ(relativeDate(utc("2024-05-01T05:00:00Z"), utc("2024-05-02T03:00:00Z")), QStringLiteral("22 hours ago"));
}

TEST(Dates, RelativeDatesPickTheLargestUnit)
{
    LocaleEnv env("en_US.UTF-8");
    // A fixed "now" keeps the calendar steps below the same on whatever day the test runs.
    const QDateTime now = utc("2024-05-10T12:00:00Z");
    struct Case {
        qint64 secondsFromNow;
        const char* named;
        const char* numeric;
    };
    const qint64 min = 60, hour = 3600, day = 86400;
    // Amounts are cut toward zero: 90 minutes is 1 hour, 29 hours is 1 day and 13 days is 1 week.
    // The named form uses a word where the language has one, and the numeric form keeps the count,
    // even "in 0 seconds". Months and years follow the calendar: 65 days before May 10 is March 6,
    // two full months back, and 366 days before is exactly May 10, 2023, because February 29 lies
    // between.
    const Case cases[] = {
        {0, "now", "in 0 seconds"},
        {-30, "30 seconds ago", "30 seconds ago"},
        {-min, "1 minute ago", "1 minute ago"},
        {-59 * min, "59 minutes ago", "59 minutes ago"},
        {90 * min, "in 1 hour", "in 1 hour"},
        {-3 * hour, "3 hours ago", "3 hours ago"},
        {-23 * hour, "23 hours ago", "23 hours ago"},
        {-day, "yesterday", "1 day ago"},
        {-day - 5 * hour, "yesterday", "1 day ago"},
        {day, "tomorrow", "in 1 day"},
        {2 * day, "in 2 days", "in 2 days"},
        {-6 * day, "6 days ago", "6 days ago"},
        {-7 * day, "last week", "1 week ago"},
        {-13 * day, "last week", "1 week ago"},
        {-21 * day, "3 weeks ago", "3 weeks ago"},
        {-30 * day, "last month", "1 month ago"}, // April 10 is a month back
        {-65 * day, "2 months ago", "2 months ago"},
        {14 * day, "in 2 weeks", "in 2 weeks"},
        {-366 * day, "last year", "1 year ago"},
        {-3 * 366 * day, "3 years ago", "3 years ago"},
        {5 * 366 * day, "in 5 years", "in 5 years"},
    };
    for (const Case& c : cases) {
        const QDateTime d = now.addSecs(c.secondsFromNow);
        EXPECT_EQ(relativeDate(d, now), QString::fromLatin1(c.named)) << c.secondsFromNow;
        EXPECT_EQ(relativeDateNumeric(d, now), QString::fromLatin1(c.numeric)) << c.secondsFromNow;
    }
    // An invalid date gives no phrase at all.
    EXPECT_TRUE(relativeDate(QDateTime(), now).isEmpty());

    // The English formatter already built on this thread must give way to a French one.
    LocaleEnv french("fr_FR.UTF-8");
    EXPECT_EQ(relativeDate(now.addDays(-1), now), QStringLiteral("hier"));
    EXPECT_EQ(relativeDate(now.addSecs(-3 * hour), now), QStringLiteral("il y a 3 heures"));
}

TEST(Dates, SkeletonPatternsKeptInTheCacheFolderGiveTheSameText)
{
    const QDateTime d = utc("2024-05-01T09:30:00Z");
    // A cache folder of its own: the test writes a pattern no other test may read.
    kestrin::test::TempDir cacheHome;
    kestrin::test::ScopedEnv ownCache;
    // Has to be set before the cache path is asked for below and before any thread formats, or the
    // shared cache folder would be used.
    ownCache.set("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QDir cache(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin"));
    // Only the start of the file name is fixed here; the rest is left open.
    const QStringList kept = {QStringLiteral("date-patterns-*")};
    struct Case {
        const char* lang;
        const char* skeleton;
        const char* text;
    };
    // Five different pairs of locale and skeleton, which is why five lines are expected in the
    // file later.
    const Case cases[] = {
        {"en_US.UTF-8", "dMMMy", "May 1, 2024"},  {"en_US.UTF-8", "EEEdMMM", "Wed, May 1"},
        {"de_DE.UTF-8", "dMMMy", "1. Mai 2024"},  {"fr_FR.UTF-8", "MMMMy", "mai 2024"},
        {"ja_JP.UTF-8", "dMMMy", "2024年5月1日"},
    };
    // The first round works each pattern out, the second reads it back.
    for (const char* round : {"worked out", "kept"}) {
        for (const Case& c : cases) {
            // Lives until the end of the loop body, so the environment stays in place while the
            // new thread runs.
            LocaleEnv env(c.lang);
            // On this thread the second round could be answered from a formatter in memory. A new
            // thread has none and must turn to the file.
            const QString shown = onNewThread([&] { return formatSkeleton(d, QString::fromLatin1(c.skeleton)); });
            EXPECT_EQ(shown, QString::fromUtf8(c.text)) << c.lang << " " << c.skeleton << ", " << round;
        }
    }
    const QStringList files = cache.entryList(kept, QDir::Files);
    // One file holds the patterns of all the locales. ASSERT, because first() needs a non-empty
    // list.
    ASSERT_EQ(files.size(), 1);
    QFile file(cache.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(file.readAll());
    // One line for each case and no more: the second round read its patterns and must not have
    // added them again.
    EXPECT_EQ(lines.count(u'\n'), 5) << lines.toStdString();
    // A line holds locale, skeleton and pattern, separated by tabs.
    EXPECT_TRUE(lines.contains(QStringLiteral("de_DE\tdMMMy\t"))) << lines.toStdString();
    file.close();

    // A kept pattern is the one used: the generator isn't built again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Quoted text in an ICU pattern is literal and y is the year, giving "kept: 2024". The locale
    // data has no such pattern for this skeleton, so the text can only come from the file.
    file.write("en_US\tMMMMy\t'kept:' y\n");
    file.close();
    LocaleEnv english("en_US.UTF-8");
    EXPECT_EQ(onNewThread([&] { return formatSkeleton(d, QStringLiteral("MMMMy")); }), QStringLiteral("kept: 2024"));
    // This skeleton's line went with the truncation, so its pattern has to be worked out again,
    // next to one that is still kept.
    EXPECT_EQ(onNewThread([&] { return formatSkeleton(d, QStringLiteral("dMMMy")); }), QStringLiteral("May 1, 2024"));
}

TEST(Dates, RelativePhrasesKeptInTheCacheFolderGiveTheSameText)
{
    const QDateTime now = utc("2024-05-10T12:00:00Z");
    kestrin::test::TempDir cacheHome;
    kestrin::test::ScopedEnv ownCache;
    // Comes before the path is built and before the first phrase is worded, so both use the
    // temporary folder.
    ownCache.set("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin");
    struct Case {
        const char* lang;
        qint64 days;
        // Chooses between relativeDate and relativeDateNumeric.
        bool named;
        const char* text;
    };
    // The first two rows differ only in form. They must be kept under separate keys, or the second
    // round would give "yesterday" for both.
    const Case cases[] = {
        {"en_US.UTF-8", -1, true, "yesterday"},
        {"en_US.UTF-8", -1, false, "1 day ago"},
        {"en_US.UTF-8", -3 * 366, true, "3 years ago"},
        {"en_US.UTF-8", 14, true, "in 2 weeks"},
        {"fr_FR.UTF-8", -1, true, "hier"},
        {"de_DE.UTF-8", -65, false, "vor 2 Monaten"},
    };
    // Each case on a thread of its own, which has built no formatter: the
    // first round words each phrase, the second reads it back.
    for (const char* round : {"worded", "kept"}) {
        for (const Case& c : cases) {
            LocaleEnv env(c.lang);
            const QDateTime d = now.addDays(c.days);
            // `d`, `now` and `c` are captured by reference, which holds because onNewThread waits
            // for its thread.
            const QString shown =
                onNewThread([&] { return c.named ? relativeDate(d, now) : relativeDateNumeric(d, now); });
            EXPECT_EQ(shown, QString::fromUtf8(c.text)) << c.lang << " " << c.days << ", " << round;
        }
    }
    const QStringList files = QDir(dir).entryList({QStringLiteral("relative-dates-*")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(file.readAll());
    // Six cases, six lines: reading a phrase back in the second round adds nothing.
    EXPECT_EQ(lines.count(u'\n'), 6) << lines.toStdString();
    // The key holds the unit and count already picked, not the days: 1098 days back is kept as
    // "year -3", so other dates three years back can share the phrase. The form is part of the key
    // as well.
    EXPECT_TRUE(lines.contains(QStringLiteral("en_US\tnamed year -3\t3 years ago\n"))) << lines.toStdString();
    file.close();

    // A kept phrase is the one used; a form not kept is worded as before.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One good line, one without tabs, an empty one, and one whose phrase holds control
    // characters. The made-up wording of the first shows where the answer came from. The space
    // after \x07 also ends the escape, which would otherwise take in the digit 3.
    file.write("en_US\tnamed day -1\tkept: the day before\nbroken line\n\n"
               "en_US\tnamed day -3\t\x1b]0;title\x07 3 days ago\n");
    file.close();
    LocaleEnv english("en_US.UTF-8");
    // The malformed lines further down must not keep the good one from being used.
    EXPECT_EQ(onNewThread([&] { return relativeDate(now.addDays(-1), now); }), QStringLiteral("kept: the day before"));
    EXPECT_EQ(onNewThread([&] { return relativeDate(now.addDays(-2), now); }), QStringLiteral("2 days ago"));
    // A phrase with a control character in it is no phrase ICU wrote.
    EXPECT_EQ(onNewThread([&] { return relativeDate(now.addDays(-3), now); }), QStringLiteral("3 days ago"));
    // A thread that built its formatter (for a phrase not kept) words every
    // phrase itself.
    EXPECT_EQ(onNewThread([&] {
                  // Called only to make this thread build its formatter, so the result is dropped.
                  // Five days back is asked for nowhere else here, so no kept phrase can answer
                  // it. After that, the file's wording for yesterday is passed over.
                  relativeDate(now.addDays(-5), now);
                  return relativeDate(now.addDays(-1), now);
              }),
              QStringLiteral("yesterday"));
}

// Dates as text: strict ISO 8601, ICU date styles, skeletons, fixed patterns
// and relative dates. Formatters are costly to build and not thread-safe, so
// each thread keeps its own, keyed by locale and form.
#include "text/Dates.h"

#include "text/IcuString.h"

#include "base/DataDir.h"
#include "base/WriteAll.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace kestrin::text {

// ---- Locale --------------------------------------------------------------------

QString localeName()
{
    QByteArray value;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = qgetenv(var);
        if (!value.isEmpty())
            break;
    }
    // "de_DE.UTF-8@euro" -> "de_DE"
    const qsizetype cut = value.indexOf('.');
    if (cut >= 0)
        value.truncate(cut);
    const qsizetype at = value.indexOf('@');
    if (at >= 0)
        value.truncate(at);
    if (value.isEmpty() || value == "C" || value == "POSIX")
        return QStringLiteral("en_US");
    return QString::fromLatin1(value);
}

// ---- Formatting ----------------------------------------------------------------

namespace {

icu::Locale currentLocale()
{
    return icu::Locale(localeName().toLatin1().constData());
}

UDate toUDate(const QDateTime& d)
{
    return UDate(d.toMSecsSinceEpoch());
}

icu::DateFormat::EStyle icuStyle(DateStyle s)
{
    switch (s) {
    case DateStyle::None:
        return icu::DateFormat::kNone;
    case DateStyle::Short:
        return icu::DateFormat::kShort;
    case DateStyle::Medium:
        return icu::DateFormat::kMedium;
    case DateStyle::Long:
        return icu::DateFormat::kLong;
    case DateStyle::Full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Per-thread formatters, built on first use. The key holds the locale, so a
// change of locale builds new ones.
icu::DateFormat* cachedFormat(const QString& key, const std::function<icu::DateFormat*()>& make)
{
    thread_local std::map<QString, std::unique_ptr<icu::DateFormat>> cache;
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::unique_ptr<icu::DateFormat>(make())).first;
    return it->second.get();
}

QString formatWith(icu::DateFormat* f, const QDateTime& d)
{
    if (!f || !d.isValid())
        return QString();
    // Follow the local zone if it changed since the formatter was built.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (zone && f->getTimeZone() != *zone)
        f->setTimeZone(*zone);
    icu::UnicodeString out;
    f->format(toUDate(d), out);
    return fromICU(out);
}

// ---- Skeletons -----------------------------------------------------------------

// The best pattern for a skeleton depends only on the locale and ICU's data,
// but working it out builds ICU's pattern generator, which reads most of the
// locale's calendar data: the costliest step of a command that shows a date.
// So the patterns found are kept in the cache folder, in a file named by
// ICU's version, one "locale TAB skeleton TAB pattern" line each.
QString patternCachePath()
{
    UVersionInfo version;
    u_getVersion(version);
    char name[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, name);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Kestrin/date-patterns-icu%1.txt").arg(QString::fromLatin1(name));
}

// Patterns more than this many lines hold were written by something else.
constexpr qsizetype kMaxCachedPatterns = 256;

bool fitsOnALine(const QString& s)
{
    return !s.isEmpty() && !s.contains(u'\t') && !s.contains(u'\n') && !s.contains(u'\r');
}

std::optional<QString> bestPattern(const QString& locale, const QString& skeleton)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const QString path = patternCachePath();
    const QString lead = locale + u'\t' + skeleton + u'\t';
    QStringList lines;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.read(64 * 1024)).split(u'\n', Qt::SkipEmptyParts);
    }
    for (const QString& line : lines) {
        if (line.startsWith(lead) && line.size() > lead.size())
            return line.mid(lead.size());
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(currentLocale(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    const QString pattern = fromICU(gen->getBestPattern(toICU(skeleton), status));
    if (U_FAILURE(status))
        return std::nullopt;

    // Keeping it is only a saving: a cache folder that can't be written
    // costs the next command the same work again.
    if (fitsOnALine(locale) && fitsOnALine(skeleton) && fitsOnALine(pattern)) {
        lines.removeIf([&lead](const QString& line) { return line.startsWith(lead); });
        if (lines.size() >= kMaxCachedPatterns)
            lines.clear();
        lines.append(lead + pattern);
        if (DataDir::makeOwnerOnlyPath(QFileInfo(path).path())) {
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly) && writeAll(file, (lines.join(u'\n') + u'\n').toUtf8()))
                file.commit();
        }
    }
    return pattern;
}

} // namespace

QString formatDate(const QDateTime& d, DateStyle date, DateStyle time)
{
    if (date == DateStyle::None && time == DateStyle::None)
        return QString();
    const QString loc = localeName();
    const QString key = QStringLiteral("style:%1:%2:%3").arg(loc).arg(int(date)).arg(int(time));
    icu::DateFormat* f = cachedFormat(key, [&]() -> icu::DateFormat* {
        return icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), currentLocale());
    });
    return formatWith(f, d);
}

QString formatSkeleton(const QDateTime& d, const QString& skeleton)
{
    const QString loc = localeName();
    const QString key = QStringLiteral("skeleton:%1:%2").arg(loc, skeleton);
    icu::DateFormat* f = cachedFormat(key, [&]() -> icu::DateFormat* {
        const std::optional<QString> pattern = bestPattern(loc, skeleton);
        if (!pattern)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        auto sdf = std::make_unique<icu::SimpleDateFormat>(toICU(*pattern), currentLocale(), status);
        return U_SUCCESS(status) ? sdf.release() : nullptr;
    });
    return formatWith(f, d);
}

QString formatPattern(const QDateTime& d, const QString& pattern)
{
    const QString loc = localeName();
    const QString key = QStringLiteral("pattern:%1:%2").arg(loc, pattern);
    icu::DateFormat* f = cachedFormat(key, [&]() -> icu::DateFormat* {
        UErrorCode status = U_ZERO_ERROR;
        auto* sdf = new icu::SimpleDateFormat(toICU(pattern), currentLocale(), status);
        if (U_FAILURE(status)) {
            delete sdf;
            return nullptr;
        }
        return sdf;
    });
    return formatWith(f, d);
}

// ---- Relative dates ------------------------------------------------------------

namespace {

struct RelativeAmount {
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
};

// The calendar difference from `now` to `d` in the local zone, in the largest
// unit whose count is not zero (counts are whole, truncated toward zero).
std::optional<RelativeAmount> relativeAmount(const QDateTime& d, const QDateTime& now)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(currentLocale(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    cal->setTime(toUDate(now), status);
    const UDate target = toUDate(d);
    struct Step {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    };
    const Step steps[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // fieldDifference moves the calendar on by the whole units it counts, so
    // each step measures what the larger units left over.
    for (const Step& step : steps) {
        const int32_t n = cal->fieldDifference(target, step.field, status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (n != 0)
            return RelativeAmount{double(n), step.unit};
    }
    return RelativeAmount{0, UDAT_REL_UNIT_SECOND};
}

// Like a skeleton's pattern, a relative phrase ("4 years ago") depends only
// on the locale, its form and ICU's data; but the formatter that words it
// reads the locale's relative-time, number and plural data, which costs a
// command that shows one date more than everything else it formats. So the
// phrases worded are kept in the cache folder too, one "locale TAB form TAB
// phrase" line each, in a file named by ICU's version. The file is read once
// a process (again when it changes); a thread records only the phrase its
// formatter was built for, so a program that words many dates writes the
// file once, not once a date.
class RelativePhrases {
public:
    std::optional<QString> find(const QString& key)
    {
        const std::lock_guard guard(lock_);
        refresh();
        const auto it = phrases_.constFind(key);
        return it == phrases_.cend() ? std::nullopt : std::optional<QString>(*it);
    }

    void remember(const QString& key, const QString& phrase)
    {
        // The key is the locale and the form, with one tab between them.
        if (!fitsOnALine(phrase) || key.count(u'\t') != 1 || key.contains(u'\n') || key.contains(u'\r'))
            return;
        const std::lock_guard guard(lock_);
        refresh();
        if (phrases_.size() >= kMaxCachedPatterns)
            phrases_.clear();
        phrases_.insert(key, phrase);
        QByteArray text;
        for (auto it = phrases_.cbegin(); it != phrases_.cend(); ++it)
            text += (it.key() + u'\t' + it.value() + u'\n').toUtf8();
        // Keeping it is only a saving, as for the patterns.
        if (!DataDir::makeOwnerOnlyPath(QFileInfo(path_).path()))
            return;
        QSaveFile file(path_);
        if (file.open(QIODevice::WriteOnly) && writeAll(file, text) && file.commit())
            stamp_ = stampOf(path_);
    }

private:
    // The file's size and time of change (read straight from the file system:
    // a local time would load the time zone's rules).
    struct Stamp {
        qint64 size = -1;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    static Stamp stampOf(const QString& path)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {};
        return {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    }

    // Reads the file when it is another one (the cache folder moved) or changed.
    void refresh()
    {
        UVersionInfo version;
        u_getVersion(version);
        char name[U_MAX_VERSION_STRING_LENGTH];
        u_versionToString(version, name);
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/Kestrin/relative-dates-icu%1.txt").arg(QString::fromLatin1(name));
        const Stamp stamp = stampOf(path);
        if (path == path_ && stamp == stamp_)
            return;
        path_ = path;
        stamp_ = stamp;
        phrases_.clear();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // The key is the locale and the form: the phrase follows the second tab.
            // A phrase goes to terminals as it is: one with a control
            // character came from something else.
            const qsizetype tab = line.indexOf(u'\t', line.indexOf(u'\t') + 1);
            const auto isControl = [](QChar c) {
                return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
            };
            if (tab > 0 && tab + 1 < line.size() && phrases_.size() < kMaxCachedPatterns
                && std::none_of(line.cbegin() + tab + 1, line.cend(), isControl))
                phrases_.insert(line.left(tab), line.mid(tab + 1));
        }
    }

    std::mutex lock_;
    QString path_;
    Stamp stamp_;
    QHash<QString, QString> phrases_;
};

RelativePhrases& relativePhrases()
{
    static RelativePhrases phrases;
    return phrases;
}

const char* unitName(URelativeDateTimeUnit unit)
{
    switch (unit) {
    case UDAT_REL_UNIT_YEAR:
        return "year";
    case UDAT_REL_UNIT_MONTH:
        return "month";
    case UDAT_REL_UNIT_WEEK:
        return "week";
    case UDAT_REL_UNIT_DAY:
        return "day";
    case UDAT_REL_UNIT_HOUR:
        return "hour";
    case UDAT_REL_UNIT_MINUTE:
        return "minute";
    default:
        return "second";
    }
}

QString formatRelative(const QDateTime& d, const QDateTime& now, bool named)
{
    if (!d.isValid() || !now.isValid())
        return QString();
    const auto amount = relativeAmount(d, now);
    if (!amount)
        return QString();
    const QString loc = localeName();
    // The counts are whole (see relativeAmount).
    const QString key = loc + u'\t' + QLatin1StringView(named ? "named " : "numeric ")
        + QLatin1StringView(unitName(amount->unit)) + u' ' + QString::number(qint64(amount->value));
    thread_local std::map<QString, std::unique_ptr<icu::RelativeDateTimeFormatter>> cache;
    auto it = cache.find(loc);
    const bool built = it != cache.end();
    if (!built) {
        if (std::optional<QString> kept = relativePhrases().find(key))
            return *kept;
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RelativeDateTimeFormatter>(currentLocale(), nullptr, UDAT_STYLE_LONG,
                                                                  UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            f.reset();
        it = cache.emplace(loc, std::move(f)).first;
    }
    if (!it->second)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    if (named)
        it->second->format(amount->value, amount->unit, out, status);
    else
        it->second->formatNumeric(amount->value, amount->unit, out, status);
    if (U_FAILURE(status))
        return QString();
    const QString phrase = fromICU(out);
    if (!built)
        relativePhrases().remember(key, phrase);
    return phrase;
}

} // namespace

QString relativeDate(const QDateTime& d, const QDateTime& now)
{
    return formatRelative(d, now, true);
}

QString relativeDateNumeric(const QDateTime& d, const QDateTime& now)
{
    return formatRelative(d, now, false);
}

} // namespace kestrin::text

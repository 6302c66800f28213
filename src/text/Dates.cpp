// Dates as text: strict ISO 8601, ICU date styles, skeletons, fixed patterns
// and relative dates. Formatters are costly to build and not thread-safe, so
// each thread keeps its own, keyed by locale and form.
#include "text/Dates.h"

#include "base/DataDir.h"
#include "base/WriteAll.h"
#include "text/IcuString.h"
#include "text/LocalCalendar.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/numsys.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uversion.h>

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

icu::Locale currentLocale() { return icu::Locale(localeName().toLatin1().constData()); }

UDate toUDate(const QDateTime& d) { return UDate(d.toMSecsSinceEpoch()); }

icu::DateFormat::EStyle icuStyle(DateStyle s)
{
    switch (s) {
    case DateStyle::None: return icu::DateFormat::kNone;
    case DateStyle::Short: return icu::DateFormat::kShort;
    case DateStyle::Medium: return icu::DateFormat::kMedium;
    case DateStyle::Long: return icu::DateFormat::kLong;
    case DateStyle::Full: return icu::DateFormat::kFull;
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

// ---- Forms kept in the cache folder ---------------------------------------------

// A kept file of more lines than this was written by something else.
constexpr qsizetype kMaxKeptLines = 256;

bool fitsOnALine(const QString& s)
{
    return !s.isEmpty() && !s.contains(u'\t') && !s.contains(u'\n') && !s.contains(u'\r');
}

QString icuVersionName()
{
    UVersionInfo version;
    u_getVersion(version);
    char name[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, name);
    return QString::fromLatin1(name);
}

// What ICU works out for a locale depends only on the locale and ICU's data,
// but working it out reads much of the locale's data: the costliest step of a
// command that shows a date. So the results are kept in the cache folder, in
// files named by ICU's version, one "locale TAB form TAB text" line each. A
// file is read once a process (again when it changes); a program that works
// out many forms writes it once a form, never once a date.
class KeptLines {
public:
    // `tabbed`: the text may be a list with tabs between its items.
    KeptLines(const char* stem, bool tabbed) : stem_(QLatin1StringView(stem)), tabbed_(tabbed) {}

    std::optional<QString> find(const QString& key)
    {
        const std::lock_guard guard(lock_);
        refresh();
        const auto it = lines_.constFind(key);
        return it == lines_.cend() ? std::nullopt : std::optional<QString>(*it);
    }

    void remember(const QString& key, const QString& text)
    {
        // The key is the locale and the form, with one tab between them.
        if (!acceptable(text) || key.count(u'\t') != 1 || key.contains(u'\n') || key.contains(u'\r'))
            return;
        const std::lock_guard guard(lock_);
        refresh();
        if (lines_.size() >= kMaxKeptLines)
            lines_.clear();
        lines_.insert(key, text);
        QByteArray bytes;
        for (auto it = lines_.cbegin(); it != lines_.cend(); ++it)
            bytes += (it.key() + u'\t' + it.value() + u'\n').toUtf8();
        // Keeping it is only a saving: a cache folder that can't be written
        // costs the next command the same work again.
        if (!DataDir::makeOwnerOnlyPath(QFileInfo(path_).path()))
            return;
        QSaveFile file(path_);
        if (openOwnerOnly(file) && writeAll(file, bytes) && file.commit())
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

    // Text goes to terminals as it is: text with a control character (other
    // than the tabs of a list) came from something else.
    bool acceptable(const QString& text) const
    {
        const auto bad = [this](QChar c) {
            return (c.unicode() < 0x20 && !(tabbed_ && c == u'\t')) || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
        };
        return !text.isEmpty() && std::none_of(text.cbegin(), text.cend(), bad);
    }

    // Reads the file when it is another one (the cache folder moved) or changed.
    void refresh()
    {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                             + QStringLiteral("/Kestrin/%1-icu%2.txt").arg(stem_, icuVersionName());
        const Stamp stamp = stampOf(path);
        if (path == path_ && stamp == stamp_)
            return;
        path_ = path;
        stamp_ = stamp;
        lines_.clear();
        // A line of names is a few kilobytes: a larger file is none of ours.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKeptLines * 8192)
            return;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // The key is the locale and the form: the text follows the second tab.
            const qsizetype tab = line.indexOf(u'\t', line.indexOf(u'\t') + 1);
            if (tab > 0 && lines_.size() < kMaxKeptLines) {
                const QString text = line.mid(tab + 1);
                if (acceptable(text))
                    lines_.insert(line.left(tab), text);
            }
        }
    }

    const QString stem_;
    const bool tabbed_;
    std::mutex lock_;
    QString path_;
    Stamp stamp_;
    QHash<QString, QString> lines_;
};

KeptLines& keptPatterns()
{
    static KeptLines lines("date-patterns", false);
    return lines;
}

KeptLines& keptPhrases()
{
    static KeptLines lines("relative-dates", false);
    return lines;
}

KeptLines& keptSymbols()
{
    static KeptLines lines("date-symbols", true);
    return lines;
}

// ---- Skeletons -----------------------------------------------------------------

// The best pattern for a skeleton, from ICU's pattern generator, which reads
// most of the locale's calendar data; kept (see KeptLines).
std::optional<QString> bestPattern(const QString& locale, const QString& skeleton)
{
    const QString key = locale + u'\t' + skeleton;
    if (std::optional<QString> kept = keptPatterns().find(key))
        return kept;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(currentLocale(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    const QString pattern = fromICU(gen->getBestPattern(toICU(skeleton), status));
    if (U_FAILURE(status))
        return std::nullopt;
    if (fitsOnALine(locale) && fitsOnALine(skeleton) && fitsOnALine(pattern))
        keptPatterns().remember(key, pattern);
    return pattern;
}

// ---- Formatting without ICU ----------------------------------------------------

// The names and digits a pattern of the Gregorian calendar writes, as ICU has
// them for a locale. Building ICU's formatter reads the locale's calendar,
// number and currency data and its time zone; a pattern of these fields
// written from kept names gives ICU's text at a fraction of that.
struct DateForms {
    QString digits[10];
    QString months[2][3][12];  // [format, stand-alone][wide, abbreviated, narrow]
    QString weekdays[2][4][7]; // [format, stand-alone][wide, abbreviated, narrow, short], Sunday first
    QString amPm[2];

    static constexpr qsizetype kCount = 10 + 2 * 3 * 12 + 2 * 4 * 7 + 2;

    template <typename F> void forEach(F&& f)
    {
        for (QString& s : digits)
            f(s);
        for (auto& context : months)
            for (auto& width : context)
                for (QString& s : width)
                    f(s);
        for (auto& context : weekdays)
            for (auto& width : context)
                for (QString& s : width)
                    f(s);
        for (QString& s : amPm)
            f(s);
    }
};

// Marks the kept line of a locale whose dates ICU writes in another calendar
// or with other digits than these forms can: its dates stay with ICU.
const QString kLeftToICU = QStringLiteral("icu");
const QString kGregorian = QStringLiteral("gregorian");

std::optional<DateForms> parseForms(const QString& text)
{
    const QStringList items = text.split(u'\t');
    if (items.size() != DateForms::kCount + 1 || items.front() != kGregorian)
        return std::nullopt;
    DateForms forms;
    qsizetype i = 1;
    bool complete = true;
    forms.forEach([&](QString& s) {
        s = items[i++];
        complete = complete && !s.isEmpty();
    });
    return complete ? std::optional<DateForms>(std::move(forms)) : std::nullopt;
}

void appendNumber(QString& out, int value, int minDigits, const DateForms& forms)
{
    const QByteArray plain = QByteArray::number(value).rightJustified(minDigits, '0');
    for (const char c : plain)
        out += forms.digits[c - '0'];
}

bool isPatternLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// `pattern` written as ICU writes it, for the letters these forms hold:
// years, months, days, weekdays, hours, minutes, seconds and AM/PM. Empty for
// any other letter (eras, zones, fractions, numbered weekdays).
std::optional<QString> applyPattern(const QString& pattern, const local::Fields& f, const DateForms& forms)
{
    QString out;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // '' is a quote; text between quotes is written as it is (to
            // the end, when the quote isn't closed).
            if (i + 1 < size && pattern[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            ++i;
            while (i < size) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < size && pattern[i + 1] == u'\'') {
                        out += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        if (!isPatternLetter(c)) {
            out += c;
            ++i;
            continue;
        }
        int n = 1;
        while (i + n < size && pattern[i + n] == c)
            ++n;
        i += n;
        const auto month = [&](int context) -> bool {
            if (n <= 2)
                appendNumber(out, f.month, n, forms);
            else if (n <= 5)
                out += forms.months[context][n == 4 ? 0 : n == 3 ? 1 : 2][f.month - 1];
            else
                return false;
            return true;
        };
        const auto weekday = [&](int context) -> bool {
            if (n > 6)
                return false;
            const int width = n == 4 ? 0 : n == 5 ? 2 : n == 6 ? 3 : 1;
            out += forms.weekdays[context][width][f.weekday - 1];
            return true;
        };
        bool written = n <= 2;
        switch (c.unicode()) {
        case u'y':
            written = n <= 4;
            if (written)
                appendNumber(out, n == 2 ? f.year % 100 : f.year, n, forms);
            break;
        case u'M': written = month(0); break;
        case u'L': written = month(1); break;
        case u'E': written = weekday(0); break;
        case u'c':
            // One or two letters number the day from the locale's first day of the week.
            written = n >= 3 && weekday(1);
            break;
        case u'd':
            if (written)
                appendNumber(out, f.day, n, forms);
            break;
        case u'H':
            if (written)
                appendNumber(out, f.hour, n, forms);
            break;
        case u'k':
            if (written)
                appendNumber(out, f.hour == 0 ? 24 : f.hour, n, forms);
            break;
        case u'h':
            if (written)
                appendNumber(out, f.hour % 12 == 0 ? 12 : f.hour % 12, n, forms);
            break;
        case u'K':
            if (written)
                appendNumber(out, f.hour % 12, n, forms);
            break;
        case u'm':
            if (written)
                appendNumber(out, f.minute, n, forms);
            break;
        case u's':
            if (written)
                appendNumber(out, f.second, n, forms);
            break;
        case u'a':
            written = n <= 3;
            if (written)
                out += forms.amPm[f.hour >= 12 ? 1 : 0];
            break;
        default: written = false;
        }
        if (!written)
            return std::nullopt;
    }
    return out;
}

// The forms ICU has for `locale`, checked against ICU's own formatter on
// every field and width they hold: a locale whose dates differ from what
// they write (another calendar, digits of another kind) keeps none.
std::optional<DateForms> formsFromICU(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
    if (U_FAILURE(status) || std::strcmp(calendar->getType(), "gregorian") != 0)
        return std::nullopt;
    const std::unique_ptr<icu::NumberingSystem> numbers(icu::NumberingSystem::createInstance(locale, status));
    if (U_FAILURE(status) || numbers->isAlgorithmic() || numbers->getRadix() != 10)
        return std::nullopt;
    icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return std::nullopt;

    DateForms forms;
    const QString digits = fromICU(numbers->getDescription());
    qsizetype at = 0;
    for (QString& digit : forms.digits) {
        if (at >= digits.size())
            return std::nullopt;
        const qsizetype width = digits[at].isHighSurrogate() && at + 1 < digits.size() ? 2 : 1;
        digit = digits.mid(at, width);
        at += width;
    }
    if (at != digits.size())
        return std::nullopt;
    const icu::DateFormatSymbols::DtContextType contexts[] = {icu::DateFormatSymbols::FORMAT,
                                                              icu::DateFormatSymbols::STANDALONE};
    const icu::DateFormatSymbols::DtWidthType monthWidths[] = {
        icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED, icu::DateFormatSymbols::NARROW};
    const icu::DateFormatSymbols::DtWidthType dayWidths[] = {
        icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED, icu::DateFormatSymbols::NARROW,
        icu::DateFormatSymbols::SHORT};
    for (int c = 0; c < 2; ++c) {
        for (int w = 0; w < 3; ++w) {
            int32_t count = 0;
            const icu::UnicodeString* names = symbols.getMonths(count, contexts[c], monthWidths[w]);
            if (!names || count < 12)
                return std::nullopt;
            for (int m = 0; m < 12; ++m)
                forms.months[c][w][m] = fromICU(names[m]);
        }
        for (int w = 0; w < 4; ++w) {
            int32_t count = 0;
            const icu::UnicodeString* names = symbols.getWeekdays(count, contexts[c], dayWidths[w]);
            if (!names || count < 8)
                return std::nullopt;
            for (int d = 0; d < 7; ++d)
                forms.weekdays[c][w][d] = fromICU(names[d + 1]);
        }
    }
    int32_t count = 0;
    const icu::UnicodeString* amPm = symbols.getAmPmStrings(count);
    if (!amPm || count < 2)
        return std::nullopt;
    forms.amPm[0] = fromICU(amPm[0]);
    forms.amPm[1] = fromICU(amPm[1]);

    // Every field and width, on dates across the calendar's range, as ICU writes them.
    icu::SimpleDateFormat check(icu::UnicodeString(u"y"), locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    check.setTimeZone(*icu::TimeZone::getGMT());
    static const char16_t* const patterns[] = {
        u"y",    u"yy",    u"yyy",    u"yyyy",   u"M",        u"MM",     u"MMM",
        u"MMMM", u"MMMMM", u"L",      u"LL",     u"LLL",      u"LLLL",   u"LLLLL",
        u"d",    u"dd",    u"E",      u"EEEE",   u"EEEEE",    u"EEEEEE", u"ccc",
        u"cccc", u"ccccc", u"cccccc", u"h:mm a", u"HH:mm:ss", u"K k",    u"'o''clock' ''d''"};
    static const int years[] = {1600, 1999, 2000, 2001, 2024, 2099, 2100, 2400, 5000, 9998, 1700, 1900, 2012, 2026};
    for (int i = 0; i < int(std::size(years)); ++i) {
        const std::int64_t wall = (QDate(years[i], i % 12 + 1, (i * 5) % 28 + 1).toJulianDay() - 2440588) * 86400000LL
                                  + ((i * 7) % 24) * 3600000LL + (i * 4) * 60000LL + (i * 3) * 1000LL;
        const local::Fields fields = local::fieldsOfWallTime(wall);
        for (const char16_t* p : patterns) {
            check.applyPattern(icu::UnicodeString(p));
            icu::UnicodeString expected;
            check.format(UDate(wall), expected);
            if (applyPattern(QString::fromUtf16(p), fields, forms) != fromICU(expected))
                return std::nullopt;
        }
    }
    return forms;
}

// The kept forms of the current locale, worked out and kept when missing.
// Empty when its dates are left to ICU.
std::shared_ptr<const DateForms> dateForms(const QString& locale)
{
    // Parsed once a process for each kept text.
    static std::mutex lock;
    static std::map<QString, std::pair<QString, std::shared_ptr<const DateForms>>> parsed;
    const QString key = locale + QStringLiteral("\tforms");
    std::optional<QString> kept = keptSymbols().find(key);
    if (kept) {
        if (*kept == kLeftToICU)
            return nullptr;
        {
            const std::lock_guard guard(lock);
            const auto it = parsed.find(key);
            if (it != parsed.end() && it->second.first == *kept)
                return it->second.second;
        }
        if (std::optional<DateForms> forms = parseForms(*kept)) {
            auto shared = std::make_shared<const DateForms>(std::move(*forms));
            const std::lock_guard guard(lock);
            parsed[key] = {*kept, shared};
            return shared;
        }
    }
    if (!fitsOnALine(locale))
        return nullptr;
    std::optional<DateForms> forms = formsFromICU(icu::Locale(locale.toLatin1().constData()));
    if (!forms) {
        keptSymbols().remember(key, kLeftToICU);
        return nullptr;
    }
    QStringList items{kGregorian};
    forms->forEach([&items](QString& s) { items.append(s); });
    const QString text = items.join(u'\t');
    keptSymbols().remember(key, text);
    auto shared = std::make_shared<const DateForms>(std::move(*forms));
    const std::lock_guard guard(lock);
    parsed[key] = {text, shared};
    return shared;
}

// `d` written in `pattern` without ICU, when the local zone, the date and the
// pattern's letters allow it.
std::optional<QString> formatFast(const QDateTime& d, const QString& pattern)
{
    const std::int64_t ms = d.toMSecsSinceEpoch();
    if (!local::zoneIsNamed() || !local::inRange(ms))
        return std::nullopt;
    const std::shared_ptr<const DateForms> forms = dateForms(localeName());
    if (!forms)
        return std::nullopt;
    return applyPattern(pattern, local::fieldsAt(ms), *forms);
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
    if (!d.isValid())
        return QString();
    const QString loc = localeName();
    if (local::zoneIsNamed() && local::inRange(d.toMSecsSinceEpoch())) {
        if (const std::optional<QString> pattern = bestPattern(loc, skeleton))
            if (std::optional<QString> text = formatFast(d, *pattern))
                return *text;
    }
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
    if (!d.isValid())
        return QString();
    if (std::optional<QString> text = formatFast(d, pattern))
        return *text;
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
    // The same count from the system's zone, where ICU's calendar for the
    // locale is the Gregorian one (the kept forms say so).
    if (local::zoneIsNamed() && dateForms(localeName())) {
        if (const std::optional<local::Amount> amount =
                local::difference(now.toMSecsSinceEpoch(), d.toMSecsSinceEpoch())) {
            static constexpr URelativeDateTimeUnit kUnits[] = {
                UDAT_REL_UNIT_YEAR, UDAT_REL_UNIT_MONTH,  UDAT_REL_UNIT_WEEK,  UDAT_REL_UNIT_DAY,
                UDAT_REL_UNIT_HOUR, UDAT_REL_UNIT_MINUTE, UDAT_REL_UNIT_SECOND};
            return RelativeAmount{double(amount->value), kUnits[int(amount->unit)]};
        }
    }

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

const char* unitName(URelativeDateTimeUnit unit)
{
    switch (unit) {
    case UDAT_REL_UNIT_YEAR: return "year";
    case UDAT_REL_UNIT_MONTH: return "month";
    case UDAT_REL_UNIT_WEEK: return "week";
    case UDAT_REL_UNIT_DAY: return "day";
    case UDAT_REL_UNIT_HOUR: return "hour";
    case UDAT_REL_UNIT_MINUTE: return "minute";
    default: return "second";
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
    // Phrases are kept (see KeptLines): a thread words a phrase itself once it
    // has built its formatter, and records only the one it built it for, so a
    // program that words many dates writes the file once, not once a date.
    thread_local std::map<QString, std::unique_ptr<icu::RelativeDateTimeFormatter>> cache;
    auto it = cache.find(loc);
    const bool built = it != cache.end();
    if (!built) {
        if (std::optional<QString> kept = keptPhrases().find(key))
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
        keptPhrases().remember(key, phrase);
    return phrase;
}

} // namespace

QString relativeDate(const QDateTime& d, const QDateTime& now) { return formatRelative(d, now, true); }

QString relativeDateNumeric(const QDateTime& d, const QDateTime& now) { return formatRelative(d, now, false); }

} // namespace kestrin::text

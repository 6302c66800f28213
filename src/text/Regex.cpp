// The ICU regular-expression wrapper: a pattern compiled once and a pool of
// matchers lent out one search at a time, so one Regex serves many threads and
// a search on a short line costs the search, not building a matcher.
#include "text/Regex.h"

#include "text/IcuString.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utf16.h>

namespace kestrin::text {
namespace {

// The matcher's match, its positions moved by `offset` into `subject`.
Regex::Match matchFrom(const icu::RegexMatcher& m, const QString& subject, qsizetype offset = 0)
{
    Regex::Match r;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = m.groupCount();
    r.groupStarts.reserve(groups + 1);
    r.groupEnds.reserve(groups + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        status = U_ZERO_ERROR;
        int32_t s = m.start(g, status);
        int32_t e = m.end(g, status);
        if (U_FAILURE(status) || s < 0) {
            s = -1;
            e = -1;
        } else {
            s += offset;
            e += offset;
        }
        r.groupStarts.append(s);
        r.groupEnds.append(e);
    }
    r.start = r.groupStarts.value(0, -1);
    r.end = r.groupEnds.value(0, -1);
    r.subject = subject;
    return r;
}

// Position after the code point at `i`, so an empty match never sticks.
qsizetype stepPast(const QString& s, qsizetype i)
{
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
        return i + 2;
    return i + 1;
}

} // namespace

// Idle matchers, each used by one search at a time. A pool rather than one per
// thread: its matchers die with the Regex, never after their pattern.
struct Regex::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<icu::RegexMatcher>> idle;
};

// One matcher borrowed from the pool (or made) and set on a text for the
// lifetime of the lease; the text must outlive it. Null when ICU refuses.
class Regex::Lease {
public:
    Lease(const Regex& regex, const icu::UnicodeString& text) : pool_(*regex.pool_)
    {
        {
            std::lock_guard lock(pool_.mutex);
            if (!pool_.idle.empty()) {
                matcher_ = std::move(pool_.idle.back());
                pool_.idle.pop_back();
            }
        }
        if (matcher_) {
            matcher_->reset(text);
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(regex.pattern_->matcher(text, status));
        if (U_FAILURE(status)) {
            matcher_.reset();
            return;
        }
        if (regex.timeLimitMs_ > 0) {
            matcher_->setTimeLimit(regex.timeLimitMs_, status);
            if (U_FAILURE(status))
                matcher_.reset();
        }
    }
    ~Lease()
    {
        if (!matcher_)
            return;
        // Let go of the caller's text before the matcher goes idle.
        static const icu::UnicodeString nothing;
        matcher_->reset(nothing);
        std::lock_guard lock(pool_.mutex);
        pool_.idle.push_back(std::move(matcher_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    icu::RegexMatcher* get() const { return matcher_.get(); }
    icu::RegexMatcher* operator->() const { return matcher_.get(); }
    explicit operator bool() const { return matcher_ != nullptr; }

private:
    Pool& pool_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

QString Regex::Match::group(int i) const
{
    if (!hasGroup(i))
        return QString();
    return subject.mid(groupStarts[i], groupEnds[i] - groupStarts[i]);
}

Regex::Regex(const QString& pattern, Options options, int timeLimitMs) : source_(pattern), timeLimitMs_(timeLimitMs)
{
    uint32_t flags = 0;
    if (options.testFlag(CaseInsensitive))
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options.testFlag(MultiLine))
        flags |= UREGEX_MULTILINE;
    if (options.testFlag(DotAll))
        flags |= UREGEX_DOTALL;
    UParseError perr{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(toICU(pattern), flags, perr, status));
    if (U_FAILURE(status) || !p) {
        error_ = QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(u_errorName(status))).arg(perr.offset);
        return;
    }
    pattern_ = std::move(p);
    pool_ = std::make_unique<Pool>();
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::find(const QString& subject, qsizetype from) const
{
    if (!pattern_ || from < 0 || from > subject.size())
        return std::nullopt;
    return findIn(subject, 0, subject.size(), from);
}

std::optional<Regex::Match> Regex::findIn(const QString& subject, qsizetype start, qsizetype end, qsizetype from) const
{
    if (!pattern_ || start < 0 || end > subject.size() || start > end || from < start || from > end)
        return std::nullopt;
    // An alias of just the part, not an ICU region: a region lets look-behind
    // see before it.
    const icu::UnicodeString text = aliasICU(subject, start, end);
    Lease m(*this, text);
    if (!m)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A time-out (or a stack overflow) is no match.
    if (!m->find(from - start, status) || U_FAILURE(status))
        return std::nullopt;
    return matchFrom(*m.get(), subject, start);
}

std::optional<Regex::Match> Regex::findAt(const QString& subject, qsizetype start, qsizetype end,
                                          const QList<qsizetype>& candidates, qsizetype from) const
{
    if (!pattern_ || start < 0 || end > subject.size() || start > end)
        return std::nullopt;
    auto it = std::lower_bound(candidates.cbegin(), candidates.cend(), std::max(from, start));
    if (it == candidates.cend() || *it > end)
        return std::nullopt;
    const icu::UnicodeString text = aliasICU(subject, start, end);
    Lease m(*this, text);
    if (!m)
        return std::nullopt;
    for (; it != candidates.cend() && *it <= end; ++it) {
        // An attempt at one position, with the whole part in view (look-behind
        // and word boundaries see what the search would see).
        UErrorCode status = U_ZERO_ERROR;
        if (m->lookingAt(*it - start, status) && U_SUCCESS(status))
            return matchFrom(*m.get(), subject, start);
    }
    return std::nullopt;
}

QList<Regex::Match> Regex::findAll(const QString& subject) const { return findAllIn(subject, 0, subject.size()); }

QList<Regex::Match> Regex::findAllIn(const QString& subject, qsizetype start, qsizetype end) const
{
    QList<Match> out;
    if (!pattern_ || start < 0 || end > subject.size() || start > end)
        return out;
    const icu::UnicodeString text = aliasICU(subject, start, end);
    Lease m(*this, text);
    if (!m)
        return out;
    // Each search restarts the matcher so the time limit holds per search,
    // not across the whole text.
    qsizetype pos = start;
    while (pos <= end) {
        UErrorCode status = U_ZERO_ERROR;
        if (!m->find(pos - start, status) || U_FAILURE(status))
            break;
        Match match = matchFrom(*m.get(), subject, start);
        if (match.end > match.start)
            pos = match.end;
        else if (match.end >= end)
            pos = end + 1;
        else
            pos = stepPast(subject, match.end);
        out.append(std::move(match));
    }
    return out;
}

bool Regex::matchesWhole(const QString& subject) const
{
    if (!pattern_)
        return false;
    const icu::UnicodeString text = aliasICU(subject);
    Lease m(*this, text);
    if (!m)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool ok = m->matches(status);
    return ok && U_SUCCESS(status);
}

namespace {

// Expands a replacement template: $n (digits taken while they name a group),
// ${name}, and "\" escaping the next character. A "$" that starts neither is
// itself.
QString expandTemplate(const QString& templ, const Regex::Match& m, const icu::RegexPattern& pattern)
{
    QString out;
    const int groups = int(m.groupStarts.size()) - 1;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ[++i];
            continue;
        }
        if (c != u'$' || i + 1 >= templ.size()) {
            out += c;
            continue;
        }
        const QChar next = templ[i + 1];
        if (next.isDigit() && next.unicode() < 0x80) {
            int n = next.digitValue();
            qsizetype j = i + 2;
            while (j < templ.size() && templ[j].unicode() >= u'0' && templ[j].unicode() <= u'9') {
                const int more = n * 10 + templ[j].digitValue();
                if (more > groups)
                    break;
                n = more;
                ++j;
            }
            out += m.group(n);
            i = j - 1;
            continue;
        }
        if (next == u'{') {
            const qsizetype close = templ.indexOf(u'}', i + 2);
            if (close > i + 2) {
                const QString name = templ.mid(i + 2, close - i - 2);
                UErrorCode status = U_ZERO_ERROR;
                const int32_t g = pattern.groupNumberFromName(toICU(name), status);
                if (U_SUCCESS(status))
                    out += m.group(g);
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QString Regex::replace(const QString& subject, const QString& templ) const
{
    if (!pattern_)
        return subject;
    return replace(subject, [&](const Match& m) { return expandTemplate(templ, m, *pattern_); });
}

QString Regex::replace(const QString& subject, const std::function<QString(const Match&)>& fn) const
{
    const QList<Match> matches = findAll(subject);
    if (matches.isEmpty())
        return subject;
    QString out;
    out.reserve(subject.size());
    qsizetype last = 0;
    for (const Match& m : matches) {
        out += QStringView(subject).mid(last, m.start - last);
        out += fn(m);
        last = m.end;
    }
    out += QStringView(subject).mid(last);
    return out;
}

QStringList Regex::split(const QString& subject) const
{
    QStringList out;
    qsizetype last = 0;
    for (const Match& m : findAll(subject)) {
        out.append(subject.mid(last, m.start - last));
        last = m.end;
    }
    out.append(subject.mid(last));
    return out;
}

QString regexEscape(const QString& s)
{
    // Every ASCII character that is neither a letter, a digit nor "_" may be
    // escaped in ICU syntax; letters must not be ("\n" means something).
    QString out;
    out.reserve(s.size() * 2);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool plain =
            u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!plain && u > 0x20 && u < 0x7f)
            out += u'\\';
        if (u < 0x20 || u == 0x7f) {
            // Control characters written as \uhhhh keep the pattern readable.
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace kestrin::text

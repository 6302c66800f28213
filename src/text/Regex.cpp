// The ICU regular-expression wrapper: a pattern compiled once, a matcher per
// search so one Regex serves many threads.
#include "text/Regex.h"

#include "text/IcuString.h"

#include <unicode/regex.h>
#include <unicode/utf16.h>

namespace kestrin::text {
namespace {

// A matcher over `subject` (aliased, so `subject` must outlive it), with the
// time limit applied. Null when ICU refuses.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& subject,
                                               int timeLimitMs)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(subject, status));
    if (U_FAILURE(status))
        return nullptr;
    if (timeLimitMs > 0) {
        m->setTimeLimit(timeLimitMs, status);
        if (U_FAILURE(status))
            return nullptr;
    }
    return m;
}

Regex::Match matchFrom(const icu::RegexMatcher& m, const QString& subject)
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

QString Regex::Match::group(int i) const
{
    if (!hasGroup(i))
        return QString();
    return subject.mid(groupStarts[i], groupEnds[i] - groupStarts[i]);
}

Regex::Regex(const QString& pattern, Options options, int timeLimitMs)
    : source_(pattern)
    , timeLimitMs_(timeLimitMs)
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
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::find(const QString& subject, qsizetype from) const
{
    if (!pattern_ || from < 0 || from > subject.size())
        return std::nullopt;
    const icu::UnicodeString text = aliasICU(subject);
    auto m = makeMatcher(*pattern_, text, timeLimitMs_);
    if (!m)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A time-out (or a stack overflow) is no match.
    if (!m->find(from, status) || U_FAILURE(status))
        return std::nullopt;
    return matchFrom(*m, subject);
}

QList<Regex::Match> Regex::findAll(const QString& subject) const
{
    QList<Match> out;
    if (!pattern_)
        return out;
    const icu::UnicodeString text = aliasICU(subject);
    auto m = makeMatcher(*pattern_, text, timeLimitMs_);
    if (!m)
        return out;
    // Each search restarts the matcher so the time limit holds per search,
    // not across the whole text.
    qsizetype pos = 0;
    while (pos <= subject.size()) {
        UErrorCode status = U_ZERO_ERROR;
        if (!m->find(pos, status) || U_FAILURE(status))
            break;
        Match match = matchFrom(*m, subject);
        if (match.end > match.start)
            pos = match.end;
        else if (match.end >= subject.size())
            pos = subject.size() + 1;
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
    auto m = makeMatcher(*pattern_, text, timeLimitMs_);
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
        const bool plain = u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'_';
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

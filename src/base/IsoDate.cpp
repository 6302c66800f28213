// Strict ISO 8601 dates and seconds since 1970: the forms stored files and
// settings keep dates in, below every layer that reads or writes them.
#include "base/IsoDate.h"

#include <cmath>

namespace kestrin {

namespace {

// A cursor over the text. A step that fails leaves the position where it was, so accept() can try
// one character after another. It holds a reference, so the text must outlive the reader.
class IsoReader {
public:
    explicit IsoReader(const QString& s) : s_(s) {}

    // Exactly `n` ASCII digits.
    bool digits(int n, int& out)
    {
        Q_ASSERT(n > 0 && pos_ <= s_.size());
        // Checked before the loop, so each index below stays inside the text.
        if (pos_ + n > s_.size())
            return false;
        int v = 0;
        for (int i = 0; i < n; ++i) {
            // Compared with the ASCII range because QChar's own digit test also takes the digits
            // of other scripts.
            const char16_t c = s_[pos_ + i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        pos_ += n;
        out = v;
        return true;
    }
    bool accept(char16_t c)
    {
        if (pos_ < s_.size() && s_[pos_].unicode() == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool peekDigit() const { return pos_ < s_.size() && s_[pos_].unicode() >= u'0' && s_[pos_].unicode() <= u'9'; }
    bool atEnd() const { return pos_ == s_.size(); }

private:
    const QString& s_;
    qsizetype pos_ = 0;
};

} // namespace

// Reads the text from left to right and gives up at the first mismatch; ranges of date and time
// are checked once the whole text has matched.
std::optional<qint64> parseISO8601Millis(const QString& s, bool* hadFraction)
{
    IsoReader r(s);
    int year, month, day, hour, minute, second;
    if (!r.digits(4, year) || !r.accept(u'-') || !r.digits(2, month) || !r.accept(u'-') || !r.digits(2, day))
        return std::nullopt;
    if (!r.accept(u'T'))
        return std::nullopt;
    if (!r.digits(2, hour) || !r.accept(u':') || !r.digits(2, minute) || !r.accept(u':') || !r.digits(2, second))
        return std::nullopt;
    int millis = 0;
    const bool fraction = r.accept(u'.');
    if (fraction) {
        if (!r.peekDigit())
            return std::nullopt;
        // Precision past milliseconds is dropped, not rounded.
        int scale = 100;
        // The digits weigh 100, 10 and 1, then 0: ".5" gives 500 and ".1239" gives 123. Further
        // digits are still read, so that the zone comes next.
        while (r.peekDigit()) {
            int d;
            r.digits(1, d);
            millis += d * scale;
            scale /= 10;
        }
    }
    int offsetSeconds = 0;
    if (r.accept(u'Z')) {
        // UTC
    } else {
        int sign;
        if (r.accept(u'+'))
            sign = 1;
        else if (r.accept(u'-'))
            sign = -1;
        else
            return std::nullopt;
        int oh, om;
        if (!r.digits(2, oh) || !r.accept(u':') || !r.digits(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "+05:30" gives 19800 and "-05:30" gives -19800; it is subtracted below, as local time
        // ahead of UTC is an earlier instant.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    }
    if (!r.atEnd())
        return std::nullopt;

    // QDate refuses days such as 30 February. Hour 24 and a leap second's 60 are refused too.
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Set on success alone: after a failure the caller's flag holds what it held before.
    if (hadFraction)
        *hadFraction = fraction;
    constexpr qint64 kJulianDayOf1970 = 2440588;
    // 1970-01-02T00:00:00+05:30 is 86400 - 19800 = 66600 seconds.
    const qint64 seconds =
        (date.toJulianDay() - kJulianDayOf1970) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // The fraction counts forward before 1970 too: 1969-12-31T23:59:59.250Z is -1000 + 250 = -750.
    return seconds * 1000 + millis;
}

std::optional<QDateTime> parseISO8601(const QString& s)
{
    const std::optional<qint64> millis = parseISO8601Millis(s);
    if (!millis)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*millis, Qt::UTC);
}

QString isoUTCMillis(const QDateTime& d)
{
    if (!d.isValid())
        return QString();
    return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString isoUTCSeconds(const QDateTime& d)
{
    if (!d.isValid())
        return QString();
    return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

double toEpochSeconds(const QDateTime& d) { return double(d.toMSecsSinceEpoch()) / 1000.0; }

QDateTime fromEpochSeconds(double seconds)
{
    // The bound keeps the product below at 1e17 or less, well inside a qint64; NaN and infinities
    // have no date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return QDateTime();
    // Rounded, since a product such as 1.001 * 1000 can fall just under the whole millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

} // namespace kestrin

// The checksums that tell a card number or an IBAN from any run of digits
// and letters. Each takes the value as found (spaces and dashes in it, digits
// of any script) and says only whether its checksum holds; where a value
// stands and what it is called is the passes' concern (Redactor.cpp).
#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "privacy/Redactor.h"

#include <QList>

#include <unicode/uchar.h>

namespace kestrin::Redactor {

using text::codePointAt;
using text::extendsCharacter;
using text::isLetter;
using text::isNumber;

bool luhnValid(const QString& value)
{
    QList<int> digits;
    for (qsizetype i = 0; i < value.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(value, i, &len);
        i += len;
        if (c >= '0' && c <= '9') {
            digits.append(int(c - '0'));
            continue;
        }
        if (c < 0x80)
            continue;
        const double v = u_getNumericValue(UChar32(c));
        if (v != U_NO_NUMERIC_VALUE && v >= 0 && v == double(qint64(v)) && v < 1e9)
            digits.append(int(v));
    }
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    long long sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        long long d = digits[i];
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool ibanValid(const QString& value)
{
    QString compact = value;
    compact.remove(u' ');
    const qsizetype n = text::graphemeCount(compact);
    if (n < 15 || n > 34)
        return false;
    const qsizetype four = text::graphemeOffset(compact, 4);
    const QString moved = compact.mid(four) + compact.left(four);
    int remainder = 0;
    auto feed = [&remainder](int digit) { remainder = (remainder * 10 + digit) % 97; };
    for (qsizetype i = 0; i < moved.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(moved, i, &len);
        const bool first = i == 0;
        i += len;
        if (!first && extendsCharacter(c))
            continue;
        if (isLetter(c)) {
            const int v = c < 0x80 ? int(c) - 55 : 10;
            for (QChar d : QString::number(v))
                feed(d.digitValue());
        } else if (c >= '0' && c <= '9') {
            feed(int(c - '0'));
        } else if (isNumber(c) && u_charDigitValue(UChar32(c)) >= 0) {
            feed(u_charDigitValue(UChar32(c)));
        } else {
            feed(0);
        }
    }
    return remainder == 1;
}

} // namespace kestrin::Redactor

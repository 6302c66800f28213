// The checksums that tell a card number or an IBAN from any run of digits
// and letters. Each takes the value as found (spaces and dashes in it, digits
// of any script) and says only whether its checksum holds; where a value
// stands and what it is called is the passes' concern (MaskingPasses.cpp).
#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "privacy/Redactor.h"

#include <QCryptographicHash>
#include <QList>

#include <cstring>
#include <vector>

#include <unicode/uchar.h>

namespace kestrin::Redactor {

using text::codePointAt;
using text::extendsCharacter;
using text::isLetter;
using text::isNumber;

// Four independent yes-or-no checks over a string: Luhn, the mod 97 of an IBAN, Base58Check and
// Bech32. They share no state and can be called in any order. Within a check, length and alphabet
// are tested before or while the characters become numbers, and the arithmetic decides last. The
// first two skip or convert characters they don't expect, while the two address checks refuse the
// value at the first foreign character.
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
    // Counted after the walk, so separators don't add to the length.
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    long long sum = 0;
    bool twice = false;
    // Doubling starts at the second digit from the right, so the walk must run backwards for both
    // even and odd lengths. 4111 1111 1111 1111 gives 8 for the 4, 14 for the seven doubled ones
    // and 8 for the others: 30, which passes.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        long long d = digits[i];
        if (twice) {
            d *= 2;
            // Subtracting 9 equals adding the two digits: 7 becomes 14, then 5.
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
    // The country code and check digits go to the end before the division; offsets count whole
    // characters, as the length test does.
    const qsizetype four = text::graphemeOffset(compact, 4);
    const QString moved = compact.mid(four) + compact.left(four);
    int remainder = 0;
    // Reducing at each digit keeps the number small, where the whole IBAN would overflow an
    // integer.
    auto feed = [&remainder](int digit) { remainder = (remainder * 10 + digit) % 97; };
    for (qsizetype i = 0; i < moved.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(moved, i, &len);
        const bool first = i == 0;
        i += len;
        if (!first && extendsCharacter(c))
            continue;
        if (isLetter(c)) {
            // A capital becomes two digits, A 10 up to Z 35, fed one by one.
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

// A Base58Check address of 25 bytes (Bitcoin, Litecoin, Dogecoin ... pay to
// a key or a script) whose checksum holds: a private key in the same
// encoding (WIF) is longer, and a random token almost never checks out.
bool isBase58Address(const QString& value)
{
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    if (value.size() < 26 || value.size() > 35)
        return false;
    std::vector<unsigned char> bytes; // big-endian
    for (QChar c : value) {
        const char* at = c.unicode() < 0x80 ? std::strchr(alphabet, char(c.unicode())) : nullptr;
        // strchr also finds the terminating zero, so a null character needs its own test.
        if (!at || c.unicode() == 0)
            return false;
        int carry = int(at - alphabet);
        // Multiplies the big-endian number by 58 and adds the new digit, last byte first. "zz" is
        // 57 * 58 + 57 = 3363, stored as 0x0D 0x23.
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            carry += 58 * *it;
            *it = static_cast<unsigned char>(carry & 0xFF);
            carry >>= 8;
        }
        for (; carry > 0; carry >>= 8)
            bytes.insert(bytes.begin(), static_cast<unsigned char>(carry & 0xFF));
    }
    // Leading ones are zero digits that leave no byte above, so they are put back as zero bytes.
    for (qsizetype i = 0; i < value.size() && value[i] == u'1'; ++i)
        bytes.insert(bytes.begin(), 0);
    // Also keeps the reads of 21 and 4 bytes below within bounds.
    if (bytes.size() != 25)
        return false;
    const QByteArray payload(reinterpret_cast<const char*>(bytes.data()), 21);
    const QByteArray check = QCryptographicHash::hash(QCryptographicHash::hash(payload, QCryptographicHash::Sha256),
                                                      QCryptographicHash::Sha256);
    return std::memcmp(check.constData(), bytes.data() + 21, 4) == 0;
}

// A Bech32 or Bech32m address of Bitcoin or Litecoin ("bc1q..."), its
// checksum checked.
bool isBech32Address(const QString& value)
{
    static const char charset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    if (value.size() < 14 || value.size() > 90)
        return false;
    const QString lower = value.toLower();
    // Mixed case is refused; all capitals pass and are checked in lower case.
    if (lower != value && value.toUpper() != value)
        return false;
    // The data alphabet has no "1", so the last one is the separator.
    const qsizetype sep = lower.lastIndexOf(u'1');
    const QString hrp = lower.left(sep);
    if (sep < 1 || value.size() - sep - 1 < 6
        || !(hrp == QLatin1StringView("bc") || hrp == QLatin1StringView("tb") || hrp == QLatin1StringView("ltc")
             || hrp == QLatin1StringView("tltc")))
        return false;
    const auto polymod = [](const std::vector<int>& values) {
        static const quint32 gen[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
        quint32 chk = 1;
        for (int v : values) {
            // The top five bits are taken before the shift drops them.
            const quint32 top = chk >> 25;
            chk = ((chk & 0x1ffffff) << 5) ^ quint32(v);
            for (int i = 0; i < 5; ++i) {
                if ((top >> i) & 1)
                    chk ^= gen[i];
            }
        }
        return chk;
    };
    std::vector<int> values;
    // The prefix enters the checksum as high bits, a zero, then low bits: "bc" gives 3 3 0 2 3.
    for (QChar c : hrp)
        values.push_back(c.unicode() >> 5);
    values.push_back(0);
    for (QChar c : hrp)
        values.push_back(c.unicode() & 31);
    for (qsizetype i = sep + 1; i < lower.size(); ++i) {
        const char16_t u = lower[i].unicode();
        const char* at = u < 0x80 && u != 0 ? std::strchr(charset, char(u)) : nullptr;
        if (!at)
            return false;
        values.push_back(int(at - charset));
    }
    const quint32 chk = polymod(values);
    // 1 is the Bech32 result, the other constant that of Bech32m.
    return chk == 1 || chk == 0x2bc830a3;
}

} // namespace kestrin::Redactor

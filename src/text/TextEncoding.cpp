// Decoding through ICU's converters and charset detector.
#include "text/TextEncoding.h"

#include "text/TextLikelihood.h"
#include "text/Windows1252.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

namespace kestrin::text {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

bool known(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> c(ucnv_open(name.constData(), &status));
    return U_SUCCESS(status) && c;
}

// Labels as browsers read them: the Latin-1 and ASCII names stand for
// windows-1252, and a page that names UTF-16 in ASCII bytes is not UTF-16.
QByteArray webLabel(QByteArray label, bool fromMarkup)
{
    label = label.trimmed().toLower();
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "iso_8859-1" || label == "latin1" || label == "l1"
        || label == "us-ascii" || label == "ascii" || label == "cp1252" || label == "x-cp1252")
        return "windows-1252";
    if (label == "x-sjis" || label == "shift-jis")
        return "Shift_JIS";
    if (fromMarkup && (label == "utf-16" || label == "utf-16le" || label == "utf-16be"))
        return "UTF-8";
    if (label == "utf-16")
        return "UTF-16LE"; // no mark: Windows' order
    return label;
}

// A code unit plain text may hold: assigned, not private, no control but
// the white space ones.
bool isTextCharacter(UChar32 c)
{
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f')
        return true;
    const int8_t type = u_charType(c);
    return c != 0 && type != U_UNASSIGNED && type != U_PRIVATE_USE_CHAR && type != U_CONTROL_CHAR && type != U_SURROGATE
           && (c & 0xFFFE) != 0xFFFE;
}

struct WideCount {
    qsizetype units = 0;
    qsizetype bad = 0;        // not a character text holds, or a lone surrogate
    qsizetype alphabetic = 0; // U+0001..U+07FF: Latin to Arabic, a byte below 8 on one side
    qsizetype asian = 0;      // the CJK comma and full stop, kana, full-width punctuation
    qsizetype eastAsian = 0;  // ASCII, CJK punctuation, kana, Han, Hangul, full-width forms
};

WideCount countUtf16(const QByteArray& bytes, bool bigEndian)
{
    WideCount out;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size() & ~qsizetype(1);
    auto unit = [&](qsizetype i) -> char16_t {
        return bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i]);
    };
    for (qsizetype i = 0; i < n; i += 2) {
        ++out.units;
        const char16_t u = unit(i);
        if (QChar::isHighSurrogate(u) && i + 2 >= n)
            break; // a pair cut at the end of the sample
        if (QChar::isHighSurrogate(u) && QChar::isLowSurrogate(unit(i + 2))) {
            if (!isTextCharacter(QChar::surrogateToUcs4(u, unit(i + 2))))
                ++out.bad;
            i += 2;
            continue;
        }
        if ((u >= 0x20 && u < 0x7F) || (u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF)
            || (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xFF00 && u <= 0xFFEF))
            ++out.eastAsian;
        if (!isTextCharacter(u))
            ++out.bad;
        else if (u < 0x800)
            ++out.alphabetic;
        else if (u == 0x3001 || u == 0x3002 || (u >= 0x3040 && u <= 0x30FF) || (u >= 0xFF01 && u <= 0xFF5E))
            ++out.asian;
    }
    return out;
}

bool isUtf32(const QByteArray& bytes, bool bigEndian)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 8 || n % 4 != 0)
        return false;
    for (qsizetype i = 0; i < n; i += 4) {
        const uint32_t c = bigEndian ? uint32_t(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]
                                     : uint32_t(b[i + 3]) << 24 | b[i + 2] << 16 | b[i + 1] << 8 | b[i];
        if (c > 0x10FFFF || !isTextCharacter(UChar32(c)))
            return false;
    }
    return true;
}

// UTF-32 or UTF-16 without a mark. UTF-32: every unit a character text
// holds. UTF-16: all but one in two hundred units such characters (none in a
// short text; a long one may hold a character newer than ICU), and either a
// fifth of them in the alphabetic scripts (their high byte below 8; half of
// them when the bytes are also UTF-8, as UTF-8 with a few NULs is, and as
// Cyrillic in UTF-16 is) or, when `byCharacters`, one in twenty a CJK comma,
// full stop or kana and nine in ten the characters Chinese, Japanese or Korean
// text is made of (text in those scripts has no zero bytes). Only for bytes
// that aren't UTF-8 is the second asked: ASCII read two bytes at a time looks
// like CJK too.
QByteArray wideEncoding(const QByteArray& bytes, bool byCharacters)
{
    // A long text says enough in its head; cut on a unit of four.
    const QByteArray sample = bytes.size() > 65536 ? bytes.left(65536) : bytes;
    if (isUtf32(sample, false))
        return "UTF-32LE";
    if (isUtf32(sample, true))
        return "UTF-32BE";
    if (sample.size() < 4)
        return {};
    const WideCount le = countUtf16(sample, false);
    const WideCount be = countUtf16(sample, true);
    const qsizetype share = byCharacters || !isUtf8(sample, true) ? 5 : 2;
    auto fits = [&](const WideCount& c) {
        return c.bad * 200 <= c.units
               && (c.alphabetic * share >= c.units
                   || (byCharacters && c.asian > 0 && c.asian * 20 >= c.units && c.eastAsian * 10 >= c.units * 9));
    };
    const bool leFits = fits(le), beFits = fits(be);
    auto better = [](const WideCount& a, const WideCount& b) {
        return a.alphabetic > b.alphabetic || (a.alphabetic == b.alphabetic && a.asian > b.asian);
    };
    if (leFits && (!beFits || better(le, be)))
        return "UTF-16LE";
    if (beFits && (!leFits || better(be, le)))
        return "UTF-16BE";
    return {};
}

} // namespace

QByteArray codePageName(int codePage)
{
    QByteArray name;
    switch (codePage) {
    case 65001: name = "UTF-8"; break;
    case 1200: name = "UTF-16LE"; break;
    case 1201: name = "UTF-16BE"; break;
    case 20127: name = "US-ASCII"; break;
    case 932: name = "windows-31j"; break;
    case 936: name = "GBK"; break;
    case 949: name = "windows-949"; break;
    case 950: name = "windows-950"; break;
    case 10000: name = "macintosh"; break;
    case 10007: name = "x-mac-cyrillic"; break;
    case 20866: name = "KOI8-R"; break;
    case 21866: name = "KOI8-U"; break;
    case 51932: name = "EUC-JP"; break;
    case 51949: name = "EUC-KR"; break;
    case 54936: name = "GB18030"; break;
    default:
        if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
            name = "windows-" + QByteArray::number(codePage);
        else if (codePage >= 28591 && codePage <= 28606)
            name = "ISO-8859-" + QByteArray::number(codePage - 28590);
        else if (codePage > 0)
            name = "ibm-" + QByteArray::number(codePage);
        break;
    }
    return known(name) ? name : QByteArray();
}

QByteArray bomEncoding(const QByteArray& bytes, int* markLength)
{
    struct Mark {
        const char* bytes;
        int length;
        const char* name;
    };
    // UTF-32 first: its little-endian mark begins as UTF-16's does.
    static const Mark marks[] = {{"\xFF\xFE\x00\x00", 4, "UTF-32LE"},
                                 {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
                                 {"\xEF\xBB\xBF", 3, "UTF-8"},
                                 {"\xFF\xFE", 2, "UTF-16LE"},
                                 {"\xFE\xFF", 2, "UTF-16BE"}};
    for (const Mark& m : marks)
        if (bytes.startsWith(QByteArray::fromRawData(m.bytes, m.length))) {
            // "\xFF\xFE\0\0" may also be UTF-16 text that starts with U+0000; take it as UTF-32 only
            // when its length fits.
            if (m.length == 4 && bytes.size() % 4 != 0)
                continue;
            if (markLength)
                *markLength = m.length;
            return m.name;
        }
    if (markLength)
        *markLength = 0;
    return {};
}

Decoder::Decoder(const QByteArray& name)
{
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status) && converter_) {
        ucnv_close(converter_);
        converter_ = nullptr;
    }
}

Decoder::~Decoder()
{
    if (converter_)
        ucnv_close(converter_);
}

QString Decoder::decode(const QByteArray& bytes)
{
    if (!converter_ || bytes.isEmpty())
        return {};
    ucnv_reset(converter_);
    UErrorCode status = U_ZERO_ERROR;
    // No encoding gives more than two UTF-16 units per byte.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return QString(1, QChar::ReplacementCharacter);
    out.truncate(length);
    // Some converters substitute SUB (U+001A) for bytes they don't map.
    if (!bytes.contains('\x1A'))
        out.replace(QChar(0x1A), QChar::ReplacementCharacter);
    return out;
}

std::optional<QString> decode(const QByteArray& bytes, const QByteArray& name)
{
    Decoder decoder(name);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(bytes);
}

std::optional<QByteArray> encode(const QString& text, const QByteArray& name)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> c(ucnv_open(name.constData(), &status), ucnv_close);
    if (U_FAILURE(status) || !c)
        return std::nullopt;
    // A character the encoding lacks stops the conversion instead of becoming "?".
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t length = int32_t(text.size());
    QByteArray out(qsizetype(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(c.get()))) + 1,
                   Qt::Uninitialized);
    const int32_t written = ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()), src, length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.truncate(written);
    return out;
}

namespace {

// Well-formed multi-byte UTF-8 sequences and bytes that break the form. A
// sequence cut off at the very end counts as neither.
struct Utf8Count {
    qsizetype sequences = 0;
    qsizetype errors = 0;
    bool cutAtEnd = false;
};

Utf8Count countUtf8(const QByteArray& bytes)
{
    Utf8Count out;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int need = 0;
        uint min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            min = 0x10000;
        } else {
            ++out.errors;
            ++i;
            continue;
        }
        uint cp = c & (0x3F >> need);
        int k = 1;
        for (; k <= need && i + k < n && (b[i + k] & 0xC0) == 0x80; ++k)
            cp = cp << 6 | (b[i + k] & 0x3F);
        if (k <= need) {
            if (i + k >= n)
                out.cutAtEnd = true;
            else
                ++out.errors;
            i += k;
            continue;
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            ++out.errors;
        else
            ++out.sequences;
        i += need + 1;
    }
    return out;
}

} // namespace

bool isUtf8(const QByteArray& bytes, bool mayBeCut)
{
    const Utf8Count count = countUtf8(bytes);
    return count.errors == 0 && (mayBeCut || !count.cutAtEnd);
}

QByteArray detectEncoding(const QByteArray& bytes, bool markup)
{
    if (const QByteArray wide = wideEncoding(bytes, false); !wide.isEmpty())
        return wide;
    // UTF-8 with a stray byte or two is still UTF-8: text in a legacy code
    // page almost never holds well-formed multi-byte sequences.
    const Utf8Count utf8 = countUtf8(bytes);
    if (utf8.errors == 0 || (utf8.sequences > 0 && utf8.errors * 4 <= utf8.sequences))
        return "UTF-8";
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return "windows-1252";
    // The detector reads a sample; the head of a document says enough.
    const QByteArray sample = bytes.left(64 * 1024);
    ucsdet_setText(detector.get(), sample.constData(), int32_t(sample.size()), &status);
    ucsdet_enableInputFilter(detector.get(), markup);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return "windows-1252";
    const QByteArray name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name.isEmpty() || !known(name))
        return "windows-1252";
    return webLabel(name, false) == "windows-1252" ? QByteArray("windows-1252") : name;
}

namespace {

// ICU's detector answers for every text, with a confidence of 100. From
// kSureConfidence on its answer is taken; between kLeastConfidence and that,
// only when Windows-1252 doesn't read the text and no other answer is as sure.
// Two sentences of Russian or Polish score 15.
constexpr int32_t kSureConfidence = 30;
constexpr int32_t kLeastConfidence = 10;

// Bytes no text holds: a NUL, or more than a few control bytes other than
// white space, the DOS end-of-file mark and the escape of ISO-2022.
bool looksBinary(const QByteArray& bytes)
{
    qsizetype controls = 0;
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if (c == 0)
            return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A && c != 0x1B)
            ++controls;
    }
    return controls * 100 > bytes.size();
}

// Well-formed UTF-8, each byte that isn't read as Windows-1252 (text joined
// from a UTF-8 file and a Latin-1 one). A sequence cut at the very end is
// dropped when `mayBeCut`.
QString decodeUtf8Mixed(const QByteArray& bytes, bool mayBeCut)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const uchar c = b[i];
        if (c < 0x80) {
            out.append(QChar(c));
            ++i;
            continue;
        }
        const int need = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        char32_t cp = c & (0x3F >> need);
        int k = 1;
        for (; need > 0 && k <= need && i + k < n && (b[i + k] & 0xC0) == 0x80; ++k)
            cp = cp << 6 | (b[i + k] & 0x3F);
        const char32_t least = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
        if (need > 0 && k > need && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(QString::fromUcs4(&cp, 1));
            i += need + 1;
            continue;
        }
        if (need > 0 && k <= need && i + k >= n && mayBeCut)
            break;
        out.append(fromWindows1252(c));
        ++i;
    }
    return out;
}

// Whether bytes that are not UTF-8 read as Western text in Windows-1252: no
// byte the code page leaves unassigned, and letters beyond ASCII standing
// alone or in pairs inside words ("café", "Grüße"), as they do in the
// languages it serves. Cyrillic, Greek, Central European or CJK bytes read
// this way give long runs of accented letters, runs with no ASCII letter
// beside them, or signs inside words ("Za¿ó³æ").
bool readsAsWestern(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    auto asciiLetter = [&](qsizetype i) { return i >= 0 && i < n && ((b[i] | 0x20) >= 'a' && (b[i] | 0x20) <= 'z'); };
    qsizetype runs = 0, odd = 0;
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool letter = false, rare = false, leads = true, follows = true;
        for (; i < n && b[i] >= 0x80; ++i) {
            const QChar c = fromWindows1252(b[i]);
            if (c == QChar::ReplacementCharacter)
                return false;
            const char16_t u = c.unicode();
            // Signs and letters Western text almost never holds: ƒ ˆ ˜ ¤ ¦ ¨ ¯ ¸ Ÿ.
            rare = rare || u == 0x192 || u == 0x2C6 || u == 0x2DC || u == 0xA4 || u == 0xA6 || u == 0xA8 || u == 0xAF
                   || u == 0xB8 || u == 0x178;
            if (c.isLetter() && u != 0x2C6 && u != 0x2DC) {
                letter = true;
                continue;
            }
            // Quotes, dashes, the ellipsis, apostrophes (’ and the ´ typed for
            // one) and the degree sign ("25°C") may touch a word on either side;
            // some signs only open one (the low quotes ‚ „, ¿ ¡ •) or close one
            // (™ ® superscripts †); the rest (currency, ±) keep to numbers.
            const bool either = u == 0x2018 || u == 0x2019 || u == 0x201C || u == 0x201D || u == 0xAB || u == 0xBB
                                || u == 0x2039 || u == 0x203A || u == 0x2013 || u == 0x2014 || u == 0x2026 || u == 0xB4
                                || u == 0xAD || u == 0xB7 || u == 0xA0 || u == 0xB0;
            leads = leads && (either || u == 0x201A || u == 0x201E || u == 0xBF || u == 0xA1 || u == 0x2022);
            follows = follows
                      && (either || u == 0x2122 || u == 0xAE || u == 0xA9 || u == 0xB2 || u == 0xB3 || u == 0xB9
                          || u == 0xBA || u == 0xAA || u == 0x2020 || u == 0x2021);
        }
        ++runs;
        const qsizetype length = i - start;
        const bool before = asciiLetter(start - 1), after = asciiLetter(i);
        const bool signsFit = (!before || follows) && (!after || leads);
        // A word of one letter ("à", "À bientôt", "É verdade") stands alone
        // between spaces; CJK read this way puts letters by digits.
        auto digit = [&](qsizetype k) { return k >= 0 && k < n && b[k] >= '0' && b[k] <= '9'; };
        const bool word = length == 1 && !digit(start - 1) && !digit(i);
        const bool alone = !before && !after && !word;
        if (rare || !signsFit || length >= 3 || (letter && alone))
            ++odd;
    }
    return odd * 10 <= runs;
}

// Whether decoded text reads as prose: words read in the wrong code page
// swap cases inside words ("пРИВЕТ" for "Привет", "cafŽ" for "café"), and
// Chinese or Japanese characters don't stand between spaces as words do in
// alphabetic scripts (Russian read as Big5 does).
bool readsAsProse(const QString& text)
{
    qsizetype han = 0, spacedHan = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)))
            continue;
        ++han;
        if (i + 2 < text.size() && text[i + 1] == QLatin1Char(' ') && text[i + 2].unicode() >= 0x3040
            && text[i + 2].unicode() <= 0x9FFF)
            ++spacedHan;
    }
    if (spacedHan * 20 > han)
        return false;
    // A spacing accent (¨ ˘ ˝) or box drawing anywhere, a sign, number or
    // quote (± © ³ § «) inside a word, or half-width kana beside Latin letters,
    // is a letter read in the wrong page; the acute accent is typed for an
    // apostrophe ("don´t"), the middle dot and ’ join words.
    qsizetype accents = 0, letters = 0;
    // Letters of the alphabetic scripts: CJK punctuation between Han is no sign inside a word.
    auto letterAt = [&](qsizetype i) {
        return i >= 0 && i < text.size() && text[i].unicode() < 0x2E00 && text[i].isLetter();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        letters += c.isLetter();
        if (c.unicode() < 0x80 || c.unicode() == 0xB4)
            continue;
        const QChar::Category category = c.category();
        const char16_t u = c.unicode();
        const bool asciiBeside = (i > 0 && text[i - 1].unicode() < 0x80 && text[i - 1].isLetter())
                                 || (i + 1 < text.size() && text[i + 1].unicode() < 0x80 && text[i + 1].isLetter());
        if ((u >= 0x2500 && u <= 0x25FF) || category == QChar::Symbol_Modifier)
            ++accents;
        else if (u >= 0xFF61 && u <= 0xFF9F && asciiBeside) // half-width kana beside Latin letters
            ++accents;
        else if (category == QChar::Symbol_Currency && (letterAt(i - 1) || letterAt(i + 1))) // "€rger"
            ++accents;
        else if ((category == QChar::Symbol_Math || category == QChar::Symbol_Other || category == QChar::Number_Other
                  || category == QChar::Symbol_Currency || category == QChar::Punctuation_Other
                  || category == QChar::Punctuation_InitialQuote || category == QChar::Punctuation_FinalQuote)
                 && u != 0xB7 && u != 0x2019 && u != 0x2018 && letterAt(i - 1) && letterAt(i + 1))
            ++accents;
    }
    if (accents * 50 > letters)
        return false;

    qsizetype words = 0, odd = 0;
    bool inWord = false, sawLower = false, swapped = false, beyondAscii = false;
    auto endWord = [&] {
        if (inWord && beyondAscii) {
            ++words;
            odd += swapped;
        }
        inWord = sawLower = swapped = beyondAscii = false;
    };
    for (const QChar c : text) {
        if (!c.isLetter()) {
            endWord();
            continue;
        }
        inWord = true;
        beyondAscii = beyondAscii || c.unicode() >= 0x80;
        if (c.isLower())
            sawLower = true;
        else if (c.isUpper() && sawLower)
            swapped = true;
    }
    endWord();
    return odd * 10 <= words;
}

// The text of a converter that read every byte: none when it met bytes
// outside its encoding, or gave control characters no text holds.
std::optional<QString> cleanDecode(const QByteArray& bytes, const QByteArray& name, bool mayBeCut)
{
    std::optional<QString> text = decode(bytes, name);
    if (!text)
        return std::nullopt;
    if (mayBeCut && text->endsWith(QChar::ReplacementCharacter))
        text->chop(1);
    for (const QChar c : *text) {
        const char16_t u = c.unicode();
        if (u == QChar::ReplacementCharacter
            || (u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r' && u != 0x1A && u != 0x1B)
            || (u >= 0x80 && u < 0xA0) || (u >= 0xE000 && u <= 0xF8FF))
            return std::nullopt;
    }
    return text;
}

struct Candidate {
    QByteArray name;
    int32_t confidence;
};

// ICU's detector's answers among the legacy encodings (the Unicode ones were
// decided before it), surest first, with Latin-1 named as Windows-1252.
QList<Candidate> detectorCandidates(const QByteArray& bytes)
{
    QList<Candidate> out;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return out;
    const QByteArray sample = bytes.left(64 * 1024);
    ucsdet_setText(detector.get(), sample.constData(), int32_t(sample.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return out;
    for (int32_t m = 0; m < count; ++m) {
        UErrorCode s = U_ZERO_ERROR;
        const int32_t confidence = ucsdet_getConfidence(matches[m], &s);
        QByteArray name = ucsdet_getName(matches[m], &s);
        // EBCDIC and the Unicode forms are not what a text that got this far is in.
        if (U_FAILURE(s) || name.startsWith("UTF") || name.startsWith("IBM42"))
            continue;
        if (webLabel(name, false) == "windows-1252")
            name = "windows-1252";
        out.append({name, confidence});
    }
    return out;
}

// The detector's answer for bytes Windows-1252 doesn't read: the surest one
// above `floor` that reads the bytes cleanly and as prose. With `alone`, the
// answer must also be surer than every other one left (a tie is a guess).
std::optional<TextReading> detected(const QByteArray& bytes, const QList<Candidate>& candidates, int32_t floor,
                                    bool alone, bool mayBeCut)
{
    QList<Candidate> left;
    for (const Candidate& c : candidates)
        if (c.confidence >= floor && c.name != "windows-1252")
            left.append(c);
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (alone && (i > 0 || (left.size() > 1 && left[1].confidence >= left[0].confidence)))
            return std::nullopt;
        std::optional<QString> text = cleanDecode(bytes, left[i].name, mayBeCut);
        if (text && readsAsProse(*text))
            return TextReading{*std::move(text), left[i].name, ReadBasis::detected};
    }
    return std::nullopt;
}

// When Windows-1252 reads the bytes as Western text, another Latin code
// page the detector knows only when it is far surer of it than of Latin-1
// (on short French it often prefers ISO-8859-2: "Oů est la gare"), or when
// the Western reading holds letters those languages hardly use (ð þ ý õ û,
// which Turkish ş ğ ı, Hungarian ő ű and Romanian ţ become) and the detector
// prefers the other page.
std::optional<TextReading> otherLatin(const QByteArray& bytes, const QList<Candidate>& candidates,
                                      const QString& western, bool mayBeCut)
{
    int32_t latin1 = 0;
    for (const Candidate& c : candidates)
        if (c.name == "windows-1252")
            latin1 = std::max(latin1, c.confidence);
    static const QString rareLetters = QStringLiteral("ðþýõûÐÞÝÕÛ");
    const bool rare = std::any_of(western.begin(), western.end(), [](QChar c) { return rareLetters.contains(c); });
    for (const Candidate& c : candidates) {
        if (c.name == "windows-1252")
            break;
        const bool latinPage =
            c.name == "ISO-8859-2" || c.name == "ISO-8859-9" || c.name == "windows-1250" || c.name == "windows-1254";
        const bool sure = c.confidence >= kSureConfidence && c.confidence >= latin1 + 30;
        const bool explains = rare && c.confidence >= kLeastConfidence && c.confidence > latin1;
        if (!latinPage || !(sure || explains))
            continue;
        std::optional<QString> text = cleanDecode(bytes, c.name, mayBeCut);
        if (text && readsAsProse(*text))
            return TextReading{*std::move(text), c.name, ReadBasis::detected};
    }
    return std::nullopt;
}

void normaliseLineEnds(QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Bytes read in a named encoding, a character cut at the end dropped.
std::optional<QString> decodeAs(QByteArray bytes, const QByteArray& name, bool mayBeCut)
{
    if (name == "UTF-8")
        return decodeUtf8Mixed(bytes, mayBeCut);
    if (mayBeCut && name.startsWith("UTF-16"))
        bytes.truncate(bytes.size() & ~qsizetype(1));
    if (mayBeCut && name.startsWith("UTF-32"))
        bytes.truncate(bytes.size() & ~qsizetype(3));
    std::optional<QString> text = decode(bytes, name);
    if (text && mayBeCut && text->endsWith(QChar::ReplacementCharacter))
        text->chop(1);
    return text;
}

// Text too short for the detector (it scores a few Chinese or Japanese
// characters, or a Russian sentence, at 10 or less): the one code page among
// those such text is written in whose reading is made only of what that
// language writes: Japanese with its kana, Chinese with its punctuation in the
// common ranges of GB2312 or Big5, Korean in Hangul, Russian or Ukrainian
// (KOI8-R, Windows-1251) with small letters and words that begin as Russian
// ones do, and no word mixing those scripts with Latin letters or digits.
// None when no page, or more than one, reads it so.
std::optional<TextReading> shortTextReading(const QByteArray& bytes, bool mayBeCut)
{
    auto kana = [](char16_t u) { return u >= 0x3040 && u <= 0x30FF; };
    auto han = [](char16_t u) { return u >= 0x4E00 && u <= 0x9FFF; };
    auto cjkSign = [](char16_t u) { return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF5E); };
    auto hangul = [](char16_t u) { return u >= 0xAC00 && u <= 0xD7A3; };
    auto cyrillicLetter = [](char16_t u) {
        return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451 || u == 0x0404 || u == 0x0454 || u == 0x0406
               || u == 0x0456 || u == 0x0407 || u == 0x0457 || u == 0x0490 || u == 0x0491;
    };
    auto cyrillicSign = [](char16_t u) {
        return u == 0xAB || u == 0xBB || u == 0x2013 || u == 0x2014 || u == 0x2026 || u == 0x201C || u == 0x201D
               || u == 0x201E || u == 0x2116 || u == 0xA0;
    };
    // Every character beyond ASCII allowed, none of them touching a Latin letter or digit.
    auto only = [](const QString& t, auto&& allowed) {
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char16_t u = t[i].unicode();
            if (u < 0x80)
                continue;
            if (!allowed(u))
                return false;
            for (const qsizetype k : {i - 1, i + 1})
                if (k >= 0 && k < t.size() && t[k].unicode() < 0x80 && t[k].isLetterOrNumber())
                    return false;
        }
        return true;
    };
    auto count = [](const QString& t, auto&& which) {
        return std::count_if(t.begin(), t.end(), [&](QChar c) { return which(c.unicode()); });
    };
    // The lead bytes of the double-byte pairs, within the common ranges of a Chinese set.
    auto leadsWithin = [&](uchar low, uchar high) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar c = uchar(bytes[i]);
            if (c < 0x80)
                continue;
            if (!((c >= low && c <= high) || (c >= 0xA1 && c <= 0xA3)))
                return false;
            ++i;
        }
        return true;
    };
    auto japanese = [&](const QString& t) {
        return count(t, kana) > 0 && only(t, [&](char16_t u) { return kana(u) || han(u) || cjkSign(u); });
    };
    auto chinese = [&](const QString& t) {
        return count(t, cjkSign) > 0 && count(t, han) > 0 && only(t, [&](char16_t u) { return han(u) || cjkSign(u); });
    };
    auto korean = [&](const QString& t) {
        return count(t, hangul) > 1 && only(t, [&](char16_t u) { return hangul(u) || cjkSign(u); });
    };
    // No Russian word begins with ь, ъ or ы.
    auto wordStarts = [](const QString& t) {
        for (qsizetype i = 0; i < t.size(); ++i)
            if ((i == 0 || !t[i - 1].isLetter()) && QStringView(u"ьъыЬЪЫ").contains(t[i]))
                return false;
        return true;
    };
    auto russian = [&](const QString& t) {
        return count(t, cyrillicLetter) >= 4 && count(t, [](char16_t u) { return u >= 0x0430 && u <= 0x044F; }) > 0
               && wordStarts(t) && only(t, [&](char16_t u) { return cyrillicLetter(u) || cyrillicSign(u); });
    };
    const struct {
        const char* name;
        std::function<bool(const QString&)> fits;
    } pages[] = {
        {"Shift_JIS", japanese},
        {"EUC-JP", japanese},
        {"GB18030", [&](const QString& t) { return leadsWithin(0xB0, 0xF7) && chinese(t); }},
        {"Big5", [&](const QString& t) { return leadsWithin(0xA4, 0xC6) && chinese(t); }},
        {"EUC-KR", korean},
        {"KOI8-R", russian},
        {"windows-1251", russian},
    };
    std::optional<TextReading> found;
    for (const auto& page : pages) {
        std::optional<QString> text = cleanDecode(bytes, page.name, mayBeCut);
        if (!text || !readsAsProse(*text) || !page.fits(*text))
            continue;
        if (found)
            return std::nullopt; // two pages read it: a guess
        found = TextReading{*std::move(text), page.name, ReadBasis::detected};
    }
    return found;
}

// Text this short (a word or three) in a legacy code page often reads as a
// plausible text in more than one: "Gdańsk" in Windows-1250 is "Gdañsk" in
// Windows-1252, "你好吗" in GB18030 is "콱봤찐" in EUC-KR. Then the readings
// are weighed by how often real text in some language holds their letters,
// each beside its neighbours; when two stay close, neither can be trusted,
// and the text is refused rather than read wrong.
constexpr qsizetype kShortBytes = 24;
// How much likelier (natural logs) one reading must be than another to lead
// it clearly, and to be taken in place of the rules' choice.
constexpr double kClearLead = 3.0;
constexpr double kFarLikelier = 9.0;

// Whether a reading is one a person could have written: clean, prose, and
// each word in one script; CJK text without half-width kana.
bool plausibleShort(const QString& text)
{
    if (!readsAsProse(text))
        return false;
    enum class Script { none, latin, cyrillic, greek, hebrew, arabic, cjk, hangul, other };
    auto scriptOf = [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x250)
            return Script::latin;
        if (u >= 0x370 && u < 0x400)
            return Script::greek;
        if (u >= 0x400 && u < 0x530)
            return Script::cyrillic;
        if (u >= 0x590 && u < 0x600)
            return Script::hebrew;
        if (u >= 0x600 && u < 0x700)
            return Script::arabic;
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF))
            return Script::cjk;
        if (u >= 0xAC00 && u <= 0xD7A3)
            return Script::hangul;
        return Script::other;
    };
    Script word = Script::none;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF61 && u <= 0xFF9F)
            return false; // half-width kana: a byte of another page
        if (!c.isLetter()) {
            word = Script::none;
            continue;
        }
        const Script s = scriptOf(c);
        if (s == Script::other)
            return false;
        if (word != Script::none && s != word)
            return false;
        word = s;
    }
    return true;
}

// The distinct plausible readings of short bytes in the legacy code pages
// the reader knows, each with the first page that gives it.
QList<TextReading> shortReadings(const QByteArray& bytes, bool mayBeCut)
{
    static const char* const pages[] = {
        "windows-1252", "windows-1250", "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
        "windows-1257", "ISO-8859-2",   "ISO-8859-4",   "ISO-8859-7",   "KOI8-R",       "KOI8-U",       "Shift_JIS",
        "EUC-JP",       "GB18030",      "Big5",         "EUC-KR",       "ISO-8859-5",   "ISO-8859-15",
    };
    QList<TextReading> readings;
    for (const char* page : pages) {
        std::optional<QString> text = cleanDecode(bytes, page, mayBeCut);
        if (!text || !plausibleShort(*text))
            continue;
        if (std::none_of(readings.cbegin(), readings.cend(), [&](const TextReading& r) { return r.text == *text; }))
            readings.append(TextReading{*std::move(text), page, ReadBasis::detected});
    }
    // Chinese or Japanese in Unicode's two-byte form without its mark has no
    // zero bytes to give it away: its reading competes when it is all Han
    // and kana.
    if (bytes.size() % 2 == 0)
        for (const char* wide : {"UTF-16LE", "UTF-16BE"}) {
            std::optional<QString> text = cleanDecode(bytes, wide, mayBeCut);
            if (text && !text->isEmpty() && std::all_of(text->cbegin(), text->cend(), [](QChar c) {
                    const char16_t u = c.unicode();
                    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || u == 0x3001 || u == 0x3002;
                }))
                readings.append(TextReading{*std::move(text), wide, ReadBasis::utf16});
        }
    return readings;
}

// Short bytes: the reading the rules above chose, unless another plausible
// one is far likelier than it and every other; none when they stay close. A Western reading (the
// commonest legacy text by far, and the strictest rule) stands unless another
// is clearly likelier; any other must itself lead clearly.
std::optional<TextReading> weighShort(const QByteArray& bytes, std::optional<TextReading> chosen, bool mayBeCut)
{
    QList<TextReading> others = shortReadings(bytes, mayBeCut);
    if (chosen)
        others.removeIf([&](const TextReading& r) { return r.text == chosen->text; });
    if (others.isEmpty())
        return chosen;
    QList<double> weights;
    for (const TextReading& r : others)
        weights.append(TextLikelihood::of(r.text).logLikelihood);
    const qsizetype best = std::max_element(weights.cbegin(), weights.cend()) - weights.cbegin();
    double runnerUp = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < weights.size(); ++i)
        if (i != best)
            runnerUp = std::max(runnerUp, weights[i]);
    if (chosen) {
        const double own = TextLikelihood::of(chosen->text).logLikelihood;
        if (weights[best] - own < (chosen->basis == ReadBasis::windows1252 ? kClearLead : -kClearLead))
            return chosen;
        runnerUp = std::max(runnerUp, own);
    }
    // Taken only when real text in its language showed every letter of it:
    // far likelier than a misreading is not yet likely.
    if (weights[best] - runnerUp >= kFarLikelier && TextLikelihood::of(others[best].text).unseenLetters == 0)
        return others[best];
    return std::nullopt;
}

std::optional<TextReading> chooseLegacyReading(const QByteArray& bytes, bool mayBeCut);

std::optional<TextReading> chooseReading(const QByteArray& bytes, const QByteArray& declared, bool mayBeCut)
{
    int mark = 0;
    if (const QByteArray marked = bomEncoding(bytes, &mark); !marked.isEmpty())
        if (std::optional<QString> text = decodeAs(bytes.mid(mark), marked, mayBeCut))
            return TextReading{*std::move(text), marked, ReadBasis::byteOrderMark};
    if (!declared.trimmed().isEmpty()) {
        QByteArray label = webLabel(declared, false);
        if (label == "utf-8" || label == "utf8")
            label = "UTF-8";
        if (known(label))
            if (std::optional<QString> text = decodeAs(bytes, label, mayBeCut))
                return TextReading{*std::move(text), label, ReadBasis::declared};
    }
    if (const QByteArray wide = wideEncoding(bytes, false); !wide.isEmpty())
        if (std::optional<QString> text = decodeAs(bytes, wide, mayBeCut))
            return TextReading{*std::move(text), wide, ReadBasis::utf16};
    // ISO-2022 is seven-bit, so UTF-8 too: its escapes give it away.
    if ((bytes.contains("\x1b$") || bytes.contains("\x1b(")) && !looksBinary(bytes))
        if (std::optional<TextReading> reading =
                detected(bytes, detectorCandidates(bytes), kSureConfidence, false, mayBeCut);
            reading && reading->encoding.startsWith("ISO-2022"))
            return reading;
    const Utf8Count utf8 = countUtf8(bytes);
    if (utf8.errors == 0 && (mayBeCut || !utf8.cutAtEnd)) {
        QByteArrayView whole(bytes);
        if (utf8.cutAtEnd) {
            qsizetype lead = bytes.size() - 1;
            while (lead > 0 && (uchar(bytes[lead]) & 0xC0) == 0x80)
                --lead;
            whole.truncate(lead);
        }
        return TextReading{QString::fromUtf8(whole), "UTF-8", ReadBasis::utf8};
    }
    // Text in a legacy code page holds a well-formed sequence now and then;
    // here they outnumber the bytes that break the form two to one.
    if (utf8.sequences > 0 && utf8.errors * 2 <= utf8.sequences)
        return TextReading{decodeUtf8Mixed(bytes, mayBeCut), "UTF-8", ReadBasis::utf8WithStrayBytes};
    if (const QByteArray wide = wideEncoding(bytes, true); !wide.isEmpty())
        if (std::optional<QString> text = decodeAs(bytes, wide, mayBeCut))
            return TextReading{*std::move(text), wide, ReadBasis::utf16};
    if (looksBinary(bytes))
        return std::nullopt;
    std::optional<TextReading> reading = chooseLegacyReading(bytes, mayBeCut);
    if (bytes.size() <= kShortBytes)
        return weighShort(bytes, std::move(reading), mayBeCut);
    return reading;
}

// Bytes in a legacy code page, named by none: Western text, the detector's
// answer, or a few words of CJK or Russian.
std::optional<TextReading> chooseLegacyReading(const QByteArray& bytes, bool mayBeCut)
{
    const QList<Candidate> candidates = detectorCandidates(bytes);
    if (readsAsWestern(bytes))
        if (QString western = decodeAs(bytes, "windows-1252", false).value_or(QString()); readsAsProse(western)) {
            if (std::optional<TextReading> other = otherLatin(bytes, candidates, western, mayBeCut))
                return other;
            return TextReading{std::move(western), "windows-1252", ReadBasis::windows1252};
        }
    if (std::optional<TextReading> reading = detected(bytes, candidates, kSureConfidence, false, mayBeCut))
        return reading;
    // Short texts leave the detector unsure; its one best answer still holds
    // when nothing else reads them.
    if (std::optional<TextReading> reading = detected(bytes, candidates, kLeastConfidence, true, mayBeCut))
        return reading;
    return shortTextReading(bytes, mayBeCut);
}

} // namespace

std::optional<TextReading> readText(const QByteArray& bytes, const QByteArray& declared, bool mayBeCut)
{
    std::optional<TextReading> reading = chooseReading(bytes, declared, mayBeCut);
    if (reading)
        normaliseLineEnds(reading->text);
    return reading;
}

QString unreadableTextMessage()
{
    return QStringLiteral(
        "couldn't read the text: it isn't in an encoding Kestrin recognises (save it as UTF-8 and try again)");
}

QByteArray htmlDeclaredCharset(const QByteArray& bytes)
{
    // Browsers look this far; pages with a long head before the meta tag exist, so a little further.
    const QByteArray head = bytes.left(4096).toLower();
    auto labelAfter = [&](qsizetype at, qsizetype end) -> QByteArray {
        while (at < end && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r'))
            ++at;
        if (at >= end || head[at] != '=')
            return {};
        ++at;
        while (at < end && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r'))
            ++at;
        if (at < end && (head[at] == '"' || head[at] == '\''))
            ++at;
        const qsizetype start = at;
        while (at < end && !strchr("\"'; \t\r\n>/", head[at]))
            ++at;
        return bytes.mid(start, at - start).trimmed();
    };
    if (head.startsWith("<?xml")) {
        const qsizetype end = head.indexOf("?>");
        const qsizetype at = head.indexOf("encoding");
        if (end > 0 && at > 0 && at < end)
            if (QByteArray label = labelAfter(at + 8, end); !label.isEmpty())
                return label;
    }
    for (qsizetype meta = head.indexOf("<meta"); meta >= 0; meta = head.indexOf("<meta", meta + 5)) {
        qsizetype end = head.indexOf('>', meta);
        if (end < 0)
            end = head.size();
        for (qsizetype at = head.indexOf("charset", meta); at >= 0 && at < end; at = head.indexOf("charset", at + 7))
            if (QByteArray label = labelAfter(at + 7, end); !label.isEmpty())
                return label;
    }
    return {};
}

QString decodeWebPage(const QByteArray& bytes, const QByteArray& declared)
{
    int mark = 0;
    const QByteArray marked = bomEncoding(bytes, &mark);
    if (!marked.isEmpty())
        if (std::optional<QString> text = decode(bytes.mid(mark), marked))
            return *text;
    QByteArray encoding;
    if (encoding.isEmpty() && !declared.trimmed().isEmpty()) {
        const QByteArray label = webLabel(declared, false);
        if (known(label))
            encoding = label;
    }
    if (encoding.isEmpty() && wideEncoding(bytes, false).isEmpty()) {
        const QByteArray label = webLabel(htmlDeclaredCharset(bytes), true);
        if (known(label))
            encoding = label;
    }
    if (encoding.isEmpty())
        encoding = detectEncoding(bytes, true);
    if (std::optional<QString> text = decode(bytes, encoding))
        return *text;
    return decode(bytes, "windows-1252").value_or(QString());
}

} // namespace kestrin::text

// Decoding through ICU's converters and charset detector.
#include "text/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cstring>
#include <memory>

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
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "iso_8859-1" || label == "latin1" ||
        label == "l1" || label == "us-ascii" || label == "ascii" || label == "cp1252" || label == "x-cp1252")
        return "windows-1252";
    if (label == "x-sjis" || label == "shift-jis")
        return "Shift_JIS";
    if (fromMarkup && (label == "utf-16" || label == "utf-16le" || label == "utf-16be"))
        return "UTF-8";
    if (label == "utf-16")
        return "UTF-16LE"; // no mark: Windows' order
    return label;
}

// A share of zero bytes at odd or even places gives away UTF-16 without a mark.
QByteArray utf16ByZeros(const QByteArray& bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 8)
        return {};
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZeros += bytes[i] == '\0';
        oddZeros += bytes[i + 1] == '\0';
    }
    const qsizetype pairs = n / 2;
    if (oddZeros * 10 >= pairs * 4 && evenZeros * 10 < pairs)
        return "UTF-16LE";
    if (evenZeros * 10 >= pairs * 4 && oddZeros * 10 < pairs)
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
    QByteArray out(qsizetype(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(c.get()))) + 1, Qt::Uninitialized);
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
    if (const QByteArray wide = utf16ByZeros(bytes); !wide.isEmpty())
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
    if (encoding.isEmpty() && utf16ByZeros(bytes).isEmpty()) {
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

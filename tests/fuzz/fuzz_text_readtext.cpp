// Fuzzes the reader of outside text: no crash or hang on any bytes, read whole
// or cut at any point. A reading holds no CR (line ends are "\n"), no
// unpaired surrogate; well-formed UTF-8 and text after a byte-order mark are
// always read, and UTF-8 reads as itself.
#include "FuzzText.h"

#include "text/TextEncoding.h"

using namespace kestrin;

namespace {

void checkReading(const std::optional<text::TextReading>& r)
{
    if (!r)
        return;
    const QString& t = r->text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        FUZZ_CHECK(t[i] != u'\r');
        if (t[i].isHighSurrogate()) {
            FUZZ_CHECK(i + 1 < t.size() && t[i + 1].isLowSurrogate());
            ++i;
        } else {
            FUZZ_CHECK(!t[i].isLowSurrogate());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<text::TextReading> whole = text::readText(bytes);
    checkReading(whole);
    if (!text::bomEncoding(bytes).isEmpty())
        FUZZ_CHECK(whole.has_value());
    if (text::isUtf8(bytes)) {
        FUZZ_CHECK(whole.has_value());
        if (whole->basis == text::ReadBasis::utf8) {
            QString expected = QString::fromUtf8(bytes);
            expected.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
            FUZZ_CHECK(whole->text == expected);
        }
    }
    checkReading(text::readText(bytes.left(bytes.size() / 2 + 1), {}, true));
    checkReading(text::readText(bytes, "shift_jis"));
    return 0;
}

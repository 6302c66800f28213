// Fuzzes the RTF reader: no crash or hang on any bytes, and the text it gives
// is well formed: no unpaired surrogate, no NUL, no blank line or trailing
// blanks at its end. Bytes that begin with "{\rtf" always give a text.
#include "FuzzText.h"

#include "capture/DocumentText.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = DocumentText::rtf(bytes);
    if (bytes.startsWith("{\\rtf"))
        FUZZ_CHECK(text.has_value());
    if (!text)
        return 0;
    const QString& t = *text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        FUZZ_CHECK(!t[i].isNull());
        if (t[i].isHighSurrogate()) {
            FUZZ_CHECK(i + 1 < t.size() && t[i + 1].isLowSurrogate());
            ++i;
        } else {
            FUZZ_CHECK(!t[i].isLowSurrogate());
        }
    }
    FUZZ_CHECK(t.isEmpty() || (t.back() != u'\n' && t.back() != u' ' && t.back() != u'\t'));
    return 0;
}

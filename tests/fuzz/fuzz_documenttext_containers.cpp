// Fuzzes the readers of documents in containers: property lists (web
// archives) and Word 97 compound files. No crash, hang or runaway memory on
// any bytes; a Word text is well formed (no NUL, no unpaired surrogate).
// The first byte picks the reader, so each sees the rest as its own format.
#include "FuzzText.h"

#include "capture/DocumentText.h"
#include "capture/PropertyList.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: (void)PropertyList::parse("bplist00" + bytes); break;
    case 1: (void)DocumentText::webArchive(bytes); break;
    default: {
        const std::optional<QString> text = DocumentText::doc(bytes);
        if (!text)
            break;
        for (qsizetype i = 0; i < text->size(); ++i) {
            const QChar c = text->at(i);
            FUZZ_CHECK(!c.isNull());
            if (c.isHighSurrogate()) {
                FUZZ_CHECK(i + 1 < text->size() && text->at(i + 1).isLowSurrogate());
                ++i;
            } else {
                FUZZ_CHECK(!c.isLowSurrogate());
            }
        }
        break;
    }
    }
    return 0;
}

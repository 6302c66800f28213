// Fuzzes LinkFinder::find: every match lies inside the text, in order and
// without overlap, shows exactly the text at its range, and has a host.
#include "FuzzText.h"

#include "notes/LinkFinder.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textFrom(data, size);
    qsizetype previousEnd = 0;
    for (const LinkFinder::Match& m : LinkFinder::find(text)) {
        FUZZ_CHECK(m.range.location >= previousEnd);
        FUZZ_CHECK(m.range.length > 0);
        FUZZ_CHECK(m.range.end() <= text.size());
        FUZZ_CHECK(text.mid(m.range.location, m.range.length) == m.shown);
        FUZZ_CHECK(m.url.isValid() && !m.url.isRelative() && !m.url.host().isEmpty());
        const QString scheme = m.url.scheme();
        FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        previousEnd = m.range.end();
    }
    return 0;
}

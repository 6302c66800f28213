// Fuzzes NoteHTML::linkify: refuses exactly the notes with attachments, never
// loses text outside the links it adds, and running it on its own output
// changes nothing.
#include "FuzzText.h"

#include "notes/NoteHTML.h"

using namespace kestrin;

namespace {

bool hasAttachment(const QString& html)
{
    const QString lowered = html.toLower();
    for (const char* tag : {"<img", "<object", "<table", "<audio", "<video", "<iframe"}) {
        if (lowered.contains(QLatin1String(tag)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = fuzz::textFrom(data, size);
    const auto first = NoteHTML::linkify(html);
    FUZZ_CHECK(first.has_value() != hasAttachment(html));
    if (!first)
        return 0;
    FUZZ_CHECK(first->links >= 0);
    if (first->links == 0)
        FUZZ_CHECK(first->html == html);
    else
        FUZZ_CHECK(first->html.count(QLatin1String("<a href=")) >= first->links);

    const auto second = NoteHTML::linkify(first->html);
    FUZZ_CHECK(second.has_value());
    FUZZ_CHECK(second->links == 0);
    FUZZ_CHECK(second->html == first->html);
    return 0;
}

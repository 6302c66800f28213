// Fuzzes the reading of the model's note replies on untrusted text: a capture
// reply gives a trimmed title and body (with the capture's link in the body)
// or the one readable failure, and a note of any text makes a one-line
// reference of at most 120 excerpt characters for the name check.
#include "FuzzText.h"

#include "base/DecodeError.h"
#include "text/Graphemes.h"
#include "capture/CaptureNote.h"
#include "capture/NewNoteTasks.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::textFrom(data, size);

    CaptureInput captured;
    if (size > 0 && (data[size - 1] & 1))
        captured.url = QUrl(QStringLiteral("https://example.com/a?b=1"));
    try {
        const WritingPrompts::Draft note = parseCaptureReply(input, captured);
        FUZZ_CHECK(note.title == note.title.trimmed());
        FUZZ_CHECK(note.body == note.body.trimmed());
        if (captured.url)
            FUZZ_CHECK(note.body.contains(captured.url->toString(QUrl::FullyEncoded)));
    } catch (const DecodeError& e) {
        FUZZ_CHECK(e.message() == CaptureNote::unreadableMessage());
    }

    Note n;
    n.title = QStringLiteral("T");
    n.folder = QStringLiteral("F");
    n.body = input;
    const QString line = NewNoteTasks::referenceLine(n);
    const QString prefix = QStringLiteral("- T [F]: ");
    FUZZ_CHECK(line.startsWith(prefix));
    const QString excerpt = line.mid(prefix.size());
    FUZZ_CHECK(text::graphemeCount(excerpt) <= NewNoteTasks::kExcerptChars);
    FUZZ_CHECK(!excerpt.contains(QLatin1Char('\n')) && !excerpt.contains(QStringLiteral("  ")));
    return 0;
}

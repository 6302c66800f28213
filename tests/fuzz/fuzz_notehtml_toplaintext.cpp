// Fuzzes NoteHTML::toPlainText and its neighbours: no crash, no line breaks at
// either end of the plain text, no empty-line placeholder left behind, and
// the HTML fromPlainText writes holds only the tags of the dialect.
#include "FuzzText.h"

#include "notes/NoteHTML.h"

#include <QStringList>

using namespace kestrin;

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::textFrom(data, size);

    const QString plain = NoteHTML::toPlainText(input);
    FUZZ_CHECK(plain.isEmpty() || (!isLineBreak(plain.front()) && !isLineBreak(plain.back())));
    FUZZ_CHECK(!plain.contains(QChar(0x0001)));
    (void)NoteHTML::isEditable(input);

    // The same bytes read as plain text.
    const QString html = NoteHTML::fromPlainText(input, size % 2 == 0);
    static const QStringList dialect = {"<div>", "</div>", "<h1>", "</h1>", "<br>",       "<ul>", "</ul>",
                                        "<ol>",  "</ol>",  "<li>", "</li>", "<a href=\"", "</a>"};
    for (qsizetype at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
        bool known = false;
        for (const QString& tag : dialect)
            known = known || QStringView(html).mid(at).startsWith(tag);
        FUZZ_CHECK(known);
    }
    const QString back = NoteHTML::toPlainText(html);
    FUZZ_CHECK(!back.contains(QChar(0x0001)));
    return 0;
}

// Fuzzes the page reader's text steps on untrusted page bodies: parseHTML,
// the meta refresh, entity decoding and white-space tidying never crash, the
// text keeps to its length and holds only lines longer than 30 characters,
// and title and description come back tidied.
#include "FuzzText.h"

#include "text/Graphemes.h"
#include "notes/web/WebPage.h"

#include <QStringList>
#include <QUrl>

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int maxChars = size > 0 ? int(data[size - 1]) * 4 : 0;
    const QString input = fuzz::textFrom(data, size);
    const QUrl url(QStringLiteral("https://www.example.com/a/page"));

    const WebPage::Page page = WebPage::parseHTML(input, url, QStringLiteral("example.com"), maxChars);
    FUZZ_CHECK(text::graphemeCount(page.text) <= maxChars);
    FUZZ_CHECK(page.title == page.title.trimmed());
    FUZZ_CHECK(page.description == page.description.trimmed());
    FUZZ_CHECK(!page.title.contains(QStringLiteral("\n\n\n")));
    const QStringList lines = page.text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        FUZZ_CHECK(text::graphemeCount(lines[i]) > 30);

    if (const auto target = WebPage::metaRefresh(input, url))
        FUZZ_CHECK(target->isValid() && !target->scheme().isEmpty());
    (void)WebPage::decodeEntities(input);
    const QString tidy = WebPage::tidyWhitespace(input);
    FUZZ_CHECK(!tidy.contains(QStringLiteral("  ")) && !tidy.contains(QStringLiteral("\n\n\n")));
    return 0;
}

// Linking the addresses of a text.
#include "notes/web/LinkedText.h"

#include "text/Regex.h"
#include "notes/web/LinkEnricher.h"

#include <algorithm>
#include <vector>

namespace kestrin::LinkedText {

namespace {

// A conservative form of what desktop data detectors take for a mail address.
const text::Regex& mailPattern()
{
    static const text::Regex pattern(
        QStringLiteral(
            R"re((?:mailto:)?([A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,}))re"),
        text::Regex::CaseInsensitive, 200);
    return pattern;
}

} // namespace

QList<Span> mailAddresses(const QString& text)
{
    QList<Span> out;
    for (const text::Regex::Match& m : mailPattern().findAll(text)) {
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(m.group(1));
        out.append(Span{LinkFinder::Range{m.start, m.length()}, url});
    }
    return out;
}

QList<Span> spans(const QString& text, const QList<Span>& existing)
{
    const qsizetype n = text.size();
    // The address each unit links to: an index into `urls`, -1 for none.
    std::vector<int> at(size_t(n), -1);
    QList<QUrl> urls;
    auto place = [&](const Span& s, bool keepCovered) {
        const qsizetype b = s.range.location;
        const qsizetype e = s.range.end();
        if (b < 0 || s.range.length <= 0 || e > n)
            return;
        if (keepCovered) {
            const int first = at[size_t(b)];
            bool covered = first >= 0;
            for (qsizetype i = b; covered && i < e; ++i)
                covered = at[size_t(i)] >= 0 && urls[at[size_t(i)]] == urls[first];
            // One link over the whole stretch: it stays.
            if (covered)
                return;
        }
        urls.append(s.url);
        const int index = int(urls.size() - 1);
        for (qsizetype i = b; i < e; ++i)
            at[size_t(i)] = index;
    };
    for (const Span& s : existing)
        place(s, false);
    for (const LinkFinder::Match& m : LinkFinder::find(text))
        place(Span{m.range, m.url}, true);
    for (const Span& s : mailAddresses(text))
        place(s, true);

    QList<Span> out;
    for (qsizetype i = 0; i < n;) {
        if (at[size_t(i)] < 0) {
            ++i;
            continue;
        }
        const QUrl& url = urls[at[size_t(i)]];
        qsizetype j = i + 1;
        while (j < n && at[size_t(j)] >= 0 && urls[at[size_t(j)]] == url)
            ++j;
        out.append(Span{LinkFinder::Range{i, j - i}, url});
        i = j;
    }
    return out;
}

QList<QUrl> uniqueLinkURLs(const QString& text, int limit)
{
    // The first link is taken whatever the limit, as with a limit of one.
    return LinkEnricher::linkURLs(text, std::max(1, limit));
}

} // namespace kestrin::LinkedText

// Reading a page's preview metadata.
#include "notes/web/LinkMetadata.h"

#include "text/Regex.h"
#include "notes/LinkFinder.h"
#include "notes/web/WebPage.h"

#include <algorithm>

namespace kestrin::LinkMetadata {

namespace {

// Bounded searches: the page is untrusted input.
constexpr int kRegexLimitMs = 200;

QString collapse(const QString& s) { return s.simplified(); }

// Turns blank text into no value, so that a title made only of white space lets the next source be
// tried.
std::optional<QString> nonEmpty(const std::optional<QString>& s)
{
    if (!s)
        return std::nullopt;
    const QString t = collapse(*s);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Resolves `raw` against the page, so "/a.png" and "//host/a.png" both become full addresses. A
// result that is not http or https with a host, such as a data: address, gives no value.
std::optional<QUrl> webAddress(const QString& raw, const QUrl& base)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url = base.resolved(QUrl(trimmed));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// A tag attribute's value pattern, compiled once per attribute name.
const text::Regex& attributePattern(const QString& name)
{
    // The leading \s keeps data-rel from matching as rel. The value lands in group 1 when
    // double-quoted, 2 when single-quoted and 3 when bare.
    static const text::Regex rel(QStringLiteral(R"re(\srel\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                 text::Regex::CaseInsensitive, kRegexLimitMs);
    static const text::Regex href(QStringLiteral(R"re(\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                  text::Regex::CaseInsensitive, kRegexLimitMs);
    static const text::Regex sizes(QStringLiteral(R"re(\ssizes\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                   text::Regex::CaseInsensitive, kRegexLimitMs);
    if (name == QLatin1String("rel"))
        return rel;
    if (name == QLatin1String("href"))
        return href;
    return sizes;
}

// The value of attribute `name` (rel, href or sizes) inside one tag's text.
std::optional<QString> attribute(const QString& tag, const QString& name)
{
    const auto m = attributePattern(name).find(tag);
    if (!m)
        return std::nullopt;
    // Only the alternative that matched has a group: href='/a.png' is found in group 2.
    for (int g = 1; g <= 3; ++g)
        if (m->hasGroup(g))
            return WebPage::decodeEntities(m->group(g));
    return std::nullopt;
}

// The head only: everything before <body, at most 512 KiB.
QString headOf(const QString& html)
{
    static const text::Regex body(QStringLiteral("<body[\\s>]"), text::Regex::CaseInsensitive, kRegexLimitMs);
    // Cutting before the search bounds the text it runs over; without a body tag the whole piece
    // counts as the head.
    QString head = html.left(512 * 1024);
    if (const auto m = body.find(head))
        head.truncate(m->start);
    return head;
}

struct IconLink {
    QUrl url;
    int rank;  // smaller is better
    int size;  // the larger declared side; 0 when unknown
    int order; // position in the page
};

// The largest side among the listed sizes: "16x16 48x32" gives 48. A word such as "any" does not
// split into two parts at the x and leaves 0.
int declaredSize(const QString& tag)
{
    const std::optional<QString> sizes = attribute(tag, QStringLiteral("sizes"));
    if (!sizes)
        return 0;
    int best = 0;
    for (const QString& item : sizes->split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList wh = item.toLower().split(QLatin1Char('x'));
        if (wh.size() == 2)
            best = std::max({best, wh[0].toInt(), wh[1].toInt()});
    }
    return best;
}

} // namespace

// Title and image each take the first source that yields a usable value, while icons are all
// collected and then ordered best first. Relative addresses are resolved against `pageURL`, and
// only the head is searched, so tags in the body do not count.
Metadata parse(const QString& html, const QUrl& pageURL)
{
    Metadata out;
    const QString head = headOf(html);

    out.title = nonEmpty(WebPage::metaContent({QStringLiteral("og:title")}, head));
    if (!out.title)
        out.title = nonEmpty(WebPage::metaContent({QStringLiteral("twitter:title")}, head));
    if (!out.title) {
        static const text::Regex title(QStringLiteral(R"re(<title[^>]*>([\s\S]*?)</title>)re"),
                                       text::Regex::CaseInsensitive, kRegexLimitMs);
        if (const auto m = title.find(head))
            out.title = nonEmpty(WebPage::decodeEntities(m->group(1)));
    }

    const QStringList imageKeys{QStringLiteral("og:image:secure_url"), QStringLiteral("og:image"),
                                QStringLiteral("og:image:url"), QStringLiteral("twitter:image"),
                                QStringLiteral("twitter:image:src")};
    for (const QString& key : imageKeys) {
        // Asking for one key at a time keeps the list's order of preference. A value that is no
        // web address leaves the image unset, and the next key is tried.
        if (const auto value = WebPage::metaContent({key}, head))
            if ((out.image = webAddress(*value, pageURL)))
                break;
    }

    // Touch icons are drawn for large tiles; plain icons are often 16 pixels.
    static const text::Regex linkTag(QStringLiteral(R"re(<link\b[^>]*>)re"), text::Regex::CaseInsensitive,
                                     kRegexLimitMs);
    QList<IconLink> icons;
    int order = 0;
    for (const text::Regex::Match& m : linkTag.findAll(head)) {
        const QString tag = m.text();
        const std::optional<QString> rel = attribute(tag, QStringLiteral("rel"));
        const std::optional<QString> href = attribute(tag, QStringLiteral("href"));
        if (!rel || !href)
            continue;
        // rel holds a list of words, so "shortcut icon" counts as an icon, while "mask-icon" is a
        // different word and does not.
        const QStringList words = rel->toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int rank = -1;
        if (words.contains(QLatin1String("apple-touch-icon"))
            || words.contains(QLatin1String("apple-touch-icon-precomposed")))
            rank = 0;
        else if (words.contains(QLatin1String("icon")))
            rank = 1;
        if (rank < 0)
            continue;
        if (const auto url = webAddress(*href, pageURL))
            icons.append(IconLink{*url, rank, declaredSize(tag), order++});
    }
    // Rank outweighs size: a touch icon of unknown size comes before a plain icon of 512. The
    // stable sort leaves equals in page order.
    std::stable_sort(icons.begin(), icons.end(), [](const IconLink& a, const IconLink& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.size > b.size;
    });
    // Duplicates are dropped after sorting, so an address listed twice keeps its better place.
    for (const IconLink& icon : icons)
        if (!out.icons.contains(icon.url))
            out.icons.append(icon.url);
    // The conventional address at the root of the host comes last, as a fallback the page did not
    // name. Nothing here checks that it exists.
    if (const auto favicon = webAddress(QStringLiteral("/favicon.ico"), pageURL))
        if (!out.icons.contains(*favicon))
            out.icons.append(*favicon);
    return out;
}

QString displayHost(const QUrl& url)
{
    QString host = url.host();
    // An address without a host, such as a mailto link, falls back to its absolute string.
    if (host.isEmpty())
        host = LinkFinder::absoluteString(url);
    host.remove(QStringLiteral("www."));
    return host;
}

} // namespace kestrin::LinkMetadata

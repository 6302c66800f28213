// What a fetched page says: decoding the body, the meta refresh, and taking
// title, description and readable text out of HTML by a fixed series of
// pattern passes, or out of a PDF. Page bodies are untrusted and up to 8 MB,
// so every pattern runs with a time limit; a pass that runs out of time counts
// as finding nothing.
#include "text/Graphemes.h"
#include "text/HtmlEntities.h"
#include "text/Regex.h"
#include "text/Whitespace.h"
#include "notes/LinkFinder.h"
#include "notes/NoteHTML.h"
#include "notes/web/PdfReader.h"
#include "notes/web/WebPage.h"

#include <QStringDecoder>

#include <map>
#include <memory>
#include <mutex>

namespace kestrin::WebPage {

using text::Regex;

namespace {

// Roughly milliseconds per search (ICU counts steps of its match engine).
constexpr int kTimeLimit = 1500;

constexpr Regex::Options kNoCase = Regex::CaseInsensitive;

const QStringList& titleKeys()
{
    static const QStringList keys = {QStringLiteral("og:title"), QStringLiteral("twitter:title")};
    return keys;
}

const QStringList& descriptionKeys()
{
    static const QStringList keys = {QStringLiteral("og:description"), QStringLiteral("description"),
                                     QStringLiteral("twitter:description")};
    return keys;
}

// Elements whose content is never readable text, removed in this order.
const std::vector<Regex>& removals()
{
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const char* name :
             {"script", "style", "noscript", "svg", "nav", "header", "footer", "aside", "form", "iframe", "template"}) {
            const QString n = QString::fromLatin1(name);
            out.emplace_back(QStringLiteral("<") + n + QStringLiteral("\\b[\\s\\S]*?</") + n + QStringLiteral(">"),
                             kNoCase, kTimeLimit);
        }
        return out;
    }();
    return patterns;
}

// From the first opening tag to the last closing one (greedy).
const Regex& container(const QString& name)
{
    static const Regex article(QStringLiteral("<article\\b[\\s\\S]*</article>"), kNoCase, kTimeLimit);
    static const Regex main(QStringLiteral("<main\\b[\\s\\S]*</main>"), kNoCase, kTimeLimit);
    return name == QLatin1String("article") ? article : main;
}

const Regex& anyTag()
{
    static const Regex r(QStringLiteral("<[^>]+>"), Regex::NoOptions, kTimeLimit);
    return r;
}

// The two meta tag shapes for one key: name before content, content before
// name. The key goes in verbatim; only the fixed keys above are ever used.
struct MetaPatterns {
    Regex nameFirst;
    Regex contentFirst;
};

const MetaPatterns& metaPatterns(const QString& key)
{
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<MetaPatterns>> cache;
    std::lock_guard guard(lock);
    auto& slot = cache[key];
    if (!slot) {
        slot = std::make_unique<MetaPatterns>(MetaPatterns{
            Regex(QStringLiteral(R"re(<meta[^>]+(?:property|name)\s*=\s*["'])re") + key
                      + QStringLiteral(R"re(["'][^>]*content\s*=\s*["']([^"']*)["'])re"),
                  kNoCase, kTimeLimit),
            Regex(QStringLiteral(R"re(<meta[^>]+content\s*=\s*["']([^"']*)["'][^>]*(?:property|name)\s*=\s*["'])re")
                      + key + QStringLiteral(R"re(["'])re"),
                  kNoCase, kTimeLimit),
        });
    }
    return *slot;
}

// More than `n` user-perceived characters, without counting them all.
bool longerThan(const QString& s, qsizetype n)
{
    if (s.size() <= n)
        return false;
    return text::graphemeOffset(s, n) < s.size();
}

// Swift-style last path component: "paper.pdf" of /a/paper.pdf, "a" of /a/,
// "/" of the root, empty without a path.
QString lastPathComponent(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return QString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString decodeEntities(const QString& input)
{
    // A page's no-break spaces read as spaces in its text and title.
    const QString once = text::decodeEntities(input, {.nbspAsSpace = true});
    // Pages that escape twice ("&amp;#39;", "&amp;hellip;" in a title) read
    // as meant; "&amp;lt;" stays the "&lt;" the page shows.
    qsizetype amp = once.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return once;
    QString out;
    qsizetype from = 0;
    for (; amp >= 0; amp = once.indexOf(QLatin1Char('&'), amp + 1)) {
        if (amp < from)
            continue;
        const text::Entity e = text::entityAt(once, amp);
        if (e.length == 0 || e.text == QLatin1String("<") || e.text == QLatin1String(">")
            || e.text == QLatin1String("&") || e.text == QLatin1String("\""))
            continue;
        out += QStringView(once).mid(from, amp - from);
        out += e.text == QChar(0xA0) ? QStringLiteral(" ") : e.text;
        from = amp + e.length;
    }
    out += QStringView(once).mid(from);
    return out;
}

QString tidyWhitespace(const QString& input)
{
    static const Regex blanks(QStringLiteral("[ \\t]+"), Regex::NoOptions, kTimeLimit);
    static const Regex lineFeeds(QStringLiteral("\\n{3,}"), Regex::NoOptions, kTimeLimit);
    return lineFeeds.replace(blanks.replace(input, QStringLiteral(" ")), QStringLiteral("\n\n")).trimmed();
}

std::optional<QString> metaContent(const QStringList& keys, const QString& html)
{
    for (const QString& key : keys) {
        const MetaPatterns& p = metaPatterns(key);
        for (const Regex* r : {&p.nameFirst, &p.contentFirst}) {
            const std::optional<Regex::Match> m = r->find(html);
            if (m && !m->group(1).isEmpty())
                return decodeEntities(m->group(1));
        }
    }
    return std::nullopt;
}

Page parseHTML(const QString& html, const QUrl& url, const QString& site, int maxChars)
{
    // Title and description come from the untouched page.
    QString title;
    if (const auto meta = metaContent(titleKeys(), html)) {
        title = *meta;
    } else {
        static const Regex titleElement(QStringLiteral("<title[^>]*>[\\s\\S]*?</title>"), kNoCase, kTimeLimit);
        if (const auto m = titleElement.find(html))
            title = decodeEntities(anyTag().replace(m->text(), QString()));
    }
    const QString description = metaContent(descriptionKeys(), html).value_or(QString());

    QString page = html;
    for (const Regex& r : removals())
        page = r.replace(page, QStringLiteral(" "));

    QString body;
    if (const auto m = container(QStringLiteral("article")).find(page))
        body = m->text();
    else if (const auto m2 = container(QStringLiteral("main")).find(page))
        body = m2->text();
    else
        body = page;
    page.clear();

    static const Regex breaks(QStringLiteral("<(br|/p|/li|/h[1-6]|/div|/tr|/blockquote)[^>]*>"), kNoCase, kTimeLimit);
    body = breaks.replace(body, QStringLiteral("\n"));
    body = anyTag().replace(body, QStringLiteral(" "));
    body = decodeEntities(body);
    // White space inside lines becomes one space; line feeds stay as breaks.
    static const Regex blanksInLine(QStringLiteral("[\\s&&[^\\n]]+"), Regex::NoOptions, kTimeLimit);
    body = blanksInLine.replace(body, QStringLiteral(" "));

    QStringList kept;
    qsizetype keptChars = 0;
    for (const QString& raw : body.split(QLatin1Char('\n'))) {
        const QString line = text::trimHorizontal(raw);
        if (!longerThan(line, 30))
            continue;
        kept.append(line);
        // Once the kept lines are longer than the cut, later lines cannot
        // reach the result (no character spans a line feed).
        keptChars += text::graphemeCount(line) + 1;
        if (keptChars > maxChars + 1)
            break;
    }
    const QString text = text::graphemePrefix(kept.join(QLatin1Char('\n')), maxChars);

    return Page{LinkFinder::absoluteString(url), tidyWhitespace(title), tidyWhitespace(description), text, site};
}

std::optional<QUrl> metaRefresh(const QString& html, const QUrl& base)
{
    static const Regex refresh(
        QStringLiteral(
            R"re(<meta[^>]+http-equiv\s*=\s*["']?refresh["']?[^>]*content\s*=\s*["'][^"']*url\s*=\s*([^"'>\s]+))re"),
        kNoCase, kTimeLimit);
    static const Regex urlPart(QStringLiteral(R"re(url\s*=\s*[^"'>\s]+)re"), kNoCase, kTimeLimit);
    const std::optional<Regex::Match> tag = refresh.find(html);
    if (!tag)
        return std::nullopt;
    const std::optional<Regex::Match> part = urlPart.find(tag->text());
    if (!part)
        return std::nullopt;
    const QString s = part->text();
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    const QString target = text::trimHorizontal(s.mid(eq + 1));
    if (target.isEmpty())
        return std::nullopt;
    const QUrl relative(target, QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl resolved = base.resolved(relative);
    if (!resolved.isValid() || resolved.scheme().isEmpty())
        return std::nullopt;
    return resolved;
}

QString decodeBody(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

std::optional<Page> readPDF(const QByteArray& body, const QUrl& url, const QUrl& finalURL, const QString& site,
                            int maxChars)
{
    const std::unique_ptr<PdfReader::Document> doc = PdfReader::shared().open(body);
    if (!doc)
        return std::nullopt;

    // Pages are read until the tidied text is long enough for the cut: text
    // that follows a line feed cannot change what comes before it.
    QString all;
    qsizetype nextCheck = qsizetype(maxChars) + 1;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const std::optional<QString> page = doc->pageText(i);
        if (!page)
            continue;
        if (i > 0)
            all += QLatin1Char('\n');
        all += *page;
        if (all.size() >= nextCheck) {
            if (longerThan(tidyWhitespace(all), maxChars + 1))
                break;
            nextCheck = all.size() * 2;
        }
    }
    const QString tidied = tidyWhitespace(all);

    const QString title = doc->title().value_or(lastPathComponent(finalURL));
    return Page{LinkFinder::absoluteString(url), title, QString(), text::graphemePrefix(tidied, maxChars), site};
}

QString siteOf(const QUrl& finalURL)
{
    QString host = finalURL.host();
    host.replace(QStringLiteral("www."), QString(), Qt::CaseSensitive);
    return host;
}

} // namespace kestrin::WebPage

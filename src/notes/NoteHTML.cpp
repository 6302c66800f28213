// Plain text <-> Apple Notes HTML. The patterns mirror exactly what Apple Notes
// writes, so every one is ICU syntax with default options (case-sensitive, "."
// stops at line ends, "^"/"$" at the ends of the input) unless noted.
#include "notes/NoteHTML.h"
#include "text/Whitespace.h"

#include "notes/web/LinkFinder.h"
#include "text/Regex.h"

#include <QSet>
#include <QStringList>

namespace kestrin::NoteHTML {
using text::isHorizontalSpace;
using text::trimHorizontal;

namespace {

using text::Regex;

QString escapeHTML(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimLineBreaks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isLineBreak(s[b]))
        ++b;
    while (e > b && isLineBreak(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString trimWhitespaceAndLineBreaks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (isHorizontalSpace(s[b]) || isLineBreak(s[b])))
        ++b;
    while (e > b && (isHorizontalSpace(s[e - 1]) || isLineBreak(s[e - 1])))
        --e;
    return s.mid(b, e - b);
}

const Regex& bulletItem()
{
    static const Regex re(QStringLiteral("^[-*\u2022]\\s+(.+)$"));
    return re;
}

const Regex& numberedItem()
{
    static const Regex re(QStringLiteral("^\\d+[.)]\\s+(.+)$"));
    return re;
}

const Regex& anyTag()
{
    static const Regex re(QStringLiteral("<[^>]+>"));
    return re;
}

} // namespace

QString decodeEntities(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Last, so "&amp;lt;" stays "&lt;" rather than becoming "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

QString escapeWithLinks(const QString& plain)
{
    const QList<LinkFinder::Match> links = LinkFinder::find(plain);
    if (links.isEmpty())
        return escapeHTML(plain);
    QString out;
    out.reserve(plain.size() + links.size() * 48);
    qsizetype cursor = 0;
    for (const LinkFinder::Match& link : links) {
        out += escapeHTML(plain.mid(cursor, link.range.location - cursor));
        out += QLatin1String("<a href=\"");
        out += escapeHTML(link.absoluteString());
        out += QLatin1String("\">");
        out += escapeHTML(link.shown);
        out += QLatin1String("</a>");
        cursor = link.range.end();
    }
    out += escapeHTML(plain.mid(cursor));
    return out;
}

QString fromPlainText(const QString& plain, bool firstLineIsTitle)
{
    QString normalized = plain;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));

    QString out;
    QString openList; // "", "ul" or "ol"
    bool wroteContent = false;
    bool title = firstLineIsTitle;

    auto closeList = [&] {
        if (!openList.isEmpty()) {
            out += QLatin1String("</") + openList + QLatin1String(">");
            openList.clear();
        }
    };
    auto listItem = [&](const QString& kind, const QString& item) {
        if (openList != kind) {
            closeList();
            out += QLatin1String("<") + kind + QLatin1String(">");
            openList = kind;
        }
        out += QLatin1String("<li>") + escapeWithLinks(item) + QLatin1String("</li>");
    };

    for (const QString& raw : lines) {
        const QString line = trimHorizontal(raw);
        if (line.isEmpty()) {
            closeList();
            if (wroteContent)
                out += QLatin1String("<div><br></div>");
            continue;
        }
        if (title) {
            // The title is never read as a list item, marker and all.
            out += QLatin1String("<div><h1>") + escapeWithLinks(line) + QLatin1String("</h1></div>");
            title = false;
        } else if (const auto m = bulletItem().find(line)) {
            listItem(QStringLiteral("ul"), m->group(1));
        } else if (const auto m = numberedItem().find(line)) {
            listItem(QStringLiteral("ol"), m->group(1));
        } else {
            closeList();
            out += QLatin1String("<div>") + escapeWithLinks(line) + QLatin1String("</div>");
        }
        wroteContent = true;
    }
    closeList();
    return out;
}

QString normalize(const QString& html)
{
    static const Regex appleTitle(QStringLiteral(
        R"re(^\s*<div>\s*<b>\s*<span style="font-size: 21px">(.*?)</span>\s*</b>\s*</div>)re"));
    static const Regex smallText(QStringLiteral(R"re(<span style="font-size: 1[12](?:\.\d+)?px">(.*?)</span>)re"));
    static const Regex underlinedAddress(QStringLiteral(R"re(<u>((?:https?://|www\.)[^<\s]+)</u>)re"));

    QString s = html;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s = appleTitle.replace(s, QStringLiteral("<div><h1>$1</h1></div>"));
    s = smallText.replace(s, QStringLiteral("$1"));
    s = underlinedAddress.replace(s, QStringLiteral("$1"));
    return s;
}

QString toPlainText(const QString& html)
{
    static const Regex headingInDiv(QStringLiteral(R"re(<div[^>]*>\s*(<h[1-6][^>]*>.*?</h[1-6]>)\s*</div>)re"));
    static const Regex emptyLine(QStringLiteral(R"re(<div[^>]*>\s*<br\s*/?>\s*</div>)re"));
    static const Regex breakBeforeLineEnd(QStringLiteral(R"re(<br\s*/?>\s*</div>)re"));
    static const Regex listItemStart(QStringLiteral(R"re(<li[^>]*>)re"));
    static const Regex lineEnd(QStringLiteral(R"re(</(div|h[1-6]|p|li)>|<br\s*/?>)re"));

    // U+0001 holds the place of an empty line until the tags are gone.
    const QString emptyMark = QString(QChar(0x0001));
    QString s = normalize(html);
    s = headingInDiv.replace(s, QStringLiteral("$1"));
    s = emptyLine.replace(s, emptyMark);
    s = breakBeforeLineEnd.replace(s, QStringLiteral("</div>"));
    s = listItemStart.replace(s, QStringLiteral("- "));
    s = lineEnd.replace(s, QStringLiteral("\n"));
    s = anyTag().replace(s, QString());
    s = decodeEntities(s);
    s.replace(emptyMark, QStringLiteral("\n"));
    return trimLineBreaks(s);
}

bool isEditable(const QString& html)
{
    static const Regex openingTag(QStringLiteral(R"re(<\s*([a-zA-Z][a-zA-Z0-9]*))re"));
    static const Regex nestedList(QStringLiteral(R"re(<li[^>]*>(?:(?!</li>).)*<(ul|ol))re"));
    static const Regex link(QStringLiteral(
        R"re(<a\s[^>]*?href=(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>(.*?)</a>)re"));
    static const QSet<QString> allowed = {
        QStringLiteral("div"), QStringLiteral("br"), QStringLiteral("h1"), QStringLiteral("h2"),
        QStringLiteral("h3"),  QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("li"),
        QStringLiteral("p"),   QStringLiteral("a"),
    };

    const QString s = normalize(html);
    for (const Regex::Match& m : openingTag.findAll(s)) {
        if (!allowed.contains(m.group(1).toLower()))
            return false;
    }
    if (nestedList.contains(s))
        return false;
    for (const Regex::Match& m : link.findAll(s)) {
        QString address;
        for (int g = 1; g <= 3; ++g) {
            if (m.hasGroup(g)) {
                address = m.group(g);
                break;
            }
        }
        const QString shown = anyTag().replace(m.group(4), QString());
        if (comparableLink(address) != comparableLink(shown))
            return false;
    }
    return true;
}

QString comparableLink(const QString& addressOrText)
{
    QString s = trimWhitespaceAndLineBreaks(decodeEntities(addressOrText)).toLower();
    for (const char* prefix : {"https://", "http://", "www."}) {
        if (s.startsWith(QLatin1String(prefix)))
            s.remove(0, qsizetype(qstrlen(prefix)));
    }
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

namespace {

// Splits HTML into whole tags and runs of text. A "<" that opens no complete
// tag (no ">" follows anywhere) cannot start a tag later either, so it and
// everything after it belong to the text run it stands in.
struct Token {
    QString text;
    bool isTag = false;
};

QList<Token> tokenize(const QString& html)
{
    QList<Token> tokens;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (html[i] == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close >= 0) {
                tokens.append(Token{html.mid(i, close - i + 1), true});
                i = close + 1;
                continue;
            }
            const QString rest = html.mid(i);
            if (!tokens.isEmpty() && !tokens.back().isTag)
                tokens.back().text += rest;
            else
                tokens.append(Token{rest, false});
            break;
        }
        qsizetype next = html.indexOf(QLatin1Char('<'), i);
        if (next < 0)
            next = n;
        tokens.append(Token{html.mid(i, next - i), false});
        i = next;
    }
    return tokens;
}

} // namespace

std::optional<Linkified> linkify(const QString& html)
{
    const QString lowered = html.toLower();
    for (const char* blocker : {"<img", "<object", "<table", "<audio", "<video", "<iframe"}) {
        if (lowered.contains(QLatin1String(blocker)))
            return std::nullopt;
    }

    Linkified result;
    result.html.reserve(html.size());
    int linkDepth = 0;
    int underlineDepth = 0;
    for (const Token& token : tokenize(html)) {
        if (token.isTag) {
            result.html += token.text;
            const QString tag = token.text.toLower();
            if (tag.startsWith(QLatin1String("<a ")) || tag == QLatin1String("<a>"))
                ++linkDepth;
            else if (tag.startsWith(QLatin1String("</a")))
                linkDepth = std::max(0, linkDepth - 1);
            if (tag.startsWith(QLatin1String("<u>")) || tag.startsWith(QLatin1String("<u ")))
                ++underlineDepth;
            else if (tag.startsWith(QLatin1String("</u")))
                underlineDepth = std::max(0, underlineDepth - 1);
            continue;
        }
        // Text inside a link or an underline is never linked again.
        if (linkDepth > 0 || underlineDepth > 0) {
            result.html += token.text;
            continue;
        }
        const QString linked = escapeWithLinks(decodeEntities(token.text));
        const int made = int(linked.count(QLatin1String("<a href=")));
        if (made >= 1) {
            result.html += linked;
            result.links += made;
        } else {
            result.html += token.text;
        }
    }
    return result;
}

} // namespace kestrin::NoteHTML

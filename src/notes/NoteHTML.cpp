// Plain text <-> the notes bridge's HTML. The patterns mirror exactly what the
// host's store writes, so every one is ICU syntax with default options (case-sensitive, "."
// stops at line ends, "^"/"$" at the ends of the input) unless noted.
#include "notes/NoteHTML.h"

#include "text/HtmlEntities.h"
#include "text/Regex.h"
#include "text/Whitespace.h"
#include "notes/LinkFinder.h"

#include <QSet>
#include <QStringList>

#include <limits>

namespace kestrin::NoteHTML {
using text::isHorizontalSpace;
using text::isLineBreak;

namespace {

using text::Regex;

// Appends `text` with &, < and > escaped.
void appendEscaped(QString& out, QStringView text)
{
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'&' && c != u'<' && c != u'>')
            continue;
        out += text.mid(copied, i - copied);
        out += c == u'&'   ? QLatin1StringView("&amp;")
               : c == u'<' ? QLatin1StringView("&lt;")
                           : QLatin1StringView("&gt;");
        copied = i + 1;
    }
    out += text.mid(copied);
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

namespace {

void decodeEntitiesInPlace(QString& s)
{
    if (!s.contains(QLatin1Char('&')))
        return;
    // A no-break space reads as the space it shows as.
    s = text::decodeEntities(s, {.nbspAsSpace = true});
}

} // namespace

QString decodeEntities(const QString& text)
{
    QString s = text;
    decodeEntitiesInPlace(s);
    return s;
}

namespace {

// Appends `plain` escaped, its links wrapped in a elements.
void appendWithLinks(QString& out, QStringView plain)
{
    // Most lines hold no link, and a search for one tries the pattern at
    // every position: the scan rules those out first.
    if (!LinkFinder::mayHoldLink(plain)) {
        appendEscaped(out, plain);
        return;
    }
    const QString text = plain.toString();
    const QList<LinkFinder::Match> links = LinkFinder::find(text);
    qsizetype cursor = 0;
    for (const LinkFinder::Match& link : links) {
        appendEscaped(out, plain.mid(cursor, link.range.location - cursor));
        out += QLatin1StringView("<a href=\"");
        appendEscaped(out, link.absoluteString());
        out += QLatin1StringView("\">");
        appendEscaped(out, link.shown);
        out += QLatin1StringView("</a>");
        cursor = link.range.end();
    }
    appendEscaped(out, plain.mid(cursor));
}

// The item text of a list line ("- milk", "2. milk"), when it is one. Only a
// line that begins as the pattern must is searched.
std::optional<QString> bulletText(const QString& plain, qsizetype start, qsizetype end)
{
    const char16_t first = plain[start].unicode();
    if (first != u'-' && first != u'*' && first != 0x2022)
        return std::nullopt;
    const auto m = bulletItem().findIn(plain, start, end, start);
    return m ? std::optional(m->group(1)) : std::nullopt;
}

std::optional<QString> numberedText(const QString& plain, qsizetype start, qsizetype end)
{
    // \d is any decimal digit: outside ASCII, ICU decides.
    const char16_t first = plain[start].unicode();
    if (first < 0x80 && !(first >= u'0' && first <= u'9'))
        return std::nullopt;
    const auto m = numberedItem().findIn(plain, start, end, start);
    return m ? std::optional(m->group(1)) : std::nullopt;
}

} // namespace

QString escapeWithLinks(const QString& plain)
{
    QString out;
    out.reserve(plain.size());
    appendWithLinks(out, plain);
    return out;
}

QString fromPlainText(const QString& plain, bool firstLineIsTitle)
{
    // One pass over the lines, written straight into one buffer: a pasted
    // note may be megabytes. Lines end at "\n", and a "\r" before it goes
    // with the break.
    QString out;
    out.reserve(plain.size() + plain.size() / 4 + 64);
    QLatin1StringView openList; // "", "ul" or "ol"
    bool wroteContent = false;
    bool title = firstLineIsTitle;

    auto closeList = [&] {
        if (!openList.isEmpty()) {
            out += QLatin1StringView("</");
            out += openList;
            out += QLatin1Char('>');
            openList = {};
        }
    };
    auto listItem = [&](QLatin1StringView kind, QStringView item) {
        if (openList != kind) {
            closeList();
            out += QLatin1Char('<');
            out += kind;
            out += QLatin1Char('>');
            openList = kind;
        }
        out += QLatin1StringView("<li>");
        appendWithLinks(out, item);
        out += QLatin1StringView("</li>");
    };

    const QStringView all(plain);
    for (qsizetype start = 0; start <= plain.size();) {
        qsizetype next = plain.indexOf(QLatin1Char('\n'), start);
        if (next < 0)
            next = plain.size();
        qsizetype end = next;
        if (end > start && next < plain.size() && plain[end - 1] == QLatin1Char('\r'))
            --end;
        const QStringView line = text::trimHorizontal(all.mid(start, end - start));
        const qsizetype lineStart = line.data() - plain.constData();
        const qsizetype lineEnd = lineStart + line.size();
        start = next + 1;

        if (line.isEmpty()) {
            closeList();
            if (wroteContent)
                out += QLatin1StringView("<div><br></div>");
            continue;
        }
        if (title) {
            // The title is never read as a list item, marker and all.
            out += QLatin1StringView("<div><h1>");
            appendWithLinks(out, line);
            out += QLatin1StringView("</h1></div>");
            title = false;
        } else if (const auto item = bulletText(plain, lineStart, lineEnd)) {
            listItem(QLatin1StringView("ul"), *item);
        } else if (const auto item = numberedText(plain, lineStart, lineEnd)) {
            listItem(QLatin1StringView("ol"), *item);
        } else {
            closeList();
            out += QLatin1StringView("<div>");
            appendWithLinks(out, line);
            out += QLatin1StringView("</div>");
        }
        wroteContent = true;
    }
    closeList();
    return out;
}

QString normalize(const QString& html)
{
    static const Regex smallText(QStringLiteral(R"re(<span style="font-size: 1[12](?:\.\d+)?px">(.*?)</span>)re"));
    static const Regex underlinedAddress(QStringLiteral(R"re(<u>((?:https?://|www\.)[^<\s]+)</u>)re"));

    QString s = html;
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    // Searched only where their opening text is: most notes have none, and a
    // search tries every position of megabytes.
    if (s.contains(QLatin1StringView("<span style=\"font-size: 1")))
        s = smallText.replace(s, QStringLiteral("$1"));
    if (s.contains(QLatin1StringView("<u>")))
        s = underlinedAddress.replace(s, QStringLiteral("$1"));
    return s;
}

namespace {

// The passes that turn a note's HTML into lines. Each is one scan with what
// an ICU search for its pattern would match (the pattern is beside it), so a
// note of megabytes costs one copy per pass, not a regular-expression search
// at every position.

// ICU's \s: the White_Space property.
bool isSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A search of one text for the passes below.
class Scan {
public:
    explicit Scan(const QString& s) : s_(s) {}
    const QString& text() const { return s_; }
    qsizetype size() const { return s_.size(); }
    QChar operator[](qsizetype i) const { return s_[i]; }

    bool at(qsizetype i, QLatin1StringView literal) const { return QStringView(s_).mid(i).startsWith(literal); }

    qsizetype skipSpace(qsizetype i) const
    {
        while (i < s_.size() && isSpace(s_[i].unicode()))
            ++i;
        return i;
    }

    // "[^>]*>" from i: the end of the tag, or -1 when no ">" follows (nor
    // will one after any later position). Remembers the ">" it found, so
    // many tags opened before one ">" cost one search.
    qsizetype tagEnd(qsizetype i)
    {
        if (!(gtFrom_ <= i && i <= gt_)) {
            gtFrom_ = i;
            gt_ = s_.indexOf(QLatin1Char('>'), i);
            if (gt_ < 0)
                gt_ = std::numeric_limits<qsizetype>::max();
        }
        return gt_ == std::numeric_limits<qsizetype>::max() ? -1 : gt_ + 1;
    }

    // "<br\s*/?>" at i: its end, or -1.
    qsizetype lineBreakEnd(qsizetype i) const
    {
        if (!at(i, QLatin1StringView("<br")))
            return -1;
        i = skipSpace(i + 3);
        if (i < s_.size() && s_[i] == QLatin1Char('/'))
            ++i;
        return i < s_.size() && s_[i] == QLatin1Char('>') ? i + 1 : -1;
    }

    // "</h[1-6]>" at i.
    bool isHeadingClose(qsizetype i) const
    {
        return at(i, QLatin1StringView("</h")) && i + 4 < s_.size() && s_[i + 3] >= QLatin1Char('1')
               && s_[i + 3] <= QLatin1Char('6') && s_[i + 4] == QLatin1Char('>');
    }

    // "</div>" after any white space from i: the end, or -1.
    qsizetype divCloseEnd(qsizetype i) const
    {
        i = skipSpace(i);
        return at(i, QLatin1StringView("</div>")) ? i + 6 : -1;
    }

private:
    const QString& s_;
    qsizetype gtFrom_ = 0;
    qsizetype gt_ = -1;
};

// A match: its end, and what replaces it. An end of kNoMore says no match
// can begin here or later.
struct Replaced {
    qsizetype end = -1;
    QStringView with;
};
constexpr qsizetype kNoMore = -2;

// The text between passes. Each pass reads the text and writes the next one
// into the buffer the pass before it read, so a note of megabytes is copied
// into the same two buffers again and again rather than into a new one per
// pass (fresh memory costs a page fault for every page).
class Passes {
public:
    explicit Passes(QString text) : text_(std::move(text)) {}

    // Replaces every match of a pattern whose matches all begin with
    // `prefix`; `matchAt(scan, i)` tries one at i, as a search would: left to
    // right, never overlapping.
    template <typename MatchAt> void replaceEach(QLatin1StringView prefix, MatchAt matchAt)
    {
        const QString& s = text_;
        Scan scan(s);
        bool replaced = false;
        qsizetype copied = 0;
        for (qsizetype i = s.indexOf(prefix); i >= 0;) {
            const Replaced m = matchAt(scan, i);
            if (m.end == kNoMore)
                break;
            if (m.end < 0) {
                i = s.indexOf(prefix, i + 1);
                continue;
            }
            if (!replaced) {
                spare_.resize(0); // keeps its memory
                spare_.reserve(s.size());
                replaced = true;
            }
            spare_ += QStringView(s).mid(copied, i - copied);
            spare_ += m.with;
            copied = m.end;
            i = s.indexOf(prefix, m.end);
        }
        if (!replaced)
            return;
        spare_ += QStringView(s).mid(copied);
        std::swap(text_, spare_);
    }

    QString& text() { return text_; }

private:
    QString text_;
    QString spare_;
};

bool isHeadingOpen(const Scan& t, qsizetype i)
{
    return t.at(i, QLatin1StringView("<h")) && i + 2 < t.size() && t[i + 2] >= QLatin1Char('1')
           && t[i + 2] <= QLatin1Char('6');
}

// <div[^>]*>\s*(<h[1-6][^>]*>.*?</h[1-6]>)\s*</div>  ->  $1
void unwrapHeadings(Passes& passes)
{
    // Where a heading's ".*?" met a line end (or the end) with no closing: a
    // heading opened before it can't close either.
    qsizetype unclosedBefore = -1;
    passes.replaceEach(QLatin1StringView("<div"), [&](Scan& t, qsizetype i) -> Replaced {
        const qsizetype j = t.tagEnd(i + 4);
        if (j < 0)
            return {kNoMore, {}};
        const qsizetype open = t.skipSpace(j);
        if (!isHeadingOpen(t, open))
            return {};
        const qsizetype body = t.tagEnd(open + 3);
        if (body < 0)
            return {kNoMore, {}};
        if (body < unclosedBefore)
            return {};
        for (qsizetype q = body; q < t.size(); ++q) {
            if (t.isHeadingClose(q)) {
                if (const qsizetype end = t.divCloseEnd(q + 5); end >= 0)
                    return {end, QStringView(t.text()).mid(open, q + 5 - open)};
            }
            if (isLineBreak(t[q])) {
                unclosedBefore = q;
                return {};
            }
        }
        unclosedBefore = t.size();
        return {};
    });
}

// <div[^>]*>\s*<br\s*/?>\s*</div>  ->  mark
void markEmptyLines(Passes& passes, const QString& mark)
{
    passes.replaceEach(QLatin1StringView("<div"), [&](Scan& t, qsizetype i) -> Replaced {
        const qsizetype j = t.tagEnd(i + 4);
        if (j < 0)
            return {kNoMore, {}};
        const qsizetype br = t.lineBreakEnd(t.skipSpace(j));
        if (br < 0)
            return {};
        return {t.divCloseEnd(br), mark};
    });
}

// <br\s*/?>\s*</div>  ->  </div>
void dropBreaksBeforeLineEnds(Passes& passes)
{
    static const QString divClose = QStringLiteral("</div>");
    passes.replaceEach(QLatin1StringView("<br"), [](Scan& t, qsizetype i) -> Replaced {
        const qsizetype br = t.lineBreakEnd(i);
        if (br < 0)
            return {};
        return {t.divCloseEnd(br), divClose};
    });
}

// <li[^>]*>  ->  "- "
void markListItems(Passes& passes)
{
    static const QString dash = QStringLiteral("- ");
    passes.replaceEach(QLatin1StringView("<li"), [](Scan& t, qsizetype i) -> Replaced {
        const qsizetype end = t.tagEnd(i + 3);
        return {end < 0 ? kNoMore : end, dash};
    });
}

// </(div|h[1-6]|p|li)>|<br\s*/?>  ->  a line break
void breakLines(Passes& passes)
{
    static const QString newline = QStringLiteral("\n");
    passes.replaceEach(QLatin1StringView("<"), [](Scan& t, qsizetype i) -> Replaced {
        if (t.at(i, QLatin1StringView("</div>")))
            return {i + 6, newline};
        if (t.isHeadingClose(i) || t.at(i, QLatin1StringView("</li>")))
            return {i + 5, newline};
        if (t.at(i, QLatin1StringView("</p>")))
            return {i + 4, newline};
        return {t.lineBreakEnd(i), newline};
    });
}

// <[^>]+>  ->  nothing
void dropTags(Passes& passes)
{
    passes.replaceEach(QLatin1StringView("<"), [](Scan& t, qsizetype i) -> Replaced {
        if (i + 1 < t.size() && t[i + 1] == QLatin1Char('>'))
            return {};
        const qsizetype end = t.tagEnd(i + 1);
        return {end < 0 ? kNoMore : end, {}};
    });
}

} // namespace

QString toPlainText(const QString& html)
{
    // U+0001 holds the place of an empty line until the tags are gone.
    const QChar emptyMark(0x0001);
    Passes passes(normalize(html));
    unwrapHeadings(passes);
    markEmptyLines(passes, QString(emptyMark));
    dropBreaksBeforeLineEnds(passes);
    markListItems(passes);
    breakLines(passes);
    dropTags(passes);
    QString& s = passes.text();
    decodeEntitiesInPlace(s);
    s.replace(emptyMark, QLatin1Char('\n'));
    // In place: a copy of megabytes is a fresh buffer.
    qsizetype b = 0, e = s.size();
    while (b < e && isLineBreak(s[b]))
        ++b;
    while (e > b && isLineBreak(s[e - 1]))
        --e;
    s.truncate(e);
    s.remove(0, b);
    return std::move(s);
}

bool isEditable(const QString& html)
{
    static const Regex openingTag(QStringLiteral(R"re(<\s*([a-zA-Z][a-zA-Z0-9]*))re"));
    static const Regex nestedList(QStringLiteral(R"re(<li[^>]*>(?:(?!</li>).)*<(ul|ol))re"));
    static const Regex link(QStringLiteral(R"re(<a\s[^>]*?href=(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>(.*?)</a>)re"));
    static const QSet<QString> allowed = {
        QStringLiteral("div"), QStringLiteral("br"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("ul"),  QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("p"),  QStringLiteral("a"),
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

// <code>, <pre> (or their closing tags), in lower case.
bool isCodeTag(const QString& tag, bool closing)
{
    for (const char* name : {"code", "pre"}) {
        const QString open = (closing ? QStringLiteral("</") : QStringLiteral("<")) + QLatin1String(name);
        if (tag.startsWith(open) && tag.size() > open.size()
            && (tag[open.size()] == QLatin1Char('>') || tag[open.size()].isSpace()))
            return true;
    }
    return false;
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
    int codeDepth = 0;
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
            if (isCodeTag(tag, false))
                ++codeDepth;
            else if (isCodeTag(tag, true))
                codeDepth = std::max(0, codeDepth - 1);
            continue;
        }
        // Text inside a link or an underline is never linked again, and code
        // is what it says, addresses and all.
        if (linkDepth > 0 || underlineDepth > 0 || codeDepth > 0) {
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

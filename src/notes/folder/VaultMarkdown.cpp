// One md4c parse drives both the HTML and the plain text, so the two always
// say the same. What vault editors hide or draw in their own way is found
// first, in a pass over the source that knows where code is: those bytes are
// blanked in the copy md4c reads and left out of the text, and what stands in
// for them (a macro's page, a footnote's number) is written where they began.
#include "VaultMarkdown.h"

#include "text/HtmlEntities.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

#include <md4c.h>

namespace kestrin::folder {

namespace {

// Raw HTML is switched off, so md4c reports tags in a note as text and they come out escaped. The
// hiding pass and the rendering take their flags from the same place, or they would disagree on
// where code and links are.
constexpr unsigned kCommonFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS
                                  | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML | MD_FLAG_WIKILINKS;

unsigned flagsFor(Dialect d)
{
    switch (d) {
    case Dialect::plain: return kCommonFlags;
    case Dialect::vault: return kCommonFlags | MD_FLAG_LATEXMATHSPANS;
    // Logseq reads indentation as the outline's, never as code.
    case Dialect::logseq: return kCommonFlags | MD_FLAG_LATEXMATHSPANS | MD_FLAG_NOINDENTEDCODEBLOCKS;
    }
    return kCommonFlags;
}

// Macros inside macros, and footnotes inside footnotes, end somewhere.
constexpr int kDeepest = 4;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
// Plain range tests, independent of the locale: the bytes of a UTF-8 sequence lie outside them, so
// a letter with an accent doesn't count.
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

QString escaped(QStringView s)
{
    // The double quote is escaped too, so the result fits both between tags and in an attribute. A
    // single quote is not, so attributes built from it must stand in double quotes.
    QString out;
    out.reserve(s.size() + 8);
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// md4c reports only what CommonMark takes for a reference: a number, or a
// name of HTML's table.
QString decodeEntity(QStringView e)
{
    const text::Entity d = text::entityAt(e, 0);
    // Text that isn't one whole reference from its first to its last character is given back as
    // written.
    return d.length == e.size() ? d.text : e.toString();
}

// A link's address as CommonMark writes it: UTF-8 and every character
// outside the safe set percent-encoded, a "%" kept as written.
QString encodedAddress(const QString& address)
{
    // "%" is in the set, so an address that is encoded already isn't encoded twice: "a%20b" stays,
    // and "a b" becomes the same.
    static const QByteArray safe("-_.+!*'(),%#@?=;:/&$~");
    QString out;
    const QByteArray utf8 = address.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // Works on UTF-8 bytes, two hex digits for each, padded with a zero: "é" becomes "%C3%A9".
        if (isAsciiAlnum(c) || safe.contains(c))
            out += QLatin1Char(c);
        else
            out += QLatin1Char('%') + QStringLiteral("%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString attribute(const MD_ATTRIBUTE& a)
{
    QString out;
    // md4c cuts an attribute into pieces, with one offset more than there are pieces; the last
    // offset is the size and ends the loop. "a&amp;b" has the offsets 0, 1, 6 and 7, and its
    // middle piece is decoded, giving "a&b".
    for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET b = a.substr_offsets[i], e = a.substr_offsets[i + 1];
        const QString part = QString::fromUtf8(a.text + b, qsizetype(e - b));
        switch (a.substr_types[i]) {
        case MD_TEXT_ENTITY: out += decodeEntity(part); break;
        case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
        default: out += part;
        }
    }
    return out;
}

// ---- The pass that finds what is hidden -------------------------------------

// What is shown where a hidden stretch begins.
struct Insert {
    // `plain` is the words for the text and `html` the same for the page, already escaped. An
    // insert with no plain words counts as showing nothing.
    QString plain, html;
};

// Offsets in `hidden`, `embeds` and `inserts` all point into `bytes`, so whoever takes bytes out
// must move the three with them, as dropHiddenLines does. An insert sits at the first byte of its
// hidden stretch, where the renderer meets it.
struct Source {
    QByteArray bytes;         // what md4c reads: hidden syntax blanked
    // One entry longer than `bytes`, so that a test at the offset just past the text stays in
    // range.
    std::vector<bool> hidden; // per byte of `bytes`
    QSet<qsizetype> embeds;   // offsets of the "[[" of each ![[embed]]
    QMap<qsizetype, Insert> inserts;
    QStringList footnotes; // their Markdown, by number
    QString titleProperty;
};

// Marks the bytes md4c reports as code or math. These are the contents alone: backticks, dollar
// signs and fence lines stay unmarked. Text pointers lead into the source, so taking its start
// away gives the offset.
int collectCode(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
{
    if (type == MD_TEXT_CODE || type == MD_TEXT_LATEXMATH) {
        auto* s = static_cast<std::pair<QByteArrayView, std::vector<bool>*>*>(self);
        // md4c hands some line ends from its own constants, not the source.
        if (text < s->first.data() || text + size > s->first.data() + s->first.size())
            return 0;
        const size_t at = size_t(text - s->first.data());
        for (MD_SIZE i = 0; i < size; ++i)
            (*s->second)[at + i] = true;
    }
    return 0;
}

// md4c calls the block and span callbacks without testing them for null, so a parse that wants
// nothing but text still has to supply them.
int ignoreBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int ignoreSpan(MD_SPANTYPE, void*, void*) { return 0; }

std::vector<bool> codeBytes(const QByteArray& in, unsigned flags)
{
    // The extra entry lets callers test an offset equal to the size, such as the first character
    // of an empty last line.
    std::vector<bool> code(size_t(in.size()) + 1, false);
    std::pair<QByteArrayView, std::vector<bool>*> self{QByteArrayView(in), &code};
    MD_PARSER parser{};
    parser.flags = flags;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = collectCode;
    md_parse(in.constData(), MD_SIZE(in.size()), &parser, &self);
    return code;
}

// A line of nothing but dashes, pipes, colons and blanks, with at least one dash and one pipe:
// "|-|:-|" passes, while "---" has no pipe and stays a rule or a heading's underline.
bool isTableDivider(QByteArrayView line)
{
    bool dash = false, pipe = false;
    for (const char c : line) {
        if (c == '-')
            dash = true;
        else if (c == '|')
            pipe = true;
        else if (c != ':' && !isBlank(c) && c != '\r')
            return false;
    }
    return dash && pipe;
}

// "#+BEGIN_SRC lang" and "#+BEGIN_EXAMPLE" as Logseq writes a code block in
// Markdown: its fence, and whether it closes one.
std::optional<std::pair<QByteArray, bool>> orgSourceFence(QByteArrayView line)
{
    // Everything before the marker, the bullet included, is kept in front of the fence, so "-
    // #+BEGIN_SRC js" becomes "- ```js" and the code stays in its list item.
    qsizetype j = 0;
    while (j < line.size() && isBlank(line[j]))
        ++j;
    // A block may open with it: "- #+BEGIN_SRC".
    if (j + 1 < line.size() && (line[j] == '-' || line[j] == '*' || line[j] == '+') && isBlank(line[j + 1]))
        for (j += 2; j < line.size() && isBlank(line[j]);)
            ++j;
    const QByteArrayView t = line.sliced(j).trimmed();
    // The marker is compared in capitals, but the language after it is cut from the line as
    // written.
    const QByteArray upper = t.toByteArray().toUpper();
    const QByteArray indent = line.first(j).toByteArray();
    if (upper == "#+END_SRC" || upper == "#+END_EXAMPLE")
        return std::pair{indent + "```", true};
    for (const QByteArray& begin : {QByteArray("#+BEGIN_SRC"), QByteArray("#+BEGIN_EXAMPLE")})
        if (upper.startsWith(begin) && (t.size() == begin.size() || isBlank(t[begin.size()])))
            return std::pair{indent + "```" + t.sliced(begin.size()).trimmed().toByteArray(), false};
    return std::nullopt;
}

// Where "$" opens or closes no math, as Obsidian and Logseq read them: math
// opens with "$" before a character that isn't a space and closes with one
// after such a character that no digit follows, so "it cost $5 and $10" is
// prices (md4c would take "5 and " for math). "$$" is left to md4c. Adds a
// "\\" before each such "$" of the line (offsets into `line`) to `edits`.
void strayDollars(QByteArrayView line, const std::vector<bool>& code, qsizetype from,
                  QMap<qsizetype, QByteArray>& edits)
{
    // In "it cost $5 and $10" the first dollar sign, at 8, finds a second at 15, but a space
    // stands before that one, so it can't close. The second finds none after it. Both get a
    // backslash. In "$x$" the sign at 2 follows an "x" and closes, and the line is left alone.
    const qsizetype n = line.size();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (qsizetype p = 0; p < n; ++p) {
        if (code[size_t(from + p)])
            continue;
        // A backslash takes the next character with it, so a dollar sign the writer escaped
        // doesn't get a second backslash, which would undo the first.
        if (line[p] == '\\') {
            ++p;
            continue;
        }
        if (line[p] != '$')
            continue;
        if (p + 1 < n && line[p + 1] == '$') {
            ++p;
            continue;
        }
        qsizetype close = -1;
        if (p + 1 < n && !isBlank(line[p + 1]) && line[p + 1] != '\r') {
            // Starts two on, so that at least one character stands between the marks.
            for (qsizetype q = p + 2; q < n && close < 0; ++q) {
                if (line[q] == '\\') {
                    ++q;
                    continue;
                }
                if (line[q] == '$' && !isBlank(line[q - 1])
                    && !(q + 1 < n && (isDigit(line[q + 1]) || line[q + 1] == '$')) && !code[size_t(from + q)])
                    close = q;
            }
        }
        // After a pair, the scan goes on behind its closing sign; otherwise that sign would be
        // tried as the opening of another pair.
        if (close < 0)
            edits[p] += '\\';
        else
            p = close;
    }
}

// The source as md4c should read it, where a vault editor reads the same
// bytes otherwise: a table's divider of one or two dashes a cell ("|-|:-|",
// md4c wants three), Logseq's "#+BEGIN_SRC" code blocks, and in a graph a
// link's address with spaces in it ("![x](../assets/a b.png)"). Outside code.
QByteArray normalized(const QByteArray& in, Dialect dialect)
{
    // Cheap searches first: a note with none of these forms is returned without a parse.
    const bool dividers = in.contains("|-") || in.contains("-|") || in.contains(":-");
    const bool org = dialect != Dialect::plain && (in.contains("#+BEGIN_") || in.contains("#+begin_"));
    const bool spaced = dialect == Dialect::logseq && in.contains("](");
    const bool dollars = dialect != Dialect::plain && in.contains('$');
    if (!dividers && !org && !spaced && !dollars)
        return in;
    // Math is switched off for this parse. codeBytes marks math as code, and md4c's own pairing of
    // dollar signs is what strayDollars has to correct, so with math on the stray signs inside
    // such a pair would be skipped.
    const std::vector<bool> code = codeBytes(in, flagsFor(dialect) & ~MD_FLAG_LATEXMATHSPANS);
    QByteArray out;
    out.reserve(in.size() + 16);
    QByteArrayView previous;
    bool inSource = false;
    for (qsizetype at = 0; at < in.size();) {
        qsizetype end = in.indexOf('\n', at);
        end = end < 0 ? in.size() : end + 1;
        const QByteArrayView whole = QByteArrayView(in).sliced(at, end - at);
        const QByteArrayView line = whole.endsWith('\n') ? whole.chopped(1) : whole;
        // A line counts as code by its first byte. Inside a "#+BEGIN_SRC" block the mark is
        // ignored, so its end line is still seen when md4c took that line for indented code.
        const bool isCode = code[size_t(at)] && !inSource;
        const qsizetype from = at;
        // `previous` is set here, ahead of every `continue` below, so the next line sees this one
        // whichever way it is handled.
        const QByteArrayView above = std::exchange(previous, line);
        at = end;
        if (org && !isCode) {
            // An end counts only when a block is open and a beginning only when none is. A second
            // "#+BEGIN_SRC" inside a block therefore stays part of its code.
            if (const auto fence = orgSourceFence(line); fence && fence->second == inSource) {
                inSource = !fence->second;
                out += fence->first + (whole.endsWith('\n') ? "\n" : "");
                continue;
            }
        }
        if (inSource || isCode) {
            out += whole;
            continue;
        }
        // The line above must hold a pipe too, as a table's heading row does; otherwise a
        // divider-like line in ordinary text would be changed.
        if (dividers && above.contains('|') && isTableDivider(line.trimmed())) {
            // Each run of dashes as three or more.
            for (qsizetype k = 0; k < whole.size();) {
                if (whole[k] != '-') {
                    out += whole[k++];
                    continue;
                }
                qsizetype e = k;
                while (e < whole.size() && whole[e] == '-')
                    ++e;
                // "|-|:-|" becomes "|---|:---|". Runs of three or more keep their length, and
                // colons and pipes are copied untouched.
                out += QByteArray(qMax<qsizetype>(3, e - k), '-');
                k = e;
            }
            continue;
        }
        // The edits are gathered against the unchanged line and applied together, so neither
        // search shifts the other's offsets. The map keeps them in order, and appending lets two
        // edits share one offset.
        QMap<qsizetype, QByteArray> edits; // what goes in before each offset of the line
        if (dollars && line.contains('$'))
            strayDollars(line, code, from, edits);
        if (spaced && line.contains("](")) {
            // "](a b.png)" -> "](<a b.png>)": Logseq takes the spaces as the name's.
            for (qsizetype k = line.indexOf("]("); k >= 0; k = line.indexOf("](", k + 2)) {
                const qsizetype open = k + 2;
                // The address is taken to end at the first ")". One holding a "(" is left alone
                // because its real end may lie further on, and one holding a quote because a title
                // may follow the address.
                const qsizetype close = line.indexOf(')', open);
                if (close < 0)
                    break;
                const QByteArrayView dest = line.sliced(open, close - open);
                if (dest.contains(' ') && !dest.contains('"') && !dest.contains('\'') && !dest.contains('(')
                    && !dest.contains('<') && !dest.contains('>') && !code[size_t(from + open)]) {
                    edits[open] += '<';
                    edits[close] += '>';
                }
            }
        }
        // Copies the line up to each edit, then the edit, then whatever is left, line end
        // included.
        qsizetype copied = 0;
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            out += whole.sliced(copied, it.key() - copied);
            out += it.value();
            copied = it.key();
        }
        out += whole.sliced(copied);
    }
    return out;
}

// A property line "key:: value" whose key starts at `at`: where its key
// ends, or -1.
qsizetype propertyKeyEnd(const QByteArray& s, qsizetype at)
{
    // For "id:: 6f0e" the answer is 2, the first colon. The key must start with a letter or digit,
    // and a blank or the line's end must follow the two colons, so "std::vector" is no property.
    qsizetype k = at;
    while (k < s.size() && (isAsciiAlnum(s[k]) || s[k] == '_' || s[k] == '-' || s[k] == '.' || s[k] == '/'))
        ++k;
    if (k == at || !isAsciiAlnum(s[at]) || k + 1 >= s.size() || s[k] != ':' || s[k + 1] != ':')
        return -1;
    if (k + 2 < s.size() && !isBlank(s[k + 2]) && !isLineEnd(s[k + 2]))
        return -1;
    return k;
}

// The properties Logseq keeps for itself and never shows in a block's box.
bool isHiddenProperty(const QByteArray& key)
{
    static const QSet<QByteArray> hidden{"id",
                                         "custom-id",
                                         "collapsed",
                                         "heading",
                                         "background-color",
                                         "background_color",
                                         "created-at",
                                         "updated-at",
                                         "last-modified-at",
                                         "created_at",
                                         "last_modified_at",
                                         "query-table",
                                         "query-properties",
                                         "query-sort-by",
                                         "query-sort-desc",
                                         "ls-type",
                                         "hl-type",
                                         "hl-page",
                                         "hl-stamp",
                                         "hl-color",
                                         "title",
                                         "filters",
                                         "public",
                                         "exclude-from-graph-view",
                                         "icon",
                                         "template-including-parent",
                                         "todo",
                                         "doing",
                                         "done",
                                         "now",
                                         "later",
                                         "wait",
                                         "waiting",
                                         "canceled",
                                         "cancelled",
                                         "in-progress",
                                         "file",
                                         "file-path"};
    // Keys are compared in lower case. The two prefixes cover families of keys whose endings vary.
    const QByteArray k = key.toLower();
    return hidden.contains(k) || k.startsWith("card-") || k.startsWith("logseq.");
}

bool isBlockRef(const QByteArray& s, qsizetype at)
{
    // ((6f0e1b2c-0d3e-4b5a-9c8d-7e6f5a4b3c2d))
    if (at + 40 > s.size() || s[at] != '(' || s[at + 1] != '(' || s[at + 38] != ')' || s[at + 39] != ')')
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char c = s[at + 2 + i];
        if ((i == 8 || i == 13 || i == 18 || i == 23) ? c != '-' : !isHex(c))
            return false;
    }
    return true;
}

qsizetype lineEndFrom(const QByteArray& s, qsizetype at)
{
    // Gives the offset of the line feed, not the one past it; the last line ends at the text's
    // size. A carriage return before the line feed still counts as part of the line, which is why
    // callers trim.
    const qsizetype e = s.indexOf('\n', at);
    return e < 0 ? s.size() : e;
}

// A footnote's label after "[^" at `at`: where its "]" is, or -1.
qsizetype footnoteLabelEnd(const QByteArray& s, qsizetype at)
{
    qsizetype k = at;
    // A label has at least one and at most 64 bytes, without blanks, line ends or brackets, so an
    // unclosed "[^" is given up soon.
    while (k < s.size() && k - at < 64 && s[k] != ']' && s[k] != '[' && !isBlank(s[k]) && !isLineEnd(s[k]))
        ++k;
    return k > at && k < s.size() && s[k] == ']' ? k : -1;
}

// The end of a balanced bracket from `at` (one of "[{("), strings skipped, or
// -1; on one line unless `lines`.
qsizetype balancedEnd(const QByteArray& s, qsizetype at, bool lines, qsizetype limit = 4000)
{
    // The three kinds of bracket share one count and aren't matched by kind. The answer is one
    // past the closing bracket. A quote left open swallows the brackets after it and gives -1, and
    // the limit bounds what an unclosed bracket can cost.
    int depth = 0;
    bool inString = false;
    for (qsizetype k = at; k < s.size() && k - at < limit; ++k) {
        const char c = s[k];
        if (!lines && isLineEnd(c))
            return -1;
        if (inString) {
            if (c == '\\')
                ++k;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{' || c == '(')
            ++depth;
        else if ((c == ']' || c == '}' || c == ')') && --depth == 0)
            return k + 1;
    }
    return -1;
}

// Hiccup ("[:p "Hello " [:em "World!"]]") as the words it shows: its
// strings, outside attribute maps, each element's words apart from the next.
QString hiccupWords(const QByteArray& form)
{
    // `[:ul [:li "a"] [:li "b"]]` gives "a b": before the second item the text is neither empty
    // nor ending in space, so a space goes in. In `[:p "Hello " [:em "World!"]]` the space is in
    // the string already.
    QString out;
    int mapDepth = 0;
    for (qsizetype k = 0; k < form.size(); ++k) {
        const char c = form[k];
        if (c == '{') {
            ++mapDepth;
        } else if (c == '}') {
            // A stray "}" can't take the depth below zero, which would make the next map's strings
            // show.
            mapDepth = qMax(0, mapDepth - 1);
        } else if (c == '"') {
            QByteArray str;
            for (++k; k < form.size() && form[k] != '"'; ++k) {
                // A backslash is dropped and the character after it kept, so an escaped quote
                // doesn't end the string.
                if (form[k] == '\\' && k + 1 < form.size())
                    ++k;
                str += form[k];
            }
            // Strings inside a map are attributes, such as an address or a class, and aren't words
            // to show.
            if (mapDepth == 0)
                out += QString::fromUtf8(str);
        } else if (c == '[' && k + 1 < form.size() && form[k + 1] == ':' && !out.isEmpty() && !out.back().isSpace()) {
            // Three bytes are enough to tell the inline elements apart; the space or bracket after
            // a one-letter name keeps "b" from matching "br" or "blockquote".
            const QByteArray tag = form.mid(k + 2, 3);
            // An inline element runs on with the words before it.
            if (!(tag.startsWith("em") || tag.startsWith("b ") || tag.startsWith("b]") || tag.startsWith("str")
                  || tag.startsWith("i ") || tag.startsWith("a ") || tag.startsWith("spa") || tag.startsWith("cod")
                  || tag.startsWith("mar")))
                out += QLatin1Char(' ');
        }
    }
    return out.simplified();
}

// Whether hiccup starts at `at` ("[:p", "[:div.note", "[:a {"): an HTML
// element's name after "[:".
bool isHiccupAt(const QByteArray& s, qsizetype at)
{
    // The name has to be in this list, so bracketed text that merely starts with a colon, such as
    // "[:smile]", stays as written.
    static const QSet<QByteArray> tags{
        "a",     "abbr", "b",  "blockquote", "br",  "button", "center", "code",  "del",     "details", "div",     "em",
        "font",  "h1",   "h2", "h3",         "h4",  "h5",     "h6",     "hr",    "i",       "iframe",  "img",     "kbd",
        "li",    "mark", "ol", "p",          "pre", "s",      "small",  "span",  "strong",  "sub",     "summary", "sup",
        "table", "td",   "th", "tr",         "u",   "ul",     "video",  "audio", "section", "label",   "input",   "q"};
    if (at + 2 >= s.size() || s[at] != '[' || s[at + 1] != ':')
        return false;
    qsizetype k = at + 2;
    while (k < s.size() && isAsciiAlnum(s[k]))
        ++k;
    if (k >= s.size() || !(isBlank(s[k]) || s[k] == ']' || s[k] == '.' || s[k] == '#' || isLineEnd(s[k])))
        return false;
    return tags.contains(s.mid(at + 2, k - at - 2).toLower());
}

Insert textInsert(const QString& words);
Insert addressInsert(const QString& address, const QString& words = {});

// What hiccup shows: its words; a code element's as code, a link's as a link.
Insert hiccupInsert(const QByteArray& form)
{
    const QString words = hiccupWords(form);
    if (form.startsWith("[:code"))
        return {words, QStringLiteral("<code>%1</code>").arg(escaped(words))};
    if (form.startsWith("[:a ") || form.startsWith("[:a.")) {
        // The address is the first quoted string after ":href". Without one the form falls through
        // to its words alone.
        const qsizetype href = form.indexOf(":href");
        const qsizetype quote = href < 0 ? -1 : form.indexOf('"', href);
        const qsizetype close = quote < 0 ? -1 : form.indexOf('"', quote + 1);
        if (close > 0)
            return addressInsert(QString::fromUtf8(form.mid(quote + 1, close - quote - 1)), words);
    }
    return textInsert(words);
}

// "[[page]]" -> "page", for words shown as text (a query's).
QString withoutLinkBrackets(QString s)
{
    s.replace(QLatin1String("[["), QString());
    s.replace(QLatin1String("]]"), QString());
    return s.simplified();
}

QString noteLinkHtml(const QString& target, const QString& words);

Insert textInsert(const QString& words) { return {words, escaped(words)}; }

bool isWebAddress(const QString& s)
{
    return s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
           || s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

Insert addressInsert(const QString& address, const QString& words)
{
    // Just http and https addresses become links; anything else is shown as words. Without words
    // of its own the address stands for itself.
    const QString shown = words.isEmpty() ? address : words;
    if (!isWebAddress(address))
        return textInsert(shown);
    return {shown, QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(encodedAddress(address)), escaped(shown))};
}

Insert inlineRendering(const QString& markdown, const VaultContext& context, int depth);

// An embedded block as its editor shows it: its words in a box of their own,
// under the name of the note it comes from (a link to it) when there is one.
Insert embeddedBlock(const QString& noteWords, const QString& noteTarget, const Insert& block)
{
    // `block.html` goes inside a paragraph here, so it should come from inlineRendering, which
    // takes the outer paragraph off. The note's name goes into the page but not into the plain
    // text, which holds the block's words alone.
    QString html = QStringLiteral("<div class=\"embed\">");
    if (!noteWords.isEmpty())
        html +=
            QStringLiteral("<p class=\"embed-source\">") + noteLinkHtml(noteTarget, noteWords) + QStringLiteral("</p>");
    html += QStringLiteral("<p>") + block.html + QStringLiteral("</p></div>");
    return {block.plain, html};
}

// What a Logseq macro ("{{name args}}") shows in its place.
Insert macroInsert(const QString& inner, const VaultContext& context, int depth)
{
    // "{{embed [[Plans]]}}" arrives without its braces: the name is what stands before the first
    // space, the arguments the rest. The name is put in lower case because logseqConfig stores the
    // graph's macros that way.
    const QString body = inner.trimmed();
    const qsizetype space = body.indexOf(QLatin1Char(' '));
    const QString name = (space < 0 ? body : body.left(space)).toLower();
    const QString args = space < 0 ? QString() : body.mid(space + 1).trimmed();
    // The graph's own macros come first, so one of them can take the place of a built-in name. At
    // the depth limit they are passed over, which ends a macro that calls itself: it is then
    // treated by its name like the others.
    if (const auto own = context.macros.constFind(name); own != context.macros.cend() && depth < kDeepest) {
        QString expanded = *own;
        const QStringList values = args.split(QLatin1Char(','));
        // From the highest number down, since replacing "$1" first would also hit the start of
        // "$10". Values are split at commas and trimmed; a "$3" with two values given stays as
        // written.
        for (qsizetype n = values.size(); n >= 1; --n)
            expanded.replace(QStringLiteral("$%1").arg(n), values[n - 1].trimmed());
        if (isWebAddress(expanded.trimmed()))
            return addressInsert(expanded.trimmed());
        // What a macro expands to is Markdown and may hold further macros, so it goes through the
        // whole rendering again, one level deeper.
        return inlineRendering(expanded, context, depth + 1);
    }
    if (name == QLatin1String("embed") || name == QLatin1String("namespace")) {
        // A whole page isn't copied in: it shows as a link to that page. The 4 taken off is the
        // two pairs of brackets.
        if (args.startsWith(QLatin1String("[[")) && args.endsWith(QLatin1String("]]"))) {
            const QString target = args.mid(2, args.size() - 4).trimmed();
            return {target, noteLinkHtml(target, target)};
        }
        // An embedded block, "((uuid))": its words in a box, where they can be found.
        const QString id = args.startsWith(QLatin1String("((")) && args.endsWith(QLatin1String("))"))
                               ? args.mid(2, args.size() - 4).trimmed()
                               : QString();
        if (!id.isEmpty() && context.findFile && context.findBlock && depth < kDeepest)
            if (const QString block = context.findBlock(QString(), id); !block.trimmed().isEmpty())
                return embeddedBlock(QString(), {}, inlineRendering(block, context, depth + 1));
        return {}; // a block not found shows nothing in its place
    }
    // The argument is the address; when it is no web address, such as a video's bare id, it shows
    // as words.
    if (name == QLatin1String("video") || name == QLatin1String("youtube") || name == QLatin1String("vimeo")
        || name == QLatin1String("bilibili") || name == QLatin1String("tweet") || name == QLatin1String("twitter")
        || name == QLatin1String("pdf") || name == QLatin1String("audio"))
        return addressInsert(args);
    if (name == QLatin1String("query") || name == QLatin1String("cards"))
        return textInsert((name == QLatin1String("query") ? QStringLiteral("Query: ") : QStringLiteral("Cards: "))
                          + withoutLinkBrackets(args));
    if (name == QLatin1String("cloze")) {
        // "answer \\ cue": the answer is what the card hides and shows.
        const qsizetype cue = args.indexOf(QLatin1String("\\\\"));
        // What follows the two backslashes is a cue and is left out; without them the whole
        // argument is the answer.
        return textInsert((cue < 0 ? args : args.left(cue)).trimmed());
    }
    if (name == QLatin1String("function"))
        return {args, QStringLiteral("<code>%1</code>").arg(escaped(args))};
    if (name == QLatin1String("renderer"))
        return {};
    // A macro the graph doesn't define shows its words.
    return textInsert(withoutLinkBrackets(args.isEmpty() ? name : args));
}

// An advanced query's title (":title "Class pages"" in its map), if it has one.
QString queryTitle(const QByteArray& query)
{
    // Reads a plain quoted string after ":title", which may start on the next line; in every other
    // case the title is empty. The 6 is the length of ":title".
    const qsizetype at = query.indexOf(":title");
    if (at < 0)
        return {};
    qsizetype k = at + 6;
    while (k < query.size() && (isBlank(query[k]) || isLineEnd(query[k])))
        ++k;
    if (k >= query.size() || query[k] != '"')
        return {};
    const qsizetype end = query.indexOf('"', k + 1);
    return end < 0 ? QString() : QString::fromUtf8(query.mid(k + 1, end - k - 1));
}

struct FootnoteDefinition {
    // `to` is the offset of the last line's line feed, or the text's size, so the line feed itself
    // isn't part of the definition.
    qsizetype from, to; // the lines it takes
    QByteArray text;
};

// "[^label]: text" at a line's start (at most three spaces in), with the
// indented lines that go on with it.
std::optional<std::pair<QByteArray, FootnoteDefinition>> footnoteDefinitionAt(const QByteArray& s, qsizetype lineStart,
                                                                              qsizetype j, bool inBlock)
{
    // `j` is the first character of the line that isn't blank. Four or more spaces would make it
    // indented code, except in a graph, where a block's depth is written as indentation.
    if ((j - lineStart > 3 && !inBlock) || j + 3 >= s.size() || s[j] != '[' || s[j + 1] != '^')
        return std::nullopt;
    const qsizetype close = footnoteLabelEnd(s, j + 2);
    if (close < 0 || close + 1 >= s.size() || s[close + 1] != ':')
        return std::nullopt;
    const QByteArray label = s.mid(j + 2, close - j - 2);
    qsizetype end = lineEndFrom(s, close + 2);
    QByteArray text = s.mid(close + 2, end - close - 2).trimmed();
    // Lines indented under it go on with it (in a graph's block, its line).
    while (end < s.size() && !inBlock) {
        const qsizetype next = end + 1;
        const qsizetype nextEnd = lineEndFrom(s, next);
        const QByteArrayView line = QByteArrayView(s).sliced(next, nextEnd - next);
        // A line goes on with the note when it starts with four spaces or a tab and has something
        // on it; the first other line ends the definition. Each is trimmed and joined with a line
        // feed, so the text is plain Markdown without its indentation.
        if (!(line.startsWith("    ") || line.startsWith('\t')) || line.trimmed().isEmpty())
            break;
        text += '\n' + line.trimmed().toByteArray();
        end = nextEnd;
    }
    return std::pair{label, FootnoteDefinition{lineStart, end, text}};
}

// A line that held only hidden syntax is no line at all: left blank it
// would end a paragraph or loosen a list ("- a\n  id:: 6f0e…\n- b").
void dropHiddenLines(Source& src)
{
    // Copies the lines that stay and notes in `moved` where each byte went, then moves the inserts
    // and embeds by that table. A byte of a dropped line keeps -1.
    const QByteArray& s = src.bytes;
    const qsizetype n = s.size();
    QByteArray bytes;
    std::vector<bool> hidden;
    std::vector<qsizetype> moved(size_t(n) + 1, -1); // old offset -> new
    bytes.reserve(n);
    hidden.reserve(size_t(n) + 1);
    bool dropped = false;
    for (qsizetype at = 0; at < n;) {
        const qsizetype end = qMin(n, lineEndFrom(s, at) + 1);
        bool anyHidden = false, allHidden = true;
        for (qsizetype k = at; k < end; ++k) {
            // Line ends and visible blanks count neither way. In "  id:: 6f0e" the two spaces are
            // visible and the rest hidden, so the line goes; a line that was blank from the start
            // has nothing hidden and stays, still parting its paragraphs.
            if (isLineEnd(s[k]) || (isBlank(s[k]) && !src.hidden[size_t(k)]))
                continue;
            if (src.hidden[size_t(k)])
                anyHidden = true;
            else
                allHidden = false;
        }
        // A line where something is shown in the hidden stretch's place has to stay, or the insert
        // would be lost with it.
        const auto insert = src.inserts.lowerBound(at);
        if (anyHidden && allHidden && (insert == src.inserts.cend() || insert.key() >= end)) {
            dropped = true;
            at = end;
            continue;
        }
        for (qsizetype k = at; k < end; ++k) {
            moved[size_t(k)] = bytes.size();
            bytes += s[k];
            hidden.push_back(src.hidden[size_t(k)]);
        }
        at = end;
    }
    if (!dropped)
        return;
    // Puts back the entry past the end that the other code counts on.
    hidden.push_back(false);
    QMap<qsizetype, Insert> inserts;
    for (auto it = src.inserts.cbegin(); it != src.inserts.cend(); ++it)
        if (moved[size_t(it.key())] >= 0)
            inserts.insert(moved[size_t(it.key())], it.value());
    QSet<qsizetype> embeds;
    for (const qsizetype e : src.embeds)
        if (e < n && moved[size_t(e)] >= 0)
            embeds.insert(moved[size_t(e)]);
    src.bytes = std::move(bytes);
    src.hidden = std::move(hidden);
    src.inserts = std::move(inserts);
    src.embeds = std::move(embeds);
}

Source findHidden(const QByteArray& in, const VaultContext& context, int depth)
{
    // Finds what is hidden in order: footnote definitions, then one scan from front to back, then
    // the blanking. No byte is added or removed until dropHiddenLines at the end, so offsets into
    // the source, the code marks and the hidden marks agree throughout.
    Source src{in, std::vector<bool>(size_t(in.size()) + 1, false), {}, {}, {}, {}};
    const Dialect dialect = context.dialect;
    const bool vaultSyntax = dialect != Dialect::plain;
    const bool logseq = dialect == Dialect::logseq;
    // A note with none of these marks is done without a parse. A graph's goes on regardless, since
    // its macros and hiccup aren't among the marks tested.
    if (!in.contains("%%") && !in.contains("::") && !in.contains("((") && !in.contains("![[") && !in.contains('^')
        && !logseq && !in.contains("#+"))
        return src;
    const std::vector<bool> code = codeBytes(in, flagsFor(dialect));
    QByteArray& s = src.bytes;
    const qsizetype n = s.size();
    std::vector<bool>& hidden = src.hidden;
    // Line ends are never marked, so md4c still sees the same lines after the blanking; whole
    // lines go later, in dropHiddenLines.
    const auto hide = [&](qsizetype b, qsizetype e) {
        for (qsizetype i = b; i < e; ++i)
            if (!isLineEnd(s[i]))
                hidden[size_t(i)] = true;
    };
    const auto hideWith = [&](qsizetype b, qsizetype e, const Insert& insert) {
        hide(b, e);
        src.inserts.insert(b, insert);
    };

    // Footnotes: the definitions first, wherever they stand; each is
    // numbered where it is first referred to.
    QHash<QByteArray, FootnoteDefinition> definitions;
    QHash<QByteArray, int> numbers;
    if (in.contains("[^")) {
        for (qsizetype at = 0; at < n;) {
            // In a graph a block holds its footnotes' definitions, indented.
            qsizetype j = at;
            // Outside a graph the walk stops after four spaces, just enough for
            // footnoteDefinitionAt to see that the line is too far in.
            while (j < n && (logseq ? isBlank(s[j]) : j - at < 4 && s[j] == ' '))
                ++j;
            const qsizetype end = lineEndFrom(s, at);
            if (!code[size_t(j)])
                if (const auto d = footnoteDefinitionAt(s, at, j, logseq)) {
                    // The first definition of a label counts. Later ones are hidden all the same,
                    // and so is one that nothing refers to.
                    if (!definitions.contains(d->first))
                        definitions.insert(d->first, d->second);
                    hide(d->second.from, d->second.to);
                    at = d->second.to + 1;
                    continue;
                }
            at = end + 1;
        }
    }
    // The number is the list's size after adding, so the first note is 1. The text is kept as
    // Markdown and rendered when the note's own rendering is done.
    const auto footnote = [&](const QByteArray& text) {
        src.footnotes.append(QString::fromUtf8(text));
        const QString mark = QStringLiteral("[%1]").arg(src.footnotes.size());
        return Insert{mark, QStringLiteral("<sup>%1</sup>").arg(mark)};
    };

    bool leadingProperties = true; // Logseq's page properties open the page
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n;) {
        // Nothing but footnote definitions can be hidden ahead of the scan. Several in a row are
        // passed together with the line ends between them.
        if (hidden[size_t(i)] && i == lineStart) {
            // A footnote's definition: past it.
            while (i < n && (hidden[size_t(i)] || isLineEnd(s[i])))
                ++i;
            lineStart = i;
            continue;
        }
        if (i == lineStart && vaultSyntax) {
            qsizetype j = i;
            while (j < n && isBlank(s[j]))
                ++j;
            const qsizetype end = lineEndFrom(s, j);
            // In a graph a block's first line may be a property, or hiccup.
            qsizetype k = j;
            // Steps over a bullet, so that "- id:: 6f0e" is read from its key. The bullet isn't
            // hidden with the property.
            if (logseq && k + 1 < n && (s[k] == '-' || s[k] == '*' || s[k] == '+') && isBlank(s[k + 1])) {
                k += 2;
                while (k < n && isBlank(s[k]))
                    ++k;
            }
            const qsizetype keyEnd = k < n && !code[size_t(k)] ? propertyKeyEnd(s, k) : -1;
            if (keyEnd >= 0) {
                const QByteArray key = s.mid(k, keyEnd - k);
                // The title counts while nothing but properties and blank lines has been met, and
                // the first one wins.
                if (leadingProperties && src.titleProperty.isEmpty() && key == "title")
                    src.titleProperty = QString::fromUtf8(s.mid(keyEnd + 2, end - keyEnd - 2)).trimmed();
                // An Obsidian vault hides the whole property line. A graph hides just the keys
                // Logseq keeps to itself; for the others the second colon alone goes, so "type::
                // book" reads "type: book", and the value is scanned like any text.
                if (!logseq || isHiddenProperty(key)) {
                    hide(k, end);
                    i = end;
                    continue;
                }
                // Shown in the block's box as "key: value".
                hide(keyEnd + 1, keyEnd + 2);
                i = keyEnd + 2;
                continue;
            }
            if (logseq && isHiccupAt(s, k) && !code[size_t(k)]) {
                // A block of hiccup may take several lines.
                const qsizetype e = balancedEnd(s, k, true);
                if (e > 0) {
                    hideWith(k, e, hiccupInsert(s.mid(k, e - k)));
                    // The scan jumps over several lines, so `lineStart` has to follow; the tests
                    // for a line's start and for a block's id compare against it.
                    for (qsizetype m = k; m < e; ++m)
                        if (s[m] == '\n')
                            lineStart = m + 1;
                    i = e;
                    leadingProperties = false;
                    continue;
                }
            }
            if (!code[size_t(k)]
                && QByteArrayView(s).sliced(k, end - k).trimmed().toByteArray().toUpper() == "#+BEGIN_QUERY") {
                // An advanced query shows its results under its title.
                qsizetype close = j;
                // Goes from line to line until the end marker. A query that isn't closed takes
                // everything to the end of the note.
                while (close < n) {
                    close = lineEndFrom(s, close) + 1;
                    const qsizetype e = lineEndFrom(s, qMin(close, n));
                    if (close >= n
                        || QByteArrayView(s).sliced(close, e - close).trimmed().toByteArray().toUpper()
                               == "#+END_QUERY")
                        break;
                }
                const qsizetype e = lineEndFrom(s, qMin(close, n));
                const QString title = queryTitle(s.mid(k, e - k));
                hideWith(k, e, textInsert(title));
                for (qsizetype m = k; m < e; ++m)
                    if (s[m] == '\n')
                        lineStart = m + 1;
                i = e;
                leadingProperties = false;
                continue;
            }
            // The first line with something on it that isn't a property ends the page's opening;
            // an empty line, or one with just a carriage return, doesn't.
            if (j < end && !(end - j == 1 && s[j] == '\r'))
                leadingProperties = false;
        }
        const char c = s[i];
        if (c == '\n') {
            lineStart = ++i;
            continue;
        }
        // Bytes of code are stepped over one at a time, so none of the forms below is looked for
        // at them.
        if (code[size_t(i)] || hidden[size_t(i)]) {
            ++i;
            continue;
        }
        if (c == '[' && i + 2 < n && s[i + 1] == '^' && (i == 0 || s[i - 1] != '\\')) {
            const qsizetype close = footnoteLabelEnd(s, i + 2);
            const QByteArray label = close < 0 ? QByteArray() : s.mid(i + 2, close - i - 2);
            if (close > 0 && definitions.contains(label)) {
                // A label not met before gets 0 from the map and so its number now. "[^b] [^a]
                // [^b]" shows 1, 2, 1, with two notes under the text. A label without a definition
                // is left as written.
                int& number = numbers[label];
                Insert mark;
                if (number == 0) {
                    mark = footnote(definitions.value(label).text);
                    number = int(src.footnotes.size());
                } else {
                    mark = {QStringLiteral("[%1]").arg(number), QStringLiteral("<sup>[%1]</sup>").arg(number)};
                }
                hideWith(i, close + 1, mark);
                i = close + 1;
                continue;
            }
        }
        // A plain folder gets footnotes and embeds and nothing more; macros, comments, block ids
        // and the rest below are the vault editors' own.
        if (!vaultSyntax) {
            if (c == '!' && i + 2 < n && s[i + 1] == '[' && s[i + 2] == '[' && (i == 0 || s[i - 1] != '\\')) {
                // The "!" is hidden so that md4c reads an ordinary wiki link, and the offset of
                // its brackets is kept, by which enterSpan tells an embed from a link.
                hide(i, i + 1);
                src.embeds.insert(i + 1);
            }
            ++i;
            continue;
        }
        if (c == '^' && i + 1 < n && s[i + 1] == '[' && dialect == Dialect::vault) {
            // Obsidian's inline footnote "^[text]".
            const qsizetype e = balancedEnd(s, i + 1, false);
            if (e > 0) {
                // For "^[text]" at 0 the end is 7, so 4 characters from 2 are the note. Each
                // inline note gets a number of its own.
                hideWith(i, e, footnote(s.mid(i + 2, e - i - 3)));
                i = e;
                continue;
            }
        }
        if (logseq && c == '[' && isHiccupAt(s, i)) {
            if (const qsizetype e = balancedEnd(s, i, false); e > 0) {
                hideWith(i, e, hiccupInsert(s.mid(i, e - i)));
                i = e;
                continue;
            }
        }
        if (logseq && c == '{' && i + 1 < n && s[i + 1] == '{') {
            // A macro, its end on the same line, macros inside it counted;
            // "{{{embed …}}}" is one too.
            const bool triple = i + 2 < n && s[i + 2] == '{';
            // Steps to the second brace, so that the search below sees the same two braces in both
            // forms. When no macro is found, the step is taken back.
            if (triple)
                ++i;
            int open = 0;
            qsizetype e = i;
            for (; e + 1 < n && !isLineEnd(s[e]); ++e) {
                if (s[e] == '{' && s[e + 1] == '{') {
                    ++open;
                    ++e;
                } else if (s[e] == '}' && s[e + 1] == '}' && --open == 0) {
                    e += 2;
                    break;
                }
            }
            // For "{{a}}" at 0 the search ends at 5, and 5 - 4 leaves one character, "a". "{{}}"
            // ends at 4 and stays as text, as does a macro with no end on its line.
            if (open == 0 && e > i + 4) {
                const qsizetype from = triple && s[i - 1] == '{' ? i - 1 : i;
                const qsizetype to = triple && e < n && s[e] == '}' ? e + 1 : e;
                hideWith(from, to, macroInsert(QString::fromUtf8(s.mid(i + 2, e - i - 4)), context, depth));
                i = to;
                continue;
            }
            if (triple)
                --i;
        }
        if (logseq && c == '{' && i > 0 && s[i - 1] == ')' && i + 1 < n && s[i + 1] == ':') {
            // A picture's size after it, "![x](a.png){:height 560, :width 960}".
            if (const qsizetype e = balancedEnd(s, i, false); e > 0) {
                hide(i, e);
                i = e;
                continue;
            }
        }
        if (c == '%' && i + 1 < n && s[i + 1] == '%' && !code[size_t(i) + 1]) {
            // Obsidian hides an unclosed comment to the end of the note.
            qsizetype k = i + 2;
            while (k + 1 < n && !(s[k] == '%' && s[k + 1] == '%' && !code[size_t(k)]))
                ++k;
            // A closed comment includes its two closing signs. It may span lines; their line ends
            // stay, and `lineStart` moves along with them.
            const qsizetype end = k + 1 < n ? k + 2 : n;
            hide(i, end);
            for (qsizetype m = i; m < end; ++m)
                if (s[m] == '\n')
                    lineStart = m + 1;
            i = end;
            continue;
        }
        // A block as a link's address ("[words](((uuid)))") stays for the link.
        if (c == '(' && isBlockRef(s, i) && !(i >= 2 && s[i - 1] == '(' && s[i - 2] == ']')) {
            hide(i, i + 40);
            i += 40;
            continue;
        }
        if (c == '!' && i + 2 < n && s[i + 1] == '[' && s[i + 2] == '[' && (i == 0 || s[i - 1] != '\\')) {
            hide(i, i + 1);
            src.embeds.insert(i + 1);
            ++i;
            continue;
        }
        // A block's id, as in "Buy milk ^37006f": a blank or the line's start before it and the
        // line's end after it. "x ^2 y" is left alone. The blanks before the id go with it, so the
        // line doesn't end in space.
        if (c == '^' && (i == lineStart || isBlank(s[i - 1]))) {
            qsizetype k = i + 1;
            while (k < n && (isAsciiAlnum(s[k]) || s[k] == '-'))
                ++k;
            if (k > i + 1 && (k == n || isLineEnd(s[k]))) {
                qsizetype b = i;
                while (b > lineStart && isBlank(s[b - 1]))
                    --b;
                hide(b, k);
                i = k;
                continue;
            }
        }
        ++i;
    }
    // Blank what is hidden. Blanks where visible text follows on the line
    // would read as indentation (an indented line is code), so there a letter
    // stands in; blanks at a line's end are only trailing space. What shows
    // in a stretch's place is a letter too, so md4c hands it over as text.
    for (qsizetype i = 0; i < n;) {
        if (!hidden[size_t(i)]) {
            ++i;
            continue;
        }
        qsizetype e = i;
        while (e < n && hidden[size_t(e)])
            ++e;
        qsizetype after = e;
        while (after < n && isBlank(s[after]))
            ++after;
        // In "%%a%% b" text follows, so the five hidden bytes become "xxxxx". md4c then sees a
        // word at the line's start instead of indentation, and proseText leaves the letters out
        // again.
        const bool textFollows = after < n && !isLineEnd(s[after]);
        const bool embedMark = e - i == 1 && src.embeds.contains(e);
        const auto insert = src.inserts.constFind(i);
        const bool shows = insert != src.inserts.cend() && !insert->plain.isEmpty();
        for (qsizetype k = i; k < e; ++k)
            s[k] = shows || (textFollows && !embedMark) ? 'x' : ' ';
        // An insert without words is dropped here, so that dropHiddenLines can take away a line
        // that held nothing else.
        if (insert != src.inserts.cend() && !shows)
            src.inserts.erase(insert);
        i = e;
    }
    dropHiddenLines(src);
    return src;
}

// ---- The renderer -----------------------------------------------------------

QString titleCased(const QString& word)
{
    // "NOTE" and "note" both become "Note".
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1).toLower();
}

// "Plans#Goals" as the reader sees it: "Plans › Goals". A block's id
// ("Plans#^37006f") is no words: the page's name, or this note's.
QString linkWords(const QString& target, const QString& noteName)
{
    // Splits at the first "#": "#Goals" gives "Goals", and "Plans#" gives "Plans".
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return target;
    const QString page = target.left(hash).trimmed();
    const QString place = target.mid(hash + 1).trimmed();
    if (place.startsWith(QLatin1Char('^')))
        return page.isEmpty() ? noteName : page;
    if (page.isEmpty())
        return place;
    if (place.isEmpty())
        return page;
    return page + QStringLiteral(" \u203A ") + place;
}

QString withoutPlace(const QString& target)
{
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    return (hash < 0 ? target : target.left(hash)).trimmed();
}

bool hasScheme(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    // A character that can't be in a scheme's name ends the test, so the colon in "notes/a:b"
    // makes no scheme.
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            || c.unicode() > 0x7F)
            return false;
    }
    return colon > 1; // "C:" is a drive, not a scheme
}

// Builds the page and its plain text side by side while md4c calls in, in the order of the note.
// Markers and the quote's probe hold offsets into both strings, so nothing may be put in before
// those places until endLine has settled them. `src` and `context` are borrowed and must live as
// long as the parse.
struct Renderer {
    const Source* src = nullptr;
    bool headingOpensNote = false;
    const VaultContext* context = nullptr;
    int depth = 0; // of embedded renderings: a block embedding itself ends
    QString html, plain;
    QString heading;
    int headingState = 0; // 0: none yet, 1: inside the first level-1 heading at the top, 2: done

    // The open blocks, innermost last. enter adds a block at its end, so until then the last one
    // is the parent.
    QList<MD_BLOCKTYPE> blocks;
    QList<int> lists; // per open list: -1 bulleted, else the next number
    int cells = 0;
    bool afterPrefix = false; // a list item's prefix is the last thing in `plain`
    // Text has been written on this line. Breaks depend on it, and so does the search for
    // "#+BEGIN_" marks, which are read only at a line's start.
    bool lineHasText = false;
    // A break waits here until something visible follows, so a line whose rest turns out to be
    // hidden leaves no empty line behind.
    bool pendingBreak = false;
    bool pictureGap = false; // a picture without words was the last thing written
    int spanDepth = 0;
    QList<int> headingLevels;

    // Highlights: each "==" where it was met; paired at the line's end.
    struct Marker {
        // Where the "==" would stand. It isn't in either string until the line ends and its part
        // is known.
        qsizetype htmlAt, plainAt;
        bool canOpen, canClose;
        // How many spans were open. A pair must have the same number, which keeps a highlight from
        // opening inside emphasis and closing outside it.
        int depth;
    };
    QList<Marker> markers;

    // Quotes: a callout is told by its first line.
    struct Quote {
        // Where the quote's opening tag starts, so that finishProbe can put a callout's box in its
        // place.
        qsizetype htmlStart;
        bool firstChild = true;
        bool callout = false;
    };
    QList<Quote> quotes;
    bool probing = false; // inside a quote's first line
    qsizetype probeHtml = 0, probePlain = 0;
    // Set when a callout's title took up the whole first paragraph: its opening tag is gone, so
    // the closing one mustn't be written.
    bool swallowParagraphClose = false;

    // #+BEGIN_X … #+END_X, as quotes inside the block that holds them.
    int orgQuotes = 0;

    // A wiki link or an embed: its words are gathered, then written whole.
    struct Wiki {
        QString target;
        bool embed = false;
        QString words;
    };
    std::optional<Wiki> wiki;

    // A Markdown picture: its words are its description.
    int pictureDepth = 0;
    QString pictureSource, pictureWords;

    bool inside(MD_BLOCKTYPE type) const { return blocks.contains(type); }

    void writeHtml(const QString& s) { html += s; }

    void flushBreak()
    {
        if (!pendingBreak)
            return;
        pendingBreak = false;
        html += QLatin1String("<br>\n");
        plain += QLatin1Char('\n');
    }

    // Visible text: written to both, after any line break it waits for.
    void writeText(const QString& text, const QString& forHtml)
    {
        // Empty text returns before anything changes, so it neither releases a waiting break nor
        // uses up a list item's prefix.
        if (text.isEmpty())
            return;
        flushBreak();
        plain += text;
        html += forHtml;
        pictureGap = false;
        afterPrefix = false;
        for (const QChar c : text)
            if (!c.isSpace()) {
                lineHasText = true;
                break;
            }
        if (headingState == 1)
            heading += text;
    }
    void writeText(const QString& text) { writeText(text, escaped(text)); }

    void newPlainLine()
    {
        // Right after a prefix such as "- " no line is begun, so a paragraph inside a list item
        // stays on its bullet's line. A line already ended isn't ended twice.
        if (!afterPrefix && !plain.isEmpty() && plain.back() != QLatin1Char('\n'))
            plain += QLatin1Char('\n');
    }

    // The line ended: pair its highlights, and see whether a quote's first
    // line made it a callout.
    void endLine(bool blockEnds)
    {
        // Highlights go first: their offsets are from before finishProbe cuts and rewrites both
        // strings, and the title it takes should hold its finished tags.
        pairMarkers();
        if (probing)
            finishProbe(blockEnds);
    }

    void pairMarkers()
    {
        if (markers.isEmpty())
            return;
        // In "==a== b ==" the first opens, the second closes, and the third, with a space before
        // it and nothing after, stays as typed. When one that can open comes before the waiting
        // one was closed, the later one takes over.
        QList<int> role(markers.size(), 0); // 1 opens, 2 closes, 0 stays "=="
        qsizetype open = -1;
        for (qsizetype i = 0; i < markers.size(); ++i) {
            if (open >= 0 && markers[i].canClose && markers[i].depth == markers[open].depth) {
                role[open] = 1;
                role[i] = 2;
                open = -1;
            } else if (markers[i].canOpen) {
                open = i;
            }
        }
        // From the last to the first, since an insertion shifts what lies behind it while the
        // offsets in front stay right.
        for (qsizetype i = markers.size() - 1; i >= 0; --i) {
            const Marker& m = markers[i];
            if (role[i] == 0) {
                html.insert(m.htmlAt, QLatin1String("=="));
                plain.insert(m.plainAt, QLatin1String("=="));
            } else {
                html.insert(m.htmlAt, role[i] == 1 ? QLatin1String("<mark>") : QLatin1String("</mark>"));
            }
        }
        markers.clear();
    }

    void finishProbe(bool blockEnds)
    {
        // Reads a quote's first line as a callout's head. For "[!note]- Title" the bracket is at
        // 6, the type is "note", the fold "-", and 8 characters are the marker; the rest is the
        // title. Every early return leaves an ordinary quote.
        probing = false;
        const QString line = plain.mid(probePlain);
        if (!line.startsWith(QLatin1String("[!")))
            return;
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        if (close < 3)
            return;
        const QString type = line.mid(2, close - 2);
        for (const QChar c : type)
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
                return;
        qsizetype rest = close + 1;
        QString fold;
        if (rest < line.size() && (line[rest] == QLatin1Char('-') || line[rest] == QLatin1Char('+')))
            fold = line[rest++];
        // A space or the line's end has to follow the marker, so "[!note]x" stays text.
        if (rest < line.size() && !line[rest].isSpace())
            return;
        // The marker is plain characters, so the HTML starts with it too.
        const qsizetype markerLength = rest;
        QString titleHtml = html.mid(probeHtml);
        // The two strings differ here when part of the marker came out as a tag, for instance
        // inside emphasis. Cutting the HTML by the marker's length would then break a tag, so the
        // quote is left as it is.
        if (!titleHtml.startsWith(escaped(line.left(markerLength))))
            return;
        titleHtml = titleHtml.mid(markerLength).trimmed();
        QString titleText = line.mid(markerLength).trimmed();
        // Without a title the type stands in for it: "[!note]" shows "Note".
        if (titleText.isEmpty()) {
            titleText = titleCased(type);
            titleHtml = escaped(titleText);
        }
        Quote& q = quotes.last();
        q.callout = true;
        QString box = QStringLiteral("<div class=\"callout\" data-callout=\"%1\"").arg(escaped(type.toLower()));
        if (!fold.isEmpty())
            box += QStringLiteral(" data-callout-fold=\"%1\"").arg(fold);
        box += QStringLiteral(">\n<p class=\"callout-title\">") + titleHtml + QStringLiteral("</p>\n");
        // Takes away the quote's opening and its first line and writes the box instead. If the
        // paragraph goes on, a new one is opened for the rest; otherwise its closing tag is to be
        // swallowed.
        html.truncate(q.htmlStart);
        html += box;
        if (blockEnds)
            swallowParagraphClose = true;
        else
            html += QLatin1String("<p>");
        plain.truncate(probePlain);
        plain += titleText;
        lineHasText = true;
        // The title's line is ended here, and the line is marked as empty again so that text
        // doesn't add a break after the title.
        if (!blockEnds) {
            plain += QLatin1Char('\n');
            lineHasText = false;
        }
        pendingBreak = false;
    }

    // Text md4c found outside code: hidden bytes left out, "==" noted.
    void proseText(const char* text, MD_SIZE size)
    {
        const char* base = src->bytes.constData();
        // The pointer leads into the blanked copy, so the difference is the offset there. Text
        // md4c supplies from its own constants falls outside, and the range test below lets it
        // through as visible.
        const qsizetype at = text - base;
        QByteArray visible;
        visible.reserve(qsizetype(size));
        bool hid = false;
        for (MD_SIZE i = 0; i < size; ++i) {
            const qsizetype o = at + qsizetype(i);
            if (o >= 0 && o < src->bytes.size() && src->hidden[size_t(o)]) {
                // The text gathered so far is written first, so the insert lands between what
                // stood before the hidden stretch and what follows it.
                if (const auto insert = src->inserts.constFind(o); insert != src->inserts.cend()) {
                    // What stands in for the stretch, after the text before it.
                    visibleText(visible, text, MD_SIZE(i));
                    visible.clear();
                    writeInsert(*insert);
                }
                hid = true;
                continue;
            }
            // One space where hidden text stood between two.
            if (hid && text[i] == ' ' && (visible.endsWith(' ') || (visible.isEmpty() && plainEndsInSpace())))
                continue;
            hid = false;
            visible += text[i];
        }
        visibleText(visible, text, size);
    }

    void writeInsert(const Insert& insert)
    {
        // Inside a link or a picture's description there is room for words alone, so the insert's
        // HTML isn't used there.
        if (wiki) {
            wiki->words += insert.plain;
            return;
        }
        if (pictureDepth > 0) {
            pictureWords += insert.plain;
            return;
        }
        flushBreak();
        pictureGap = false;
        const bool hadText = lineHasText;
        writeText(insert.plain, insert.html);
        lineHasText = hadText || !insert.plain.trimmed().isEmpty();
    }

    // Visible text of a run md4c reported (which ends at `text + size`).
    void visibleText(QByteArray visible, const char* text, MD_SIZE size)
    {
        if (pictureGap && !wiki && pictureDepth == 0) {
            // A picture has no words: the space beside it is no gap in the text.
            qsizetype spaces = 0;
            while (spaces < visible.size() && visible[spaces] == ' ')
                ++spaces;
            // "a ![[p.png]] b" has "a " in the text when " b" arrives; its space is dropped and
            // the text reads "a b". The flag stays set as long as nothing but such space has come.
            if (plain.isEmpty() || plain.back() == QLatin1Char(' ') || plain.back() == QLatin1Char('\n') || afterPrefix)
                visible.remove(0, spaces);
            pictureGap = visible.isEmpty();
        }
        if (visible.isEmpty())
            return;
        if (wiki) {
            wiki->words += QString::fromUtf8(visible);
            return;
        }
        if (pictureDepth > 0) {
            pictureWords += QString::fromUtf8(visible);
            return;
        }
        if (!lineHasText && orgMarker(visible))
            return;
        // "==" marks a highlight; "===" and longer runs are text.
        qsizetype from = 0;
        // Looks for runs of exactly two equal signs; a longer run is passed whole, or "===" would
        // be taken for a mark and a sign.
        for (qsizetype i = 0; i + 1 < visible.size();) {
            if (visible[i] != '=' || visible[i + 1] != '=') {
                ++i;
                continue;
            }
            qsizetype e = i;
            while (e < visible.size() && visible[e] == '=')
                ++e;
            if (e - i != 2) {
                i = e;
                continue;
            }
            // The text before the mark is written first, and a waiting break after it, because the
            // offsets stored next are the ends of both strings.
            writeText(QString::fromUtf8(visible.mid(from, i - from)));
            const char before = i > 0 ? visible[i - 1] : (plain.isEmpty() ? ' ' : char(plain.back().toLatin1()));
            const char after = e < visible.size() ? visible[e] : sourceByteAfter(text, size);
            flushBreak();
            // A mark with a blank or nothing after it can't open, and one with a blank or nothing
            // before it can't close, so "a == b" stays as typed.
            markers.append({html.size(), plain.size(), after != ' ' && after != '\t' && after != '\0',
                            before != ' ' && before != '\t' && before != '\0', spanDepth});
            from = i = e;
        }
        writeText(QString::fromUtf8(visible.mid(from)));
    }

    bool plainEndsInSpace() const { return plain.isEmpty() || plain.back() == QLatin1Char(' '); }

    char sourceByteAfter(const char* text, MD_SIZE size) const
    {
        // The mark was the last thing in md4c's run, so what follows it is read from the source. A
        // line's end and the text's end give zero, which counts as nothing following.
        const qsizetype o = (text - src->bytes.constData()) + qsizetype(size);
        if (o < 0 || o >= src->bytes.size() || isLineEnd(src->bytes[o]))
            return '\0';
        return src->bytes[o];
    }

    // "#+BEGIN_NOTE" and "#+END_NOTE" on a line of their own (Logseq).
    bool orgMarker(const QByteArray& run)
    {
        // The 8 and 6 below are the lengths of "#+BEGIN_" and "#+END_". Just letters, digits and
        // underscores may follow, so a line that goes on in words is text.
        const QByteArray t = run.trimmed().toUpper();
        const bool begin = t.startsWith("#+BEGIN_"), end = t.startsWith("#+END_");
        if (!begin && !end)
            return false;
        for (qsizetype i = begin ? 8 : 6; i < t.size(); ++i)
            if (!isAsciiAlnum(t[i]) && t[i] != '_')
                return false;
        const bool inParagraph = !blocks.isEmpty() && blocks.last() == MD_BLOCK_P;
        pendingBreak = false;
        if (begin) {
            // A quote can't stand inside a paragraph, so the paragraph is closed before it and
            // another opened in it. An empty paragraph left in front is taken out at the end of
            // render. A tight list item has no paragraph to close.
            html += inParagraph ? QLatin1String("</p>\n<blockquote>\n<p>") : QLatin1String("<blockquote>\n<p>");
            ++orgQuotes;
        } else if (orgQuotes > 0) {
            // An end with no quote open writes no tag, but the marker itself is swallowed all the
            // same.
            html += inParagraph ? QLatin1String("</p>\n</blockquote>\n<p>") : QLatin1String("</p>\n</blockquote>\n");
            --orgQuotes;
        }
        newPlainLine();
        return true;
    }

    void closeOrgQuotes(bool inParagraph)
    {
        // A quote still open when its paragraph or list item ends is closed there, so the tags
        // stay nested.
        for (; orgQuotes > 0; --orgQuotes)
            html += inParagraph ? QLatin1String("</p>\n</blockquote>\n<p>") : QLatin1String("</p>\n</blockquote>\n");
    }

    QString pictureTag(const QString& target, const QString& words, const QString& size) const
    {
        // An empty answer means that no file was found, or that there is nothing to look with; the
        // callers then show a name or a description instead.
        if (!context || !context->findFile)
            return {};
        const QString path = context->findFile(target);
        if (path.isEmpty())
            return {};
        QString tag = QStringLiteral("<img src=\"%1\" alt=\"%2\"")
                          .arg(escaped(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), escaped(words));
        // Obsidian's "|300" or "|300x200" after a picture's name is its size.
        const QStringList wh = size.split(QLatin1Char('x'));
        // "300x200" gives both, "300" the width alone. Words that are no number set neither, so an
        // ordinary alias does no harm.
        bool w = false, h = wh.size() == 2;
        const int width = wh.value(0).toInt(&w);
        const int height = h ? wh.value(1).toInt(&h) : 0;
        if (w && width > 0)
            tag += QStringLiteral(" width=\"%1\"").arg(width);
        if (h && height > 0)
            tag += QStringLiteral(" height=\"%1\"").arg(height);
        return tag + QLatin1Char('>');
    }

    void finishWiki()
    {
        // The link is closed before anything is written, so that what follows it goes to the page
        // and not into its words.
        Wiki w = *wiki;
        wiki.reset();
        // "[[a\|b]]": a table's cells are split at "|", so Obsidian has the
        // alias's bar escaped there; md4c keeps it in the target.
        if (const qsizetype bar = w.target.indexOf(QLatin1Char('|')); bar >= 0) {
            w.words = w.target.mid(bar + 1);
            w.target = w.target.left(bar);
            if (w.target.endsWith(QLatin1Char('\\')))
                w.target.chop(1);
        }
        // "[[#Goals]]" is a heading of this note.
        if (w.target.startsWith(QLatin1Char('#')) && !context->noteName.isEmpty()) {
            // "[[#Goals]]" in the note Plans gets the words "Goals" and the target "Plans#Goals".
            // The words are settled first, because the comparison fails once the target has its
            // new name.
            if (w.words == w.target)
                w.words = linkWords(w.target, context->noteName);
            w.target.prepend(context->noteName);
        }
        // md4c hands over the target as the words when a link has no alias, so a difference means
        // one was written.
        const bool aliased = w.words != w.target;
        if (w.embed && isPictureName(withoutPlace(w.target))) {
            // A picture has no words; it is drawn when it is in the folder.
            const QString file = withoutPlace(w.target);
            // For a picture the alias is taken as its size. A picture that isn't found shows its
            // file's name in the page; the plain text gets nothing either way.
            const QString tag = pictureTag(file, fileNameOf(file), aliased ? w.words : QString());
            flushBreak();
            html += tag.isEmpty() ? escaped(fileNameOf(file)) : tag;
            pictureGap = true;
            return;
        }
        if (w.embed && isSoundName(withoutPlace(w.target))) {
            soundItem(withoutPlace(w.target));
            return;
        }
        // "![[Plans#^37006f]]": the block itself, in a box under its note's name.
        if (const qsizetype caret = w.target.indexOf(QLatin1String("#^"));
            w.embed && caret >= 0 && context->findFile && context->findBlock && depth < kDeepest) {
            // With nothing before "#^" the block is in this note. When it isn't found, the embed
            // goes on below and becomes a link.
            const QString note = caret == 0 ? context->noteName : w.target.left(caret).trimmed();
            const QString block = context->findBlock(note, w.target.mid(caret + 2).trimmed());
            if (!block.trimmed().isEmpty()) {
                const Insert shown = embeddedBlock(linkWords(w.target, context->noteName), w.target,
                                                   inlineRendering(block, *context, depth + 1));
                writeBlockInParagraph(shown);
                return;
            }
        }
        const QString words = aliased ? w.words : linkWords(w.target, context->noteName);
        // The break is written before the link opens; left to writeText it would land inside the
        // link.
        flushBreak();
        html += QStringLiteral("<a href=\"%1\">").arg(escaped(noteLinkAddress(w.target)));
        writeText(words);
        html += QLatin1String("</a>");
    }

    // Something drawn as a block of its own where a paragraph holds it: the
    // paragraph is closed around it (an empty one left is dropped).
    void writeBlockInParagraph(const Insert& shown)
    {
        flushBreak();
        // A box can't stand in a paragraph. Empty paragraphs this leaves on either side are
        // removed at the end of render when a line end follows them.
        const bool inParagraph = !blocks.isEmpty() && blocks.last() == MD_BLOCK_P;
        html += inParagraph ? QStringLiteral("</p>\n") + shown.html + QStringLiteral("\n<p>") : shown.html;
        if (!shown.plain.isEmpty()) {
            plain += shown.plain;
            lineHasText = true;
        }
    }

    // An embedded sound: an item that names it and, inside the folder, opens
    // its file in the desktop's player.
    void soundItem(const QString& target)
    {
        const QString name = fileNameOf(target);
        // Without the finders, or when the file isn't found, the item holds the name as plain
        // words.
        const QString path = context->findFile && context->findSound ? context->findSound(target) : QString();
        QString html = QStringLiteral("<div class=\"audio\"><p>");
        if (path.isEmpty())
            html += escaped(name);
        else
            html += QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(escaped(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), escaped(name));
        html += QStringLiteral("</p></div>");
        writeBlockInParagraph({name, html});
    }

    static QString fileNameOf(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? path : path.mid(slash + 1);
    }

    void finishPicture()
    {
        // The gathered values are copied and cleared first, so the next picture starts empty.
        const QString source = pictureSource, words = pictureWords;
        pictureSource.clear();
        pictureWords.clear();
        QString tag;
        // An address with a scheme, or one that starts with "//", isn't looked up in the folder,
        // so it shows its description and no picture. Others are decoded first: "a%20b.png" is the
        // file "a b.png".
        if (!hasScheme(source) && !source.startsWith(QLatin1String("//")))
            tag = pictureTag(QUrl::fromPercentEncoding(source.toUtf8()), words, {});
        if (tag.isEmpty()) {
            writeText(words);
            return;
        }
        flushBreak();
        html += tag;
        plain += words;
        if (!words.trimmed().isEmpty())
            lineHasText = true;
    }

    // ---- md4c's callbacks

    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        // The callbacks hand on to the object given to md_parse. Zero tells md4c to go on; another
        // value would stop the parse.
        static_cast<Renderer*>(self)->enter(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<Renderer*>(self)->leave(type, detail);
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<Renderer*>(self)->enterSpan(type, detail);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<Renderer*>(self)->leaveSpan(type, detail);
        return 0;
    }
    static int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        static_cast<Renderer*>(self)->text(type, text, size);
        return 0;
    }

    void enter(MD_BLOCKTYPE type, void* detail)
    {
        if (!quotes.isEmpty() && blocks.size() > 0 && blocks.last() == MD_BLOCK_QUOTE) {
            Quote& q = quotes.last();
            // Only a quote's first child can make it a callout, and only when it is a paragraph,
            // in a vault or a graph.
            if (q.firstChild && type == MD_BLOCK_P && context->dialect != Dialect::plain) {
                probing = true;
                // Counts on the paragraph's three-character tag being the next thing written to
                // the HTML.
                probeHtml = html.size() + 3; // after "<p>"
                probePlain = -1;             // set below, after the line starts
            }
            q.firstChild = false;
        }
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE:
            newPlainLine();
            quotes.append(Quote{html.size()});
            html += QLatin1String("<blockquote>\n");
            break;
        case MD_BLOCK_UL:
            newPlainLine();
            lists.append(-1);
            html += QLatin1String("<ul>\n");
            break;
        case MD_BLOCK_OL: {
            newPlainLine();
            const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            lists.append(int(start));
            html += start == 1 ? QStringLiteral("<ol>\n") : QStringLiteral("<ol start=\"%1\">\n").arg(start);
            break;
        }
        case MD_BLOCK_LI: {
            newPlainLine();
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            // Two spaces for each list around this one, then the number or the bullet: a bullet in
            // the second level reads "  - ". A list starting at 3 counts "3. ", "4. ". Zero is a
            // valid start, which is why -1 marks a bulleted list.
            QString prefix(qMax<qsizetype>(0, lists.size() - 1) * 2, QLatin1Char(' '));
            if (!lists.isEmpty() && lists.last() >= 0)
                prefix += QString::number(lists.last()++) + QStringLiteral(". ");
            else
                prefix += QStringLiteral("- ");
            if (li->is_task)
                prefix += li->task_mark == ' ' ? QStringLiteral("[ ] ") : QStringLiteral("[x] ");
            plain += prefix;
            afterPrefix = true;
            if (li->is_task)
                html += QStringLiteral("<li class=\"task-list-item\"><input type=\"checkbox\" "
                                       "class=\"task-list-item-checkbox\" disabled%1>")
                            .arg(li->task_mark == ' ' ? QString() : QStringLiteral(" checked"));
            else
                html += QLatin1String("<li>");
            break;
        }
        case MD_BLOCK_HR:
            newPlainLine();
            html += QLatin1String("<hr>\n");
            break;
        case MD_BLOCK_H: {
            newPlainLine();
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            // One open block means the document itself, so a heading inside a list or a quote
            // isn't taken for the note's. Later ones aren't either, as the state has moved on.
            if (headingState == 0 && level == 1 && blocks.size() == 1) {
                headingState = 1;
                headingOpensNote = html.isEmpty();
            }
            headingLevels.append(int(level));
            html += QStringLiteral("<h%1>").arg(level);
            break;
        }
        case MD_BLOCK_CODE: {
            newPlainLine();
            const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            // An indented code block has no language, and its attribute has no offsets to read, so
            // it mustn't reach attribute().
            const QString language = code->lang.text ? attribute(code->lang) : QString();
            html += language.isEmpty() ? QStringLiteral("<pre><code>")
                                       : QStringLiteral("<pre><code class=\"language-%1\">").arg(escaped(language));
            break;
        }
        case MD_BLOCK_P:
            newPlainLine();
            html += QLatin1String("<p>");
            break;
        case MD_BLOCK_TABLE:
            newPlainLine();
            html += QLatin1String("<table>\n");
            break;
        case MD_BLOCK_THEAD: html += QLatin1String("<thead>\n"); break;
        case MD_BLOCK_TBODY: html += QLatin1String("<tbody>\n"); break;
        case MD_BLOCK_TR:
            newPlainLine();
            cells = 0;
            html += QLatin1String("<tr>\n");
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            if (cells++ > 0)
                plain += QStringLiteral(" | ");
            const MD_ALIGN align = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
            const char* name = type == MD_BLOCK_TH ? "th" : "td";
            // In the order of md4c's alignment values: none, left, center, right.
            static const char* const aligns[] = {"", " align=\"left\"", " align=\"center\"", " align=\"right\""};
            html += QStringLiteral("<%1%2>").arg(QLatin1String(name), QLatin1String(aligns[align]));
            break;
        }
        case MD_BLOCK_HTML: break;
        }
        // Taken after the switch, since the new paragraph may have ended the line before it, which
        // moves the place where the quote's first line starts.
        if (probing && probePlain < 0)
            probePlain = plain.size();
        blocks.append(type);
        lineHasText = false;
        pendingBreak = false;
    }

    void leave(MD_BLOCKTYPE type, void*)
    {
        // List items count too: in a tight list the text stands in the item itself, with no
        // paragraph whose end would settle its highlights.
        const bool leaf = type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_TH || type == MD_BLOCK_TD
                          || type == MD_BLOCK_LI;
        if (leaf) {
            endLine(true);
            pendingBreak = false;
        }
        if (!blocks.isEmpty())
            blocks.removeLast();
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: {
            const Quote q = quotes.takeLast();
            // The closing tag has to fit the opening one, which finishProbe changed for a callout.
            html += q.callout ? QLatin1String("</div>\n") : QLatin1String("</blockquote>\n");
            break;
        }
        case MD_BLOCK_UL:
            if (!lists.isEmpty())
                lists.removeLast();
            html += QLatin1String("</ul>\n");
            break;
        case MD_BLOCK_OL:
            if (!lists.isEmpty())
                lists.removeLast();
            html += QLatin1String("</ol>\n");
            break;
        case MD_BLOCK_LI:
            closeOrgQuotes(false);
            if (afterPrefix) {
                // An item with nothing to show (an empty Logseq block, or
                // one holding only properties) is no line of text.
                const qsizetype lineStart = plain.lastIndexOf(QLatin1Char('\n')) + 1;
                // The prefix is still the last thing written, so the whole line is cut back to its
                // start. An item with just an embedded picture ends up here too, as a picture adds
                // no words.
                plain.truncate(lineStart);
            }
            afterPrefix = false;
            newPlainLine();
            html += QLatin1String("</li>\n");
            break;
        case MD_BLOCK_HR: break;
        case MD_BLOCK_H:
            if (headingState == 1)
                headingState = 2;
            newPlainLine();
            html += QStringLiteral("</h%1>\n").arg(headingLevels.isEmpty() ? 1 : headingLevels.takeLast());
            break;
        case MD_BLOCK_CODE:
            newPlainLine();
            html += QLatin1String("</code></pre>\n");
            break;
        case MD_BLOCK_P:
            // Comes before the paragraph's own closing tag: each quote closed here opens a
            // paragraph again, which that tag then ends.
            closeOrgQuotes(true);
            newPlainLine();
            if (swallowParagraphClose)
                swallowParagraphClose = false;
            else
                html += QLatin1String("</p>\n");
            break;
        case MD_BLOCK_TABLE: html += QLatin1String("</table>\n"); break;
        case MD_BLOCK_THEAD: html += QLatin1String("</thead>\n"); break;
        case MD_BLOCK_TBODY: html += QLatin1String("</tbody>\n"); break;
        case MD_BLOCK_TR:
            newPlainLine();
            html += QLatin1String("</tr>\n");
            break;
        case MD_BLOCK_TH: html += QLatin1String("</th>\n"); break;
        case MD_BLOCK_TD: html += QLatin1String("</td>\n"); break;
        case MD_BLOCK_HTML: break;
        }
        lineHasText = false;
    }

    void enterSpan(MD_SPANTYPE type, void* detail)
    {
        // Inside a link or a picture only words are gathered, so no tags are written. Pictures are
        // still counted, so that leaveSpan knows which end is the outermost one's.
        if (wiki || pictureDepth > 0) {
            if (type == MD_SPAN_IMG)
                ++pictureDepth;
            return;
        }
        switch (type) {
        case MD_SPAN_WIKILINK: {
            const auto* d = static_cast<MD_SPAN_WIKILINK_DETAIL*>(detail);
            // The target starts two bytes after its "[[", the offset findHidden stored for an
            // embed.
            const qsizetype at = d->target.text - src->bytes.constData() - 2;
            wiki = Wiki{attribute(d->target), src->embeds.contains(at), {}};
            return;
        }
        case MD_SPAN_IMG:
            ++pictureDepth;
            pictureSource = attribute(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
            return;
        default: break;
        }
        flushBreak();
        // Counted past the returns above; leaveSpan has the same returns before it counts down, so
        // wiki links and pictures don't upset the number.
        ++spanDepth;
        switch (type) {
        case MD_SPAN_EM: html += QLatin1String("<em>"); break;
        case MD_SPAN_STRONG: html += QLatin1String("<strong>"); break;
        case MD_SPAN_CODE: html += QLatin1String("<code>"); break;
        case MD_SPAN_DEL: html += QLatin1String("<del>"); break;
        case MD_SPAN_U: html += QLatin1String("<u>"); break;
        case MD_SPAN_LATEXMATH: html += QLatin1String("<span class=\"math\">"); break;
        case MD_SPAN_LATEXMATH_DISPLAY: html += QLatin1String("<span class=\"math display\">"); break;
        case MD_SPAN_A: {
            const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
            QString href = attribute(a->href);
            // A link to another note of the folder opens that note; one to
            // a heading of this note opens it there.
            if (!hasScheme(href) && !href.startsWith(QLatin1Char('#'))
                && (href.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
                    || href.contains(QLatin1String(".md#"), Qt::CaseInsensitive))) {
                // "My%20plans.md#Goals" is decoded and loses its ".md": the target is "My
                // plans#Goals". Decoding is needed because noteLinkAddress encodes again.
                QString target = QUrl::fromPercentEncoding(href.toUtf8());
                const qsizetype dot = target.lastIndexOf(QLatin1String(".md"), -1, Qt::CaseInsensitive);
                target.remove(dot, 3);
                href = noteLinkAddress(target);
            } else if (href.startsWith(QLatin1String("(("))) {
                href.clear(); // a Logseq block: its words, nothing to open
            } else if (href.startsWith(QLatin1Char('#')) && href.size() > 1 && !context->noteName.isEmpty()) {
                // "#Goals" in the note Plans becomes a link to "Plans#Goals". Without a note's
                // name it stays a plain address within the page.
                href = noteLinkAddress(context->noteName + QUrl::fromPercentEncoding(href.toUtf8()));
            } else {
                href = encodedAddress(href);
            }
            html += href.isEmpty() ? QStringLiteral("<a") : QStringLiteral("<a href=\"%1\"").arg(escaped(href));
            if (a->title.text && a->title.size > 0)
                html += QStringLiteral(" title=\"%1\"").arg(escaped(attribute(a->title)));
            html += QLatin1Char('>');
            break;
        }
        default: break;
        }
    }

    void leaveSpan(MD_SPANTYPE type, void*)
    {
        if (type == MD_SPAN_WIKILINK && wiki) {
            finishWiki();
            return;
        }
        if (wiki)
            return;
        if (type == MD_SPAN_IMG) {
            // A picture inside another's description just adds its words; the outermost one is
            // drawn.
            if (--pictureDepth == 0)
                finishPicture();
            return;
        }
        if (pictureDepth > 0)
            return;
        --spanDepth;
        switch (type) {
        case MD_SPAN_EM: html += QLatin1String("</em>"); break;
        case MD_SPAN_STRONG: html += QLatin1String("</strong>"); break;
        case MD_SPAN_CODE: html += QLatin1String("</code>"); break;
        case MD_SPAN_DEL: html += QLatin1String("</del>"); break;
        case MD_SPAN_U: html += QLatin1String("</u>"); break;
        case MD_SPAN_LATEXMATH:
        case MD_SPAN_LATEXMATH_DISPLAY: html += QLatin1String("</span>"); break;
        case MD_SPAN_A: html += QLatin1String("</a>"); break;
        default: break;
        }
    }

    void text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size)
    {
        switch (type) {
        case MD_TEXT_NULLCHAR: writeText(QString(QChar(0xFFFD))); break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // A line end inside a link's words or a picture's description is a space, so both stay
            // on one line.
            if (wiki || pictureDepth > 0) {
                (wiki ? wiki->words : pictureWords) += QLatin1Char(' ');
                break;
            }
            // Settles the line before looking at `lineHasText`, which finishProbe clears when it
            // has ended a callout's title itself.
            endLine(false);
            if (headingState == 1)
                heading += QLatin1Char(' ');
            // A line that showed nothing asks for no break, so hidden syntax leaves no empty line
            // in a paragraph.
            if (lineHasText)
                pendingBreak = true;
            lineHasText = false;
            break;
        case MD_TEXT_ENTITY: {
            // Decoded for the plain text; writeText escapes it again for the page, so "&lt;" is
            // "<" in one and unchanged in the other.
            const QString decoded = decodeEntity(QString::fromUtf8(text, qsizetype(size)));
            if (wiki)
                wiki->words += decoded;
            else if (pictureDepth > 0)
                pictureWords += decoded;
            else
                writeText(decoded);
            break;
        }
        case MD_TEXT_LATEXMATH:
            // Math as the words of its source, without its "$" marks.
            if (wiki)
                wiki->words += QString::fromUtf8(text, qsizetype(size));
            else
                writeText(QString::fromUtf8(text, qsizetype(size)));
            break;
        case MD_TEXT_CODE: {
            const QString code = QString::fromUtf8(text, qsizetype(size));
            // Code goes around proseText, so "==" in it stays as written. A code span is text like
            // any other, while a block's lines are copied straight in, without breaks or
            // highlights.
            if (blocks.isEmpty() || blocks.last() != MD_BLOCK_CODE) {
                writeText(code);
                break;
            }
            // A code block keeps its lines as they are.
            html += escaped(code);
            plain += code;
            afterPrefix = false;
            break;
        }
        default: proseText(text, size); break;
        }
    }
};

QString trimLineBreaks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].isSpace())
        ++b;
    while (e > b && s[e - 1].isSpace())
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool isPictureName(const QString& name)
{
    static const char* const extensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp", ".avif"};
    for (const char* e : extensions)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive))
            return true;
    return false;
}

bool isSoundName(const QString& name)
{
    // What Obsidian plays in a note.
    static const char* const extensions[] = {".mp3", ".m4a", ".ogg", ".wav", ".webm", ".flac", ".3gp", ".oga", ".opus"};
    for (const char* e : extensions)
        if (name.endsWith(QLatin1String(e), Qt::CaseInsensitive))
            return true;
    return false;
}

// "/" and "#" are kept, so the address still shows folder and heading: "My plans#Goals" ends in
// "My%20plans#Goals". noteLinkTarget turns it back.
QString noteLinkAddress(const QString& target)
{
    return QStringLiteral("kestrin-note:") + QString::fromLatin1(QUrl::toPercentEncoding(target, "/#"));
}

// An address of another kind gives an empty string, so callers can tell a note's link by the
// answer.
QString noteLinkTarget(const QString& address)
{
    static const QLatin1String scheme("kestrin-note:");
    if (!address.startsWith(scheme))
        return {};
    return QUrl::fromPercentEncoding(address.mid(scheme.size()).toUtf8());
}

namespace {

VaultRendering render(const QString& markdown, const VaultContext& context, int depth)
{
    const unsigned flags = flagsFor(context.dialect);
    // The order matters: normalized changes lengths, so it comes before findHidden takes offsets.
    // Those then belong to the copy in `src`, not to `markdown`.
    const Source src = findHidden(normalized(markdown.toUtf8(), context.dialect), context, depth);
    Renderer r;
    r.src = &src;
    r.context = &context;
    r.depth = depth;
    r.html.reserve(src.bytes.size() + src.bytes.size() / 4 + 64);
    r.plain.reserve(src.bytes.size());
    MD_PARSER parser{};
    parser.flags = flags;
    parser.enter_block = Renderer::enterBlock;
    parser.leave_block = Renderer::leaveBlock;
    parser.enter_span = Renderer::enterSpan;
    parser.leave_span = Renderer::leaveSpan;
    parser.text = Renderer::onText;
    // The callbacks turn md4c's pointers into offsets of this buffer, so it must stay unchanged
    // and in place until the parse returns.
    md_parse(src.bytes.constData(), MD_SIZE(src.bytes.size()), &parser, &r);
    // A #+BEGIN_X that opened or closed a paragraph leaves an empty one.
    r.html.remove(QLatin1String("<p></p>\n"));
    QString plain = trimLineBreaks(r.plain);
    if (!src.footnotes.isEmpty()) {
        // The footnotes under the note, numbered as they were first referred to.
        r.html += QLatin1String("<hr>\n<ol class=\"footnotes\">\n");
        plain += QLatin1Char('\n');
        for (qsizetype k = 0; k < src.footnotes.size(); ++k) {
            // A footnote is a small note of its own and may hold footnotes again, so each goes one
            // level deeper. At the limit it is shown as its escaped source.
            const VaultRendering note =
                depth < kDeepest ? render(src.footnotes[k], context, depth + 1)
                                 : VaultRendering{escaped(src.footnotes[k]), src.footnotes[k], {}, {}, false};
            r.html += QLatin1String("<li>") + note.html + QLatin1String("</li>\n");
            plain += QStringLiteral("\n%1. ").arg(k + 1) + note.plain;
        }
        r.html += QLatin1String("</ol>\n");
    }
    // The heading opens the note when nothing, hidden or not, stands before it.
    qsizetype first = 0;
    // Looks at the source as written, because the blanked copy has lost its hidden lines: with a
    // comment above the heading the page would start with the heading, but the note doesn't.
    while (first < markdown.size() && markdown[first].isSpace())
        ++first;
    const bool opens = r.headingOpensNote && first < markdown.size() && markdown[first] == QLatin1Char('#');
    return {r.html, plain, r.heading.simplified(), src.titleProperty, opens};
}

QString noteLinkHtml(const QString& target, const QString& words)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(noteLinkAddress(target)), escaped(words));
}

// Markdown shown inside a line: its paragraph's insides.
Insert inlineRendering(const QString& markdown, const VaultContext& context, int depth)
{
    const VaultRendering r = render(markdown, context, depth);
    // One paragraph loses its tags, 3 and 4 characters, 7 in all. Several paragraphs, or other
    // blocks, keep theirs. In the plain text line ends become spaces, since the words go into the
    // middle of a line.
    QString html = r.html.trimmed();
    if (html.startsWith(QLatin1String("<p>")) && html.endsWith(QLatin1String("</p>"))
        && html.count(QLatin1String("<p>")) == 1)
        html = html.mid(3, html.size() - 7);
    return {QString(r.plain).replace(QLatin1Char('\n'), QLatin1Char(' ')), html};
}

} // namespace

VaultRendering renderVaultMarkdown(const QString& markdown, const VaultContext& context)
{
    // Starts at level 0; macros, embedded blocks and footnotes inside count up from here to
    // kDeepest.
    return render(markdown, context, 0);
}

} // namespace kestrin::folder

// One md4c parse drives both the HTML and the plain text, so the two always
// say the same. What vault editors hide is found first, in a pass over the
// source that knows where code is: those bytes are blanked in the copy md4c
// reads (every offset stays that of the note) and left out of the text.
#include "VaultMarkdown.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <optional>
#include <vector>

#include <md4c.h>

namespace kestrin::folder {

namespace {

constexpr unsigned kFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS
                            | MD_FLAG_NOHTML | MD_FLAG_WIKILINKS;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

QString escaped(QStringView s)
{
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

// Named references people type in notes; others stay as written.
QString decodeEntity(QStringView e)
{
    if (e.size() > 3 && e[1] == QLatin1Char('#')) {
        bool ok = false;
        const bool hex = e[2] == QLatin1Char('x') || e[2] == QLatin1Char('X');
        const uint code = e.mid(hex ? 3 : 2, e.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    static const struct {
        const char* name;
        char16_t c;
    } named[] = {{"&amp;", u'&'},     {"&lt;", u'<'},      {"&gt;", u'>'},       {"&quot;", u'"'},
                 {"&apos;", u'\''},   {"&nbsp;", 0x00A0},  {"&copy;", 0x00A9},   {"&reg;", 0x00AE},
                 {"&mdash;", 0x2014}, {"&ndash;", 0x2013}, {"&hellip;", 0x2026}, {"&laquo;", 0x00AB},
                 {"&raquo;", 0x00BB}, {"&euro;", 0x20AC},  {"&middot;", 0x00B7}};
    for (const auto& n : named)
        if (e == QLatin1String(n.name))
            return QString(QChar(n.c));
    return e.toString();
}

QString attribute(const MD_ATTRIBUTE& a)
{
    QString out;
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

struct Source {
    QByteArray bytes;         // what md4c reads: hidden syntax blanked, every offset as in the note
    std::vector<bool> hidden; // per byte of `bytes`
    QSet<qsizetype> embeds;   // offsets of the "[[" of each ![[embed]]
    QString titleProperty;
};

int collectCode(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
{
    if (type == MD_TEXT_CODE) {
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

int ignoreBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int ignoreSpan(MD_SPANTYPE, void*, void*) { return 0; }

std::vector<bool> codeBytes(const QByteArray& in)
{
    std::vector<bool> code(size_t(in.size()) + 1, false);
    std::pair<QByteArrayView, std::vector<bool>*> self{QByteArrayView(in), &code};
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = collectCode;
    md_parse(in.constData(), MD_SIZE(in.size()), &parser, &self);
    return code;
}

// A Logseq property line "key:: value" starting at `at` (after indentation):
// where its key ends, or -1.
qsizetype propertyKeyEnd(const QByteArray& s, qsizetype at)
{
    qsizetype k = at;
    while (k < s.size() && (isAsciiAlnum(s[k]) || s[k] == '_' || s[k] == '-' || s[k] == '.' || s[k] == '/'))
        ++k;
    if (k == at || !isAsciiAlnum(s[at]) || k + 1 >= s.size() || s[k] != ':' || s[k + 1] != ':')
        return -1;
    if (k + 2 < s.size() && !isBlank(s[k + 2]) && !isLineEnd(s[k + 2]))
        return -1;
    return k;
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

Source findHidden(const QByteArray& in)
{
    Source src{in, std::vector<bool>(size_t(in.size()) + 1, false), {}, {}};
    if (!in.contains("%%") && !in.contains("::") && !in.contains("((") && !in.contains("![[") && !in.contains('^'))
        return src;
    const std::vector<bool> code = codeBytes(in);
    QByteArray& s = src.bytes;
    const qsizetype n = s.size();
    std::vector<bool>& hidden = src.hidden;
    const auto hide = [&](qsizetype b, qsizetype e) {
        for (qsizetype i = b; i < e; ++i)
            if (!isLineEnd(s[i]))
                hidden[size_t(i)] = true;
    };
    bool leadingProperties = true; // Logseq's page properties open the page
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n;) {
        if (i == lineStart) {
            qsizetype j = i;
            while (j < n && isBlank(s[j]))
                ++j;
            const qsizetype keyEnd = j < n && !code[size_t(j)] ? propertyKeyEnd(s, j) : -1;
            qsizetype end = j;
            while (end < n && s[end] != '\n')
                ++end;
            if (keyEnd >= 0) {
                if (leadingProperties && src.titleProperty.isEmpty() && s.mid(j, keyEnd - j) == "title")
                    src.titleProperty = QString::fromUtf8(s.mid(keyEnd + 2, end - keyEnd - 2)).trimmed();
                hide(j, end);
                i = end;
                continue;
            }
            if (j < end && !(end - j == 1 && s[j] == '\r'))
                leadingProperties = false;
        }
        const char c = s[i];
        if (c == '\n') {
            lineStart = ++i;
            continue;
        }
        if (code[size_t(i)]) {
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < n && s[i + 1] == '%' && !code[size_t(i) + 1]) {
            // Obsidian hides an unclosed comment to the end of the note.
            qsizetype k = i + 2;
            while (k + 1 < n && !(s[k] == '%' && s[k + 1] == '%' && !code[size_t(k)]))
                ++k;
            const qsizetype end = k + 1 < n ? k + 2 : n;
            hide(i, end);
            for (qsizetype m = i; m < end; ++m)
                if (s[m] == '\n')
                    lineStart = m + 1;
            i = end;
            continue;
        }
        if (c == '(' && isBlockRef(s, i)) {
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
    // stands in; blanks at a line's end are only trailing space.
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
        const bool textFollows = after < n && !isLineEnd(s[after]);
        const bool embedMark = e - i == 1 && src.embeds.contains(e);
        for (qsizetype k = i; k < e; ++k)
            s[k] = textFollows && !embedMark ? 'x' : ' ';
        i = e;
    }
    return src;
}

// ---- The renderer -----------------------------------------------------------

QString titleCased(const QString& word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1).toLower();
}

// "Plans#Goals" as the reader sees it: "Plans › Goals".
QString linkWords(const QString& target)
{
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return target;
    const QString page = target.left(hash).trimmed();
    const QString place = target.mid(hash + 1).trimmed();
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
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            || c.unicode() > 0x7F)
            return false;
    }
    return colon > 1; // "C:" is a drive, not a scheme
}

struct Renderer {
    const Source* src = nullptr;
    const VaultContext* context = nullptr;
    QString html, plain;
    QString heading;
    int headingState = 0; // 0: none yet, 1: inside the first level-1 heading at the top, 2: done

    QList<MD_BLOCKTYPE> blocks;
    QList<int> lists; // per open list: -1 bulleted, else the next number
    int cells = 0;
    bool afterPrefix = false; // a list item's prefix is the last thing in `plain`
    bool lineHasText = false;
    bool pendingBreak = false;
    bool pictureGap = false; // a picture without words was the last thing written
    int spanDepth = 0;
    QList<int> headingLevels;

    // Highlights: each "==" where it was met; paired at the line's end.
    struct Marker {
        qsizetype htmlAt, plainAt;
        bool canOpen, canClose;
        int depth;
    };
    QList<Marker> markers;

    // Quotes: a callout is told by its first line.
    struct Quote {
        qsizetype htmlStart;
        bool firstChild = true;
        bool callout = false;
    };
    QList<Quote> quotes;
    bool probing = false; // inside a quote's first line
    qsizetype probeHtml = 0, probePlain = 0;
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
        if (!afterPrefix && !plain.isEmpty() && plain.back() != QLatin1Char('\n'))
            plain += QLatin1Char('\n');
    }

    // The line ended: pair its highlights, and see whether a quote's first
    // line made it a callout.
    void endLine(bool blockEnds)
    {
        pairMarkers();
        if (probing)
            finishProbe(blockEnds);
    }

    void pairMarkers()
    {
        if (markers.isEmpty())
            return;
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
        if (rest < line.size() && !line[rest].isSpace())
            return;
        // The marker is plain characters, so the HTML starts with it too.
        const qsizetype markerLength = rest;
        QString titleHtml = html.mid(probeHtml);
        if (!titleHtml.startsWith(escaped(line.left(markerLength))))
            return;
        titleHtml = titleHtml.mid(markerLength).trimmed();
        QString titleText = line.mid(markerLength).trimmed();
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
        html.truncate(q.htmlStart);
        html += box;
        if (blockEnds)
            swallowParagraphClose = true;
        else
            html += QLatin1String("<p>");
        plain.truncate(probePlain);
        plain += titleText;
        lineHasText = true;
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
        const qsizetype at = text - base;
        QByteArray visible;
        visible.reserve(qsizetype(size));
        bool hid = false;
        for (MD_SIZE i = 0; i < size; ++i) {
            const qsizetype o = at + qsizetype(i);
            if (o >= 0 && o < src->bytes.size() && src->hidden[size_t(o)]) {
                hid = true;
                continue;
            }
            // One space where hidden text stood between two.
            if (hid && text[i] == ' ' && (visible.endsWith(' ') || (visible.isEmpty() && plainEndsInSpace())))
                continue;
            hid = false;
            visible += text[i];
        }
        if (pictureGap && !wiki && pictureDepth == 0) {
            // A picture has no words: the space beside it is no gap in the text.
            qsizetype spaces = 0;
            while (spaces < visible.size() && visible[spaces] == ' ')
                ++spaces;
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
            writeText(QString::fromUtf8(visible.mid(from, i - from)));
            const char before = i > 0 ? visible[i - 1] : (plain.isEmpty() ? ' ' : char(plain.back().toLatin1()));
            const char after = e < visible.size() ? visible[e] : sourceByteAfter(text, size);
            flushBreak();
            markers.append({html.size(), plain.size(), after != ' ' && after != '\t' && after != '\0',
                            before != ' ' && before != '\t' && before != '\0', spanDepth});
            from = i = e;
        }
        writeText(QString::fromUtf8(visible.mid(from)));
    }

    bool plainEndsInSpace() const { return plain.isEmpty() || plain.back() == QLatin1Char(' '); }

    char sourceByteAfter(const char* text, MD_SIZE size) const
    {
        const qsizetype o = (text - src->bytes.constData()) + qsizetype(size);
        if (o < 0 || o >= src->bytes.size() || isLineEnd(src->bytes[o]))
            return '\0';
        return src->bytes[o];
    }

    // "#+BEGIN_NOTE" and "#+END_NOTE" on a line of their own (Logseq).
    bool orgMarker(const QByteArray& run)
    {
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
            html += inParagraph ? QLatin1String("</p>\n<blockquote>\n<p>") : QLatin1String("<blockquote>\n<p>");
            ++orgQuotes;
        } else if (orgQuotes > 0) {
            html += inParagraph ? QLatin1String("</p>\n</blockquote>\n<p>") : QLatin1String("</p>\n</blockquote>\n");
            --orgQuotes;
        }
        newPlainLine();
        return true;
    }

    void closeOrgQuotes(bool inParagraph)
    {
        for (; orgQuotes > 0; --orgQuotes)
            html += inParagraph ? QLatin1String("</p>\n</blockquote>\n<p>") : QLatin1String("</p>\n</blockquote>\n");
    }

    QString pictureTag(const QString& target, const QString& words, const QString& size) const
    {
        if (!context || !context->findFile)
            return {};
        const QString path = context->findFile(target);
        if (path.isEmpty())
            return {};
        QString tag = QStringLiteral("<img src=\"%1\" alt=\"%2\"")
                          .arg(escaped(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), escaped(words));
        // Obsidian's "|300" or "|300x200" after a picture's name is its size.
        const QStringList wh = size.split(QLatin1Char('x'));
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
        const Wiki w = *wiki;
        wiki.reset();
        const bool aliased = w.words != w.target;
        if (w.embed && isPictureName(withoutPlace(w.target))) {
            // A picture has no words; it is drawn when it is in the folder.
            const QString file = withoutPlace(w.target);
            const QString tag = pictureTag(file, fileNameOf(file), aliased ? w.words : QString());
            flushBreak();
            html += tag.isEmpty() ? escaped(fileNameOf(file)) : tag;
            pictureGap = true;
            return;
        }
        const QString words = aliased ? w.words : linkWords(w.target);
        flushBreak();
        html += QStringLiteral("<a href=\"%1\">").arg(escaped(noteLinkAddress(w.target)));
        writeText(words);
        html += QLatin1String("</a>");
    }

    static QString fileNameOf(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? path : path.mid(slash + 1);
    }

    void finishPicture()
    {
        const QString source = pictureSource, words = pictureWords;
        pictureSource.clear();
        pictureWords.clear();
        QString tag;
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
            if (q.firstChild && type == MD_BLOCK_P) {
                probing = true;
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
            if (headingState == 0 && level == 1 && blocks.size() == 1)
                headingState = 1;
            headingLevels.append(int(level));
            html += QStringLiteral("<h%1>").arg(level);
            break;
        }
        case MD_BLOCK_CODE: {
            newPlainLine();
            const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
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
            static const char* const aligns[] = {"", " align=\"left\"", " align=\"center\"", " align=\"right\""};
            html += QStringLiteral("<%1%2>").arg(QLatin1String(name), QLatin1String(aligns[align]));
            break;
        }
        case MD_BLOCK_HTML: break;
        }
        if (probing && probePlain < 0)
            probePlain = plain.size();
        blocks.append(type);
        lineHasText = false;
        pendingBreak = false;
    }

    void leave(MD_BLOCKTYPE type, void*)
    {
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
        if (wiki || pictureDepth > 0) {
            if (type == MD_SPAN_IMG)
                ++pictureDepth;
            return;
        }
        switch (type) {
        case MD_SPAN_WIKILINK: {
            const auto* d = static_cast<MD_SPAN_WIKILINK_DETAIL*>(detail);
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
        ++spanDepth;
        switch (type) {
        case MD_SPAN_EM: html += QLatin1String("<em>"); break;
        case MD_SPAN_STRONG: html += QLatin1String("<strong>"); break;
        case MD_SPAN_CODE: html += QLatin1String("<code>"); break;
        case MD_SPAN_DEL: html += QLatin1String("<del>"); break;
        case MD_SPAN_U: html += QLatin1String("<u>"); break;
        case MD_SPAN_A: {
            const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
            QString href = attribute(a->href);
            // A link to another note of the folder opens that note.
            if (!hasScheme(href) && !href.startsWith(QLatin1Char('#'))
                && (href.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
                    || href.contains(QLatin1String(".md#"), Qt::CaseInsensitive))) {
                QString target = QUrl::fromPercentEncoding(href.toUtf8());
                const qsizetype dot = target.lastIndexOf(QLatin1String(".md"), -1, Qt::CaseInsensitive);
                target.remove(dot, 3);
                href = noteLinkAddress(target);
            }
            html += QStringLiteral("<a href=\"%1\"").arg(escaped(href));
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
            if (wiki || pictureDepth > 0) {
                (wiki ? wiki->words : pictureWords) += QLatin1Char(' ');
                break;
            }
            endLine(false);
            if (headingState == 1)
                heading += QLatin1Char(' ');
            if (lineHasText)
                pendingBreak = true;
            lineHasText = false;
            break;
        case MD_TEXT_ENTITY: {
            const QString decoded = decodeEntity(QString::fromUtf8(text, qsizetype(size)));
            if (wiki)
                wiki->words += decoded;
            else if (pictureDepth > 0)
                pictureWords += decoded;
            else
                writeText(decoded);
            break;
        }
        case MD_TEXT_CODE: {
            const QString code = QString::fromUtf8(text, qsizetype(size));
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

QString noteLinkAddress(const QString& target)
{
    return QStringLiteral("kestrin-note:") + QString::fromLatin1(QUrl::toPercentEncoding(target, "/#"));
}

QString noteLinkTarget(const QString& address)
{
    static const QLatin1String scheme("kestrin-note:");
    if (!address.startsWith(scheme))
        return {};
    return QUrl::fromPercentEncoding(address.mid(scheme.size()).toUtf8());
}

VaultRendering renderVaultMarkdown(const QString& markdown, const VaultContext& context)
{
    const Source src = findHidden(markdown.toUtf8());
    Renderer r;
    r.src = &src;
    r.context = &context;
    r.html.reserve(src.bytes.size() + src.bytes.size() / 4 + 64);
    r.plain.reserve(src.bytes.size());
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = Renderer::enterBlock;
    parser.leave_block = Renderer::leaveBlock;
    parser.enter_span = Renderer::enterSpan;
    parser.leave_span = Renderer::leaveSpan;
    parser.text = Renderer::onText;
    md_parse(src.bytes.constData(), MD_SIZE(src.bytes.size()), &parser, &r);
    // A #+BEGIN_X that opened or closed a paragraph leaves an empty one.
    r.html.remove(QLatin1String("<p></p>\n"));
    return {r.html, trimLineBreaks(r.plain), r.heading.simplified(), src.titleProperty};
}

} // namespace kestrin::folder

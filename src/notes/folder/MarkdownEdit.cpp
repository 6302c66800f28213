// How a change finds its place in the file. md4c parses the body; every run of
// text it reports points into the source, so each character of the note's
// text (as the bridge reads it) gets the span of the source it came from, and
// made-up characters (line ends between blocks, list markers) get none. The
// note's text as it reads now is aligned with that mapped text, the text asked
// for is compared with it line by line and then within changed lines, and each
// change becomes a splice of the source. A change that touches made-up text or
// crosses markup is refused; so is a result that wouldn't read as asked.
#include "notes/folder/MarkdownEdit.h"

#include "text/HtmlEntities.h"
#include "text/Whitespace.h"
#include "notes/NoteHTML.h"
#include "notes/folder/BridgeMarkdown.h"
#include "notes/folder/MarkdownNote.h"
#include "notes/folder/TextDiff.h"

#include <QRegularExpression>

#include <algorithm>

#include <md4c.h>

namespace kestrin::folder {

namespace {

// The dialect the note is read in (MarkdownNote's).
constexpr unsigned kFlags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;

bool isEol(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

qsizetype lineStart(const QString& s, qsizetype at)
{
    while (at > 0 && !isEol(s[at - 1]))
        --at;
    return at;
}

qsizetype lineTextEnd(const QString& s, qsizetype at)
{
    while (at < s.size() && !isEol(s[at]))
        ++at;
    return at;
}

// After the line end at `at` (which is where a line's text ends).
qsizetype pastEol(const QString& s, qsizetype at)
{
    if (at < s.size() && s[at] == QLatin1Char('\r'))
        return at + 1 < s.size() && s[at + 1] == QLatin1Char('\n') ? at + 2 : at + 1;
    return at < s.size() && s[at] == QLatin1Char('\n') ? at + 1 : at;
}

qsizetype nextLine(const QString& s, qsizetype at) { return pastEol(s, lineTextEnd(s, at)); }

QString eolOf(const QString& s, qsizetype at)
{
    const qsizetype e = lineTextEnd(s, at);
    return s.mid(e, pastEol(s, e) - e);
}

bool isBlank(const QString& s, qsizetype start)
{
    return text::holdsOnlyHorizontalSpace(QStringView(s).mid(start, lineTextEnd(s, start) - start));
}

// The line end for lines written at `at`: the one of the line it follows,
// else of the line it is in, else the file's first.
QString eolBefore(const QString& s, qsizetype at)
{
    if (at >= 2 && s[at - 2] == QLatin1Char('\r') && s[at - 1] == QLatin1Char('\n'))
        return QStringLiteral("\r\n");
    if (at >= 1 && isEol(s[at - 1]))
        return QString(s[at - 1]);
    QString e = eolOf(s, qMin(at, qMax<qsizetype>(0, s.size() - 1)));
    if (e.isEmpty())
        e = eolOf(s, 0);
    return e.isEmpty() ? QStringLiteral("\n") : e;
}

QString decodeEntity(const QString& e)
{
    // As VaultMarkdown reads it: the one table, unknown names as written.
    const text::Entity d = text::entityAt(e, 0);
    return d.length == e.size() ? d.text : e;
}

// A block that holds text directly.
struct Leaf {
    enum Kind { paragraph, heading, code, item, cell };
    Kind kind = paragraph;
    int level = 0;
    bool inList = false;
    qsizetype first = -1, last = -1; // the source its text spans
};

// The note's text with, per character, the span of the body it came from
// (-1: made up) and the leaf block it belongs to.
struct Mapped {
    QString text;
    QList<qsizetype> from, to;
    QList<int> leaf;
    QList<bool> linkable; // plain text outside code and links
    QList<Leaf> leaves;
};

struct Parse {
    const char* buf = nullptr;
    qsizetype size = 0;
    const QString* body = nullptr;
    QList<qsizetype> u16; // byte offset in the UTF-8 body -> index in the body
    Mapped m;
    QList<int> open;
    int lists = 0, img = 0, code = 0, link = 0;
    qsizetype lastEnd = -1;
    QList<qsizetype> pending; // line breaks whose gap ends at the next text

    void add(QChar c, qsizetype f, qsizetype t, bool linkable)
    {
        m.text += c;
        m.from.append(f);
        m.to.append(t);
        m.leaf.append(open.isEmpty() ? -1 : open.last());
        m.linkable.append(linkable);
        if (f >= 0 && t > f && !open.isEmpty()) {
            Leaf& l = m.leaves[open.last()];
            if (l.first < 0)
                l.first = f;
            l.last = qMax(l.last, t);
        }
    }
    void made(QChar c) { add(c, -1, -1, false); }
    void lineBreak()
    {
        add(QLatin1Char('\n'), lastEnd, lastEnd, false);
        if (lastEnd >= 0)
            pending.append(m.text.size() - 1);
    }
    void textAt(qsizetype at)
    {
        for (qsizetype k : std::as_const(pending))
            m.to[k] = at;
        pending.clear();
    }
    void push(Leaf::Kind kind, int level = 0)
    {
        Leaf l;
        l.kind = kind;
        l.level = level;
        l.inList = lists > 0;
        m.leaves.append(l);
        open.append(int(m.leaves.size() - 1));
    }
    void pop()
    {
        pending.clear(); // a break at a block's end spans nothing
        if (!open.isEmpty())
            open.removeLast();
    }

    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        auto* p = static_cast<Parse*>(self);
        switch (type) {
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: ++p->lists; break;
        case MD_BLOCK_LI:
            p->made(QLatin1Char('-'));
            p->made(QLatin1Char(' '));
            p->push(Leaf::item);
            break;
        case MD_BLOCK_P: p->push(Leaf::paragraph); break;
        case MD_BLOCK_H: p->push(Leaf::heading, int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level)); break;
        case MD_BLOCK_CODE: p->push(Leaf::code); break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: p->push(Leaf::cell); break;
        default: break;
        }
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void*, void* self)
    {
        auto* p = static_cast<Parse*>(self);
        switch (type) {
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: --p->lists; break;
        case MD_BLOCK_LI:
        case MD_BLOCK_P:
        case MD_BLOCK_H:
            p->pop();
            p->made(QLatin1Char('\n'));
            break;
        case MD_BLOCK_CODE:
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: p->pop(); break;
        default: break;
        }
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void*, void* self)
    {
        auto* p = static_cast<Parse*>(self);
        if (type == MD_SPAN_IMG)
            ++p->img;
        else if (type == MD_SPAN_A || type == MD_SPAN_WIKILINK)
            ++p->link;
        else if (type == MD_SPAN_CODE)
            ++p->code;
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void*, void* self)
    {
        auto* p = static_cast<Parse*>(self);
        if (type == MD_SPAN_IMG)
            --p->img;
        else if (type == MD_SPAN_A || type == MD_SPAN_WIKILINK)
            --p->link;
        else if (type == MD_SPAN_CODE)
            --p->code;
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* p = static_cast<Parse*>(self);
        if (p->img > 0)
            return 0; // an image's words are in its tag, not the text
        const bool inSource = text >= p->buf && text + size <= p->buf + p->size;
        switch (type) {
        case MD_TEXT_NULLCHAR: p->made(QChar(0xFFFD)); return 0;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR: p->lineBreak(); return 0;
        default: break;
        }
        if (!inSource) {
            for (const QChar c : QString::fromUtf8(text, qsizetype(size))) {
                if (c == QLatin1Char('\n'))
                    p->lineBreak();
                else
                    p->made(c);
            }
            return 0;
        }
        const qsizetype b = p->u16[text - p->buf];
        const qsizetype e = p->u16[text - p->buf + qsizetype(size)];
        p->textAt(b);
        if (type == MD_TEXT_ENTITY) {
            const QString decoded = decodeEntity(p->body->mid(b, e - b));
            for (qsizetype k = 0; k < decoded.size(); ++k)
                p->add(decoded[k], k == 0 ? b : e, e, false);
        } else {
            const bool linkable = type == MD_TEXT_NORMAL && p->code == 0 && p->link == 0;
            for (qsizetype k = b; k < e; ++k)
                p->add((*p->body)[k], k, k + 1, linkable);
        }
        p->lastEnd = e;
        return 0;
    }
};

Mapped mapBody(const QString& body)
{
    const QByteArray utf8 = body.toUtf8();
    Parse p;
    p.buf = utf8.constData();
    p.size = utf8.size();
    p.body = &body;
    p.u16.resize(utf8.size() + 1);
    qsizetype at = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char16_t c = body[i].unicode();
        qsizetype bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(c) && i + 1 < body.size() && QChar::isLowSurrogate(body[i + 1].unicode())) {
            p.u16[at] = i;
            at += 4;
            ++i;
            if (at <= utf8.size())
                p.u16[at] = i + 1;
            continue;
        }
        if (at < p.u16.size())
            p.u16[at] = i;
        at += bytes;
        if (at <= utf8.size())
            p.u16[at] = i + 1;
    }
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = Parse::enterBlock;
    parser.leave_block = Parse::leaveBlock;
    parser.enter_span = Parse::enterSpan;
    parser.leave_span = Parse::leaveSpan;
    parser.text = Parse::text;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &p);
    // As the bridge's text: no line breaks at either end.
    Mapped& m = p.m;
    qsizetype b = 0, e = m.text.size();
    while (b < e && m.text[b] == QLatin1Char('\n'))
        ++b;
    while (e > b && m.text[e - 1] == QLatin1Char('\n'))
        --e;
    m.text = m.text.mid(b, e - b);
    m.from = m.from.mid(b, e - b);
    m.to = m.to.mid(b, e - b);
    m.leaf = m.leaf.mid(b, e - b);
    m.linkable = m.linkable.mid(b, e - b);
    return std::move(p.m);
}

// The note's text as the bridge reads it.
QString readText(const QString& body) { return NoteHTML::toPlainText(markdownToHtml(body)); }

struct LineSpan {
    qsizetype start = 0, end = 0; // end before the line feed
};

QList<LineSpan> linesOf(const QString& s)
{
    QList<LineSpan> out;
    if (s.isEmpty())
        return out;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = s.indexOf(QLatin1Char('\n'), start);
        out.append({start, nl < 0 ? s.size() : nl});
        if (nl < 0)
            break;
        start = nl + 1;
    }
    return out;
}

// A line as the bridge sends it back: trimmed, list markers as "- ".
QString bridgeKey(QStringView line, bool first)
{
    const QStringView t = text::trimHorizontal(line);
    if (first)
        return t.toString();
    static const QRegularExpression item(QStringLiteral("^(?:[-*\\x{2022}]|\\d+[.)])\\s+(.+)$"));
    const QRegularExpressionMatch m = item.match(t);
    return m.hasMatch() ? QStringLiteral("- ") + m.captured(1) : t.toString();
}

// What must match between the text asked for and the text the changed file
// reads as: the lines with text, without the heading marks a person typed.
QStringList comparable(const QString& text)
{
    static const QRegularExpression marks(QStringLiteral("^#{1,6}\\s+"));
    QStringList out;
    bool first = true;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString k = bridgeKey(line, first);
        k.remove(marks);
        if (k.isEmpty())
            continue;
        out.append(k);
        first = false;
    }
    return out;
}

// A list item's marker at the start of a source line: indentation, marker,
// the space after it.
struct Marker {
    QString indent;
    QString bullet; // "-", "*", "+" or empty
    int number = -1;
    QChar delimiter;
    QString gap;
    qsizetype contentColumn = 0;
};

std::optional<Marker> markerOf(QStringView line)
{
    static const QRegularExpression re(QStringLiteral("^([ \\t>]*)(?:([-*+])|(\\d{1,9})([.)]))([ \\t]+)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    Marker k;
    k.indent = m.captured(1);
    k.bullet = m.captured(2);
    if (k.bullet.isEmpty()) {
        k.number = m.captured(3).toInt();
        k.delimiter = m.captured(4).front();
    }
    k.gap = m.captured(5);
    k.contentColumn = m.capturedEnd(0);
    return k;
}

struct Editor {
    const QString& body;
    const Mapped& m;
    QString current;           // the text as it reads now
    QList<qsizetype> from, to; // per character of `current`: its source span, -1 when none
    QList<int> leaf;           // per character: its leaf, -1 when none
    QList<bool> linkable;
    QList<Splice> splices;
    bool refused = false;

    Editor(const QString& b, const Mapped& mapped) : body(b), m(mapped) {}

    bool align(const QString& now)
    {
        current = now;
        from.fill(-1, now.size());
        to.fill(-1, now.size());
        leaf.fill(-1, now.size());
        linkable.fill(false, now.size());
        const auto hunks =
            diff(now.size(), m.text.size(), [&](qsizetype i, qsizetype j) { return now[i] == m.text[j]; });
        if (!hunks)
            return false;
        qsizetype i = 0, j = 0;
        const auto same = [&](qsizetype untilI) {
            for (; i < untilI; ++i, ++j) {
                from[i] = m.from[j];
                to[i] = m.to[j];
                leaf[i] = m.leaf[j];
                linkable[i] = m.linkable[j];
            }
        };
        for (const DiffHunk& h : *hunks) {
            same(h.aFrom);
            i = h.aTo;
            j = h.bTo;
        }
        same(now.size());
        return true;
    }

    void refuse() { refused = true; }

    // Replaces the text [a, b) of `current` with `with`.
    void replace(qsizetype a, qsizetype b, qsizetype lineFrom, qsizetype lineTo, const QString& with)
    {
        if (a < b) {
            for (qsizetype k = a; k < b; ++k) {
                if (from[k] < 0 || (k + 1 < b && to[k] != from[k + 1]))
                    return refuse();
            }
            splices.append({from[a], to[b - 1], with});
            return;
        }
        // An insertion: after the character before, else before the one after.
        const bool hasBefore = a > lineFrom && to[a - 1] >= 0 && current[a - 1] != QLatin1Char('\n');
        const bool hasAfter = a < lineTo && from[a] >= 0;
        if (hasBefore && hasAfter && hidesABreak(to[a - 1], from[a])) {
            // The two sides are apart in the file by a line or cell the text
            // doesn't show: the inserted text goes with the word it joins.
            const bool joinsBefore = isWordChar(with.front()) && isWordChar(current[a - 1]);
            const bool joinsAfter = isWordChar(with.back()) && isWordChar(current[a]);
            if (joinsBefore && joinsAfter)
                return refuse();
            if (joinsAfter)
                return splices.append({from[a], from[a], with});
        }
        if (hasBefore)
            splices.append({to[a - 1], to[a - 1], with});
        else if (hasAfter)
            splices.append({from[a], from[a], with});
        else
            refuse();
    }

    // Whether the source between two characters the text shows side by side
    // holds a line end or a table's cell border.
    bool hidesABreak(qsizetype f, qsizetype t) const
    {
        for (qsizetype k = f; k < t; ++k)
            if (isEol(body[k]) || body[k] == QLatin1Char('|'))
                return true;
        return false;
    }

    // Hunks of one line's characters, with changes on both sides of a few
    // kept letters made one change where the kept letters sit right after a
    // break the text hides: "end" -> "zebra" is then the word replaced, not
    // a "z" that could as well go before the break as after it.
    QList<DiffHunk> wholeWords(QList<DiffHunk> hunks, qsizetype cs) const
    {
        for (qsizetype k = 0; k + 1 < hunks.size();) {
            DiffHunk& h = hunks[k];
            const DiffHunk& next = hunks[k + 1];
            bool join = h.aFrom == h.aTo && h.aFrom > 0 && cs + h.aFrom < current.size() && to[cs + h.aFrom - 1] >= 0
                        && from[cs + h.aFrom] >= 0 && hidesABreak(to[cs + h.aFrom - 1], from[cs + h.aFrom]);
            for (qsizetype i = cs + h.aTo; join && i < cs + next.aFrom; ++i)
                join = isWordChar(current[i]) && from[i] >= 0 && (i == cs + h.aTo || from[i] == to[i - 1]);
            if (!join) {
                ++k;
                continue;
            }
            h.aTo = next.aTo;
            h.bTo = next.bTo;
            hunks.removeAt(k + 1);
        }
        return hunks;
    }

    // The source span of a line's own text: the first to the last mapped character.
    std::optional<std::pair<qsizetype, qsizetype>> sourceOf(const LineSpan& l) const
    {
        qsizetype f = -1, t = -1;
        for (qsizetype k = l.start; k < l.end; ++k) {
            if (from[k] < 0) {
                if (!isMarkerChar(k, l))
                    return std::nullopt; // text the source doesn't hold
                continue;
            }
            if (f < 0)
                f = from[k];
            t = qMax(t, to[k]);
        }
        if (f < 0)
            return std::nullopt;
        return std::pair{f, t};
    }

    bool isMarkerChar(qsizetype k, const LineSpan& l) const
    {
        return k - l.start < 2 && QStringView(current).mid(l.start, 2) == QLatin1String("- ") && leaf[k] < 0;
    }

    int leafOf(const LineSpan& l) const
    {
        for (qsizetype k = l.end - 1; k >= l.start; --k)
            if (leaf[k] >= 0 && from[k] >= 0)
                return leaf[k];
        return -1;
    }

    // Deletes the source lines of the text's lines.
    void removeLines(const QList<LineSpan>& lines)
    {
        for (const LineSpan& l : lines) {
            if (l.start == l.end)
                continue; // an empty line the source doesn't write
            const auto span = sourceOf(l);
            if (!span)
                return refuse();
            const qsizetype ls = lineStart(body, span->first);
            const qsizetype te = lineTextEnd(body, qMax(span->first, span->second - 1));
            static const QRegularExpression prefix(
                QStringLiteral("^[ \\t>]*(?:[-*+]|\\d{1,9}[.)])?[ \\t]*(?:\\[[ xX]\\][ \\t]*)?#*[ \\t]*$"));
            static const QRegularExpression suffix(QStringLiteral("^[ \\t#\\\\]*$"));
            if (!prefix.match(QStringView(body).mid(ls, span->first - ls)).hasMatch()
                || !suffix.match(QStringView(body).mid(span->second, te - span->second)).hasMatch())
                return refuse(); // something else shares the line
            qsizetype end = pastEol(body, te);
            // A block gone whole takes one of the blank lines around it.
            const bool blankBefore = ls == 0 || isBlank(body, lineStart(body, ls - 1));
            if (blankBefore && end < body.size() && isBlank(body, end) && lineEndAfterLeaf(l))
                end = nextLine(body, end);
            if (!splices.isEmpty() && splices.last().to == ls && splices.last().text.isEmpty()
                && splices.last().from < ls)
                splices.last().to = end;
            else
                splices.append({ls, end, QString()});
        }
    }

    // Whether the line is the last of its leaf block.
    bool lineEndAfterLeaf(const LineSpan& l) const
    {
        const int f = leafOf(l);
        if (f < 0)
            return false;
        const auto span = sourceOf(l);
        return span && span->second >= m.leaves[f].last;
    }

    // Where lines added after text line `l` go, and how they are written.
    void insertAfter(const std::optional<LineSpan>& after, const QStringList& markdown, const LineSpan* before)
    {
        qsizetype at = 0;
        std::optional<Marker> marker;
        bool newBlock = false;
        bool continuation = false;
        QString containerIndent;
        if (after) {
            const auto span = sourceOf(*after);
            const int f = leafOf(*after);
            if (!span || f < 0)
                return refuse();
            const Leaf& leafBlock = m.leaves[f];
            const bool last = span->second >= leafBlock.last;
            qsizetype end = span->second;
            if (last && leafBlock.kind == Leaf::code) {
                // After the closing fence, when there is one.
                const qsizetype next = nextLine(body, lineTextEnd(body, qMax(span->first, end - 1)));
                const QStringView fence =
                    text::trimHorizontal(QStringView(body).mid(next, lineTextEnd(body, next) - next));
                end = next;
                if (fence.startsWith(QLatin1String("```")) || fence.startsWith(QLatin1String("~~~")))
                    end = lineTextEnd(body, next);
            }
            const qsizetype textEnd = lineTextEnd(body, qMax(span->first, end - 1));
            at = pastEol(body, textEnd);
            const qsizetype ls = lineStart(body, span->first);
            marker = leafBlock.inList ? markerOf(QStringView(body).mid(ls, span->first - ls + 1)) : std::nullopt;
            if (leafBlock.inList) {
                // Continuation lines line up with the item's text.
                qsizetype col = span->first - ls;
                containerIndent = QString(col, QLatin1Char(' '));
            } else {
                static const QRegularExpression quote(QStringLiteral("^[ \\t]*(?:>[ \\t]?)+"));
                const QRegularExpressionMatch q = quote.match(QStringView(body).mid(ls, span->first - ls));
                containerIndent = q.hasMatch() ? q.captured(0) : QString();
            }
            newBlock = leafBlock.kind == Leaf::heading || leafBlock.kind == Leaf::code || leafBlock.kind == Leaf::cell;
            continuation = !newBlock;
        } else if (before) {
            const auto span = sourceOf(*before);
            if (!span)
                return refuse();
            at = lineStart(body, span->first);
        } else {
            at = body.size();
        }

        // Empty lines only part blocks: written only to split a paragraph.
        const bool splits = after && continuation && at < body.size() && !isBlank(body, at);
        static const QRegularExpression listItem(QStringLiteral("^[ \\t]*(?:([-*+])|(\\d{1,9})[.)])[ \\t]+(.*)$"));
        QStringList lines;
        bool onlyEmpty = true;
        int number = marker && marker->number >= 0 ? marker->number : 0;
        for (const QString& md : markdown) {
            if (md.trimmed().isEmpty()) {
                lines.append(QString());
                continuation = false;
                marker.reset();
                continue;
            }
            onlyEmpty = false;
            const QRegularExpressionMatch item = listItem.match(md);
            if (item.hasMatch() && marker) {
                // Another item of the list it follows, in that list's style.
                const QString mark =
                    marker->bullet.isEmpty() ? QString::number(++number) + marker->delimiter : marker->bullet;
                lines.append(marker->indent + mark + marker->gap + item.captured(3));
            } else if (continuation) {
                lines.append(containerIndent + md);
            } else {
                lines.append(md);
            }
        }
        if (onlyEmpty) {
            if (!splits)
                return;
            lines = QStringList{QString()};
        }
        if (newBlock && !lines.isEmpty() && !lines.first().isEmpty())
            lines.prepend(QString());
        const QString eol = eolBefore(body, at);
        QString text;
        if (at >= body.size() && !body.isEmpty() && !isEol(body.back()))
            text = eol + lines.join(eol);
        else
            text = lines.join(eol) + eol;
        splices.append({at, at, text});
    }
};

struct LinkSpan {
    qsizetype from = 0, to = 0; // in the note's text
    QString address;
};

// The links of HTML and the text they stand on, as the bridge reads the text.
std::optional<QList<LinkSpan>> linksIn(const QString& html, const QString& text)
{
    const QChar open(0xE000), close(0xE001);
    if (html.contains(open) || html.contains(close))
        return std::nullopt;
    static const QRegularExpression tag(QStringLiteral("<a\\s[^>]*?href=(?:\"([^\"]*)\"|'([^']*)')[^>]*>|</a\\s*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString marked;
    QStringList addresses;
    qsizetype at = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        marked += QStringView(html).mid(at, m.capturedStart() - at);
        if (m.captured(0).startsWith(QLatin1String("</"))) {
            marked += close;
        } else {
            marked += open;
            addresses.append(NoteHTML::decodeEntities(m.hasCaptured(1) ? m.captured(1) : m.captured(2)));
        }
        at = m.capturedEnd();
    }
    marked += QStringView(html).mid(at);
    const QString plain = NoteHTML::toPlainText(marked);
    QList<LinkSpan> out;
    QString rest;
    qsizetype next = 0;
    std::optional<LinkSpan> reading;
    for (const QChar c : plain) {
        if (c == open) {
            reading = LinkSpan{rest.size(), rest.size(), addresses.value(next++)};
        } else if (c == close) {
            if (reading) {
                reading->to = rest.size();
                out.append(*reading);
                reading.reset();
            }
        } else {
            rest += c;
        }
    }
    if (rest != text)
        return std::nullopt;
    return out;
}

// Links the HTML adds around bare addresses, written as Markdown links.
std::optional<QList<Splice>> linksAdded(Editor& ed, const QString& body, const QString& now, const QString& html)
{
    // Only links added to the note's own HTML: an editor's HTML of the same
    // text links addresses too, and a save of it changes nothing.
    const QString current = markdownToHtml(body);
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*>|</a\\s*>|[\\r\\n]"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (NoteHTML::decodeEntities(QString(html).remove(anchor))
        != NoteHTML::decodeEntities(QString(current).remove(anchor)))
        return QList<Splice>{};
    const auto asked = linksIn(html, now);
    const auto had = linksIn(current, now);
    if (!asked || !had)
        return std::nullopt;
    QList<Splice> out;
    for (const LinkSpan& l : *asked) {
        if (l.to <= l.from || l.address.isEmpty())
            continue;
        const bool known =
            std::any_of(had->begin(), had->end(), [&](const LinkSpan& h) { return h.from < l.to && l.from < h.to; });
        if (known)
            continue;
        bool bare = true;
        for (qsizetype k = l.from; k < l.to && bare; ++k)
            bare = ed.linkable[k] && ed.from[k] >= 0 && (k + 1 == l.to || ed.to[k] == ed.from[k + 1]);
        if (!bare)
            continue; // in code, a link or markup: left as it is
        const qsizetype f = ed.from[l.from], t = ed.to[l.to - 1];
        const QString shown = body.mid(f, t - f);
        if (shown != now.mid(l.from, l.to - l.from))
            continue;
        out.append({f, t,
                    shown == l.address
                        ? QLatin1Char('<') + shown + QLatin1Char('>')
                        : QLatin1Char('[') + shown + QStringLiteral("](") + l.address + QLatin1Char(')')});
    }
    return out;
}

} // namespace

qsizetype frontMatterEnd(const QString& text)
{
    const auto isFence = [&](qsizetype start, bool closing) {
        const QStringView line = QStringView(text).mid(start, lineTextEnd(text, start) - start);
        const QStringView t = closing ? line.trimmed() : line;
        return t == QLatin1String("---") || (closing && t == QLatin1String("..."));
    };
    if (!text.startsWith(QLatin1String("---")) || !isFence(0, false) || pastEol(text, 3) == 3)
        return 0;
    for (qsizetype at = nextLine(text, 0); at < text.size(); at = nextLine(text, at)) {
        if (isFence(at, true))
            return nextLine(text, at);
    }
    return 0;
}

std::optional<QList<Splice>> textEdit(const QString& source, const QString& requestedHtml)
{
    // The file's lines with text, as the bridge reads them (blank lines at
    // either end are not part of the note's text).
    struct Line {
        qsizetype start, textEnd, end;
    };
    QList<Line> lines;
    for (qsizetype at = 0; at < source.size();) {
        const qsizetype e = lineTextEnd(source, at);
        lines.append({at, e, pastEol(source, e)});
        at = pastEol(source, e);
    }
    const auto blank = [&](const Line& l) {
        return text::holdsOnlyHorizontalSpace(QStringView(source).mid(l.start, l.textEnd - l.start));
    };
    while (!lines.isEmpty() && blank(lines.first()))
        lines.removeFirst();
    while (!lines.isEmpty() && blank(lines.last()))
        lines.removeLast();
    const QString asked = NoteHTML::toPlainText(requestedHtml);
    const QList<LineSpan> rLines = linesOf(asked);
    QStringList cKeys, rKeys;
    for (const Line& l : lines)
        cKeys.append(bridgeKey(QStringView(source).mid(l.start, l.textEnd - l.start), false));
    for (qsizetype i = 0; i < rLines.size(); ++i)
        rKeys.append(bridgeKey(QStringView(asked).mid(rLines[i].start, rLines[i].end - rLines[i].start), i == 0));
    const auto hunks = diff(cKeys.size(), rKeys.size(), [&](qsizetype i, qsizetype j) { return cKeys[i] == rKeys[j]; });
    if (!hunks)
        return std::nullopt;
    QList<Splice> out;
    for (const DiffHunk& h : *hunks) {
        const qsizetype paired = qMin(h.aTo - h.aFrom, h.bTo - h.bFrom);
        for (qsizetype k = 0; k < paired; ++k) {
            const Line& l = lines[h.aFrom + k];
            const QStringView c = text::trimHorizontal(QStringView(source).mid(l.start, l.textEnd - l.start));
            const LineSpan& r = rLines[h.bFrom + k];
            const QStringView rl = text::trimHorizontal(QStringView(asked).mid(r.start, r.end - r.start));
            const qsizetype cs = c.data() - source.constData();
            const auto chars = diff(c.size(), rl.size(), [&](qsizetype i, qsizetype j) { return c[i] == rl[j]; });
            if (!chars)
                return std::nullopt;
            for (const DiffHunk& ch : *chars)
                out.append({cs + ch.aFrom, cs + ch.aTo, rl.mid(ch.bFrom, ch.bTo - ch.bFrom).toString()});
        }
        for (qsizetype k = h.aFrom + paired; k < h.aTo; ++k)
            out.append({lines[k].start, lines[k].end, QString()});
        if (h.bTo - h.bFrom > paired) {
            const qsizetype after = h.aFrom + paired - 1;
            const qsizetype at = after >= 0 ? lines[after].end : lines.isEmpty() ? source.size() : lines.first().start;
            const QString e = eolBefore(source, at);
            QStringList added;
            for (qsizetype k = h.bFrom + paired; k < h.bTo; ++k)
                added.append(asked.mid(rLines[k].start, rLines[k].end - rLines[k].start));
            out.append({at, at,
                        at >= source.size() && !source.isEmpty() && !isEol(source.back()) ? e + added.join(e)
                                                                                          : added.join(e) + e});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Splice& a, const Splice& b) { return a.from < b.from; });
    for (qsizetype k = 1; k < out.size(); ++k)
        if (out[k].from < out[k - 1].to)
            return std::nullopt;
    if (comparable(NoteHTML::toPlainText(plainTextToHtml(spliced(source, out)))) != comparable(asked))
        return std::nullopt;
    return out;
}

QString spliced(const QString& source, const QList<Splice>& splices)
{
    QString out;
    out.reserve(source.size() + 64);
    qsizetype at = 0;
    for (const Splice& s : splices) {
        // In order, apart and inside the file: anything else would move or
        // repeat bytes the person wrote.
        Q_ASSERT(s.from >= at && s.from <= s.to && s.to <= source.size());
        out += QStringView(source).mid(at, s.from - at);
        out += s.text;
        at = s.to;
    }
    out += QStringView(source).mid(at);
    return out;
}

std::optional<QList<Splice>> markdownEdit(const QString& source, const QString& requestedHtml)
{
    const qsizetype bodyAt = frontMatterEnd(source);
    const QString body = source.mid(bodyAt);
    const QString now = readText(body);
    const QString asked = NoteHTML::toPlainText(requestedHtml);

    const Mapped mapped = mapBody(body);
    Editor ed(body, mapped);
    if (!ed.align(now))
        return std::nullopt;

    const QList<LineSpan> cLines = linesOf(now);
    const QList<LineSpan> rLines = linesOf(asked);
    QStringList cKeys, rKeys;
    for (qsizetype i = 0; i < cLines.size(); ++i)
        cKeys.append(bridgeKey(QStringView(now).mid(cLines[i].start, cLines[i].end - cLines[i].start), i == 0));
    for (qsizetype i = 0; i < rLines.size(); ++i)
        rKeys.append(bridgeKey(QStringView(asked).mid(rLines[i].start, rLines[i].end - rLines[i].start), i == 0));

    // The Markdown of each line asked for, when the HTML's lines are the text's.
    QStringList rMarkdown = bridgeMarkdownLines(requestedHtml, false);
    if (rMarkdown.size() != rLines.size()) {
        rMarkdown.clear();
        for (const LineSpan& l : rLines)
            rMarkdown.append(asked.mid(l.start, l.end - l.start));
    }

    const auto lineHunks =
        diff(cKeys.size(), rKeys.size(), [&](qsizetype i, qsizetype j) { return cKeys[i] == rKeys[j]; });
    if (!lineHunks)
        return std::nullopt;
    if (lineHunks->isEmpty()) {
        if (now != asked)
            return QList<Splice>{}; // the same lines: nothing to write
        auto links = linksAdded(ed, body, now, requestedHtml);
        if (!links)
            return std::nullopt;
        for (Splice& s : *links) {
            s.from += bodyAt;
            s.to += bodyAt;
        }
        return links;
    }

    static const QRegularExpression typedHeading(QStringLiteral("^(#{1,6})[ \\t]+(.*)$"));
    for (const DiffHunk& h : *lineHunks) {
        const qsizetype paired = qMin(h.aTo - h.aFrom, h.bTo - h.bFrom);
        for (qsizetype k = 0; k < paired; ++k) {
            const LineSpan& c = cLines[h.aFrom + k];
            const LineSpan& r = rLines[h.bFrom + k];
            const QStringView cLine = text::trimHorizontal(QStringView(now).mid(c.start, c.end - c.start));
            QStringView rLine = text::trimHorizontal(QStringView(asked).mid(r.start, r.end - r.start));
            const qsizetype cs = cLine.data() - now.constData();
            // A line the person made a heading by typing "# ".
            if (const QRegularExpressionMatch typed = typedHeading.match(rLine);
                typed.hasMatch() && !cLine.startsWith(QLatin1Char('#'))) {
                const int f = ed.leafOf(c);
                const QString marks = typed.captured(1);
                rLine = rLine.mid(typed.capturedStart(2));
                if (f >= 0 && mapped.leaves[f].kind == Leaf::heading) {
                    if (mapped.leaves[f].level != marks.size()) {
                        const qsizetype ls = lineStart(body, mapped.leaves[f].first);
                        qsizetype hs = ls;
                        while (hs < body.size() && text::isSpaceOrTab(body[hs].unicode()))
                            ++hs;
                        qsizetype he = hs;
                        while (he < body.size() && body[he] == QLatin1Char('#'))
                            ++he;
                        if (he == hs)
                            ed.refuse();
                        ed.splices.append({hs, he, marks});
                    }
                } else if (f >= 0 && mapped.leaves[f].kind == Leaf::paragraph && !mapped.leaves[f].inList
                           && ed.from[cs] >= 0 && lineStart(body, ed.from[cs]) + 4 > ed.from[cs]) {
                    const qsizetype at = ed.from[cs];
                    // A line inside a paragraph starts a block of its own.
                    ed.splices.append({at, at, marks + QLatin1Char(' ')});
                } else {
                    ed.refuse();
                }
            }
            const qsizetype cLen = cLine.size();
            const auto chars = diff(cLen, rLine.size(), [&](qsizetype i, qsizetype j) { return cLine[i] == rLine[j]; });
            if (!chars)
                return std::nullopt;
            for (const DiffHunk& ch : ed.wholeWords(*chars, cs))
                ed.replace(cs + ch.aFrom, cs + ch.aTo, c.start, c.end,
                           rLine.mid(ch.bFrom, ch.bTo - ch.bFrom).toString());
        }
        if (h.aTo - h.aFrom > paired)
            ed.removeLines(cLines.mid(h.aFrom + paired, h.aTo - h.aFrom - paired));
        if (h.bTo - h.bFrom > paired) {
            const qsizetype afterLine = h.aFrom + paired - 1;
            const std::optional<LineSpan> after =
                afterLine >= 0 ? std::optional<LineSpan>(cLines[afterLine]) : std::nullopt;
            const LineSpan* before = afterLine < 0 && !cLines.isEmpty() ? &cLines[0] : nullptr;
            ed.insertAfter(after, rMarkdown.mid(h.bFrom + paired, h.bTo - h.bFrom - paired), before);
        }
        if (ed.refused)
            return std::nullopt;
    }

    QList<Splice> splices = ed.splices;
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    for (qsizetype k = 1; k < splices.size(); ++k)
        if (splices[k].from < splices[k - 1].to)
            return std::nullopt;
    // Every change checked: the file must read as asked.
    const QString changedBody = spliced(body, splices);
    if (comparable(readText(changedBody)) != comparable(asked))
        return std::nullopt;
    for (Splice& s : splices) {
        s.from += bodyAt;
        s.to += bodyAt;
    }
    return splices;
}

} // namespace kestrin::folder

// md4c reads the body twice with its autolinks off, so that bare addresses
// come as text: once as the note is shown (raw HTML as text) and once with
// raw HTML recognised. An address is wrapped only where both see it whole in
// one run of prose text, and neither a Logseq or Obsidian construct that md4c
// doesn't know (found in a pass over the lines) nor the characters around it
// would make it anything else.
#include "notes/folder/MarkdownLinkify.h"

#include "notes/LinkFinder.h"

#include <algorithm>

#include <md4c.h>

namespace kestrin::folder {

namespace {

constexpr unsigned kShownFlags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_WIKILINKS | MD_FLAG_NOHTML;
constexpr unsigned kHtmlFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_WIKILINKS;

// [from, to) of the body.
struct Span {
    qsizetype from = 0, to = 0;
};

// The body in UTF-8 as md4c reads it, and where each byte's character is in
// the body: every character written by hand, so the two always agree (a lone
// UTF-16 half is read as U+FFFD).
struct Utf8 {
    QByteArray bytes;
    QList<qint32> at; // byte offset -> index in the body (a note is at most megabytes); at[bytes.size()] is its size
};

Utf8 utf8Of(const QString& body)
{
    Utf8 u;
    u.bytes.reserve(body.size() + body.size() / 4);
    u.at.reserve(body.size() + body.size() / 4 + 1);
    for (qsizetype i = 0; i < body.size();) {
        const auto start = qint32(i);
        char32_t c = body[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < body.size() && body[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(body[i], body[i + 1]);
            i += 2;
        } else {
            if (QChar::isSurrogate(c))
                c = 0xFFFD;
            ++i;
        }
        char b[4];
        int n;
        if (c < 0x80) {
            b[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            b[0] = char(0xC0 | (c >> 6));
            b[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            b[0] = char(0xE0 | (c >> 12));
            b[1] = char(0x80 | ((c >> 6) & 0x3F));
            b[2] = char(0x80 | (c & 0x3F));
            n = 3;
        } else {
            b[0] = char(0xF0 | (c >> 18));
            b[1] = char(0x80 | ((c >> 12) & 0x3F));
            b[2] = char(0x80 | ((c >> 6) & 0x3F));
            b[3] = char(0x80 | (c & 0x3F));
            n = 4;
        }
        u.bytes.append(b, n);
        for (int k = 0; k < n; ++k)
            u.at.append(start);
    }
    u.at.append(qint32(body.size()));
    return u;
}

// The runs of prose text md4c reports: plain text outside code, links,
// pictures and wiki links; runs that meet with nothing reported between them
// are one.
struct Prose {
    const Utf8* u = nullptr;
    int hidden = 0;
    int events = 0, lastRunEvents = -1;
    QList<Span> runs;

    static bool hides(MD_SPANTYPE type)
    {
        return type == MD_SPAN_A || type == MD_SPAN_IMG || type == MD_SPAN_WIKILINK || type == MD_SPAN_CODE
               || type == MD_SPAN_LATEXMATH || type == MD_SPAN_LATEXMATH_DISPLAY;
    }
    static int block(MD_BLOCKTYPE, void*, void* self)
    {
        ++static_cast<Prose*>(self)->events;
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void*, void* self)
    {
        auto* p = static_cast<Prose*>(self);
        ++p->events;
        if (hides(type))
            ++p->hidden;
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void*, void* self)
    {
        auto* p = static_cast<Prose*>(self);
        ++p->events;
        if (hides(type))
            --p->hidden;
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* p = static_cast<Prose*>(self);
        const char* buf = p->u->bytes.constData();
        const bool inSource = text >= buf && text + size <= buf + p->u->bytes.size();
        if (type != MD_TEXT_NORMAL || p->hidden > 0 || !inSource) {
            ++p->events;
            return 0;
        }
        const qsizetype from = p->u->at[text - buf];
        const qsizetype to = p->u->at[text - buf + qsizetype(size)];
        if (!p->runs.isEmpty() && p->lastRunEvents == p->events && p->runs.last().to == from)
            p->runs.last().to = to;
        else
            p->runs.append({from, to});
        p->lastRunEvents = p->events;
        return 0;
    }
};

QList<Span> proseRuns(const Utf8& u, unsigned flags)
{
    Prose p;
    p.u = &u;
    MD_PARSER parser{};
    parser.flags = flags;
    parser.enter_block = Prose::block;
    parser.leave_block = Prose::block;
    parser.enter_span = Prose::enterSpan;
    parser.leave_span = Prose::leaveSpan;
    parser.text = Prose::text;
    md_parse(u.bytes.constData(), MD_SIZE(u.bytes.size()), &parser, &p);
    return std::move(p.runs);
}

// The run (of runs in order) that holds all of [from, to), or none.
const Span* runHolding(const QList<Span>& runs, qsizetype from, qsizetype to)
{
    auto it =
        std::upper_bound(runs.cbegin(), runs.cend(), from, [](qsizetype at, const Span& r) { return at < r.from; });
    if (it == runs.cbegin())
        return nullptr;
    --it;
    return it->from <= from && to <= it->to ? &*it : nullptr;
}

bool isEol(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isAsciiAlnum(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Where a line's content starts: past its indentation, quote marks and a list marker.
qsizetype contentStart(const QString& s, qsizetype at, qsizetype end)
{
    while (at < end && (isBlank(s[at]) || s[at] == QLatin1Char('>')))
        ++at;
    if (at + 1 < end && (s[at] == QLatin1Char('-') || s[at] == QLatin1Char('*') || s[at] == QLatin1Char('+'))
        && isBlank(s[at + 1])) {
        at += 2;
        while (at < end && isBlank(s[at]))
            ++at;
    }
    return at;
}

// Logseq's "key:: value" (VaultMarkdown hides it; the value is the property's).
bool isProperty(const QString& s, qsizetype at, qsizetype end)
{
    qsizetype k = at;
    while (k < end
           && (isAsciiAlnum(s[k]) || s[k] == QLatin1Char('_') || s[k] == QLatin1Char('-') || s[k] == QLatin1Char('.')
               || s[k] == QLatin1Char('/')))
        ++k;
    if (k == at || !isAsciiAlnum(s[at]) || k + 2 > end || s[k] != QLatin1Char(':') || s[k + 1] != QLatin1Char(':'))
        return false;
    return k + 2 == end || isBlank(s[k + 2]);
}

// Where the brackets of Logseq's hiccup opened at `at` ("[:div …]") close,
// strings skipped; the end of the paragraph when they never do.
qsizetype hiccupEnd(const QString& s, qsizetype at)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = at; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']') && --depth == 0)
            return i + 1;
        else if (c == QLatin1Char('\n') && i + 1 < s.size()
                 && (s[i + 1] == QLatin1Char('\n') || s[i + 1] == QLatin1Char('\r')))
            return i;
    }
    return s.size();
}

// What looks like prose to md4c but isn't: property lines, #+BEGIN_X blocks,
// and, where they open in prose, %% comments %%, {{macros}} and hiccup.
QList<Span> notProse(const QString& body, const QList<Span>& prose)
{
    QList<Span> out;
    const auto inProse = [&](qsizetype at, qsizetype length) { return runHolding(prose, at, at + length) != nullptr; };
    qsizetype blockStart = -1;
    for (qsizetype line = 0; line < body.size();) {
        qsizetype end = line;
        while (end < body.size() && !isEol(body[end]))
            ++end;
        const qsizetype c = contentStart(body, line, end);
        const QStringView content = QStringView(body).mid(c, end - c);
        if (blockStart < 0 && content.startsWith(QLatin1String("#+BEGIN_"), Qt::CaseInsensitive)) {
            blockStart = line;
        } else if (blockStart >= 0 && content.startsWith(QLatin1String("#+END_"), Qt::CaseInsensitive)) {
            out.append({blockStart, end});
            blockStart = -1;
        } else if (blockStart < 0 && isProperty(body, c, end)) {
            out.append({line, end});
        }
        line = end;
        while (line < body.size() && isEol(body[line]))
            ++line;
    }
    if (blockStart >= 0)
        out.append({blockStart, body.size()});

    for (qsizetype i = 0; i + 1 < body.size(); ++i) {
        const QChar c = body[i], next = body[i + 1];
        if (c == QLatin1Char('%') && next == QLatin1Char('%') && inProse(i, 2)) {
            // Obsidian hides an unclosed comment to the note's end.
            const qsizetype close = body.indexOf(QLatin1String("%%"), i + 2);
            const qsizetype to = close < 0 ? body.size() : close + 2;
            out.append({i, to});
            i = to - 1;
        } else if (c == QLatin1Char('{') && next == QLatin1Char('{') && inProse(i, 2)) {
            qsizetype close = body.indexOf(QLatin1String("}}"), i + 2);
            qsizetype eol = i;
            while (eol < body.size() && !isEol(body[eol]))
                ++eol;
            const qsizetype to = close < 0 || close > eol ? eol : close + 2;
            out.append({i, to});
            i = to - 1;
        } else if (c == QLatin1Char('[') && next == QLatin1Char(':') && i + 2 < body.size() && isAsciiAlnum(body[i + 2])
                   && inProse(i, 2)) {
            const qsizetype to = hiccupEnd(body, i);
            out.append({i, to});
            i = to - 1;
        }
    }
    // Apart and in order, for the look-ups below.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    QList<Span> merged;
    for (const Span& s : std::as_const(out)) {
        if (!merged.isEmpty() && s.from <= merged.last().to)
            merged.last().to = qMax(merged.last().to, s.to);
        else
            merged.append(s);
    }
    return merged;
}

// Whether [from, to) meets any of the spans (apart and in order).
bool overlaps(const QList<Span>& spans, qsizetype from, qsizetype to)
{
    const auto it =
        std::upper_bound(spans.cbegin(), spans.cend(), from, [](qsizetype at, const Span& s) { return at < s.to; });
    return it != spans.cend() && it->from < to;
}

bool startsWithWebScheme(const QString& s)
{
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Where GitHub's autolinks may start: a line's start, white space, * _ ~ (.
bool mayStartAfter(const QString& body, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar c = body[at - 1];
    return c.isSpace() || c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')
           || c == QLatin1Char('(');
}

// An address that runs to its run's end was cut by md4c's markup: it ends
// there only when what follows is closing emphasis and then the end of the
// word (white space, punctuation a sentence puts after a link).
bool endsAtRunEnd(const QString& body, qsizetype at)
{
    while (at < body.size()
           && (body[at] == QLatin1Char('*') || body[at] == QLatin1Char('_') || body[at] == QLatin1Char('~')))
        ++at;
    if (at == body.size() || body[at].isSpace())
        return true;
    static const QString after = QStringLiteral(".,;:!?\"')]");
    return after.contains(body[at]);
}

} // namespace

Linkified linkifyMarkdown(const QString& source)
{
    Linkified out;
    const qsizetype bodyAt = frontMatterEnd(source);
    const QString body = source.mid(bodyAt);
    if (!LinkFinder::mayHoldLink(QStringView(body)))
        return out;
    const Utf8 u = utf8Of(body);
    const QList<Span> shown = proseRuns(u, kShownFlags);
    const QList<Span> withHtml = proseRuns(u, kHtmlFlags);
    const QList<Span> skipped = notProse(body, shown);
    for (const Span& run : shown) {
        const QString text = body.mid(run.from, run.to - run.from);
        for (const LinkFinder::Match& m : LinkFinder::find(text)) {
            const bool www = m.shown.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
            if (!www && !startsWithWebScheme(m.shown))
                continue; // a bare domain: no editor shows it as a link
            const qsizetype from = run.from + m.range.location;
            const qsizetype to = from + m.range.length;
            if (!mayStartAfter(body, from) || (to == run.to && !endsAtRunEnd(body, to))
                || !runHolding(withHtml, from, to) || overlaps(skipped, from, to))
                continue;
            if (www) {
                out.splices.append({bodyAt + from, bodyAt + from, QStringLiteral("[")});
                out.splices.append(
                    {bodyAt + to, bodyAt + to, QStringLiteral("](https://") + m.shown + QLatin1Char(')')});
            } else {
                out.splices.append({bodyAt + from, bodyAt + from, QStringLiteral("<")});
                out.splices.append({bodyAt + to, bodyAt + to, QStringLiteral(">")});
            }
            ++out.links;
        }
    }
    return out;
}

} // namespace kestrin::folder

// md4c's parse and HTML, in the dialect the bridge reads.
#include "notes/folder/MarkdownNote.h"

#include "notes/NoteHTML.h"

#include <QList>

#include <md4c-html.h>
#include <md4c.h>

namespace kestrin::folder {

namespace {

constexpr unsigned kFlags =
    MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;

bool isLineBreak(QChar c) { return c == QLatin1Char('\n'); }

// The blocks after whose tags md4c writes a line feed of its own layout.
bool isBlockTag(QStringView name)
{
    static const char* const blocks[] = {"p",  "h1", "h2",  "h3",         "h4",    "h5",    "h6",    "ul", "ol", "li",
                                         "br", "hr", "pre", "blockquote", "table", "thead", "tbody", "tr", "th", "td"};
    for (const char* b : blocks)
        if (name == QLatin1String(b))
            return true;
    return false;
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

struct PlainRenderer {
    QString out;
    QString title;
    int titleState = 0; // 0: none yet, 1: inside the first h1, 2: done
    QList<int> lists;   // per open list: -1 bulleted, else the next number
    int cells = 0;
    bool afterPrefix = false;

    void newLine()
    {
        if (!afterPrefix && !out.isEmpty() && !isLineBreak(out.back()))
            out += QLatin1Char('\n');
    }

    void append(const QString& s)
    {
        out += s;
        afterPrefix = false;
        if (titleState == 1)
            title += s;
    }

    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        auto* r = static_cast<PlainRenderer*>(self);
        switch (type) {
        case MD_BLOCK_UL:
            r->newLine();
            r->lists.append(-1);
            break;
        case MD_BLOCK_OL:
            r->newLine();
            r->lists.append(int(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start));
            break;
        case MD_BLOCK_LI: {
            r->newLine();
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            QString prefix(qMax<qsizetype>(0, r->lists.size() - 1) * 2, QLatin1Char(' '));
            int& n = r->lists.isEmpty() ? r->cells : r->lists.last();
            if (!r->lists.isEmpty() && n >= 0)
                prefix += QString::number(n++) + QStringLiteral(". ");
            else
                prefix += QStringLiteral("- ");
            if (li->is_task)
                prefix += li->task_mark == ' ' ? QStringLiteral("[ ] ") : QStringLiteral("[x] ");
            r->out += prefix;
            r->afterPrefix = true;
            break;
        }
        case MD_BLOCK_H:
            r->newLine();
            if (r->titleState == 0 && static_cast<MD_BLOCK_H_DETAIL*>(detail)->level == 1)
                r->titleState = 1;
            break;
        case MD_BLOCK_TR:
            r->newLine();
            r->cells = 0;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            if (r->cells++ > 0)
                r->out += QStringLiteral(" | ");
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_CODE:
        case MD_BLOCK_QUOTE:
        case MD_BLOCK_TABLE:
        case MD_BLOCK_HR: r->newLine(); break;
        default: break;
        }
        return 0;
    }

    static int leaveBlock(MD_BLOCKTYPE type, void*, void* self)
    {
        auto* r = static_cast<PlainRenderer*>(self);
        switch (type) {
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!r->lists.isEmpty())
                r->lists.removeLast();
            break;
        case MD_BLOCK_H:
            if (r->titleState == 1)
                r->titleState = 2;
            r->newLine();
            break;
        case MD_BLOCK_LI:
            r->afterPrefix = false;
            r->newLine();
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_CODE:
        case MD_BLOCK_TR: r->newLine(); break;
        default: break;
        }
        return 0;
    }

    static int span(MD_SPANTYPE, void*, void*) { return 0; }

    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* r = static_cast<PlainRenderer*>(self);
        switch (type) {
        case MD_TEXT_NULLCHAR: r->append(QString(QChar(0xFFFD))); break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            r->out += QLatin1Char('\n');
            if (r->titleState == 1)
                r->title += QLatin1Char(' ');
            break;
        case MD_TEXT_ENTITY: r->append(decodeEntity(QString::fromUtf8(text, qsizetype(size)))); break;
        default: r->append(QString::fromUtf8(text, qsizetype(size))); break;
        }
        return 0;
    }
};

void collectHtml(const MD_CHAR* text, MD_SIZE size, void* out)
{
    static_cast<QByteArray*>(out)->append(text, qsizetype(size));
}

QString trimLineBreaks(QString s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char('\n') || s[b].isSpace()))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char('\n') || s[e - 1].isSpace()))
        --e;
    return s.mid(b, e - b);
}

} // namespace

NoteText splitFrontMatter(const QString& text)
{
    if (!text.startsWith(QLatin1String("---\n")))
        return {{}, text};
    for (qsizetype at = 4; at < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        const qsizetype lineEnd = end < 0 ? text.size() : end;
        const QStringView line = QStringView(text).mid(at, lineEnd - at);
        if (line.trimmed() == QLatin1String("---") || line.trimmed() == QLatin1String("...")) {
            const qsizetype cut = end < 0 ? text.size() : end + 1;
            return {text.left(cut), text.mid(cut)};
        }
        if (end < 0)
            break;
        at = end + 1;
    }
    return {{}, text};
}

QString markdownToHtml(const QString& markdown)
{
    const QByteArray in = markdown.toUtf8();
    QByteArray html;
    html.reserve(in.size() + in.size() / 4 + 64);
    md_html(in.constData(), MD_SIZE(in.size()), collectHtml, &html, kFlags, 0);
    // md4c writes a soft line break as a line feed, which HTML readers fold
    // into a space; a line feed after a block's tag is only layout.
    const QString s = QString::fromUtf8(html);
    QString out;
    out.reserve(s.size() + 64);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\n')) {
            out += s[i];
            continue;
        }
        bool layout = out.isEmpty();
        if (!layout && out.back() == QLatin1Char('>')) {
            const qsizetype open = out.lastIndexOf(QLatin1Char('<'));
            qsizetype b = open + 1;
            if (b < out.size() && out[b] == QLatin1Char('/'))
                ++b;
            qsizetype e = b;
            while (e < out.size() && out[e].isLetterOrNumber())
                ++e;
            layout = open >= 0 && isBlockTag(QStringView(out).mid(b, e - b));
        }
        out += layout ? QStringLiteral("\n") : QStringLiteral("<br>\n");
    }
    return out;
}

Rendered renderMarkdown(const QString& markdown)
{
    const QByteArray in = markdown.toUtf8();
    PlainRenderer r;
    r.out.reserve(markdown.size());
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = kFlags;
    parser.enter_block = PlainRenderer::enterBlock;
    parser.leave_block = PlainRenderer::leaveBlock;
    parser.enter_span = PlainRenderer::span;
    parser.leave_span = PlainRenderer::span;
    parser.text = PlainRenderer::text;
    md_parse(in.constData(), MD_SIZE(in.size()), &parser, &r);
    return {r.title.simplified(), trimLineBreaks(std::move(r.out))};
}

QString plainTextToHtml(const QString& text) { return NoteHTML::fromPlainText(trimLineBreaks(text), false); }

QString plainTextTitle(const QString& text)
{
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("# ")))
            return line.mid(2).trimmed().toString();
    }
    return {};
}

} // namespace kestrin::folder

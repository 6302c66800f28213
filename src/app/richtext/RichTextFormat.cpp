#include "app/richtext/RichTextFormat.h"

#include "notes/LinkFinder.h"
#include "notes/web/LinkedText.h"
#include "app/links/Links.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <vector>

namespace kestrin {

namespace {

// The styling of one stretch of the read text.
struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
};

// Whether the line is a thematic break of `c` ("***", "- - -").
bool isBreak(const QString& text, QChar c)
{
    int marks = 0;
    for (const QChar ch : text) {
        if (ch == c)
            ++marks;
        else if (ch != u' ' && ch != u'\t')
            return false;
    }
    return marks >= 3;
}

// A leading character that the markdown reader would take for a block
// (quote, list, heading, setext underline, fence, rule) is escaped: blocks
// were already read line by line, and inline syntax is all that is wanted
// here. A "*" or "~" that opens emphasis or a strike-through is left alone.
QString inlineOnly(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const bool spaceAfter = text.size() == 1 || text[1] == u' ' || text[1] == u'\t';
    bool block = false;
    if (first == u'>' || first == u'+' || first == u'-' || first == u'#' || first == u'=' || first == u'|')
        block = true;
    else if (first == u'*')
        block = spaceAfter || isBreak(text, u'*');
    else if (first == u'~')
        block = text.startsWith(QLatin1String("~~~"));
    else if (first == u'`')
        block = text.startsWith(QLatin1String("```"));
    if (block)
        return u'\\' + text;
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    if (digits > 0 && digits < text.size() && (text[digits] == u'.' || text[digits] == u')'))
        return text.left(digits) + u'\\' + text.mid(digits);
    return text;
}

// A citation's number in raised digits ("12" -> "¹²"). Raised with the
// superscript digits themselves, not by moving the text: Qt Quick draws the
// underline of a link on the same line through its letters when a run of the
// line is shifted up.
QString superscript(const QString& digits)
{
    static const char16_t raised[] = u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079";
    QString out;
    for (const QChar c : digits)
        out += (c >= u'0' && c <= u'9') ? QChar(raised[c.unicode() - u'0']) : c;
    return out;
}

QString escaped(const QString& s)
{
    QString out = s.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return out;
}

} // namespace

std::optional<int> RichTextFormat::citationNumber(const QString& url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0 || url.left(colon).compare(QLatin1String("note"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString host = url.mid(colon + 1);
    if (!host.startsWith(QLatin1String("//")))
        return std::nullopt;
    host = host.mid(2);
    if (host.endsWith(u'/'))
        host.chop(1);
    qsizetype i = (host.startsWith(u'+') || host.startsWith(u'-')) ? 1 : 0;
    if (i >= host.size())
        return std::nullopt;
    for (qsizetype j = i; j < host.size(); ++j)
        if (!host[j].isDigit() || host[j].unicode() > 127)
            return std::nullopt;
    bool ok = false;
    const int n = host.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString RichTextFormat::inlineHtml(const QString& text, const Style& style)
{
    const QString markdown = inlineOnly(RichTextBlock::inlineMarkdown(text));
    QTextDocument doc;
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                              | QTextDocument::MarkdownNoHTML));

    // The read text and its styled runs; links become the spans linkify
    // keeps.
    QString plain;
    std::vector<Run> runs;
    QList<LinkedText::Span> links;
    // The addresses as written: QUrl reads the host of "note://1" as an IPv4
    // address and would write it back as "note://0.0.0.1".
    QHash<qsizetype, QString> hrefs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!plain.isEmpty())
            plain += u' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            Run run{plain.size(),   fragment.text().size(), f.fontWeight() >= QFont::DemiBold,
                    f.fontItalic(), f.fontStrikeOut(),      f.fontFixedPitch()};
            if (f.isAnchor() && !f.anchorHref().isEmpty()) {
                links.append({{run.start, run.length}, QUrl(f.anchorHref())});
                hrefs.insert(run.start, f.anchorHref());
            }
            plain += fragment.text();
            runs.push_back(run);
        }
    }
    // Markdown the reader made nothing of: the text as typed, unstyled.
    if (plain.trimmed().isEmpty() && !text.trimmed().isEmpty()) {
        plain = text;
        runs = {Run{0, text.size()}};
        links.clear();
        hrefs.clear();
    }
    plain.replace(QChar::LineSeparator, u'\n');

    const QList<LinkedText::Span> spans = LinkedText::spans(plain, links);
    const QString colour = style.link.name(QColor::HexRgb);

    // Cut the text where a run or a link starts or ends.
    std::vector<qsizetype> cuts{0, plain.size()};
    for (const Run& r : runs) {
        cuts.push_back(r.start);
        cuts.push_back(r.start + r.length);
    }
    for (const LinkedText::Span& s : spans) {
        cuts.push_back(s.range.location);
        cuts.push_back(s.range.end());
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    const LinkedText::Span* open = nullptr;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const qsizetype from = cuts[c];
        const qsizetype to = cuts[c + 1];
        if (from >= to || from >= plain.size())
            continue;
        const LinkedText::Span* span = nullptr;
        for (const LinkedText::Span& s : spans)
            if (s.range.location <= from && to <= s.range.end())
                span = &s;
        if (span != open) {
            if (open)
                html += QStringLiteral("</a>");
            open = span;
            if (open)
                html += QStringLiteral("<a href=\"")
                        + hrefs.value(open->range.location, LinkFinder::absoluteString(open->url)).toHtmlEscaped()
                        + QStringLiteral("\" style=\"color: ") + colour + QStringLiteral("; text-decoration: ")
                        + (open->url.scheme() == QLatin1String("note") ? QStringLiteral("none")
                                                                       : QStringLiteral("underline"))
                        + QStringLiteral(";\">");
        }
        Run style_;
        for (const Run& r : runs)
            if (r.start <= from && to <= r.start + r.length)
                style_ = r;
        QString piece = escaped(plain.mid(from, to - from));
        if (style_.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (style_.strike)
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        if (style_.italic)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (style_.bold)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (open && open->url.scheme() == QLatin1String("note"))
            piece =
                QStringLiteral("<span style=\"font-weight: 600;\">") + superscript(piece) + QStringLiteral("</span>");
        html += piece;
    }
    if (open)
        html += QStringLiteral("</a>");
    html += QStringLiteral("</span>");
    return html;
}

QVariantList RichTextFormat::blocks(const QString& text, double, int) const
{
    const Style style{Links::linkColor()};
    static const char* const kinds[] = {"heading", "bullet", "para", "code", "rule", "gap", "quote"};
    QVariantList out;
    for (const RichTextBlock& b : RichTextBlock::parse(text)) {
        QVariantMap map{{QStringLiteral("kind"), QString::fromLatin1(kinds[int(b.kind)])},
                        {QStringLiteral("level"), b.level},
                        {QStringLiteral("marker"), b.marker},
                        {QStringLiteral("text"), b.text}};
        if (b.kind == RichTextBlock::Kind::heading || b.kind == RichTextBlock::Kind::bullet
            || b.kind == RichTextBlock::Kind::para || b.kind == RichTextBlock::Kind::quote)
            map.insert(QStringLiteral("html"), inlineHtml(b.text, style));
        out.append(map);
    }
    return out;
}

int RichTextFormat::citation(const QString& url) const { return citationNumber(url).value_or(-1); }

void RichTextFormat::openAddress(const QString& url) const { Links::instance().open(url); }

} // namespace kestrin

/*
 * Turns text into blocks in one pass over its lines. What carries over from line to line is
 * whether a code fence is open, the code lines gathered so far, and the last block added. The
 * tests run in a fixed order (fence, blank, rule, quote, heading, item) and the first that fits
 * takes the line; what is left becomes a paragraph. Inline marks stay in the blocks' text, for
 * inlineMarkdown to rewrite separately.
 */
#include "home/RichTextBlock.h"

#include "text/Regex.h"
#include "text/Whitespace.h"

#include <QStringList>

namespace kestrin {

namespace {

bool isRule(const QString& trimmed)
{
    if (trimmed.size() < 3)
        return false;
    const QChar first = trimmed[0];
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (const QChar c : trimmed)
        if (c != first && c != u' ')
            return false;
    return true;
}

} // namespace

QList<RichTextBlock> RichTextBlock::parse(const QString& text)
{
    // The marker needs whitespace and some text after it, so "-5" and "3.14" stay paragraphs.
    static const text::Regex item(QStringLiteral("^([-*\u2022]|\\d+[.)])\\s+(.+)$"));
    QList<RichTextBlock> blocks;
    bool inCode = false;
    QStringList code;

    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = text::trimHorizontal(line);
        if (trimmed.startsWith(QLatin1String("```"))) {
            // Words after the backquotes, such as a language name, are dropped with the fence
            // line.
            if (inCode)
                blocks.append(RichTextBlock::code(code.join(u'\n')));
            else
                code.clear();
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            // The untrimmed line is kept, since indentation matters in code.
            code.append(line);
            continue;
        }
        if (trimmed.isEmpty()) {
            // No gap comes first, follows a rule or follows another gap, so a run of blank lines
            // gives one.
            if (!blocks.isEmpty() && blocks.last().kind != Kind::gap && blocks.last().kind != Kind::rule)
                blocks.append(gap());
            continue;
        }
        // This must come before the item test, which would read "- - -" as a bullet with the text
        // "- -".
        if (isRule(trimmed)) {
            while (!blocks.isEmpty() && blocks.last().kind == Kind::gap)
                blocks.removeLast();
            if (!blocks.isEmpty())
                blocks.append(rule());
            continue;
        }
        // Counted on the raw line, as trimming has removed the indentation; a tab counts as one.
        int lead = 0;
        while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t'))
            ++lead;
        // A quoted line ("> text", "> > text"): shown as a quote, its ">" gone.
        if (trimmed.startsWith(u'>')) {
            int level = 0;
            QString rest = trimmed;
            while (rest.startsWith(u'>')) {
                ++level;
                rest = text::trimHorizontal(rest.mid(1));
            }
            blocks.append(quote(level, rest));
            continue;
        }
        if (trimmed.startsWith(u'#')) {
            int level = 0;
            while (level < trimmed.size() && trimmed[level] == u'#')
                ++level;
            blocks.append(heading(level, text::trimHorizontal(trimmed.mid(level))));
            continue;
        }
        if (const std::optional<text::Regex::Match> m = item.find(trimmed)) {
            const QString first = m->group(1);
            // With four spaces before "- x", lead is 4: the marker is "◦" and the level 2. One
            // space still gives "•" at level 0.
            const QString marker = first.front().isDigit() ? first
                                   : lead > 1              ? QStringLiteral("\u25E6")
                                                           : QStringLiteral("\u2022");
            blocks.append(bullet(lead / 2, marker, m->group(2)));
            continue;
        }
        blocks.append(para(trimmed));
    }
    // A fence left open at the end still yields its lines as code.
    if (inCode)
        blocks.append(RichTextBlock::code(code.join(u'\n')));
    return blocks;
}

QString RichTextBlock::inlineMarkdown(const QString& text)
{
    static const text::Regex adjacent(QStringLiteral("\\](?=\\[\\d+\\])"));
    static const text::Regex citation(QStringLiteral("\\[(\\d+)\\]"));
    static const text::Regex codedAddress(QStringLiteral("`((?:https?://|www\\.)[^`\\s]+)`"));
    // Commas go in first: once citations are links, "]" is followed by "(" and this pattern finds
    // nothing. The lookahead leaves the next citation unconsumed, so "[1][2][3]" becomes
    // "[1],[2],[3]".
    QString out = adjacent.replace(text, QStringLiteral("],"));
    out = citation.replace(out, QStringLiteral("[$1](note://$1)"));
    return codedAddress.replace(out, QStringLiteral("$1"));
}

} // namespace kestrin

// An answer's text read as light markdown, line by line: headings, bullet and
// numbered items, paragraphs, quotes, fenced code, rules and gaps. Also the first
// steps of reading a block's inline text: citations [n] become links to
// note n ("note://n") and addresses written as code become plain addresses.
// Pure; any thread.
#pragma once

#include <QList>
#include <QString>

namespace kestrin {

struct RichTextBlock {
    enum class Kind { heading, bullet, para, code, rule, gap, quote };

    Kind kind = Kind::para;
    int level = 0;  // heading: the number of "#"; bullet: the indentation level; quote: the number of ">"
    QString marker; // bullet: "•", "◦" or the number as written ("3)")
    QString text;   // heading, bullet, para, quote: the text; code: the lines as written

    bool operator==(const RichTextBlock&) const = default;

    static RichTextBlock heading(int level, QString text) { return {Kind::heading, level, {}, std::move(text)}; }
    static RichTextBlock bullet(int level, QString marker, QString text)
    {
        return {Kind::bullet, level, std::move(marker), std::move(text)};
    }
    static RichTextBlock para(QString text) { return {Kind::para, 0, {}, std::move(text)}; }
    static RichTextBlock code(QString text) { return {Kind::code, 0, {}, std::move(text)}; }
    static RichTextBlock rule() { return {Kind::rule, 0, {}, {}}; }
    static RichTextBlock gap() { return {Kind::gap, 0, {}, {}}; }
    static RichTextBlock quote(int level, QString text) { return {Kind::quote, level, {}, std::move(text)}; }

    // The blocks of `text`, in order.
    static QList<RichTextBlock> parse(const QString& text);

    // A block's text made ready for the inline markdown reader: citations
    // written back to back get a comma between them, each "[n]" becomes
    // "[n](note://n)", and "`https://…`" or "`www.…`" loses its backquotes.
    static QString inlineMarkdown(const QString& text);
};

} // namespace kestrin

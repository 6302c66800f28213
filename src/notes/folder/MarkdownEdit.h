// A replaced note text applied to its Markdown file as a change: the note's
// text as it reads now is compared with the text asked for, each changed
// span is mapped back to the file through md4c's parse (every run of text it
// reports points into the source), and only those bytes are replaced. New
// lines are written as Markdown lines where they belong; everything else
// (front matter, links, fences, tables, line ends) stays as it is.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrin::folder {

// `text` replaces the source's [from, to).
struct Splice {
    qsizetype from = 0, to = 0;
    QString text;

    friend bool operator==(const Splice&, const Splice&) = default;
};

// The splices that make `source` (a Markdown file's whole text, front matter
// and line ends as they are) read as `requestedHtml` (the bridge's HTML of the
// note's new text), in order and not overlapping; none when it already does.
// Links the HTML adds around text that is a bare address in the source are
// written as Markdown links there. Nothing when the change can't be mapped, or
// the changed file wouldn't read as asked.
std::optional<QList<Splice>> markdownEdit(const QString& source, const QString& requestedHtml);

// The same for a plain text note, whose lines are its text.
std::optional<QList<Splice>> textEdit(const QString& source, const QString& requestedHtml);

// The source with the splices made.
QString spliced(const QString& source, const QList<Splice>& splices);

// Where the body begins: after YAML front matter ("---" first, closed by
// "---" or "..."), with any line ends.
qsizetype frontMatterEnd(const QString& text);

} // namespace kestrin::folder

// VaultMarkdown's parse and HTML, in the dialect the bridge reads.
#include "notes/folder/MarkdownNote.h"

#include "notes/NoteHTML.h"
#include "notes/folder/VaultMarkdown.h"

#include <QList>

namespace kestrin::folder {

namespace {

QString trimLineBreaks(QString s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char('\n') || s[b].isSpace()))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char('\n') || s[e - 1].isSpace()))
        --e;
    return s.mid(b, e - b);
}

// A text file's lines may end in "\r" alone (as old Mac programs wrote them):
// read each as a line of its own, as the file's edits do.
QString withLineFeeds(const QString& text)
{
    QString s = text; // shared until a lone "\r" is found
    for (qsizetype i = text.indexOf(QLatin1Char('\r')); i >= 0; i = text.indexOf(QLatin1Char('\r'), i + 1))
        if (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))
            s[i] = QLatin1Char('\n');
    return s;
}

// A line YAML front matter holds: "key: value", "key:", a list's "- item",
// an indented line going on with the one before, a comment, or nothing.
bool isYamlLine(QStringView line)
{
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))
        || line.startsWith(QLatin1Char('#')) || line == QLatin1String("-") || line.startsWith(QLatin1String("- ")))
        return true;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    return colon > 0 && (colon + 1 == line.trimmed().size() || line[colon + 1].isSpace());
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
        // A rule, a line of prose and a rule are the note's own text.
        if (!isYamlLine(line))
            return {{}, text};
        if (end < 0)
            break;
        at = end + 1;
    }
    return {{}, text};
}

QString markdownToHtml(const QString& markdown) { return renderVaultMarkdown(markdown).html; }

Rendered renderMarkdown(const QString& markdown)
{
    const VaultRendering r = renderVaultMarkdown(markdown);
    return {r.heading, r.plain};
}

QString plainTextToHtml(const QString& text)
{
    return NoteHTML::fromPlainText(trimLineBreaks(withLineFeeds(text)), false);
}

QString plainTextTitle(const QString& text)
{
    const QString lines = withLineFeeds(text);
    for (const QStringView line : QStringView(lines).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("# ")))
            return line.mid(2).trimmed().toString();
    }
    return {};
}

} // namespace kestrin::folder

// A note file's text as the bridge expects it, and the bridge's HTML back as
// Markdown. Reading goes through md4c (CommonMark with tables, task lists,
// strikethrough and bare links; raw HTML shown as text, never passed on);
// writing through Qt's Markdown writer (QTextDocument), in a module. YAML front matter stays in the file
// and out of what is shown; [[wiki links]] stay as text.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace kestrin::folder {

struct NoteText {
    QString frontMatter; // "---" ... "---" with its line ends, or empty
    QString body;        // the rest, line ends "\n"
};

// Splits off YAML front matter: a first line "---" closed by a line "---" or "...".
NoteText splitFrontMatter(const QString& text);

struct Rendered {
    QString title; // the first level-1 heading's text, or empty
    QString plain; // one line per paragraph line, heading, list item or table row
};

// Markdown to HTML in the dialect the bridge reads: md4c's HTML with soft
// line breaks kept as <br>, so a note's lines survive its plain text.
QString markdownToHtml(const QString& markdown);
// The title and plain text of Markdown, from md4c's parse.
Rendered renderMarkdown(const QString& markdown);

// A .txt note: its HTML and title (a first "# " line, else none).
QString plainTextToHtml(const QString& text);
QString plainTextTitle(const QString& text);

// The bridge's HTML as Markdown, blank-line runs folded to one and ending in
// one line feed; through the Markdown writer module, under the application
// object it made (makeMarkdownApplication). Throws FolderError without it.
QString htmlToMarkdown(const QString& html);
// The GUI application object of the writer module; nullptr when it is missing.
QCoreApplication* makeMarkdownApplication(int& argc, char** argv);

} // namespace kestrin::folder

// A note file's text as the bridge expects it, through VaultMarkdown (md4c:
// CommonMark with tables, task lists, strikethrough and bare links, with what
// Obsidian and Logseq show and hide; raw HTML shown as text, never passed on).
// YAML front matter stays in the file and out of what is shown. Writes are
// changes of the source (MarkdownEdit.h), never a rendering of it.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin::folder {

struct NoteText {
    QString frontMatter; // "---" ... "---" with its line ends, or empty
    QString body;        // the rest, line ends "\n"
};

// Splits off YAML front matter: a first line "---" closed by a line "---" or "...".
NoteText splitFrontMatter(const QString& text);

struct Rendered {
    QString title; // the first level-1 heading outside lists and quotes, or empty
    QString plain; // one line per paragraph line, heading, list item or table row
};

// Markdown to HTML in the dialect the bridge reads, soft line breaks kept as
// <br> so a note's lines survive its plain text (renderVaultMarkdown).
QString markdownToHtml(const QString& markdown);
// The title and plain text of Markdown, from md4c's parse.
Rendered renderMarkdown(const QString& markdown);

// A .txt note: its HTML and title (a first "# " line, else none).
QString plainTextToHtml(const QString& text);
QString plainTextTitle(const QString& text);

} // namespace kestrin::folder

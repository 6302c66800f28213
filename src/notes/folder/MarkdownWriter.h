// The module that writes Markdown (kestrin-markdown.so beside the programs):
// Qt's Markdown writer needs QtGui and a GUI application object, which the
// notes host loads only for a write to a notes folder, so that every other
// run starts on Qt Core alone. Inline only: both sides include it.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace kestrin::folder {

inline constexpr const char* kMarkdownWriterModule = "kestrin-markdown.so";

// Makes the GUI application object (on the "minimal" platform) this process runs under.
inline constexpr const char* kMarkdownApplicationEntry = "kestrinMarkdownApplication";
using MarkdownApplicationEntry = QCoreApplication* (*)(int& argc, char** argv);

// The HTML as Markdown, through QTextDocument.
inline constexpr const char* kHtmlToMarkdownEntry = "kestrinHtmlToMarkdown";
using HtmlToMarkdownEntry = void (*)(const QString& html, QString* markdown);

} // namespace kestrin::folder

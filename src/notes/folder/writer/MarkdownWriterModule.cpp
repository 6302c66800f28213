// kestrin-markdown.so: QTextDocument's Markdown writer and the GUI
// application object it needs, for the notes host's writes to a folder.
#include "../MarkdownWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

extern "C" Q_DECL_EXPORT QCoreApplication* kestrinMarkdownApplication(int& argc, char** argv)
{
    // No window is ever shown: the platform that needs no display.
    qputenv("QT_QPA_PLATFORM", "minimal");
    return new QGuiApplication(argc, argv);
}

extern "C" Q_DECL_EXPORT void kestrinHtmlToMarkdown(const QString& html, QString* markdown)
{
    QTextDocument doc;
    doc.setHtml(html);
    *markdown = doc.toMarkdown(QTextDocument::MarkdownDialectGitHub);
}

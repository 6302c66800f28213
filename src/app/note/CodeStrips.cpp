/*
 * Walks the top-level frames of a laid-out text document and describes each one-cell table that
 * holds unbreakable lines as a map of geometry, text and HTML. One pass over the cell's blocks
 * gathers the language, the code, its extent and its widest line, and the map is then built
 * relative to the table's box. Nothing is cached: each call measures the document again, so the
 * results hold only for the layout at that moment.
 */
#include "app/note/CodeStrips.h"

#include <QAbstractTextDocumentLayout>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

namespace {

// A frame's box in the document's coordinates: the layout gives each frame's
// place inside the frame holding it.
QRectF frameBox(const QTextDocument& document, QTextFrame* frame)
{
    // Used without a null check, so callers must have made sure the document has a layout, as of()
    // does.
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QRectF box = layout->frameBoundingRect(frame);
    // Stops below the root frame, so a table directly under the root, the only kind of() passes,
    // gets no shift.
    for (QTextFrame* up = frame->parentFrame(); up && up != document.rootFrame(); up = up->parentFrame())
        box.translate(layout->frameBoundingRect(up).topLeft());
    return box;
}

} // namespace

QVariantList CodeStrips::of(const QTextDocument& document)
{
    QVariantList out;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout)
        return out;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        // Tables with more rows or columns are ordinary tables and get no strip.
        if (!table || table->rows() != 1 || table->columns() != 1)
            continue;
        const QTextTableCell cell = table->cellAt(0, 0);
        QString language, code;
        double codeTop = -1, codeBottom = 0, codeLeft = 0, naturalWidth = 0;
        bool nested = false;
        // A codeStart of -1 means no code line has been met yet; it also decides below whether the
        // table counts as a code block.
        int codeStart = -1, codeEnd = -1;
        for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
            // A frame inside the cell marks it as a container, and the whole table is dropped
            // after the loop.
            if (it.currentFrame()) {
                nested = true;
                continue;
            }
            const QTextBlock block = it.currentBlock();
            const QRectF box = layout->blockBoundingRect(block);
            // Breakable lines after the first code line are left out of both the language and the
            // code.
            if (!block.blockFormat().nonBreakableLines()) {
                // The language's line, above the code.
                if (codeStart < 0)
                    language = block.text().trimmed();
                continue;
            }
            if (codeStart < 0) {
                codeStart = block.position();
                codeTop = box.top();
                codeLeft = box.left();
            } else {
                // Newlines go between lines only: "a" and "b" give "a\nb" with no trailing one.
                code += QLatin1Char('\n');
            }
            // length() counts the block's separator, so a line "abc" at position 10 ends at 13.
            codeEnd = block.position() + block.length() - 1;
            code += block.text();
            codeBottom = box.bottom();
            if (const QTextLayout* lines = block.layout())
                for (int i = 0; i < lines->lineCount(); ++i)
                    naturalWidth = std::max(naturalWidth, lines->lineAt(i).naturalTextWidth());
        }
        if (codeStart < 0 || nested)
            continue;
        // A soft break inside a block reads as U+2028, which would not act as a newline in plain
        // text.
        code.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // A cursor needs a non-const document; this one only selects and never edits.
        QTextCursor span(const_cast<QTextDocument*>(&document));
        span.setPosition(codeStart);
        span.setPosition(codeEnd, QTextCursor::KeepAnchor);
        const QRectF box = frameBox(document, table);
        QVariantMap m;
        m.insert(QStringLiteral("x"), box.x());
        m.insert(QStringLiteral("y"), box.y());
        m.insert(QStringLiteral("width"), box.width());
        m.insert(QStringLiteral("height"), box.height());
        // Block boxes are in document coordinates: a table at y 100 with code starting at 124
        // gives codeY 24.
        m.insert(QStringLiteral("codeX"), codeLeft - box.x());
        m.insert(QStringLiteral("codeY"), codeTop - box.y());
        m.insert(QStringLiteral("fill"), table->format().background().color());
        m.insert(QStringLiteral("codeHeight"), codeBottom - codeTop);
        m.insert(QStringLiteral("language"), language);
        m.insert(QStringLiteral("text"), code);
        m.insert(QStringLiteral("html"), span.selection().toHtml());
        m.insert(QStringLiteral("naturalWidth"), naturalWidth);
        out.append(m);
    }
    return out;
}

// The unnamed number isn't read; a QML binding that passes a changing value here is evaluated
// again whenever it changes.
QVariantList CodeStrips::blocks(QQuickTextDocument* document, int) const
{
    if (!document || !document->textDocument())
        return {};
    return of(*document->textDocument());
}

} // namespace kestrin

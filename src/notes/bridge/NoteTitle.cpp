// The first line with text.
#include "notes/bridge/NoteTitle.h"

#include "notes/NoteHTML.h"

#include <QStringView>

namespace kestrin::NoteTitle {

QString ofHTML(const QString& html) { return ofText(NoteHTML::toPlainText(html)); }

QString ofText(const QString& plain)
{
    // Line by line, without splitting what may be megabytes into lines.
    for (qsizetype start = 0; start <= plain.size();) {
        qsizetype end = plain.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = plain.size();
        const QStringView line = QStringView(plain).mid(start, end - start).trimmed();
        if (!line.isEmpty())
            return line.toString();
        start = end + 1;
    }
    return QStringLiteral("New Note");
}

} // namespace kestrin::NoteTitle

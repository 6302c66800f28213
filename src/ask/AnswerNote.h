// An answer turned into a note: the title from the question, the Markdown
// flattened to plain lines, citations gathered into a "Sources" list.
// Reads and writes nothing.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

namespace kestrin::AnswerNote {

// A note the answer may cite; [n] stands for the n-th source.
struct Source {
    QString title;
    QString folder;
    QDateTime date; // the note's modification date
};

// (title, body).
std::pair<QString, QString> noteText(const QString& question, const QString& answer, const QList<Source>& sources);

// One line with links, bold, italic and inline code flattened.
QString flattenInline(const QString& line);

} // namespace kestrin::AnswerNote

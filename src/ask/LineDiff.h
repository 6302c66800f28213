// The lines that differ between a note's text and a proposed new text: a
// shortest edit script of whole-line removals and insertions (text/Diff.h),
// removals first, blank lines left out. Pure; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

class LineDiff {
public:
    // One changed line: a line of the new text the old one lacks (added), or
    // a line of the old text the new one lacks.
    struct Line {
        QString text;
        bool added = false;
        bool operator==(const Line&) const = default;
    };

    // Positions of the removed old lines and of the inserted new lines, both
    // ascending, of one shortest edit script turning `a` into `b`.
    struct Script {
        QList<qsizetype> removed;
        QList<qsizetype> inserted;
    };

    static Script shortestEdit(const QStringList& a, const QStringList& b);

    // Every removed line in old order, then every inserted line in new order;
    // lines that are empty or only spaces and tabs are dropped after diffing.
    static QList<Line> changedLines(const QString& oldText, const QString& newText);
};

} // namespace kestrin

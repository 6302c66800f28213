// The planner's advice for one question: what to search for and where.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin {

struct Plan {
    QString rewrite;     // the information need as a short noun phrase; never empty
    QStringList terms;   // search terms, at most 16, in the model's order
    QStringList folders; // names of existing folders, at most 3
    bool recent = false; // the question wants current, latest, open or upcoming items
    QString intent;      // "list", "lookup", "summarize" or whatever word the model sent

    friend bool operator==(const Plan&, const Plan&) = default;
};

} // namespace kestrin

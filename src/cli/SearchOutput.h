// Output of `kestrin search`: the ranked rows as text for a person (header,
// numbered entries with snippets, the index age) or as one JSON object.
#pragma once

#include "notes/Note.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::cli {

// What the smart search planned, when it did.
struct SearchPlan {
    QStringList lookedIn;
    QStringList searchTerms;
    bool wantsRecent = false;
};

struct SearchRow {
    Note note;
    double relevance = 0;
    QString snippet;
};

// A result's snippet from the note's text as shown: the HTML tags written
// into it are its words (withoutTags), then as snippet() cuts it.
QString resultSnippet(const Note& note);

struct SearchReport {
    QString query;
    QString mode;           // "smart" or "local"
    int candidateCount = 0; // 0 when unknown (a local search)
    std::optional<SearchPlan> plan;
    QList<SearchRow> rows;
    QString indexLine; // indexAgeLine of the index searched
};

QStringList searchText(const SearchReport& report);
QJsonObject searchJSON(const SearchReport& report);

} // namespace kestrin::cli

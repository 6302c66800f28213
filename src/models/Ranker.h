// Gives every candidate of a question one final score and orders them by it.
// The score blends the judge's relevance, the local index score, how many of
// the question's word stems appear in the title, how recently the note was
// edited (weighted by how much the question wants recent information) and
// whether the note's folder matters for the question.
#pragma once

#include "notes/Candidate.h"
#include "models/Ranked.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrin::Ranker {

// The share of the question's words of 4 or more characters whose stem (the
// first max(4, length - 3) characters) occurs in the title, both lower-cased.
// 0 when the question has no such word.
double titleOverlap(const QString& question, const QString& title);

// The candidates as Ranked, highest score first; equal scores keep the
// candidates' order. `judge` maps note ids to the judge's probabilities, or
// is nothing when no judgement was made. `now` is the moment ages are
// measured from.
QList<Ranked> rank(const QList<Candidate>& candidates, const std::optional<QHash<QString, double>>& judge,
                   const QString& question, const QSet<QString>& plannedFolders, double recentIntent,
                   const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace kestrin::Ranker

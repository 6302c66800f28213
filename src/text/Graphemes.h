// Lengths and cuts in user-perceived characters (extended grapheme clusters),
// so an accent, a flag or a family emoji is never split.
#pragma once

#include <QList>
#include <QString>

namespace kestrin::text {

// Number of grapheme clusters in `s`.
qsizetype graphemeCount(const QString& s);

// The first `n` grapheme clusters of `s` (all of `s` when it is shorter; empty for n <= 0).
QString graphemePrefix(const QString& s, qsizetype n);

// The last `n` grapheme clusters of `s`.
QString graphemeSuffix(const QString& s, qsizetype n);

// UTF-16 offsets where each cluster starts, then s.size(): n + 1 offsets for
// n clusters (an empty list for an empty text).
QList<qsizetype> graphemeBoundaries(const QString& s);

// UTF-16 offset where the cluster numbered `n` starts (s.size() when n >= count).
qsizetype graphemeOffset(const QString& s, qsizetype n);

} // namespace kestrin::text

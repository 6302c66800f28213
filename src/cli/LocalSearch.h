// The offline search: one hybrid query of the index (words and meaning),
// narrowed to the notes the caller may show and nudged towards notes edited
// lately. No network, no model key.
#pragma once

#include "notes/Note.h"
#include "notes/index/Hit.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrin {
class NotesDB;
struct AccessPolicy;
} // namespace kestrin

namespace kestrin::cli {

struct ScoredNote {
    Note note;
    double score = 0;
};

// How many hits to ask the index for: four per result wanted, never fewer than 60.
std::int64_t localHitCount(std::int64_t limit);

// The best `limit` of `notes` for the question, best first. `limit` is 0 or more.
QList<ScoredNote> localSearch(const QString& question, const QList<Note>& notes, NotesDB& db, std::int64_t limit,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

// The same without the library at hand: only the hits' notes are read, and
// those in folders the policy hides, or outside `folder` (any case) when one
// is given, are left out.
QList<ScoredNote> localSearch(const QString& question, NotesDB& db, const AccessPolicy& policy,
                              const std::optional<QString>& folder, std::int64_t limit,
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

// The ranking step alone: hits (best first) not among `notes` are skipped,
// each other hit's score is raised by up to a quarter for a recent edit
// (halving every 180 days), and a stable sort keeps the index's order on ties.
QList<ScoredNote> rankLocalHits(const QList<Hit>& hits, const QList<Note>& notes, std::int64_t limit,
                                const QDateTime& now);

} // namespace kestrin::cli

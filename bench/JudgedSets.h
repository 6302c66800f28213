// Judged sets of questions (tests/data/judged): notes a person wrote in one
// language and questions written before any search, each with the one note
// it means. Read here for the tool that scores the searches on them
// (bench/judged_search.cpp) and for the test that holds their ranking.
#pragma once

#include "base/IsoDate.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace kestrin::bench {

struct JudgedQuestion {
    QString question;
    QString intended; // the title of the note it means
};

struct JudgedSet {
    QString language;
    QList<RawNote> notes;
    QList<JudgedQuestion> questions;
};

inline QString readUtf8(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// `<language>-notes.txt` ("=== " begins a note and holds its title, "%%" a
// comment) and `<language>-<questions>.tsv` (question, tab, title; "#" a
// comment) of `folder`: "questions" are whole questions, "short" searches of
// one or two words. Every note was changed at the same moment, so recency
// orders none of them.
inline JudgedSet loadJudgedSet(const QString& folder, const QString& language,
                               const QString& questions = QStringLiteral("questions"))
{
    JudgedSet set;
    set.language = language;
    const QString when = isoUTCMillis(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    for (const QString& line : readUtf8(folder + u'/' + language + QStringLiteral("-notes.txt")).split(u'\n')) {
        if (line.startsWith(QStringLiteral("%%")))
            continue;
        if (line.startsWith(QStringLiteral("=== "))) {
            const QString id = QStringLiteral("%1-%2").arg(language).arg(set.notes.size() + 1);
            set.notes.append(RawNote{id, line.mid(4), line.mid(4), QStringLiteral("Notes"), std::nullopt, when, when});
        } else if (!set.notes.isEmpty() && !line.isEmpty()) {
            set.notes.last().body += u'\n' + line;
        }
    }
    for (const QString& line :
         readUtf8(folder + u'/' + language + u'-' + questions + QStringLiteral(".tsv")).split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        if (!line.startsWith(u'#') && parts.size() == 2)
            set.questions.append({parts[0], parts[1]});
    }
    return set;
}

// The set's notes indexed in `db` as a sync indexes them, sentence vectors
// included. Returns each note's id by its title.
inline QHash<QString, QString> indexJudgedSet(const JudgedSet& set, NotesDB& db)
{
    QHash<QString, QString> ids;
    for (const RawNote& n : set.notes) {
        Indexer::indexNote(n, db);
        ids.insert(n.title, n.id);
    }
    return ids;
}

// A plain full-text query of the same table: the question's words, each
// quoted, any of them, ranked by FTS5's BM25 with every column weighed alike.
// No stop words, no stems, no sentence vectors.
inline QStringList plainBM25(SQLite& sql, const QString& question, int limit)
{
    QStringList terms;
    QString word;
    const QString folded = question.toLower();
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const QChar c = i < folded.size() ? folded[i] : QChar(u' ');
        if (c.isLetterOrNumber() || c.isMark()) {
            word += c;
        } else if (!word.isEmpty()) {
            terms.append(u'"' + word + u'"');
            word.clear();
        }
    }
    QStringList ids;
    if (terms.isEmpty())
        return ids;
    try {
        sql.forEachRow(QStringLiteral("SELECT note_id FROM notes_fts WHERE notes_fts MATCH ? "
                                      "ORDER BY bm25(notes_fts) LIMIT ?"),
                       {terms.join(QStringLiteral(" OR ")), std::int64_t(limit)},
                       [&](const SQLRowView& row) { ids.append(row.text(0)); });
    } catch (const DBError&) {
    }
    return ids;
}

// Top-1, top-3 and the mean reciprocal rank of the intended notes.
struct JudgedScore {
    int questions = 0;
    int first = 0;
    int topThree = 0;
    double reciprocalRanks = 0;

    // `place` is 1-based; 0 when the note was not found.
    void add(qsizetype place)
    {
        ++questions;
        first += place == 1;
        topThree += place >= 1 && place <= 3;
        reciprocalRanks += place >= 1 ? 1.0 / double(place) : 0.0;
    }
    double mrr() const { return questions > 0 ? reciprocalRanks / questions : 0.0; }
};

} // namespace kestrin::bench

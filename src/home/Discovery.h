// Discover: connections between notes written lately and older notes on the
// same subject, notes written on this day in earlier years, and the public
// web links of those notes. The scoring functions are pure; `compute` runs
// its blocking parts on the worker pool and never fails.
#pragma once

#include "notes/Note.h"
#include "home/HomeData.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrin {

class NotesDB;

struct Discovery {
    // A note written lately and an older note on the same subject.
    struct Connection {
        Note recent;
        Note older;
        // The recent note's id followed directly by the older note's id.
        QString id() const { return recent.id + older.id; }
        friend bool operator==(const Connection&, const Connection&) = default;
    };
    // A web address found in a note Discover shows.
    struct Link {
        QUrl url;
        Note note;
        QString id() const { return url.toString(QUrl::FullyEncoded); }
        friend bool operator==(const Link&, const Link&) = default;
    };
    // The rarity table of one run.
    struct Frequencies {
        QHash<QString, int> df;               // stem -> notes holding it
        QHash<QString, QSet<QString>> tokens; // note id -> its stems
        double n = 1;                         // number of notes, at least 1
    };

    QList<Connection> connections;
    QList<Note> onThisDay;
    QList<Link> links;

    bool isEmpty() const { return connections.isEmpty() && onThisDay.isEmpty() && links.isEmpty(); }
    friend bool operator==(const Discovery&, const Discovery&) = default;

    // --- text scoring ----------------------------------------------------
    // A content word of a text, lower-cased, and its stem.
    struct Word {
        QString word;
        QString stem;
    };
    // The content words in order, repeats kept (at least 4 letters,
    // stopwords out, addresses out).
    static QList<Word> words(const QString& text);
    // Their stems (one suffix off).
    static QSet<QString> tokens(const QString& text);
    static const QSet<QString>& stopwords();
    static Frequencies documentFrequency(const QList<Note>& notes);
    // The summed rarity of the stems both notes share, title stems doubled.
    static double pairScore(const Note& a, const Note& b, const Frequencies& f);
    // The same with the stems of `a`'s title worked out already: a recent
    // note is scored against many older ones.
    static double pairScore(const Note& a, const QSet<QString>& aTitleStems, const Note& b, const Frequencies& f);
    // The title and the body without addresses, at most 80 words.
    static QString excerpt(const Note& note);

    // --- computation -----------------------------------------------------
    // A candidate becomes a pair above the double one step below 3.6.
    static bool passesPairThreshold(double combined);
    // Without a judgement a pair needs 14.0.
    static bool passesWithoutJudge(double score);
    // A judged pair stays at probability 0.7 or more, raised by 100 × p.
    static std::optional<double> judgedScore(double combined, double probability);
    // Notes created on this month and day in earlier years with a body over
    // 30 characters, newest first, at most 3.
    static QList<Note> onThisDayNotes(const QList<Note>& notes, const QDateTime& now);
    // Whether Discover may show a link to `url`: a public http(s) page whose
    // address hides no secret.
    static bool isShowableLink(const QUrl& url);
    // The notes the access settings let a model see whose body holds no
    // secret, in order, as HomeData::aiVisibleNotes gives them: from what
    // Discover knows of each note's version in `db`'s library (kept across
    // launches), the others' bodies looked at. Blocks; for a worker thread.
    static QList<Note> withoutSecrets(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db);
    // Whether each of `notes` holds a secret, in order: as Discover judged
    // the version of the note it knows in `db`'s library, when those facts
    // are at hand (read, and not held by a run meanwhile), judged from the
    // body otherwise. Never waits for a launch's read; for a worker thread.
    static QList<bool> secretsOf(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db);
    // The same, waiting for the facts a run holds and reading the index's
    // when none are of `db`'s library yet: for a few notes whose bodies
    // would take longer to look at than the wait. Blocks; for a worker thread.
    static QList<bool> secretsKnown(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db);
    // Home's list shape of each of `notes`, and whether its body may hold a
    // link, in order: kept with what Discover knows of each note's version
    // in `db`'s library (across launches), worked out from the body for the
    // others and kept. Block; for a worker thread.
    static QList<HomeData::ListShape> listShapes(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db);
    static QList<bool> mayHoldLinks(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db);
    // `notes` newest modified first; `shown`: keys of pairs shown before.
    static QCoro::Task<Discovery> compute(QList<Note> notes, std::shared_ptr<NotesDB> db, int round, QDateTime now,
                                          bool judge, QSet<QString> shown);
};

} // namespace kestrin

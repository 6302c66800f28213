// Discover's computation: recent notes, older candidates from the index,
// the judge or the score threshold, connections, on-this-day notes, links.
#include "home/Discovery.h"

#include "base/Background.h"
#include "text/Regex.h"
#include "notes/LinkFinder.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/web/LinkEnricher.h"
#include "privacy/AccessPolicy.h"
#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"
#include "models/KeyStore.h"
#include "models/Zid.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrin {

namespace {

constexpr qint64 recentWindow = 1'209'600; // 14 days
constexpr qsizetype fewestCreated = 3;
constexpr qsizetype shortestRecentBody = 41;
constexpr int startStep = 4;
constexpr qsizetype pickedPerRun = 8;
constexpr int semanticScores = 400;
constexpr int searchHits = 60;
constexpr qsizetype fewestWords = 12;  // different stems the full-text half asks for, at least
constexpr qsizetype mostWords = 32;    // and at most
constexpr int scoringNotes = 68;       // a stem in more notes adds nothing to a pair's score
constexpr qint64 olderGap = 5'184'000; // 60 days
constexpr qsizetype shortestOlderBody = 31;
constexpr double semanticWeight = 6.0;
constexpr qsizetype pairsPerRecent = 3;
constexpr double judgeNeeded = 0.7;
constexpr double judgeBonus = 100.0;
constexpr double scoreNeeded = 14.0;
constexpr qsizetype freshNeeded = 2;
constexpr qsizetype connectionsKept = 3;
constexpr int linksPerNote = 6;
constexpr qsizetype linksKept = 6;

struct Pair {
    Note recent;
    Note older;
    double score = 0;
    QString key() const { return recent.id + older.id; }
};

// What the blocking half of a run hands to the rest.
struct Candidates {
    QList<Note> onThisDay;
    QList<Pair> pairs;
    bool hasRecent = false;
};

qint64 secondsBetween(const QDateTime& from, const QDateTime& to) { return from.secsTo(to); }

// Notes written on `today`'s month and day in earlier years with a body
// over 30 characters, newest first, at most 3; `createdOn[i]` is the day
// note i was written.
template <class Notes> QList<Note> onThisDayOf(const Notes& notes, const QList<QDate>& createdOn, const QDate& today)
{
    QList<Note> out;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QDate d = createdOn[i];
        if (d.month() == today.month() && d.day() == today.day() && d.year() < today.year()
            && notes[i].body.size() > 30)
            out.append(notes[i]);
    }
    std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.created > b.created; });
    return out.mid(0, 3);
}

// What a run needs of each note's text, kept between runs of one library
// and worked out again only for notes that changed: whether the body holds
// a secret, its stems, and the rarity table over the notes Discover may
// use. Masking and counting words over every note is most of a run's work.
// Stems are kept as numbers into one vocabulary: a library's notes share
// most of their words, and a set of strings per note would cost kilobytes.
// The day each note was written, in the user's time zone, is kept too:
// working it out takes a look at the zone's rules, note by note. The facts
// are kept in the index as well, so a launch starts from those of the last
// one and works out only the notes changed since.
class NoteFacts {
public:
    // The visible notes without a secret, in order, the day each was
    // written, and the version of the library they make: it moves whenever
    // a note is new, edited or gone. The notes are those of the visible
    // list, which is shared rather than copied note by note: a copy of
    // each note touches its every text's count, a cache miss apiece.
    struct Eligible {
        QList<Note> visible;
        std::vector<qsizetype> places; // in `visible`, in order
        QList<QDate> createdOn;
        quint64 version = 0;
        quint64 run = 0; // the update that made the list

        qsizetype size() const { return qsizetype(places.size()); }
        const Note& operator[](qsizetype i) const { return visible[places[std::size_t(i)]]; }
    };

    Eligible update(NotesDB& db, const QList<Note>& visible)
    {
        std::lock_guard guard(lock_);
        useLibrary(db);
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (zone != zone_) {
            for (Facts& facts : facts_) {
                facts.createdOn = facts.created.toLocalTime().date();
                facts.kept = false;
            }
            zone_ = zone;
        }
        ++run_;
        Eligible out;
        out.visible = visible;
        out.places.reserve(std::size_t(visible.size()));
        out.createdOn.reserve(visible.size());
        for (qsizetype place = 0; place < visible.size(); ++place) {
            const Note& note = visible[place];
            auto it = facts_.find(note.id);
            if (it == facts_.end()) {
                it = facts_.insert(note.id, Facts());
            } else if (it.key().constData() != note.id.constData()) {
                // Held under the note's own id from here on: a key read from
                // the index, or from a list since replaced, is a copy of it
                // that only this table would keep. The two are equal, so the
                // key is replaced where it stands (its hash and its place
                // stay) rather than the entry taken out and put in again,
                // which every note read from the index went through.
                const_cast<QString&>(it.key()) = note.id;
            }
            Facts& facts = *it;
            if (facts.seen == run_) // the same id twice: the first counts
                continue;
            if (!facts.counted && !facts.secret && !unpacked(facts))
                invalidate(facts);
            if (!facts.describes(note)) {
                uncount(facts);
                const std::int64_t row = facts.row;
                facts = factsOf(note);
                facts.row = row;
                ++version_;
                workedOut(db);
            } else if (!facts.listed) {
                ++version_;
            }
            facts.listed = true;
            facts.seen = run_;
            facts.at = -1;
            if (facts.secret)
                continue;
            facts.at = place;
            out.places.push_back(place);
            out.createdOn.append(facts.createdOn);
            if (!facts.counted)
                count(facts);
        }
        // Notes gone or hidden since the last run leave the rarity table.
        // What is known of them stays for a few runs: a run over a list
        // not yet loaded must not cost the next one every note, nor undo
        // the table the index kept.
        bool left = false;
        for (Facts& facts : facts_) {
            if (visible.isEmpty() || facts.seen == run_ || !facts.listed)
                continue;
            uncount(facts);
            facts.listed = false;
            left = true;
            ++version_;
        }
        // Only what the index keeps as this table does: a fact dropped
        // before its uncounting is kept would leave the index counting it.
        facts_.removeIf(
            [this](const QHash<QString, Facts>::iterator& it) { return it->seen + kUnlistedRuns < run_ && it->kept; });
        keep(db, left);
        eligible_ = out.size();
        out.version = version_;
        out.run = run_;
        return out;
    }

    // The notes of `visible` whose body holds no secret: known for the
    // versions of notes met before (or kept in the index), looked for in
    // the others. A note met for the first time has its facts worked out
    // and kept, as an update would: a launch's Home lists and its first
    // Discover run, side by side on the pool, then mask each body once
    // between them instead of once each.
    QList<Note> withoutSecrets(NotesDB& db, const QList<Note>& visible)
    {
        // Nothing asked, nothing read: Home asks before the library's list
        // is loaded, and the index's facts read after it are matched to the
        // notes listed by row.
        if (visible.isEmpty())
            return visible;
        std::vector<char> secret(std::size_t(visible.size()), 0);
        std::vector<qsizetype> unknown;
        {
            std::lock_guard guard(lock_);
            useLibrary(db);
            bool added = false;
            for (qsizetype i = 0; i < visible.size(); ++i) {
                const Note& note = visible[i];
                auto it = facts_.find(note.id);
                if (it == facts_.end()) {
                    // Held as facts read from the index are: neither listed
                    // nor counted until an update meets the note.
                    Facts facts = factsOf(note);
                    facts.seen = run_;
                    it = facts_.insert(note.id, std::move(facts));
                    added = true;
                    workedOut(db);
                }
                if (it->describes(note))
                    secret[std::size_t(i)] = it->secret;
                else
                    unknown.push_back(i); // an edit the next update works out
            }
            if (added)
                keep(db, false);
        }
        for (const qsizetype i : unknown)
            secret[std::size_t(i)] = Redactor::holdsSecret(visible[i].body);
        if (std::find(secret.cbegin(), secret.cend(), 1) == secret.cend())
            return visible; // shared, not copied
        QList<Note> out;
        out.reserve(visible.size());
        for (qsizetype i = 0; i < visible.size(); ++i)
            if (!secret[std::size_t(i)])
                out.append(visible[i]);
        return out;
    }

    // Whether each note holds a secret, from the facts of its version when
    // they are at hand: a note not met, or facts another thread holds or
    // not read yet, is judged from its body rather than waited for. With
    // `wait`, the facts are waited for (and read when none are of this
    // library yet).
    QList<bool> secretsOf(NotesDB& db, const QList<Note>& notes, bool wait)
    {
        std::vector<signed char> known(std::size_t(notes.size()), -1);
        {
            std::unique_lock guard(lock_, std::defer_lock);
            if (wait) {
                guard.lock();
                useLibrary(db);
            } else {
                (void)guard.try_lock();
            }
            if (guard.owns_lock() && library_ == db.path())
                for (qsizetype i = 0; i < notes.size(); ++i)
                    if (const Facts* facts = describing(notes[i]))
                        known[std::size_t(i)] = facts->secret ? 1 : 0;
        }
        QList<bool> out;
        out.reserve(notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const signed char k = known[std::size_t(i)];
            out.append(k >= 0 ? k == 1 : Redactor::holdsSecret(notes[i].body));
        }
        return out;
    }

    // Home's list shape of each note, and whether its body may hold a
    // link: kept with the facts of its version.
    QList<HomeData::ListShape> listShapes(NotesDB& db, const QList<Note>& notes)
    {
        return homeFindings(db, notes, &Facts::list,
                            [](const Note& note) { return HomeData::listShape(HomeData::listItems(note)); });
    }

    QList<bool> mayHoldLinks(NotesDB& db, const QList<Note>& notes)
    {
        return homeFindings(db, notes, &Facts::mayHoldLink,
                            [](const Note& note) { return LinkFinder::mayHoldLink(note.body.utf8()); });
    }

    // Where the visible list of update `run` holds the note with this id
    // (the first of that id): -1 when it is not eligible; nothing once a
    // later update has come.
    std::optional<qsizetype> positionOf(const QString& id, quint64 run)
    {
        std::lock_guard guard(lock_);
        if (run != run_)
            return std::nullopt;
        const auto it = facts_.constFind(id);
        return it == facts_.cend() || it->seen != run ? -1 : it->at;
    }

    // The rarity table of the last update, as far as the scores of pairs
    // among `notes` read it: their stems and how many notes hold each.
    Discovery::Frequencies frequencies(const QList<Note>& notes)
    {
        std::lock_guard guard(lock_);
        Discovery::Frequencies f;
        for (const Note& note : notes) {
            const auto it = facts_.find(note.id);
            if (it == facts_.end() || !it->counted || f.tokens.contains(note.id))
                continue;
            if (!unpacked(*it)) {
                invalidate(*it);
                continue;
            }
            QSet<QString> stems;
            stems.reserve(qsizetype(it->stems.size()));
            for (const quint32 stem : it->stems) {
                stems.insert(words_[stem]);
                f.df.insert(words_[stem], df_[stem]);
            }
            f.tokens.insert(note.id, stems);
        }
        f.n = eligible_ == 0 ? 1.0 : double(eligible_);
        return f;
    }

    // The words of `text` to search other notes by, in the text's order:
    // those whose stems can add to a pair's score (held by another note and
    // by no more than a pair's score counts), the rarest `most` of them, or
    // at least the `fewest` rarest stems, the common ones before those no
    // other note holds (by the last update's rarity table). The whole text
    // when it holds no more than `fewest` stems.
    QString distinctiveWords(const QString& text, qsizetype fewest, qsizetype most)
    {
        const QList<Discovery::Word> words = Discovery::words(text);
        struct Stem {
            QString word; // its first word in the text
            int notes;
            qsizetype at;
        };
        QSet<QString> seen;
        std::vector<Stem> stems;
        {
            std::lock_guard guard(lock_);
            for (const Discovery::Word& w : words) {
                if (seen.contains(w.stem))
                    continue;
                seen.insert(w.stem);
                const auto it = vocabulary_.constFind(w.stem);
                stems.push_back({w.word, it == vocabulary_.cend() ? 0 : df_[*it], qsizetype(stems.size())});
            }
        }
        if (qsizetype(stems.size()) <= fewest)
            return text;
        // First the stems that can add to a pair's score, rarest first; then
        // the common ones; last those no other note holds, which find no
        // other note by themselves.
        const auto rank = [](const Stem& s) {
            return std::pair(s.notes <= 1 ? 2 : s.notes <= scoringNotes ? 0 : 1, s.notes);
        };
        std::stable_sort(stems.begin(), stems.end(),
                         [&rank](const Stem& a, const Stem& b) { return rank(a) < rank(b); });
        const qsizetype scoring =
            std::count_if(stems.cbegin(), stems.cend(), [&rank](const Stem& s) { return rank(s).first == 0; });
        stems.resize(std::size_t(std::max(fewest, std::min(scoring, most))));
        std::sort(stems.begin(), stems.end(), [](const Stem& a, const Stem& b) { return a.at < b.at; });
        QStringList out;
        for (const Stem& s : stems)
            out.append(s.word);
        return out.join(u' ');
    }

private:
    // Runs a note's facts outlive its leaving the list.
    static constexpr quint64 kUnlistedRuns = 8;
    // Notes worked out, and milliseconds, between two writes of their facts
    // to the index: each write reads the index's whole table of words.
    static constexpr int kKeptEvery = 1000;
    static constexpr qint64 kKeptAfterMs = 5000;

    struct Facts {
        QDateTime created;
        QDateTime modified;
        quint64 titleHash = 0;
        qsizetype bodySize = -1;
        bool secret = false;
        std::vector<quint32> stems;              // as documentFrequency takes them
        QByteArray packed;                       // or as the index keeps them, until asked for
        bool counted = false;                    // in the rarity table
        std::int64_t row = 0;                    // its row in the index's facts, once kept
        quint64 seen = 0;                        // the last run that met the note
        qsizetype at = -1;                       // its place in that run's visible list
        QDate createdOn;                         // `created` in the user's time zone
        bool kept = false;                       // as the index keeps it
        bool listed = false;                     // in the last run's list
        std::optional<HomeData::ListShape> list; // once Home has asked
        std::optional<bool> mayHoldLink;         // likewise

        // The same version of the note: an edit moves the modification
        // time (the size and title catch the odd edit within one second).
        bool describes(const Note& note) const
        {
            return bodySize >= 0 && modified == note.modified && bodySize == note.body.size() && created == note.created
                   && titleHash == NotesDB::factsHash(note.title);
        }
    };

    // What Home finds in each note's body (its `field` of the facts, by
    // `workOut`): known for the versions of notes met before (or kept in
    // the index), worked out from the body for the others and kept with
    // their facts.
    template <typename T, typename WorkOut>
    QList<T> homeFindings(NotesDB& db, const QList<Note>& notes, std::optional<T> Facts::*field, WorkOut workOut)
    {
        if (notes.isEmpty())
            return {};
        QList<T> out(notes.size());
        std::vector<qsizetype> unknown;
        {
            std::lock_guard guard(lock_);
            useLibrary(db);
            for (qsizetype i = 0; i < notes.size(); ++i) {
                const Facts* facts = describing(notes[i]);
                if (facts && facts->*field)
                    out[i] = *(facts->*field);
                else
                    unknown.push_back(i);
            }
        }
        if (unknown.empty())
            return out;
        // The bodies read outside the lock, as withoutSecrets masks them.
        for (const qsizetype i : unknown)
            out[i] = workOut(notes[i]);
        std::lock_guard guard(lock_);
        bool found = false;
        for (const qsizetype i : unknown) {
            // Kept only with facts of the same version: a note with none
            // yet, or edited meanwhile, is worked out again when asked.
            Facts* facts = describing(notes[i]);
            if (!facts)
                continue;
            facts->*field = out[i];
            facts->kept = false;
            found = true;
        }
        if (found)
            keep(db, false);
        return out;
    }

    // The facts known of this version of the note, if any.
    Facts* describing(const Note& note)
    {
        const auto it = facts_.find(note.id);
        return it != facts_.end() && it->describes(note) ? &*it : nullptr;
    }

    // Facts of this library: what the index kept from earlier launches when
    // they were of another.
    void useLibrary(NotesDB& db)
    {
        if (db.path() == library_)
            return;
        facts_.clear();
        vocabulary_.clear();
        words_.clear();
        df_.clear();
        library_ = db.path();
        ++version_;
        readKept(db);
    }

    // What the index keeps from earlier launches, as the facts to start from.
    void readKept(NotesDB& db)
    {
        NotesDB::KeptDiscoverFacts kept;
        {
            std::lock_guard guard(db.lock);
            kept = db.keptDiscoverFacts();
        }
        // Facts whose secrets were judged by another version's rules are
        // worked out again: a note they judged free of secrets may hold
        // one these rules find.
        if (kept.maskRules != Redactor::kRules) {
            kept.notes.clear();
            kept.forgetCounts();
        }
        words_ = std::move(kept.words);
        keptWords_ = std::size_t(words_.size());
        // The rarity table as the index kept it with the notes it counted;
        // without it, every note is counted again as met.
        countsAll_ = kept.counts.empty();
        countsTrusted_ = true;
        df_ = std::move(kept.counts);
        df_.resize(std::size_t(words_.size()), 0);
        dirty_.clear();
        dirtyMark_.assign(std::size_t(words_.size()), 0);
        for (const quint32 stem : kept.lowered)
            markDirty(stem);
        uncountRows_ = std::move(kept.uncount);
        vocabulary_.reserve(words_.size());
        for (qsizetype i = 0; i < words_.size(); ++i)
            if (!words_[i].isEmpty())
                vocabulary_.insert(words_[i], quint32(i));
        facts_.reserve(qsizetype(kept.notes.size()));
        for (NotesDB::DiscoverFacts& k : kept.notes) {
            Facts f;
            f.created = k.created;
            f.modified = k.modified;
            f.titleHash = k.titleHash;
            f.bodySize = k.bodySize;
            f.secret = k.secret;
            f.packed = std::move(k.packed);
            f.counted = k.counted;
            f.listed = k.counted; // in the list that counted it
            f.row = k.row;
            f.createdOn = k.createdOn;
            if (kept.homeRules == HomeData::kRules) {
                if (k.list)
                    f.list = HomeData::ListShape{k.list->items, k.list->shortItems, qsizetype(k.list->length)};
                f.mayHoldLink = k.mayHoldLink;
            }
            f.kept = true;
            f.seen = run_;
            facts_.insert(k.id, std::move(f));
        }
        zone_ = kept.zone;
    }

    // Counts a note's facts worked out, and keeps those not kept yet every
    // so many: a pass over a large library outlasts a short launch, and the
    // next launch must start from what this one did, not from nothing.
    void workedOut(NotesDB& db)
    {
        if (++unkept_ >= kKeptEvery && (!sinceKept_.isValid() || sinceKept_.elapsed() >= kKeptAfterMs))
            keep(db, false);
    }

    // Keeps the facts worked out since the last time in the index, and
    // when notes have left the list, forgets those of notes gone from it.
    // Best effort: what is not kept is worked out again at the next launch.
    void keep(NotesDB& db, bool left)
    {
        unkept_ = 0;
        sinceKept_.start();
        // A write takes stems as numbers of this table's words. Unpacked
        // before the rows are gathered: a damaged list has every counted
        // note's facts written again, wherever they stand in the table.
        for (Facts& facts : facts_)
            if (!facts.kept && !unpacked(facts))
                invalidate(facts);
        std::vector<QHash<QString, Facts>::iterator> of;
        std::vector<NotesDB::DiscoverFacts> rows;
        for (auto it = facts_.begin(); it != facts_.end(); ++it) {
            if (it->kept)
                continue;
            std::optional<NotesDB::ListShape> list;
            if (it->list)
                list = NotesDB::ListShape{qint32(std::min<qsizetype>(it->list->items, INT32_MAX)),
                                          qint32(std::min<qsizetype>(it->list->shortItems, INT32_MAX)),
                                          qint64(it->list->length)};
            rows.push_back(NotesDB::DiscoverFacts{it.key(),
                                                  it->created,
                                                  it->modified,
                                                  qint64(it->bodySize),
                                                  it->titleHash,
                                                  it->secret,
                                                  it->createdOn,
                                                  it->stems,
                                                  {},
                                                  list,
                                                  it->mayHoldLink,
                                                  it->counted,
                                                  it->row});
            of.push_back(it);
        }
        if (rows.empty() && !left && dirty_.empty() && uncountRows_.empty())
            return;
        std::vector<NotesDB::DiscoverFacts*> changed;
        changed.reserve(rows.size());
        for (NotesDB::DiscoverFacts& r : rows)
            changed.push_back(&r);
        NotesDB::DiscoverCounts counts;
        counts.all = countsAll_;
        if (countsAll_) {
            for (quint32 stem = 0; stem < df_.size(); ++stem)
                if (df_[stem] != 0)
                    counts.changed.emplace_back(stem, df_[stem]);
        } else {
            for (const quint32 stem : dirty_)
                counts.changed.emplace_back(stem, df_[stem]);
        }
        counts.uncount = uncountRows_;
        counts.trusted = countsTrusted_;
        // Rows the read found kept for notes gone are forgotten once they count no more.
        const bool forget = left || !uncountRows_.empty();
        NotesDB::CountsKept kept;
        try {
            std::lock_guard guard(db.lock);
            kept = db.keepDiscoverFacts(changed, words_, zone_, HomeData::kRules, Redactor::kRules, counts);
            if (forget)
                db.forgetDiscoverFactsOfNotesGone();
        } catch (const DBError&) {
            return;
        }
        for (std::size_t i = 0; i < of.size(); ++i)
            of[i]->row = rows[i].row;
        for (const quint32 stem : dirty_)
            dirtyMark_[stem] = 0;
        dirty_.clear();
        uncountRows_.clear();
        countsAll_ = false;
        for (Facts& f : facts_)
            f.kept = true;
        if (kept == NotesDB::CountsKept::noteGone) {
            countsTrusted_ = false; // a note counted here has left the index meanwhile
        } else if (kept == NotesDB::CountsKept::notHere) {
            // The index holds none of this table's counts: the next keep writes them all.
            countsAll_ = true;
            for (Facts& f : facts_)
                f.kept = !f.counted;
        }
    }

    // A note's stems, unpacked from the index's form when first asked for;
    // false (and none) when that form doesn't read.
    bool unpacked(Facts& facts)
    {
        if (facts.packed.isEmpty())
            return true;
        const bool read = NotesDB::unpackDiscoverStems(facts.packed, keptWords_, facts.stems);
        facts.packed.clear();
        return read;
    }

    void markDirty(quint32 stem)
    {
        if (stem >= dirtyMark_.size())
            dirtyMark_.resize(std::size_t(words_.size()), 0);
        if (!dirtyMark_[stem]) {
            dirtyMark_[stem] = 1;
            dirty_.push_back(stem);
        }
    }

    void count(Facts& facts)
    {
        for (const quint32 stem : facts.stems) {
            ++df_[stem];
            markDirty(stem);
        }
        facts.counted = true;
        facts.kept = false;
    }

    Facts factsOf(const Note& note)
    {
        Facts f;
        f.created = note.created;
        f.createdOn = note.created.toLocalTime().date();
        f.modified = note.modified;
        f.titleHash = NotesDB::factsHash(note.title);
        f.bodySize = note.body.size();
        const QString body = note.body;
        f.secret = Redactor::holdsSecret(body);
        if (f.secret)
            return f;
        const QSet<QString> stems = Discovery::tokens(note.title + u' ' + body.left(1500));
        f.stems.reserve(std::size_t(stems.size()));
        for (const QString& stem : stems) {
            auto it = vocabulary_.constFind(stem);
            if (it == vocabulary_.cend()) {
                it = vocabulary_.insert(stem, quint32(words_.size()));
                words_.append(stem);
                df_.push_back(0);
            }
            f.stems.push_back(*it);
        }
        return f;
    }

    void uncount(Facts& facts)
    {
        if (!facts.counted)
            return;
        if (!unpacked(facts)) {
            // What it counted can't be taken off: the table is counted anew.
            invalidate(facts);
            return;
        }
        for (const quint32 stem : facts.stems) {
            --df_[stem];
            markDirty(stem);
        }
        facts.counted = false;
        facts.kept = false;
    }

    // Facts whose kept stems don't read, worked out again at the next
    // update; what they counted can't be taken off, so the rarity table is
    // counted again from the notes counted, and kept whole at the next keep.
    void invalidate(Facts& facts)
    {
        facts.bodySize = -1;
        facts.kept = false;
        if (!facts.counted)
            return;
        facts.counted = false;
        df_.assign(std::size_t(words_.size()), 0);
        for (Facts& other : facts_) {
            if (!other.counted)
                continue;
            other.kept = false;
            if (!unpacked(other)) {
                other.counted = false;
                other.bodySize = -1;
                continue;
            }
            for (const quint32 stem : other.stems)
                ++df_[stem];
        }
        countsAll_ = true;
    }

    std::mutex lock_;
    QByteArray zone_;
    QString library_;
    QHash<QString, Facts> facts_;
    // Every stem met in the library, numbered in the order met; its count
    // of notes (0 once no note holds it).
    QHash<QString, quint32> vocabulary_;
    QList<QString> words_;
    std::vector<int> df_;
    // The words as the index numbered them when read: kept stems name these.
    std::size_t keptWords_ = 0;
    // What the index's rarity table lacks: the counts changed since the
    // last keep (or every count), and the rows of notes gone it still counts.
    std::vector<quint32> dirty_;
    std::vector<char> dirtyMark_;
    bool countsAll_ = true;
    bool countsTrusted_ = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> uncountRows_;
    qsizetype eligible_ = 0;
    int unkept_ = 0; // facts worked out since the last keep
    QElapsedTimer sinceKept_;
    quint64 run_ = 0;
    quint64 version_ = 0;
};

// The index's answers for the notes picked lately, kept while the library
// stays the same version: a run that picks a note again (the next round
// overlaps the last, and a refresh with nothing changed picks the same)
// asks the index nothing. Answers of an older version are dropped.
class Answers {
public:
    struct Found {
        QHash<QString, float> semantic;
        QList<Hit> hits;
    };

    std::optional<Found> find(const QString& library, quint64 version, const QString& excerpt)
    {
        std::lock_guard guard(lock_);
        if (library != library_ || version != version_)
            return std::nullopt;
        const auto it = kept_.constFind(excerpt);
        return it == kept_.cend() ? std::nullopt : std::optional<Found>(*it);
    }

    void keep(const QString& library, quint64 version, const QString& excerpt, const Found& found)
    {
        std::lock_guard guard(lock_);
        if (library != library_ || version != version_) {
            kept_.clear();
            order_.clear();
            library_ = library;
            version_ = version;
        }
        if (kept_.contains(excerpt))
            return;
        if (order_.size() >= keptAnswers)
            kept_.remove(order_.takeFirst());
        kept_.insert(excerpt, found);
        order_.append(excerpt);
    }

private:
    static constexpr qsizetype keptAnswers = 32;

    std::mutex lock_;
    QString library_;
    quint64 version_ = 0;
    QHash<QString, Found> kept_;
    QStringList order_;
};

Answers& answers()
{
    static Answers kept;
    return kept;
}

NoteFacts& noteFacts()
{
    static NoteFacts facts;
    return facts;
}

// Steps that read the whole library or the index: masking every body,
// the rarity table, the semantic and full-text searches.
Candidates findCandidates(const QList<Note>& notes, NotesDB& db, int round, const QDateTime& localNow)
{
    Candidates out;
    const NoteFacts::Eligible eligible = noteFacts().update(db, AccessPolicy::load().visibleNotes(notes));
    out.onThisDay = onThisDayOf(eligible, eligible.createdOn, localNow.toLocalTime().date());
    // Compared in UTC, as the notes' dates are: a local time would be
    // worked out anew for every note.
    const QDateTime now = localNow.toUTC();

    QList<Note> recent;
    for (qsizetype i = 0; i < eligible.size(); ++i)
        if (secondsBetween(eligible[i].created, now) < recentWindow)
            recent.append(eligible[i]);
    if (recent.size() < fewestCreated) {
        recent.clear();
        for (qsizetype i = 0; i < eligible.size(); ++i)
            if (secondsBetween(eligible[i].modified, now) < recentWindow)
                recent.append(eligible[i]);
    }
    recent.removeIf([](const Note& n) { return n.body.size() < shortestRecentBody; });
    std::stable_sort(recent.begin(), recent.end(),
                     [](const Note& a, const Note& b) { return a.modified > b.modified; });
    if (recent.isEmpty())
        return out;
    out.hasRecent = true;

    // A hit's note, when it is eligible: found through the facts rather
    // than a map of the whole library made for a few hundred look-ups.
    const auto eligibleNote = [&eligible](const QString& id) -> const Note* {
        if (const std::optional<qsizetype> at = noteFacts().positionOf(id, eligible.run))
            return *at < 0 ? nullptr : &eligible.visible[*at];
        // Another run has updated the facts since: look for it.
        for (qsizetype i = 0; i < eligible.size(); ++i)
            if (eligible[i].id == id)
                return &eligible[i];
        return nullptr;
    };
    QSet<QString> recentIds;
    for (const Note& note : recent)
        recentIds.insert(note.id);

    const qsizetype start = (qsizetype(startStep) * round) % recent.size();
    QList<Note> picked = recent.mid(start) + recent.mid(0, start);
    picked = picked.mid(0, pickedPerRun);

    // Each picked note's older candidates and their meaning scores; the
    // rarity table is read for these notes alone.
    struct Looked {
        Note recent;
        QList<Note> older;
        QHash<QString, float> semantic;
    };
    QList<Looked> looked;
    QList<Note> scored;
    for (const Note& r : picked) {
        const QString e = Discovery::excerpt(r);
        std::optional<Answers::Found> found = answers().find(db.path(), eligible.version, e);
        if (!found) {
            found.emplace();
            // The full-text half asks for the note's rare words: they are
            // what a lexical score is made of, and each common word would
            // make the search rank most of the library. The index keeps the
            // answers across launches while the library stays as it was.
            const QString words = noteFacts().distinctiveWords(e, fewestWords, mostWords);
            NotesDB::Related related;
            {
                std::lock_guard guard(db.lock);
                related = db.relatedKept(e, words, semanticScores, searchHits);
            }
            found->semantic = std::move(related.scores);
            found->hits = std::move(related.hits);
            answers().keep(db.path(), eligible.version, e, *found);
        }
        Looked l{r, {}, found->semantic};
        const QString recentTitle = r.title.toLower();
        for (const Hit& hit : found->hits) {
            const Note* older = eligibleNote(hit.id);
            if (!older || recentIds.contains(hit.id))
                continue;
            const Note& o = *older;
            if (secondsBetween(o.modified, r.created) <= olderGap || o.body.size() < shortestOlderBody
                || o.title.toLower() == recentTitle)
                continue;
            l.older.append(o);
        }
        scored.append(r);
        scored += l.older;
        looked.append(std::move(l));
    }
    const Discovery::Frequencies f = noteFacts().frequencies(scored);
    for (const Looked& l : looked) {
        QList<Pair> found;
        const QSet<QString> recentTitleStems = Discovery::tokens(l.recent.title);
        for (const Note& o : l.older) {
            const double combined = Discovery::pairScore(l.recent, recentTitleStems, o, f)
                                    + semanticWeight * double(l.semantic.value(o.id, 0.0f));
            if (Discovery::passesPairThreshold(combined))
                found.append(Pair{l.recent, o, combined});
        }
        std::stable_sort(found.begin(), found.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
        out.pairs += found.mid(0, pairsPerRecent);
    }
    return out;
}

// The pair as the judge sees it: titles and folders pass the vault, as the
// bodies do inside the request.
Note forJudge(Note note)
{
    note.title = SecretVault::shared().redactText(note.title);
    note.folder = SecretVault::shared().redactText(note.folder);
    return note;
}

QList<Pair> aboveThreshold(const QList<Pair>& pairs)
{
    QList<Pair> kept;
    for (const Pair& p : pairs)
        if (Discovery::passesWithoutJudge(p.score))
            kept.append(p);
    return kept;
}

QCoro::Task<QList<Pair>> judged(QList<Pair> pairs, bool judge)
{
    if (!judge || pairs.isEmpty() || KeyStore::load().isEmpty())
        co_return aboveThreshold(pairs);
    QList<QPair<Note, Note>> sent;
    for (const Pair& p : pairs)
        sent.append({forJudge(p.recent), forJudge(p.older)});
    QCoro::Task<std::optional<QHash<int, double>>> ask = Zid::worthShowing(std::move(sent));
    const std::optional<QHash<int, double>> answer = co_await std::move(ask);
    if (!answer)
        co_return aboveThreshold(pairs);
    QList<Pair> kept;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const auto it = answer->constFind(int(i));
        if (it == answer->cend())
            continue;
        if (const std::optional<double> score = Discovery::judgedScore(pairs[i].score, it.value())) {
            Pair p = pairs[i];
            p.score = *score;
            kept.append(p);
        }
    }
    co_return kept;
}

QList<Discovery::Connection> connectionsOf(QList<Pair> kept, const QSet<QString>& shown)
{
    qsizetype fresh = 0;
    for (const Pair& p : kept)
        fresh += shown.contains(p.key()) ? 0 : 1;
    if (fresh >= freshNeeded)
        kept.removeIf([&shown](const Pair& p) { return shown.contains(p.key()); });
    std::stable_sort(kept.begin(), kept.end(), [&shown](const Pair& a, const Pair& b) {
        const bool aNew = !shown.contains(a.key());
        const bool bNew = !shown.contains(b.key());
        if (aNew != bNew)
            return aNew;
        return a.score > b.score;
    });
    QList<Discovery::Connection> out;
    QSet<QString> usedRecent;
    QSet<QString> usedOlder;
    for (const Pair& p : kept) {
        if (usedRecent.contains(p.recent.id) || usedOlder.contains(p.older.id))
            continue;
        usedRecent.insert(p.recent.id);
        usedOlder.insert(p.older.id);
        out.append(Discovery::Connection{p.recent, p.older});
        if (out.size() == connectionsKept)
            break;
    }
    return out;
}

QList<Discovery::Link> linksOf(const QList<Note>& sources)
{
    QList<Discovery::Link> out;
    QSet<QString> hosts;
    for (const Note& note : sources) {
        for (const QUrl& url : LinkEnricher::linkURLs(note.body, linksPerNote)) {
            if (!Discovery::isShowableLink(url))
                continue;
            const QString hostKey = url.host().remove(QStringLiteral("www."));
            if (hosts.contains(hostKey))
                continue;
            hosts.insert(hostKey);
            out.append(Discovery::Link{url, note});
            if (out.size() == linksKept)
                return out;
        }
    }
    return out;
}

} // namespace

bool Discovery::passesPairThreshold(double combined)
{
    // The double one step below 3.6, so 3.6 itself passes.
    static const double threshold = std::nextafter(3.6, 0.0);
    return combined > threshold;
}

bool Discovery::passesWithoutJudge(double score) { return score >= scoreNeeded; }

std::optional<double> Discovery::judgedScore(double combined, double probability)
{
    if (!(probability >= judgeNeeded))
        return std::nullopt;
    return combined + judgeBonus * probability;
}

bool Discovery::isShowableLink(const QUrl& url)
{
    static const text::Regex privateHost(
        QStringLiteral(R"(^(127\.|10\.|192\.168\.|169\.254\.|172\.(1[6-9]|2\d|3[01])\.|0\.))"));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || !host.contains(u'.') || host == QLatin1String("localhost")
        || host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".internal"))
        || privateHost.contains(host))
        return false;
    const QString text = url.toString(QUrl::FullyEncoded);
    return !Redactor::holdsSecret(text);
}

QList<Note> Discovery::withoutSecrets(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db)
{
    const QList<Note> visible = AccessPolicy::load().visibleNotes(notes);
    if (!db) {
        QList<Note> out;
        for (const Note& note : visible)
            if (!Redactor::holdsSecret(note.body))
                out.append(note);
        return out;
    }
    return noteFacts().withoutSecrets(*db, visible);
}

QList<bool> Discovery::secretsOf(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db)
{
    if (!db) {
        QList<bool> out;
        out.reserve(notes.size());
        for (const Note& note : notes)
            out.append(Redactor::holdsSecret(note.body));
        return out;
    }
    return noteFacts().secretsOf(*db, notes, false);
}

QList<bool> Discovery::secretsKnown(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db)
{
    if (!db)
        return secretsOf(notes, db);
    return noteFacts().secretsOf(*db, notes, true);
}

QList<HomeData::ListShape> Discovery::listShapes(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db)
{
    if (!db)
        return HomeData::shapesFromBodies(notes);
    return noteFacts().listShapes(*db, notes);
}

QList<bool> Discovery::mayHoldLinks(const QList<Note>& notes, const std::shared_ptr<NotesDB>& db)
{
    if (!db)
        return HomeData::mayHoldLinksFromBodies(notes);
    return noteFacts().mayHoldLinks(*db, notes);
}

QList<Note> Discovery::onThisDayNotes(const QList<Note>& notes, const QDateTime& now)
{
    QList<QDate> createdOn;
    createdOn.reserve(notes.size());
    for (const Note& note : notes)
        createdOn.append(note.created.toLocalTime().date());
    return onThisDayOf(notes, createdOn, now.toLocalTime().date());
}

QCoro::Task<Discovery> Discovery::compute(QList<Note> notes, std::shared_ptr<NotesDB> db, int round, QDateTime now,
                                          bool judge, QSet<QString> shown)
{
    Discovery result;
    if (!db)
        co_return result;
    auto find = [notes, db, round, now] { return findCandidates(notes, *db, std::max(round, 0), now); };
    QCoro::Task<Candidates> finding = Background::run(std::move(find));
    const Candidates found = co_await std::move(finding);

    result.onThisDay = found.onThisDay;
    if (!found.hasRecent)
        co_return result;

    QCoro::Task<QList<Pair>> judging = judged(found.pairs, judge);
    const QList<Pair> kept = co_await std::move(judging);
    result.connections = connectionsOf(kept, shown);

    QList<Note> sources;
    for (const Connection& c : result.connections)
        sources.append(c.older);
    sources += result.onThisDay;
    for (const Connection& c : result.connections)
        sources.append(c.recent);
    result.links = linksOf(sources);
    co_return result;
}

} // namespace kestrin

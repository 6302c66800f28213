// The local index of the user's notes: notes.sqlite in the data folder, with
// the notes, their full text, sentence-vector chunks, tags, the newest five
// backups of each note's HTML, a cache of linked pages and a few meta keys;
// its format, table by table, is written down in IndexFormat.h.
//
// One NotesDB per program. `lock` guards the connection, the chunk cache and
// the kept vectors: callers hold it around every call except the constructor,
// firstImportDate (and vectorScores), which take it themselves. It
// is not recursive; builds without NDEBUG assert both at each method's top
// (IndexLock.h). path(), isDamaged() and the static functions need no lock.
// Reads never throw (a failed read is an empty result); writes other than
// upsert swallow their failures.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/Hit.h"
#include "notes/index/IndexLock.h"
#include "notes/index/RowPlaces.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrin {

class NotesDB {
public:
    // One row of the chunks table, decoded.
    struct Chunk {
        QString note;       // the note's identifier
        QString lang;       // language code the vector was computed under
        QVector<float> vec; // the sentence vector
        QString text;       // the chunk's text
    };

    // A chunk handed to upsert, in the note's chunk order.
    struct EmbeddedChunk {
        QString lang;
        QString text;
        QVector<float> vec;
        // The vector as the index already holds it, for a chunk a new
        // version of its note repeats word for word: written as it is.
        std::optional<VectorBlock::Stored> stored = std::nullopt;
    };

    // Opens or creates notes.sqlite in the data folder (the folder and the file
    // created owner-only when missing), runs the schema and the migrations.
    // Throws DBError, IndexDamaged when the file is damaged.
    NotesDB();
    // The same in another folder (tests and tools).
    explicit NotesDB(const QString& folder);
    ~NotesDB();
    NotesDB(const NotesDB&) = delete;
    NotesDB& operator=(const NotesDB&) = delete;

    IndexLock lock;

    // The file this index lives in.
    QString path() const { return path_; }

    // --- damage -------------------------------------------------------------
    // Whether SQLite found the file damaged in any statement so far, even one
    // whose failure was swallowed as an empty result. (Opening a damaged file
    // throws IndexDamaged.)
    bool isDamaged() const;
    // PRAGMA quick_check: false when the file is damaged. Reads every page, so
    // it is for sync and doctor, not for every command.
    bool checkIntegrity();
    // PRAGMA data_version: changes whenever another connection (the tool, an
    // agent's command) committed to the file since this one last asked.
    std::optional<std::int64_t> dataVersion();

    // For a program that only reads: when it closes the file last, the log
    // is left as it is, not folded into the file (SQLite::keepLogAtClose).
    void keepLogAtClose();

    // --- notes --------------------------------------------------------------
    // Every note, newest first, with its tags in ascending order. With
    // Bodies::inIndex each body stays in the index, its size counted, its
    // text read from the index each time it is asked for (IndexBodies): for
    // a program that lists every note and reads few of their texts.
    enum class Bodies { held, inIndex };
    QList<Note> allNotes(Bodies bodies = Bodies::held);
    // A note's row as a sync compares it with the note it read.
    struct StoredNote {
        double modified = 0; // seconds since 1970; 0 when the column is empty
        QString folder;      // empty when the column is NULL
        QString folderId;
        bool folderIdIsNull = false;
        // Another program may rename a note's file without touching its
        // modified time: the title is compared too.
        QString title;
        // The tag the row's last write left (see RowStamp).
        std::int64_t changed = 0;
        // The note's place in the read, 0 up to the map's size: a dense key
        // for marks kept beside the map.
        int row = -1;
        // Where its notes folder keeps it, and its title's key (NoteNames):
        // empty in rows from before the index kept them.
        QString file = {};
        QString titleKey = {};
        // Its other names and description as the row holds them.
        QString aliases = {};
        QString description = {};
    };
    using Stored = QHash<QString, StoredNote>;
    // Every note's row, by id, in one read that leaves the texts alone.
    // Empty when it can't be read. `fixed`, when given, is called once,
    // as soon as the read's view of the file is fixed (at its first row):
    // a write that lands after that call is not in the result.
    Stored storedNotes(const std::function<void()>& fixed = {});
    // The same for the notes of these ids only (those with no row are not
    // in it), in one read: a sync of a few changes reads a few rows.
    Stored storedNotes(const QStringList& ids);
    // How many notes the index holds; 0 when it can't be read.
    qsizetype noteCount();
    // Stores one note in one transaction; throws DBError (rolled back).
    void upsert(const RawNote& note, const QDateTime& created, const QDateTime& modified, const QString& linkText,
                const QList<EmbeddedChunk>& chunks);
    // One version of a note as upsert takes it.
    struct NoteVersion {
        RawNote note;
        QDateTime created;
        QDateTime modified;
        QString linkText;
        QList<EmbeddedChunk> chunks;
    };
    // Stores several notes, each exactly as upsert does, in one transaction
    // (a sync writes in batches); throws DBError (all of them rolled back).
    void upsertAll(const QList<NoteVersion>& notes);
    // A sync's batch: `seen` holds each note's row as the index held it
    // before the sync read the notes (no entry: no row). A note whose row
    // changed since then (its modified time or its tag) was written by
    // someone else meanwhile, from a newer read than the sync's, and is left
    // as it is.
    void upsertAll(const QList<NoteVersion>& notes, const Stored& seen);
    // A note as Notes reported it right after a write (the write's own
    // result): stored whatever the dates say, unless the row holds the
    // result of a later write of this program's notes store, indexed first
    // (both dates then come from one clock). Returns whether it was stored;
    // throws DBError as upsert does.
    bool upsertLatest(const NoteVersion& version);
    // The statements a sync runs once for every note it writes or removes.
    // Each finds its rows through an index, never by reading a whole table.
    static QStringList perNoteStatements();
    // Removes notes with their full text, chunks and tags, each note in one
    // transaction; backups stay.
    void deleteNotes(const QStringList& ids);
    // The same for a sync: notes whose rows changed since `seen` (see
    // upsertAll) stay.
    void deleteNotes(const QStringList& ids, const Stored& seen);
    // Removes full-text, chunk and tag rows that belong to no note.
    void removeOrphans();
    // A note a sync left as it was, in another folder or one renamed, or
    // with a folder id the index lacked: what its row is to say, with the
    // row's modified time and tag as the sync found it.
    struct Refiled {
        QString id;
        double seenModified = 0;
        std::optional<QString> folder;                  // the name, when it changed
        std::optional<QString> folderId;                // the id, when it changed
        std::int64_t seenChanged = 0;                   // the row's tag as the sync found it
        std::optional<QString> file = std::nullopt;     // the note's file, when it changed
        std::optional<QString> titleKey = std::nullopt; // its title's key, when the row lacks it
    };
    // Sets those folder names (in the notes and the full text), ids, files
    // and title keys, in one transaction, on the rows whose modified time and tag are still
    // the ones seen: a note written meanwhile by someone else keeps its folder.
    // Best effort: a note that fails keeps its old folder until the next sync.
    void refile(const QList<Refiled>& notes);

    // --- single notes by indexed lookups -------------------------------------
    // The notes with these ids, newest first, with their tags; unknown ids
    // are left out.
    QList<Note> notesByID(const QStringList& ids);
    // The same notes without their bodies and tags (empty), for ranking
    // many to show a few: no note's text is read.
    QList<Note> noteHeadsByID(const QStringList& ids);
    // The notes whose id is `text` or ends in "/" followed by `text`, newest
    // first, with their tags.
    QList<Note> notesByIDOrEnding(const QString& text);
    // The id and title of every note, in no particular order.
    QList<QPair<QString, QString>> titles();
    // The ids of the notes titled `text` in any case (NoteNames::titleKey),
    // by the index's keys; none for an empty text.
    QStringList idsTitled(const QString& text);
    // The notes whose file `text` names (NoteNames::namesFile): each id with
    // its file, relative to the notes folder.
    QList<QPair<QString, QString>> filesNamed(const QString& text);

    // --- meta ---------------------------------------------------------------
    void setMeta(const QString& key, const QString& value);
    // setMeta for a value the caller must know was stored (a sync's record
    // of itself); throws DBError.
    void recordMeta(const QString& key, const QString& value);
    std::optional<QString> meta(const QString& key);
    // Writes the key only when it is absent, atomically across connections;
    // true when this call wrote it, false when it was there or the write failed.
    bool claimMeta(const QString& key, const QString& value);
    // When the index was first filled: stored once under "first_import", from
    // the creation date of notes.sqlite. Takes `lock` itself.
    QDateTime firstImportDate();

    // --- backups and tags ---------------------------------------------------
    // Stores a backup and keeps the newest five of that note; false when the
    // backup couldn't be stored (never throws).
    bool saveBackup(const QString& noteId, const QString& html);
    // The steps of saveBackup for a write that may still fail: the backup is
    // added (its row id returned; none when it couldn't be stored), then kept
    // with trimBackups once the write landed, or dropped when it didn't, so
    // that the newest backup is always a version the note really had before.
    std::optional<qint64> addBackup(const QString& noteId, const QString& html);
    // The same, with the reason it couldn't be stored in `failure`.
    std::optional<qint64> addBackup(const QString& noteId, const QString& html, std::optional<DBError>& failure);
    void dropBackup(qint64 backupId);
    void trimBackups(const QString& noteId);
    std::optional<QString> latestBackup(const QString& noteId);
    // Replaces the note's tags: trimmed, lower-cased, empty and repeated dropped.
    void setTags(const QString& noteId, const QStringList& tags);

    // --- vectors ------------------------------------------------------------
    // Every chunk, read once and kept until the next upsert or delete.
    QList<Chunk> allChunks();
    // A note's chunks as the index holds them, in order, each with its
    // stored vector (and that vector restored): what a sync of the note's
    // new version takes over for a chunk whose text it repeats. Leaves out a
    // chunk whose vector isn't stored whole.
    QList<EmbeddedChunk> storedChunks(const QString& id);
    // Whether the search by meaning keeps the chunks' codes (or the open
    // vectors file) between searches (a program that searches often) or
    // opens them afresh for each search (a program that searches once). Kept
    // by default. The results are the same.
    void setKeepsVectors(bool keep);
    // How many threads a large scan of the vectors may use; 0 (the default)
    // for as many as there are idle cores. The results are the same. A
    // program that searches once reads the parts of a split scan on
    // connections of its own (two parts at least on a large library, busy
    // cores or not), each checked to read the state the search reads (a
    // part that doesn't is read by the search's connection).
    void setScanThreads(int threads);
    // For tests: called once a split scan's state is taken, before its
    // other connections read, so that a test can write in between. Not
    // thread-safe; set it before searching.
    static void setBeforeScanParts(std::function<void()> hook);

    // Whether any chunk has been indexed: without, a question has nothing
    // to be compared with by meaning. A failed read counts as none.
    bool hasVectors();

    // Vector blobs as older indexes stored them: 32-bit IEEE floats,
    // little-endian, no header. A trailing remainder of fewer than 4 bytes
    // is dropped.
    static QByteArray encodeVector(const QVector<float>& v);
    static QVector<float> decodeVector(const QByteArray& bytes);

    // --- searches (NotesDBSearch.cpp) ---------------------------------------
    // None of them throws; a failed read counts as no rows. The caller holds
    // `lock`, except for vectorScores, which takes it itself.
    struct VectorHit {
        QString id;
        QString text; // the note's best chunk
        float score = 0;
    };
    // Note ids containing the query's words, best first (BM25); with
    // `scores`, each id's BM25 score beside it (lower is better).
    QStringList ftsSearch(const QString& query, int limit, QList<double>* scores = nullptr);
    // Notes close in meaning, one entry (its best chunk) per note, best first;
    // of the best k, those scoring at least `atLeast`.
    QList<VectorHit> vectorSearch(const QString& text, int k, float atLeast = -std::numeric_limits<float>::infinity());
    QHash<QString, float> vectorScores(const QString& text, int k);
    // Reciprocal-rank fusion of the two searches. When no word of the query
    // is in the library, the notes nearest in meaning are listed, or none
    // when the query reads as nonsense (nearer to made-up words than to any
    // note), unless `farMeaning` (a pool for a model to choose from).
    QList<Hit> hybridSearch(const QString& query, int limit, bool farMeaning = false);
    // What one note's neighbours are, asked at once: `limit` hits fusing
    // the notes closest in meaning to `text` with a full-text search of
    // `words` (as hybridSearch fuses them, without snippets), and the score
    // vectorScores(text, k) gives each hit (none for a hit it would not
    // list). One embedding and one scan of the vectors; only the notes that
    // may rank are scored in full; both halves read one state of the index.
    // The caller holds `lock`.
    struct Related {
        QList<Hit> hits;
        QHash<QString, float> scores;
    };
    Related related(const QString& text, const QString& words, int k, int limit);
    // The planner's terms as full-text match expressions, sorted.
    static QStringList ftsTerms(const QStringList& terms);
    // The retrieval pool: (note id, score 0..1), best first.
    QList<QPair<QString, double>> candidates(const QString& query, const QStringList& terms, const QStringList& folders,
                                             int limit);

    // --- what Discover worked out from each note, kept across launches -----
    // One version of a note (its id, dates, body size and title tell which)
    // and what its text gave: whether the body holds a secret, the day it
    // was written in the zone the facts were kept under, and its stems as
    // numbers into a list of words. With them, once Home has looked at the
    // note, what it found: as a list, its items, how many of them are short,
    // and their length in characters; and whether the body may hold a link.
    struct ListShape {
        qint32 items = 0;
        qint32 shortItems = 0;
        qint64 length = 0;
        friend bool operator==(const ListShape&, const ListShape&) = default;
    };
    struct DiscoverFacts {
        QString id;
        QDateTime created, modified;
        qint64 bodySize = 0;
        quint64 titleHash = 0;
        bool secret = false;
        QDate createdOn;
        // Its stems; a read gives them as the index keeps them (`packed`,
        // numbers into the words read, for unpackDiscoverStems), a write
        // takes `stems`.
        std::vector<quint32> stems;
        QByteArray packed;
        std::optional<ListShape> list;
        std::optional<bool> mayHoldLink;
        // Counted in the words' counts of notes (DiscoverCounts).
        bool counted = false;
        // Its row in the facts' table (the note's row number when kept), 0
        // while it has none.
        std::int64_t row = 0;
    };
    struct KeptDiscoverFacts {
        std::vector<DiscoverFacts> notes;
        QList<QString> words; // a stem's number is its place here
        QByteArray zone;      // the time zone of every createdOn
        QByteArray homeRules; // the rules Home's findings were made by
        QByteArray maskRules; // the rules every `secret` was judged by
        // How many counted notes hold each word, as kept with the notes
        // counted; empty when none is kept or the file's counts can't be
        // trusted (another program changed the facts), and then no note's
        // facts are counted. The counts of notes gone since (left out of
        // `notes`) are taken off here already; their rows are in `uncount`.
        std::vector<int> counts;
        std::vector<quint32> lowered;                               // the words whose counts were taken off
        std::vector<std::pair<std::int64_t, std::int64_t>> uncount; // each row and its id hash
        // As read without counts: none kept, no note's facts counted.
        void forgetCounts()
        {
            counts.clear();
            lowered.clear();
            uncount.clear();
            for (DiscoverFacts& f : notes)
                f.counted = false;
        }
    };
    // The facts kept for the notes the index holds; none when nothing is
    // kept or it can't be read. A fact whose note's row has since gone or
    // gone to another note is left out. Stems come packed.
    KeptDiscoverFacts keptDiscoverFacts();
    // The numbers of packed stems of `words` words; false when the bytes
    // don't hold together or name a number outside them.
    static bool unpackDiscoverStems(QByteArrayView packed, std::size_t words, std::vector<quint32>& out);
    // What a write of facts changes of the words' counts of notes: the
    // counts changed (a stem's number and its count), or every count
    // (`all`: the others are 0, and every note not among the facts written
    // is uncounted); the rows of facts no longer counted whose notes are
    // gone; and whether the counts hold for the facts kept (`trusted`),
    // which a later read then takes.
    struct DiscoverCounts {
        std::vector<std::pair<quint32, int>> changed;
        bool all = false;
        std::vector<std::pair<std::int64_t, std::int64_t>> uncount; // as KeptDiscoverFacts::uncount
        bool trusted = true;
    };
    // Keeps the facts of these notes (their `stems`, numbers into `words`),
    // replacing what was kept for them, and the counts; one transaction.
    // Each fact's `row` is set to the row it was kept in, and left as it
    // was for a note the index no longer has. Says whether the counts kept
    // hold (and a later read takes them): not when such a note was counted,
    // nor when changes the caller vouches for were given to a file that
    // holds no counts of its rules (made anew since it read them, say).
    // Throws DBError.
    enum class CountsKept { whole, noteGone, notHere };
    CountsKept keepDiscoverFacts(const std::vector<DiscoverFacts*>& changed, const QList<QString>& words,
                                 const QByteArray& zone, const QByteArray& homeRules, const QByteArray& maskRules,
                                 const DiscoverCounts& counts);
    // Forgets the facts of notes no longer in the index. Throws DBError.
    void forgetDiscoverFactsOfNotesGone();
    // The hash keptDiscoverFacts' titles are compared by.
    static quint64 factsHash(QStringView text);
    // related(text, words, k, limit) without the hits' snippets, as the
    // index kept it when neither a note nor a chunk has changed since, by
    // any program, and this version of the program asked; else searched
    // anew and kept. `fromKept` tells which. The caller holds `lock`.
    Related relatedKept(const QString& text, const QString& words, int k, int limit, bool* fromKept = nullptr);

private:
    // The link cache keeps its pages in the index's links table.
    friend class LinkPageCache;

    void open(const QString& folder);
    // Brings an index of an older version to the current one (every text
    // and vector stored once, the codes in blocks), in one transaction, then
    // sets aside what the old one kept beside it and compacts the file;
    // throws DBError when it can't (a damaged file opens as it is).
    void storeOnce();
    // Notes from rows of (id,title,body,folder,created,modified,folder_id),
    // each with its tags.
    QList<Note> notesFromRows(const QList<SQLRow>& rows);
    // What says whether a note's row changed, and who wrote it: its modified
    // time, the random tag every write of the row sets anew (a date alone
    // can repeat, or run backwards on a computer whose clock is behind), and
    // the modified time of the write's own result it holds, if it holds one.
    struct RowStamp {
        double modified = 0;
        std::int64_t changed = 0;
        std::optional<double> written;
    };
    // Adds the columns of the stamp to an index made without them.
    void addRowStamps();
    // Has the full-text index search each note's aliases and description as
    // its title (kNamedText), once.
    void searchNames();
    // Adds the notes' heads (kNoteHeads) to an index made without them,
    // counting every body once; sets `heads`.
    void addNoteHeads();
    // upsert's writes, inside a transaction the caller holds; `ownResult`
    // when the version is a write's own result. The chunks' codes are added
    // to `codes`, for CodeBlocks::settle before the transaction ends.
    void write(const NoteVersion& version, std::vector<CodeBlocks::Added>& codes, bool ownResult = false);
    void upsertWhere(const QList<NoteVersion>& notes,
                     const std::function<bool(const NoteVersion&, const std::optional<RowStamp>&)>& replaces,
                     bool ownResult = false);
    void deleteNotesWhere(const QStringList& ids, const Stored* seen);
    // The note's row's stamp; none without a row.
    std::optional<RowStamp> storedStamp(const QString& id);
    static bool unchangedSince(const Stored& seen, const QString& id, const std::optional<RowStamp>& stored);
    // The rows `statement` selects (id, modified, folder, folder_id, changed,
    // title) into `out`; `atFirstRow`, when given, is called at each row.
    void readStored(const QString& statement, const QList<SQLValue>& args, Stored& out,
                    const std::function<void()>& atFirstRow);
    // Drops the chunk cache and the kept vectors.
    void forgetChunks();
    // Hands the chunks' vectors over in the table's order: all at once, in
    // one block, to `scan` when they are kept between searches; else each
    // chunk to `each` as it is read, with the block that numbers the notes
    // so far (its codes valid only during that call). Gives the block whose
    // numbering names every note, or nothing when the chunks could not be
    // read (what was handed over then counts for nothing).
    std::shared_ptr<const VectorBlock>
    scanVectors(const std::function<void(const VectorBlock&)>& scan,
                const std::function<void(const VectorBlock&, const VectorBlock::Chunk&)>& each);
    // vectorSearch once the query is a vector, inside the caller's read
    // transaction; throws DBError.
    // Notes scoring below `atLeast` are left out: those that would be among
    // the best k and score at least that are listed, in the same order.
    QList<VectorHit> vectorSearch(const QVector<float>& vector, const QString& language, int k,
                                  float atLeast = -std::numeric_limits<float>::infinity());
    // The notes that may be among vectorSearch's best k, for a program that
    // searches once: one pass over the codes that keeps only the notes still
    // in the running, nothing for every note. Nothing when the codes could
    // not be read to the end. Inside the caller's read transaction.
    // The notes come highest possible score first, each with that score.
    // No codes are kept on the way: the cut rises slowly, so thousands of
    // chunks are in the running at some point, and copies of their codes
    // cost more (allocations, fresh pages) than reading again the few
    // hundred the scoring comes to.
    // Notes to score, by id, or by the row of a chunk of each when `ids` is
    // empty: the scoring then reads each note's id as it comes to it, so
    // that the page the row is on is still in the cache when the note's
    // chunks are read, and notes it never comes to are never looked up.
    struct Contenders {
        QStringList ids;
        std::vector<std::int64_t> rows;
        std::vector<float> upper;
    };
    // Runs whose highest possible score is below `atLeast` are not kept.
    std::optional<Contenders> contendersInOnePass(const QVector<float>& vector, const QString& language, int k,
                                                  float atLeast);
    // The meaning half of `related`, from one scan of the vectors: the
    // closest `head` notes as vectorSearch ranks them (without their texts),
    // and the scores that tell, for a note's full-precision score, whether
    // vectorSearch would list it among the closest `k`. Inside the caller's
    // read transaction; throws DBError.
    struct Nearest {
        QList<VectorHit> head;
        float listedAbove = 0;   // a score above this is surely listed
        float unlistedBelow = 0; // one below this surely not
        // Each note slot's highest and lowest possible full score, and the
        // slots' note ids.
        std::vector<float> upper, lower;
        std::shared_ptr<const VectorBlock> names;
    };
    Nearest nearest(const QVector<float>& vector, const QString& language, int head, int k);
    // The full-precision scores of these notes as vectorSearch scores them
    // (a note's best chunk in `language`, if one is above -1), with the row
    // of each note's first such chunk, in the order of those rows; throws
    // DBError.
    struct FullScore {
        QString id;
        std::int64_t firstRow = 0;
        float score = 0;
        QByteArray bestText; // UTF-8, when asked for
    };
    std::vector<FullScore> scoreInFull(const QStringList& ids, const QVector<float>& vector, const QString& language);
    // The same for contenders of a search for the best k, highest possible
    // score first: it stops once k notes score above every possible score
    // of the rest, which then can neither rank nor tie. With `keepText`,
    // the best chunk's text too, from the row the scoring reads.
    std::vector<FullScore> scoreInFull(const Contenders& contenders, int k, const QVector<float>& vector,
                                       const QString& language, bool keepText = false);
    // The ids of these note slots of a scan's block, in their order: the
    // block's own, or read by the row of each note's first chunk, inside
    // the read transaction of the scan; throws DBError.
    QStringList noteIDs(const VectorBlock& names, const std::vector<int>& slots);
    // The row of each of these note slots' first chunk, in their order.
    static std::vector<std::int64_t> noteRows(const VectorBlock& names, const std::vector<int>& slots);
    // The scores vectorSearch(k) would give the hits, for those it would list.
    QHash<QString, float> listedScores(const Nearest& near, const QList<Hit>& hits, const QVector<float>& vector,
                                       const QString& language, int k);
    // Reciprocal-rank fusion of a full-text and a meaning ranking, best
    // first, at most `limit` (all for a negative one).
    static QList<Hit> fuse(const QStringList& words, const QList<VectorHit>& meaning, int limit);
    // A list's ties, the newest note first; the dates are read for ties only.
    void newestFirstInTies(QStringList& ids, const QList<double>& scores);
    void newestFirstInTies(QList<VectorHit>& hits);
    // How many times the chunks have changed, as the index's triggers count;
    // nothing when it can't be read.
    std::optional<std::int64_t> chunkChangeCount();

    QString path_;
    std::unique_ptr<SQLite> sql;
    // Where the bodies of notes listed without them are read; made at the
    // first such list.
    std::shared_ptr<const NoteBody::Source> bodies_;
    // Whether the index has its notes' heads and the triggers that keep
    // their sizes (kNoteHeads).
    bool heads = false;
    // Each note's row, its id and the id's hash as a list of the notes
    // read them, found by row, with what the table's version was then:
    // while neither moved since, Discover's kept facts are matched to their
    // notes by row rather than joined to the table again, a look-up a note
    // and its id decoded once more. Taken until the facts are first read.
    struct ListedRow {
        std::int64_t row;
        quint64 idHash;
        QString id;
    };
    struct ListedRows {
        std::vector<ListedRow> rows;
        RowPlaces places; // each row's place in `rows`
        // No member initializers: in a class nested in the one it is held
        // by, they leave clang unable to default-construct it there.
        std::int64_t dataVersion;
        std::uint64_t writes;
        const ListedRow* find(std::int64_t row) const
        {
            const quint32 at = places.find(row);
            return at == RowPlaces::kNone ? nullptr : &rows[at];
        }
    };
    std::optional<ListedRows> listedRows;
    bool factsRead = false;
    std::optional<QList<Chunk>> index; // the chunk cache; none until first needed
    bool keepVectors = true;
    int scanThreads = 0;
    std::shared_ptr<const VectorBlock> vectors; // every chunk's codes, when kept; none until first needed
    std::optional<std::int64_t> vectorsCount;   // the chunks' change count `vectors` was made at
};

} // namespace kestrin

// The codes kept in blocks: notes written, replaced and removed across
// several blocks (in batches, one by one, by another program's hand) leave
// a search that finds exactly the live chunks, scored as their stored
// vectors score; an index whose codes are rows of their own (layout 2) is
// brought to blocks in place and searches as before.
#include "text/Dates.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/Embedder.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

const QString kQuery = QStringLiteral("where did I put the spare keys");

struct Library {
    QVector<float> query;
    QString language;
    std::mt19937 rng{61};
    std::map<QString, QList<QVector<float>>> live; // each note's chunks as written

    Library()
    {
        const auto q = Embedder::vector(kQuery);
        query = q->vector;
        language = q->language;
    }
    QVector<float> randomVector()
    {
        std::normal_distribution<float> d;
        QVector<float> v(query.size());
        for (float& x : v)
            x = d(rng) * 0.05f;
        return v;
    }
    NotesDB::NoteVersion version(const QString& id, int chunks)
    {
        NotesDB::NoteVersion v;
        v.note = RawNote{id, id, id + QStringLiteral(" body"), QStringLiteral("Notes"), QStringLiteral("f"), {}, {}};
        v.created = v.modified = text::fromEpochSeconds(1000);
        QList<QVector<float>>& kept = live[id];
        kept.clear();
        for (int c = 0; c < chunks; ++c) {
            kept.append(randomVector());
            v.chunks.append({language, QStringLiteral("%1 chunk %2").arg(id).arg(c), kept.back()});
        }
        return v;
    }
    // What a search of every stored vector gives: each note's best chunk.
    QList<QPair<QString, float>> expected() const
    {
        QList<QPair<QString, float>> out;
        for (const auto& [id, chunks] : live) {
            std::optional<float> best;
            for (const QVector<float>& v : chunks) {
                const VectorBlock::Stored s = VectorBlock::store(v.constData(), std::size_t(v.size()));
                const std::vector<float> back = *VectorBlock::restore(s.codes, s.detail);
                float sum = 0;
                for (qsizetype d = 0; d < query.size(); ++d)
                    sum += query[d] * back[std::size_t(d)];
                if (!best || sum > *best)
                    best = sum;
            }
            if (best)
                out.append({id, *best});
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return out;
    }
};

QList<QPair<QString, float>> found(NotesDB& db, int k)
{
    std::lock_guard guard(db.lock);
    QList<QPair<QString, float>> out;
    for (const NotesDB::VectorHit& h : db.vectorSearch(kQuery, k))
        out.append({h.id, h.score});
    return out;
}

std::int64_t count(SQLite& sql, const char* statement) { return sql::toInt(sql.query(statement).value(0).value(0)); }

} // namespace

TEST(CodeBlocks, WritesReplacementsAndRemovalsAcrossBlocksLeaveExactlyTheLiveChunks)
{
    for (const bool keeps : {true, false}) {
        test::TempDir tmp;
        NotesDB db(tmp.path());
        {
            std::lock_guard guard(db.lock);
            db.setKeepsVectors(keeps);
        }
        Library lib;
        const auto batches = [&](int from, int to, int chunks) {
            QList<NotesDB::NoteVersion> batch;
            for (int i = from; i < to; ++i) {
                batch.append(lib.version(QStringLiteral("n%1").arg(i), chunks));
                if (batch.size() == 64 || i + 1 == to) {
                    std::lock_guard guard(db.lock);
                    db.upsertAll(batch);
                    batch.clear();
                }
            }
        };
        // Three blocks and some, then most of the first two emptied by
        // replacements, a run of notes removed, and one note written twice
        // in one batch.
        const int notes = CodeBlocks::kSlots * 3 / 2;
        batches(0, notes, 2);
        SQLite sql(db.path());
        EXPECT_EQ(count(sql, "PRAGMA auto_vacuum"), 2) << "made with a map of its pages";
        EXPECT_EQ(count(sql, "SELECT count(*) FROM code_blocks"), 3);
        EXPECT_EQ(found(db, -1), lib.expected());
        batches(0, notes * 2 / 3, 1);
        {
            QStringList gone;
            for (int i = notes * 2 / 3; i < notes * 2 / 3 + 100; ++i) {
                gone << QStringLiteral("n%1").arg(i);
                lib.live.erase(gone.back());
            }
            std::lock_guard guard(db.lock);
            db.deleteNotes(gone);
            const NotesDB::NoteVersion first = lib.version("twice", 3);
            db.upsertAll({first, lib.version("twice", 2)});
        }
        // Every chunk has its codes, in one slot; nothing waits to be cleared;
        // the blocks emptied were given back.
        EXPECT_EQ(count(sql, "SELECT count(*) FROM chunks"),
                  count(sql, "SELECT count(*) FROM code_slots s JOIN chunks c "
                             "ON c.id = s.id"));
        EXPECT_EQ(count(sql, "SELECT count(*) FROM code_slots"), count(sql, "SELECT count(*) FROM chunks"));
        EXPECT_EQ(count(sql, "SELECT count(*) FROM (SELECT DISTINCT block, slot FROM code_slots)"),
                  count(sql, "SELECT count(*) FROM code_slots"));
        EXPECT_EQ(count(sql, "SELECT count(*) FROM codes_gone"), 0);
        // A block is given back once at most half full (the last, which
        // fills again, aside).
        EXPECT_LE(count(sql, "SELECT count(*) FROM code_blocks"),
                  2 * count(sql, "SELECT count(*) FROM chunks") / CodeBlocks::kSlots + 2)
            << keeps;
        const QList<QPair<QString, float>> expected = lib.expected();
        EXPECT_EQ(found(db, -1), expected) << keeps;
        EXPECT_EQ(found(db, 10), expected.mid(0, 10)) << keeps;

        // Another program removes by hand the chunks of the best note and of
        // one closer than any (the query itself), without clearing their
        // slots: the search leaves them out all the same (their codes would
        // shut every other note out of the best few), and the next write
        // clears them.
        {
            NotesDB::NoteVersion closest = lib.version("closest", 1);
            closest.chunks[0].vec = lib.query;
            std::lock_guard guard(db.lock);
            db.upsertAll({closest});
        }
        EXPECT_EQ(found(db, 1).value(0).first, "closest");
        for (const QString& id : {expected.front().first, QStringLiteral("closest")}) {
            sql.query("DELETE FROM chunks WHERE note_id=?", {id});
            lib.live.erase(id);
        }
        EXPECT_GT(count(sql, "SELECT count(*) FROM codes_gone"), 0);
        for (const int k : {1, 10})
            EXPECT_EQ(found(db, k), lib.expected().mid(0, k)) << keeps << " " << k;
        batches(notes, notes + 1, 2);
        EXPECT_EQ(count(sql, "SELECT count(*) FROM codes_gone"), 0);
        EXPECT_EQ(found(db, -1), lib.expected()) << keeps;
    }
}

// The layout before blocks, made from a current index by hand: its codes as
// rows, the trigger that removed them with their chunk, version 2.
TEST(CodeBlocks, AnIndexWithCodesInRowsIsMigratedInPlaceAndSearchesAsBefore)
{
    test::TempDir tmp;
    Library lib;
    QList<QPair<QString, float>> before;
    {
        NotesDB db(tmp.path());
        std::lock_guard guard(db.lock);
        QList<NotesDB::NoteVersion> batch;
        for (int i = 0; i < 700; ++i)
            batch.append(lib.version(QStringLiteral("n%1").arg(i), 1 + i % 3));
        db.upsertAll(batch);
    }
    {
        NotesDB db(tmp.path());
        before = found(db, -1);
    }
    ASSERT_EQ(before, lib.expected());
    {
        SQLite old(tmp.path() + "/notes.sqlite");
        old.exec(QStringLiteral(
            "BEGIN;"
            "CREATE TABLE chunk_codes(id INTEGER PRIMARY KEY, note_id TEXT, lang TEXT, codes BLOB);"
            "INSERT INTO chunk_codes SELECT c.id, c.note_id, c.lang, substr(b.data, (length(b.data) / (16 + b.stride)) "
            "* 16 + s.slot * b.stride + 1, b.stride) FROM chunks c JOIN code_slots s ON s.id = c.id "
            "JOIN code_blocks b ON b.id = s.block ORDER BY c.id;"
            "DROP TRIGGER chunks_removed;"
            "CREATE TRIGGER chunks_removed AFTER DELETE ON chunks BEGIN DELETE FROM chunk_codes WHERE "
            "id=old.id; " KESTRIN_COUNT_CHUNK_CHANGE " END;"
            "DROP TABLE code_blocks; DROP TABLE code_slots; DROP TABLE codes_gone;"
            "PRAGMA user_version=2;"
            "COMMIT;"));
        ASSERT_EQ(count(old, "SELECT count(*) FROM chunk_codes"), count(old, "SELECT count(*) FROM chunks"));
        ASSERT_EQ(count(old, "SELECT typeof(codes) = 'blob' FROM chunk_codes LIMIT 1"), 1);
    }

    NotesDB db(tmp.path());
    SQLite check(db.path());
    EXPECT_EQ(count(check, "PRAGMA user_version"), IndexFormat::kCodeBlocks);
    EXPECT_EQ(count(check, "PRAGMA auto_vacuum"), 2) << "compacted with a map of its pages";
    EXPECT_TRUE(check.query("SELECT 1 FROM sqlite_master WHERE name='chunk_codes'").isEmpty());
    EXPECT_EQ(count(check, "SELECT count(*) FROM code_slots"), count(check, "SELECT count(*) FROM chunks"));
    EXPECT_EQ(found(db, -1), before);
    // Written to and searched in the new layout as any index.
    {
        std::lock_guard guard(db.lock);
        db.upsertAll({lib.version("n3", 2)});
        db.deleteNotes({"n4"});
    }
    lib.live.erase("n4");
    EXPECT_EQ(found(db, -1), lib.expected());
    // A second opening finds the work done.
    NotesDB again(tmp.path());
    EXPECT_EQ(found(again, -1), lib.expected());
}

// A scan meets every live slot once, block after block, with the codes as
// stored and the place code_slots gives, whichever piece of its block they
// are read in: slots cleared across the pieces' edges and a piece left
// wholly empty are passed over, and the last block, mostly empty, is met
// for its filled slots alone. A block it can't read ends the scan with
// DBError, after every block before it was met.
TEST(CodeBlocksScan, MeetsEverySlotInBlockOrderAndStopsAtABlockItCannotRead)
{
    test::TempDir tmp;
    const QString path = NotesDB(tmp.path()).path();
    SQLite sql(path);
    // Four blocks, the last partly filled; three chunks a note.
    const int chunks = 3 * CodeBlocks::kSlots + 100;
    const auto codesOf = [](int chunk) {
        QByteArray codes(520, char(chunk % 251));
        codes[0] = char(chunk & 0xff);
        codes[1] = char((chunk >> 8) & 0xff);
        return codes;
    };
    std::vector<CodeBlocks::Added> added;
    for (int i = 1; i <= chunks; ++i)
        added.push_back({i, QByteArray("note") + QByteArray::number(i / 3), "en", codesOf(i)});
    sql.exec("BEGIN");
    CodeBlocks::settle(sql, added);
    sql.exec("COMMIT");
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> places;
    for (const SQLRow& row : sql.query("SELECT id, block, slot FROM code_slots"))
        places[sql::toInt(row.value(0))] = {sql::toInt(row.value(1)), sql::toInt(row.value(2))};
    std::vector<std::int64_t> blocks;
    for (const SQLRow& row : sql.query("SELECT id FROM code_blocks ORDER BY id"))
        blocks.push_back(sql::toInt(row.value(0)));
    ASSERT_EQ(blocks.size(), 4u);

    // Slots 20 to 99 of the second block cleared: about a page of codes
    // holds 31 slots of 520 bytes, so the run starts inside one piece,
    // empties the next whole and ends inside a third.
    std::vector<std::int64_t> cleared;
    sql.exec("BEGIN");
    for (const auto& [chunk, place] : places)
        if (place.first == blocks[1] && place.second >= 20 && place.second < 100) {
            sql.query("INSERT INTO codes_gone(block, slot) VALUES(?, ?)", {place.first, place.second});
            cleared.push_back(chunk);
        }
    CodeBlocks::settle(sql);
    sql.exec("COMMIT");
    ASSERT_EQ(cleared.size(), 80u);

    const auto scan = [&](std::vector<std::int64_t>& met, std::vector<std::int64_t>& blocksMet) {
        CodeBlocks::scan(sql, "en", [&](const CodeBlocks::Slot& s) {
            if (blocksMet.empty() || s.block != blocksMet.back())
                blocksMet.push_back(s.block);
            met.push_back(s.chunk);
            EXPECT_EQ(s.codes.toByteArray(), codesOf(int(s.chunk))) << s.chunk;
            EXPECT_EQ(std::pair(s.block, s.slot), places[s.chunk]) << s.chunk;
        });
    };
    std::vector<std::int64_t> met;
    std::vector<std::int64_t> blocksMet;
    sql.exec("BEGIN");
    scan(met, blocksMet);
    sql.exec("COMMIT");
    std::vector<std::int64_t> live;
    for (std::int64_t i = 1; i <= chunks; ++i)
        if (std::find(cleared.begin(), cleared.end(), i) == cleared.end())
            live.push_back(i);
    EXPECT_EQ(met, live);
    EXPECT_EQ(blocksMet, blocks);

    // The same slots a piece at a time, each piece's skipped slots (chunk 0)
    // the cleared ones, and no piece read that holds none to visit.
    std::vector<std::int64_t> inPieces;
    std::map<std::int64_t, int> skipped; // by block
    sql.exec("BEGIN");
    CodeBlocks::scanPieces(sql, "en", [&](const CodeBlocks::Piece& p) {
        ASSERT_GT(p.count, 0);
        EXPECT_NE(p.chunks[0], 0) << "a piece starts at a slot to visit";
        for (std::int64_t i = 0; i < p.count; ++i) {
            if (p.chunks[i] == 0) {
                ++skipped[p.block];
                continue;
            }
            inPieces.push_back(p.chunks[i]);
            EXPECT_EQ(p.codesOf(i).toByteArray(), codesOf(int(p.chunks[i]))) << p.chunks[i];
            EXPECT_EQ(std::pair(p.block, p.first + i), places[p.chunks[i]]) << p.chunks[i];
            EXPECT_EQ(p.notes[i], CodeBlocks::noteKey(QByteArray("note") + QByteArray::number(p.chunks[i] / 3)));
        }
    });
    sql.exec("COMMIT");
    EXPECT_EQ(inPieces, live);
    // Passed over in the pieces read: of the 80 cleared, slots 20 to 30 (in
    // the piece of slots 0 to 30; those of slots 31 to 92 hold none to
    // visit and are not read, and the next starts at slot 100, its first
    // live one), and in the last block the empty slots 100 to 123 of the
    // piece that starts at slot 93.
    EXPECT_EQ(skipped, (std::map<std::int64_t, int>{{blocks[1], 11}, {blocks[3], 24}}));

    // The third block unreadable: the first two are met, then the failure.
    sql.query("UPDATE code_blocks SET data = NULL WHERE id = ?", {blocks[2]});
    met.clear();
    blocksMet.clear();
    sql.exec("BEGIN");
    EXPECT_THROW(scan(met, blocksMet), DBError);
    sql.exec("COMMIT");
    EXPECT_EQ(blocksMet, std::vector<std::int64_t>(blocks.begin(), blocks.begin() + 2));
    EXPECT_EQ(met.size(), std::size_t(2 * CodeBlocks::kSlots - 80));
}

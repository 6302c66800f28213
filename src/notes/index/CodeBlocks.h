// The chunks' codes (VectorBlock::Stored::codes) in blocks, the form the
// search by meaning scans: each block holds the chunks of one language whose
// codes have one length (the stride), so a scan reads a block's chunk ids,
// note keys and codes in a few pieces, not a row a chunk. A block's data blob,
// for a capacity of c slots: c chunk ids (int64, 0 for an empty slot), then
// c note keys (noteKey of the note's id), then c codes of `stride` bytes,
// back to back; integers little-endian. Where each chunk's codes are is in
// code_slots; slots of chunks removed wait in codes_gone until the writer's
// settle clears them (IndexFormat.h has the tables and the triggers).
#pragma once

#include "notes/index/SQLite.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrin {

class CodeBlocks {
public:
    // The slots of a new block (about half a megabyte of codes of 512
    // dimensions). Blocks of 256 to 4096 slots scan alike; a smaller block
    // is cheaper to compact when mostly emptied, a larger one takes fewer
    // reads of its ids and note keys.
    static constexpr int kSlots = 1024;

    // Where a chunk's codes are put: its block and slot (the plans test reads it).
    static constexpr const char* kPlaceCodes = "INSERT OR REPLACE INTO code_slots(id, block, slot) VALUES(?,?,?)";

    // What names a chunk's note in a block: a 64-bit hash of the id's UTF-8,
    // the same in every program and version (it is stored).
    static std::uint64_t noteKey(QByteArrayView noteId);

    // A chunk whose codes are to be stored; `chunk` is its row in chunks.
    struct Added {
        std::int64_t chunk = 0;
        QByteArray note; // the note's id, UTF-8
        QByteArray lang;
        QByteArray codes;
    };
    // Within the caller's write transaction: clears the slots of chunks
    // removed, moves the chunks of a block left at most half full to the
    // last block of its kind (the block removed), then appends `added` there,
    // new blocks made as the last fills. Throws DBError.
    static void settle(SQLite& sql, const std::vector<Added>& added = {});

    // One stored chunk as a scan meets it, and where: its block (the row of
    // code_blocks) and its slot there. The views are valid during the visit.
    struct Slot {
        QByteArrayView lang;
        std::int64_t chunk = 0;
        std::uint64_t note = 0;
        QByteArrayView codes;
        std::int64_t block = 0;
        std::int64_t slot = 0;
    };
    // Every chunk's codes of one language (every language when empty),
    // block after block in slot order, each block read a piece of about a
    // page at a time into small buffers reused. Within the caller's read
    // transaction; throws DBError.
    static void scan(SQLite& sql, const QByteArray& language, const std::function<void(const Slot&)>& visit);

    // A run of adjacent slots of one block as the scan reads them, for a
    // visitor that walks them itself (a call a slot costs about as much as
    // estimating a chunk). Slot i is `first + i`; a chunk id of 0 is a slot
    // to pass over (empty, or its chunk removed). Valid during the visit.
    struct Piece {
        QByteArrayView lang;
        std::int64_t block = 0;
        std::int64_t first = 0;
        std::int64_t count = 0;
        std::int64_t stride = 0;
        const std::int64_t* chunks = nullptr;
        const std::uint64_t* notes = nullptr;
        const char* codes = nullptr; // slot i's at codes + i * stride

        QByteArrayView codesOf(std::int64_t i) const { return {codes + i * stride, qsizetype(stride)}; }
    };
    // scan(), a piece at a time, in the same order. With `parts` above 1,
    // only part `part` of the blocks (from 0): the blocks are cut into
    // `parts` runs of adjacent blocks, about as many in each, so that a scan
    // on several connections reads each block once.
    static void scanPieces(SQLite& sql, const QByteArray& language, const std::function<void(const Piece&)>& visit,
                           int part = 0, int parts = 1);
    // How many blocks hold codes of one language (every language when empty). Throws DBError.
    static std::int64_t blockCount(SQLite& sql, const QByteArray& language);

    // One chunk's codes read where they are, for chunks met one by one.
    class Reader {
    public:
        explicit Reader(SQLite& sql);
        // Empty when the block holds no such slot. Throws DBError.
        QByteArray codes(std::int64_t block, int stride, std::int64_t slot);

    private:
        SQLite::Blob blob_;
        std::int64_t block_ = -1;
    };
};

} // namespace kestrin

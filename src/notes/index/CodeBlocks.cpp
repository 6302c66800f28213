// The blocks of codes: written in place through SQLite's blob handles (a
// block is made at its full size and filled slot by slot, never copied as it
// grows), read block by block.
#include "notes/index/CodeBlocks.h"

#include "notes/index/DBError.h"

#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace kestrin {

namespace {

// A slot's chunk id and note key.
constexpr int kHead = 16;
// The codes a scan reads at once: about one of the index's pages.
constexpr std::int64_t kPieceBytes = 16384;

std::int64_t capacityOf(std::int64_t bytes, std::int64_t stride) { return stride < 0 ? 0 : bytes / (kHead + stride); }

// Whether [offset, offset + length) lies inside a block of `capacity` slots
// of `stride` bytes of codes, and can be given to a blob handle (whose
// offsets and lengths are ints).
bool insideBlock(std::int64_t offset, std::int64_t length, std::int64_t capacity, std::int64_t stride)
{
    const std::int64_t size = capacity * (kHead + stride);
    return offset >= 0 && length >= 0 && offset + length <= size && size <= std::numeric_limits<int>::max();
}

// A chunk on its way into a block.
struct Moving {
    std::int64_t chunk = 0;
    std::uint64_t note = 0;
    QByteArray codes;
};

struct Kind {
    QByteArray lang;
    std::int64_t stride = 0;
    std::vector<Moving> chunks;
};

Kind& kindOf(std::vector<Kind>& kinds, const QByteArray& lang, std::int64_t stride)
{
    for (Kind& k : kinds)
        if (k.stride == stride && k.lang == lang)
            return k;
    kinds.push_back({lang, stride, {}});
    return kinds.back();
}

// The last block of a kind, and its size in bytes; none when there is none.
std::optional<std::pair<std::int64_t, std::int64_t>> lastBlock(SQLite& sql, const QByteArray& lang, std::int64_t stride)
{
    const QList<SQLRow> rows =
        sql.query(QStringLiteral("SELECT id, length(data) FROM code_blocks WHERE lang=? AND stride=? "
                                 "ORDER BY id DESC LIMIT 1"),
                  {QString::fromUtf8(lang), stride});
    if (rows.isEmpty())
        return std::nullopt;
    return std::pair(sql::toInt(rows.front().value(0)), sql::toInt(rows.front().value(1)));
}

// The chunks appended after the last used slot of the kind's last block,
// then in new blocks; each chunk's place noted in code_slots.
void append(SQLite& sql, const Kind& kind)
{
    const std::int64_t stride = kind.stride;
    SQLite::Blob data(sql, "code_blocks", "data", true);
    std::int64_t block = -1, capacity = 0, used = 0;
    if (const auto last = lastBlock(sql, kind.lang, stride)) {
        block = last->first;
        capacity = capacityOf(last->second, stride);
        if (capacity > 0) {
            data.open(block);
            std::vector<char> ids(static_cast<std::size_t>(capacity) * 8);
            data.read(ids.data(), int(ids.size()), 0);
            for (std::int64_t s = capacity; s > 0; --s)
                if (qFromLittleEndian<qint64>(ids.data() + (s - 1) * 8) != 0) {
                    used = s;
                    break;
                }
        }
    }
    SQLite::Statement place(sql, QString::fromLatin1(CodeBlocks::kPlaceCodes));
    std::vector<char> ids, keys, codes;
    for (std::size_t i = 0; i < kind.chunks.size();) {
        if (block < 0 || used >= capacity) {
            const QList<SQLRow> made = sql.query(
                QStringLiteral("INSERT INTO code_blocks(lang, stride, data) VALUES(?,?,zeroblob(?)) RETURNING id"),
                {QString::fromUtf8(kind.lang), stride, std::int64_t(CodeBlocks::kSlots) * (kHead + stride)});
            if (made.isEmpty())
                throw DBError(QStringLiteral("The block of codes was not stored."));
            block = sql::toInt(made.front().value(0));
            capacity = CodeBlocks::kSlots;
            used = 0;
            data.open(block);
        }
        Q_ASSERT(stride >= 0 && used >= 0 && used < capacity);
        const std::size_t n = std::min(kind.chunks.size() - i, std::size_t(capacity - used));
        ids.resize(n * 8);
        keys.resize(n * 8);
        codes.resize(n * std::size_t(stride));
        for (std::size_t j = 0; j < n; ++j) {
            const Moving& m = kind.chunks[i + j];
            // A kind's chunks all have its stride; an empty slot is id 0.
            Q_ASSERT(m.codes.size() == stride && m.chunk != 0);
            qToLittleEndian<qint64>(m.chunk, ids.data() + j * 8);
            qToLittleEndian<quint64>(m.note, keys.data() + j * 8);
            std::copy(m.codes.begin(), m.codes.end(), codes.begin() + std::ptrdiff_t(j * std::size_t(stride)));
        }
        // The three runs of the slots written: ids, note keys, codes.
        Q_ASSERT(insideBlock(used * 8, std::int64_t(ids.size()), capacity, stride));
        Q_ASSERT(insideBlock(capacity * 8 + used * 8, std::int64_t(keys.size()), capacity, stride));
        Q_ASSERT(insideBlock(capacity * kHead + used * stride, std::int64_t(codes.size()), capacity, stride));
        Q_ASSERT(capacity * 8 + (used + std::int64_t(n)) * 8 <= capacity * kHead);
        data.write(ids.data(), int(ids.size()), int(used * 8));
        data.write(keys.data(), int(keys.size()), int(capacity * 8 + used * 8));
        if (!codes.empty())
            data.write(codes.data(), int(codes.size()), int(capacity * kHead + used * stride));
        for (std::size_t j = 0; j < n; ++j)
            place.forEachRow({kind.chunks[i + j].chunk, block, used + std::int64_t(j)}, [](const SQLRowView&) {});
        used += std::int64_t(n);
        i += n;
    }
}

} // namespace

std::uint64_t CodeBlocks::noteKey(QByteArrayView noteId)
{
    // FNV-1a, its bits then mixed (splitmix64's finish).
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : noteId) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

void CodeBlocks::settle(SQLite& sql, const std::vector<Added>& added)
{
    std::vector<Kind> kinds;
    const QList<SQLRow> gone = sql.query(QStringLiteral("SELECT block, slot FROM codes_gone ORDER BY block, slot"));
    if (!gone.isEmpty()) {
        struct Touched {
            std::int64_t id;
            QByteArray lang;
            std::int64_t stride;
        };
        std::vector<Touched> touched;
        {
            SQLite::Blob data(sql, "code_blocks", "data", true);
            static const char zero[8] = {};
            std::int64_t current = -1, capacity = 0, stride = 0;
            for (const SQLRow& row : gone) {
                const std::int64_t block = sql::toInt(row.value(0));
                const std::int64_t slot = sql::toInt(row.value(1));
                if (block != current) {
                    current = block;
                    capacity = 0;
                    const QList<SQLRow> kind = sql.query(
                        QStringLiteral("SELECT lang, stride, length(data) FROM code_blocks WHERE id=?"), {block});
                    if (kind.isEmpty())
                        continue; // a block compacted since
                    const QByteArray lang = sql::toText(kind.front().value(0)).toUtf8();
                    stride = sql::toInt(kind.front().value(1));
                    capacity = capacityOf(sql::toInt(kind.front().value(2)), stride);
                    if (capacity > 0)
                        data.open(block);
                    touched.push_back({block, lang, stride});
                }
                if (slot >= 0 && slot < capacity) {
                    Q_ASSERT(insideBlock(slot * 8, 8, capacity, stride));
                    data.write(zero, 8, int(slot * 8));
                }
            }
        }
        sql.exec(QStringLiteral("DELETE FROM codes_gone"));

        // A block at most half full, other than the last of its kind (which
        // fills again), gives its chunks to the last and goes.
        SQLite::Blob data(sql, "code_blocks", "data", false);
        for (const Touched& t : touched) {
            const auto last = lastBlock(sql, t.lang, t.stride);
            if (!last || last->first == t.id)
                continue;
            data.open(t.id);
            const std::int64_t size = data.size();
            const std::int64_t capacity = capacityOf(size, t.stride);
            // The ids tell how full it is; the rest is read only to move it.
            std::vector<char> bytes(static_cast<std::size_t>(size));
            Q_ASSERT(capacity == 0 || insideBlock(0, capacity * kHead + capacity * t.stride, capacity, t.stride));
            data.read(bytes.data(), int(capacity * 8), 0);
            std::int64_t live = 0;
            for (std::int64_t s = 0; s < capacity; ++s)
                live += qFromLittleEndian<qint64>(bytes.data() + s * 8) != 0;
            if (live * 2 > capacity)
                continue;
            data.read(bytes.data() + capacity * 8, int(size - capacity * 8), int(capacity * 8));
            Kind& kind = kindOf(kinds, t.lang, t.stride);
            for (std::int64_t s = 0; s < capacity; ++s) {
                const std::int64_t chunk = qFromLittleEndian<qint64>(bytes.data() + s * 8);
                if (chunk == 0)
                    continue;
                kind.chunks.push_back(
                    {chunk, qFromLittleEndian<quint64>(bytes.data() + (capacity + s) * 8),
                     QByteArray(bytes.data() + capacity * kHead + s * t.stride, qsizetype(t.stride))});
            }
            sql.query(QStringLiteral("DELETE FROM code_blocks WHERE id=?"), {t.id});
        }
    }
    for (const Added& a : added)
        kindOf(kinds, a.lang, a.codes.size()).chunks.push_back({a.chunk, noteKey(a.note), a.codes});
    for (const Kind& kind : kinds)
        if (!kind.chunks.empty())
            append(sql, kind);
}

void CodeBlocks::scan(SQLite& sql, const QByteArray& language, const std::function<void(const Slot&)>& visit)
{
    scanPieces(sql, language, [&](const Piece& p) {
        for (std::int64_t i = 0; i < p.count; ++i)
            if (p.chunks[i] != 0)
                visit(Slot{p.lang, p.chunks[i], p.notes[i], p.codesOf(i), p.block, p.first + i});
    });
}

std::int64_t CodeBlocks::blockCount(SQLite& sql, const QByteArray& language)
{
    const QList<SQLRow> rows =
        language.isEmpty()
            ? sql.query(QStringLiteral("SELECT count(*) FROM code_blocks"))
            : sql.query(QStringLiteral("SELECT count(*) FROM code_blocks WHERE lang=?"), {QString::fromUtf8(language)});
    return rows.isEmpty() ? 0 : sql::toInt(rows.front().value(0));
}

void CodeBlocks::scanPieces(SQLite& sql, const QByteArray& language, const std::function<void(const Piece&)>& visit,
                            int part, int parts)
{
    // Slots a writer removed without clearing them yet (a writer clears
    // them before it commits; another program's hand edit may not).
    std::vector<std::pair<std::int64_t, std::int64_t>> gone;
    for (const SQLRow& row : sql.query(QStringLiteral("SELECT block, slot FROM codes_gone")))
        gone.emplace_back(sql::toInt(row.value(0)), sql::toInt(row.value(1)));
    std::sort(gone.begin(), gone.end());

    struct Block {
        std::int64_t id;
        QByteArray lang;
        std::int64_t stride;
    };
    std::vector<Block> blocks;
    const auto add = [&](const SQLRowView& row) {
        blocks.push_back({row.integer(0), row.bytes(1).toByteArray(), row.integer(2)});
    };
    if (language.isEmpty())
        sql.forEachRow(QStringLiteral("SELECT id, lang, stride FROM code_blocks ORDER BY id"), add);
    else
        sql.forEachRow(QStringLiteral("SELECT id, lang, stride FROM code_blocks WHERE lang=? ORDER BY id"),
                       {QString::fromUtf8(language)}, add);
    if (parts > 1) {
        Q_ASSERT(part >= 0 && part < parts);
        const std::size_t n = blocks.size();
        const std::size_t from = n * std::size_t(part) / std::size_t(parts);
        const std::size_t to = n * std::size_t(part + 1) / std::size_t(parts);
        blocks = std::vector<Block>(blocks.begin() + std::ptrdiff_t(from), blocks.begin() + std::ptrdiff_t(to));
    }

    SQLite::Blob data(sql, "code_blocks", "data", false);
    // A block is read in pieces of about a page (its ids and note keys,
    // then its codes a few slots at a time) into small buffers reused
    // block after block: SQLite copies a blob's bytes out of its cache
    // whatever the size of the read, and a buffer the size of a block is
    // memory met for the first time, which costs more here than the copy.
    // Pieces whose slots are all empty (the end of the last block of a
    // kind) are not read.
    std::vector<char> head, piece;
    std::vector<std::int64_t> chunks;
    std::vector<std::uint64_t> notes;
    for (const Block& b : blocks) {
        data.open(b.id);
        const std::int64_t capacity = capacityOf(data.size(), b.stride);
        if (capacity <= 0)
            continue;
        // The block holds every slot it has room for.
        Q_ASSERT(insideBlock(0, capacity * kHead, capacity, b.stride));
        head.resize(std::size_t(capacity * kHead));
        data.read(head.data(), int(head.size()), 0);
        chunks.resize(std::size_t(capacity));
        notes.resize(std::size_t(capacity));
        for (std::int64_t s = 0; s < capacity; ++s) {
            chunks[std::size_t(s)] = qFromLittleEndian<qint64>(head.data() + s * 8);
            notes[std::size_t(s)] = qFromLittleEndian<quint64>(head.data() + (capacity + s) * 8);
        }
        if (!gone.empty()) {
            const auto from = std::lower_bound(gone.begin(), gone.end(), std::pair(b.id, std::int64_t(0)));
            for (auto g = from; g != gone.end() && g->first == b.id; ++g)
                if (g->second >= 0 && g->second < capacity)
                    chunks[std::size_t(g->second)] = 0;
        }
        const std::int64_t perPiece = std::max<std::int64_t>(1, kPieceBytes / std::max<std::int64_t>(1, b.stride));
        for (std::int64_t from = 0; from < capacity; from += perPiece) {
            const std::int64_t to = std::min(capacity, from + perPiece);
            std::int64_t first = from;
            while (first < to && chunks[std::size_t(first)] == 0)
                ++first;
            if (first == to)
                continue;
            const std::int64_t offset = capacity * kHead + first * b.stride;
            const std::int64_t length = (to - first) * b.stride;
            Q_ASSERT(insideBlock(offset, length, capacity, b.stride));
            piece.resize(std::size_t(length));
            if (length > 0)
                data.read(piece.data(), int(length), int(offset));
            visit(Piece{b.lang, b.id, first, to - first, b.stride, chunks.data() + first, notes.data() + first,
                        piece.data()});
        }
    }
}

CodeBlocks::Reader::Reader(SQLite& sql) : blob_(sql, "code_blocks", "data", false) {}

QByteArray CodeBlocks::Reader::codes(std::int64_t block, int stride, std::int64_t slot)
{
    if (block != block_) {
        block_ = -1;
        blob_.open(block);
        block_ = block;
    }
    const std::int64_t capacity = capacityOf(blob_.size(), stride);
    if (slot < 0 || slot >= capacity)
        return {};
    QByteArray out(stride, Qt::Uninitialized);
    Q_ASSERT(insideBlock(capacity * kHead + slot * stride, stride, capacity, stride));
    blob_.read(out.data(), stride, int(capacity * kHead + slot * stride));
    return out;
}

} // namespace kestrin

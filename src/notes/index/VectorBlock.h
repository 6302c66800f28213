// Sentence vectors of many chunks, quantised to 8 bits, in one contiguous
// block of codes, with each chunk's note, language and row number, in the
// order they were added: what the search by meaning scans for its
// candidates. A note is named by a key of a few bytes (CodeBlocks::noteKey)
// and by the row of its first chunk met, which gives its id when needed. A chunk's vector is its codes times its scale,
// off from the stored vector by at most `residual` (Euclidean), so a score computed from the codes comes with a bound
// that tells which notes may still win once scored in full precision. Notes and languages are numbered once (slots), so
// a chunk costs one byte a dimension and a few integers.
//
// How a vector is stored in the index, once: its codes (`Stored::codes`,
// what a scan reads) and a second 8-bit layer of what the codes miss
// (`Stored::detail`, read only for the chunks scored in full). Both layers
// together give the vector back within a few millionths; that vector is the
// stored one every score is computed from.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrin {

class VectorBlock {
public:
    // A table of names (note ids, language codes) as UTF-8: name i is the
    // bytes from ends[i-1] (0 for the first) to ends[i].
    struct Names {
        const std::uint32_t* ends = nullptr;
        const char* bytes = nullptr;
        std::size_t count = 0;

        QByteArrayView at(std::size_t i) const
        {
            Q_ASSERT(i < count);
            const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
            Q_ASSERT(from <= ends[i]);
            return QByteArrayView(bytes + from, qsizetype(ends[i] - from));
        }
    };
    // Every array of a block; chunk i's codes are codes[start[i]] onwards,
    // length[i] of them, each chunk's right after the one before.
    struct Columns {
        const std::int8_t* codes = nullptr;
        const std::uint64_t* start = nullptr;
        const std::int32_t* length = nullptr;
        const std::int32_t* note = nullptr;
        const std::int32_t* language = nullptr;
        const std::int64_t* rowid = nullptr;
        const float* scale = nullptr;
        const float* residual = nullptr;
        std::size_t rows = 0;
        std::size_t codeCount = 0;
        Names notes, languages;
    };

    VectorBlock() = default;
    VectorBlock(const VectorBlock&) = delete;
    VectorBlock& operator=(const VectorBlock&) = delete;

    // A vector as the index stores it. `codes`: scale and residual (32-bit
    // little-endian floats), then one signed byte a dimension. `detail`: its
    // scale, then one signed byte a dimension for what the codes miss.
    struct Stored {
        QByteArray codes;
        QByteArray detail;
    };
    static Stored store(const float* vector, std::size_t n);
    // The stored vector: codes and detail together, each dimension computed
    // as the scan and the scores compute it. Nothing when the codes don't
    // hold together; detail that doesn't counts as none.
    static std::optional<std::vector<float>> restore(QByteArrayView codes, QByteArrayView detail);

    // One chunk's codes: its note's key and the language code as UTF-8, the
    // chunk's row number, and the stored codes. Returns false (and adds
    // nothing) when the codes don't hold together.
    bool append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView codes);
    // One chunk as a scan meets it: its note and language slots, scale and
    // residual, and its codes where the caller holds them.
    struct Chunk {
        int note = -1;
        int language = -1;
        float scale = 0;
        float residual = 0;
        const std::int8_t* codes = nullptr;
        std::size_t length = 0;
    };
    // A row's codes read as a scan reads them (no note or language): its
    // scale, residual and codes where the caller holds them. Nothing when
    // they don't hold together.
    static std::optional<Chunk> read(QByteArrayView codes);
    // A chunk as append takes it, its codes left where they are and
    // nothing else kept but its note's slot: for a scan that uses each chunk
    // once, at once. Nothing when the codes don't hold together.
    std::optional<Chunk> number(QByteArrayView note, QByteArrayView language, QByteArrayView codes, std::int64_t rowid);
    // Drops the chunks but keeps the note and language numbering, so a scan
    // in several blocks numbers every note once.
    void clearChunks();
    // Room for about `notes` note slots and `rows` chunks of `dimensions`,
    // made before a scan so that its arrays are not copied as they grow: a
    // copy touches fresh pages, and a page met for the first time costs more
    // than reading the codes on it.
    void reserve(std::size_t notes, std::size_t rows, std::size_t dimensions);
    // The note slots reserved for, or how many there are when more.
    std::size_t expectedNotes() const { return std::max(expectedNotes_, std::size_t(noteCount())); }

    std::size_t size() const { return c_.rows; }
    // The codes of chunks [from, to): chunk i's at the result + start(i) -
    // start(from).
    const std::int8_t* codes(std::size_t from) const { return c_.codes + (from < c_.rows ? c_.start[from] : 0); }
    std::uint64_t start(std::size_t i) const { return c_.start[i]; }
    int length(std::size_t i) const { return c_.length[i]; }
    int note(std::size_t i) const { return c_.note[i]; }
    int language(std::size_t i) const { return c_.language[i]; }
    std::int64_t rowid(std::size_t i) const { return c_.rowid[i]; }
    float scale(std::size_t i) const { return c_.scale[i]; }
    float residual(std::size_t i) const { return c_.residual[i]; }
    const Columns& columns() const { return c_; }

    // The slot of a language code; -1 when no chunk had it.
    int languageSlot(const QString& code) const;
    // The row of the first chunk met of a note slot.
    std::int64_t noteRow(int slot) const { return rowOfNote_[std::size_t(slot)]; }
    // How many notes have a slot.
    int noteCount() const { return int(rowOfNote_.size()); }

    // The 8-bit form of one vector: codes[d] * scale is within `residual`
    // (rounded up) of `vector` as a whole.
    struct Quantised {
        float scale = 0;
        float residual = 0;
    };
    static Quantised quantise(const float* vector, std::size_t n, std::int8_t* codes);

private:
    // Points the columns at the arrays below after they changed.
    void refresh();
    int addName(std::vector<std::uint32_t>& ends, std::vector<char>& bytes, QByteArrayView name);
    // The slot of a note by its key, numbered anew (its first chunk at
    // `rowid`) when not seen before.
    int noteSlot(QByteArrayView note, std::int64_t rowid);
    // Places a new slot in the table of slots, growing the table when it
    // is three quarters full.
    void place(int slot);
    // Makes the table `size` places (a power of two), the slots placed anew.
    void resizeTable(std::size_t size);
    int numberLanguage(QByteArrayView language);
    // The note slot of the last chunk numbered, which the next is likely
    // to share: a note's chunks are usually adjacent.
    int lastNote_ = -1;

    Columns c_;

    // The arrays of the block.
    std::vector<std::int8_t> codes_;
    std::vector<std::uint64_t> start_;
    std::vector<std::int32_t> length_, note_, language_;
    std::vector<std::int64_t> rowid_;
    std::vector<float> scale_, residual_;
    std::vector<std::uint32_t> noteEnds_, languageEnds_;
    // Grown by doubling: a scan adds every note of the library one by one.
    std::vector<char> noteBytes_, languageBytes_;
    // The note slots by id: an open-addressing table of slots (-1 where
    // none), each id compared where it is kept, so a new note costs no copy
    // of its id; the hash of each slot's id, for growing the table.
    std::vector<int> noteTable_;
    std::vector<std::uint32_t> noteHashes_;
    std::size_t expectedNotes_ = 0;
    // The row of each slot's first chunk.
    std::vector<std::int64_t> rowOfNote_;
};

} // namespace kestrin

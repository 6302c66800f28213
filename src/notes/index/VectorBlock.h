// Sentence vectors of many chunks in one contiguous block of floats, with
// each chunk's note, language and row number, in the order they were added:
// what the search by meaning scans. Notes and languages are numbered once
// (slots), so a chunk costs its floats and a few integers.
//
// A block is either filled row by row (append) or laid over arrays someone
// else holds (Columns), such as those of a vectors file, whose floats are
// then read from the file a window at a time as a scan needs them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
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
            const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
            return QByteArrayView(bytes + from, qsizetype(ends[i] - from));
        }
    };
    // Every array of a block; chunk i's floats are floats[start[i]] onwards,
    // length[i] of them, each chunk's right after the one before.
    struct Columns {
        const float* floats = nullptr;
        const std::uint64_t* start = nullptr;
        const std::int32_t* length = nullptr;
        const std::int32_t* note = nullptr;
        const std::int32_t* language = nullptr;
        const std::int64_t* rowid = nullptr;
        std::size_t rows = 0;
        std::size_t floatCount = 0;
        Names notes, languages;
    };

    VectorBlock() = default;
    // A block over `columns`, which `owner` keeps alive, with its floats in
    // the open file `fd` from byte `floatsAt` (columns.floats is unused). The
    // caller has checked that every index in them is in range.
    VectorBlock(const Columns& columns, std::shared_ptr<const void> owner, int fd, std::uint64_t floatsAt);
    VectorBlock(const VectorBlock&) = delete;
    VectorBlock& operator=(const VectorBlock&) = delete;

    // One row of the chunks table: the note's id and the language code as
    // UTF-8, the row number, and the vector blob (32-bit little-endian
    // floats; a trailing remainder of fewer than 4 bytes is dropped).
    void append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector);
    // Drops the chunks but keeps the note and language numbering, so a scan
    // in several blocks numbers every note once.
    void clearChunks();

    std::size_t size() const { return c_.rows; }
    // The vectors of chunks [from, to): chunk i's at the result + start(i) -
    // start(from). Read into `buffer` when they are in a file; nothing when
    // that read fails.
    const float* vectors(std::size_t from, std::size_t to, std::vector<float>& buffer) const;
    std::uint64_t start(std::size_t i) const { return c_.start[i]; }
    int length(std::size_t i) const { return c_.length[i]; }
    int note(std::size_t i) const { return c_.note[i]; }
    int language(std::size_t i) const { return c_.language[i]; }
    std::int64_t rowid(std::size_t i) const { return c_.rowid[i]; }
    const Columns& columns() const { return c_; }

    // The slot of a language code; -1 when no chunk had it.
    int languageSlot(const QString& code) const;
    // The id of a note slot, and how many notes have one.
    QString noteID(int slot) const { return QString::fromUtf8(c_.notes.at(std::size_t(slot))); }
    int noteCount() const { return int(c_.notes.count); }

private:
    // Points the columns at the arrays below after they changed.
    void refresh();
    int addName(std::vector<std::uint32_t>& ends, QByteArray& bytes, QByteArrayView name);

    Columns c_;
    std::shared_ptr<const void> owner_;
    int fd_ = -1; // the file holding the floats, for a block over one
    std::uint64_t floatsAt_ = 0;

    // The arrays of a block filled by append.
    std::vector<float> floats_;
    std::vector<std::uint64_t> start_;
    std::vector<std::int32_t> length_, note_, language_;
    std::vector<std::int64_t> rowid_;
    std::vector<std::uint32_t> noteEnds_, languageEnds_;
    QByteArray noteBytes_, languageBytes_;
    QHash<QByteArray, int> noteSlots_;
};

} // namespace kestrin

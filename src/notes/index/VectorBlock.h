// Sentence vectors of many chunks in one contiguous block of floats, with
// each chunk's note, language and row number, in the order they were added:
// what the search by meaning scans. Notes and languages are numbered once
// (slots), so a chunk costs its floats and a few integers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrin {

class VectorBlock {
public:
    // One row of the chunks table: the note's id and the language code as
    // UTF-8, the row number, and the vector blob (32-bit little-endian
    // floats; a trailing remainder of fewer than 4 bytes is dropped).
    void append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector);
    // Drops the chunks but keeps the note and language numbering, so a scan
    // in several blocks numbers every note once.
    void clearChunks();

    std::size_t size() const { return rowid_.size(); }
    const float* vector(std::size_t i) const { return floats_.data() + start_[i]; }
    int length(std::size_t i) const { return length_[i]; }
    int note(std::size_t i) const { return note_[i]; }
    int language(std::size_t i) const { return language_[i]; }
    std::int64_t rowid(std::size_t i) const { return rowid_[i]; }

    // The slot of a language code; -1 when no chunk had it.
    int languageSlot(const QString& code) const;
    // The id of a note slot, and how many notes have one.
    const QString& noteID(int slot) const { return noteIDs_[slot]; }
    int noteCount() const { return int(noteIDs_.size()); }

private:
    std::vector<float> floats_;
    std::vector<std::size_t> start_;
    std::vector<int> length_, note_, language_;
    std::vector<std::int64_t> rowid_;
    QStringList noteIDs_;
    QList<QByteArray> noteKeys_; // the same ids as UTF-8
    QHash<QByteArray, int> noteSlots_;
    QList<QByteArray> languages_;
};

} // namespace kestrin

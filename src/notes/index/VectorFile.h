// The chunks' vectors as one file beside the index, for a program that
// searches once and exits: reading the table walks tens of megabytes of
// pages, row by row, with the chunks' texts in between; this file is the same
// rows, in the table's order, read in a few large reads.
//
// It is derived data: it records the table's change count it was made at
// (kept by triggers in the index), and a file for another count, or one that
// doesn't hold together, is made again from the table.
#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <functional>

namespace kestrin::VectorFile {

// One chunk: the note's id and the language code as UTF-8, the row number,
// the vector blob, as the chunks table holds them.
using Row = std::function<void(QByteArrayView note, QByteArrayView language, std::int64_t rowid,
                               QByteArrayView vector)>;

enum class Outcome {
    Read,    // every row handed over
    Missing, // no file, or one for another change count: nothing handed over
    Damaged, // the rows handed over so far count for nothing
};

// Hands the file's rows to `row` in order, when the file was made at `version`.
Outcome read(const QString& path, std::int64_t version, const Row& row);

// Writes the rows of one scan; the file replaces the old one on commit only.
class Writer {
public:
    Writer(const QString& path, std::int64_t version);
    void add(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector);
    bool commit();

private:
    QSaveFile file_;
    std::int64_t version_;
    std::uint64_t count_ = 0;
    bool ok_ = false;
};

} // namespace kestrin::VectorFile

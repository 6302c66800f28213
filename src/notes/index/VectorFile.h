// The chunks' vectors as one file beside the index, for a program that
// searches once and exits: reading the table walks tens of megabytes of
// pages, row by row, with the chunks' texts in between; this file holds the
// same rows, in the table's order, laid out as a VectorBlock's arrays: the
// 8-bit codes in one run, read a window at a time, the rest read whole.
//
// It is derived data: it records the table's change count it was made at
// (kept by triggers in the index), and a file for another count, or one that
// doesn't hold together, is made again from the table.
#pragma once

#include "notes/index/VectorBlock.h"

#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrin::VectorFile {

enum class Outcome {
    Read,    // `block` holds every row
    Missing, // no file, or one for another change count or of another size
    Damaged, // the sizes hold but what they frame doesn't
};

// Opens the file as `block` when it was made at `version`.
Outcome read(const QString& path, std::int64_t version, std::unique_ptr<VectorBlock>& block);

// Writes the rows of one scan, handed over a block at a time; the file
// replaces the old one on commit only.
class Writer {
public:
    Writer(const QString& path, std::int64_t version);
    // The block's chunks, after those added before.
    void add(const VectorBlock& block);
    // `names` is the last block added: its numbering covers every row.
    bool commit(const VectorBlock& names);

private:
    QSaveFile file_;
    std::int64_t version_;
    std::uint64_t codes_ = 0;
    std::vector<std::uint64_t> start_;
    std::vector<std::int32_t> length_, note_, language_;
    std::vector<std::int64_t> rowid_;
    std::vector<float> scale_, residual_;
    bool ok_ = false;
};

} // namespace kestrin::VectorFile

// The vectors of the search by meaning, quantised and packed.
#include "notes/index/VectorBlock.h"

#include <QtEndian>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrin {

VectorBlock::VectorBlock(const Columns& columns, std::shared_ptr<const void> owner, int fd, std::uint64_t codesAt)
    : c_(columns), owner_(std::move(owner)), fd_(fd), codesAt_(codesAt)
{
}

VectorBlock::Quantised VectorBlock::quantise(const float* vector, std::size_t n, std::int8_t* codes)
{
    float largest = 0;
    for (std::size_t d = 0; d < n; ++d)
        if (std::isfinite(vector[d]))
            largest = std::max(largest, std::fabs(vector[d]));
    Quantised q;
    q.scale = largest / 127.0f;
    double off = 0; // the squared distance between the vector and its codes
    for (std::size_t d = 0; d < n; ++d) {
        long code = 0;
        if (q.scale > 0 && std::isfinite(vector[d]))
            code = std::clamp(std::lround(double(vector[d]) / double(q.scale)), -127L, 127L);
        codes[d] = std::int8_t(code);
        const double e = double(vector[d]) - double(q.scale) * double(code);
        off += e * e;
    }
    // Rounded up, so the bound holds for the float as stored. A vector that
    // isn't finite gets an infinite bound: it is always scored in full.
    const double r = std::sqrt(off);
    q.residual = std::isfinite(r) ? std::nextafter(float(r), std::numeric_limits<float>::infinity())
                                  : std::numeric_limits<float>::infinity();
    return q;
}

int VectorBlock::addName(std::vector<std::uint32_t>& ends, QByteArray& bytes, QByteArrayView name)
{
    bytes.append(name);
    ends.push_back(std::uint32_t(bytes.size()));
    return int(ends.size() - 1);
}

void VectorBlock::append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector)
{
    // A note's chunks are usually adjacent: the previous chunk's slot first.
    int noteSlot = note_.empty() ? -1 : note_.back();
    if (noteSlot < 0 || c_.notes.at(std::size_t(noteSlot)) != note) {
        const QByteArray key = note.toByteArray();
        const auto it = noteSlots_.constFind(key);
        if (it != noteSlots_.cend()) {
            noteSlot = *it;
        } else {
            noteSlot = addName(noteEnds_, noteBytes_, note);
            noteSlots_.insert(key, noteSlot);
        }
    }
    int languageSlot = -1;
    for (std::size_t i = 0; i < languageEnds_.size() && languageSlot < 0; ++i)
        if (c_.languages.at(i) == language)
            languageSlot = int(i);
    if (languageSlot < 0)
        languageSlot = addName(languageEnds_, languageBytes_, language);

    const std::size_t n = std::size_t(vector.size()) / 4;
    decoded_.resize(n);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (n > 0)
        std::memcpy(decoded_.data(), vector.data(), n * 4);
#else
    for (std::size_t i = 0; i < n; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(vector.data() + i * 4);
        std::memcpy(&decoded_[i], &bits, 4);
    }
#endif
    const std::size_t at = codes_.size();
    codes_.resize(at + n);
    const Quantised q = quantise(decoded_.data(), n, codes_.data() + at);
    start_.push_back(at);
    length_.push_back(std::int32_t(n));
    note_.push_back(noteSlot);
    language_.push_back(languageSlot);
    rowid_.push_back(rowid);
    scale_.push_back(q.scale);
    residual_.push_back(q.residual);
    refresh();
}

void VectorBlock::clearChunks()
{
    codes_.clear();
    start_.clear();
    length_.clear();
    note_.clear();
    language_.clear();
    rowid_.clear();
    scale_.clear();
    residual_.clear();
    refresh();
}

void VectorBlock::refresh()
{
    c_.codes = codes_.data();
    c_.codeCount = codes_.size();
    c_.start = start_.data();
    c_.length = length_.data();
    c_.note = note_.data();
    c_.language = language_.data();
    c_.rowid = rowid_.data();
    c_.scale = scale_.data();
    c_.residual = residual_.data();
    c_.rows = rowid_.size();
    c_.notes = {noteEnds_.data(), noteBytes_.constData(), noteEnds_.size()};
    c_.languages = {languageEnds_.data(), languageBytes_.constData(), languageEnds_.size()};
}

const std::int8_t* VectorBlock::codes(std::size_t from, std::size_t to, std::vector<std::int8_t>& buffer) const
{
    if (from >= to)
        return c_.codes;
    if (fd_ < 0)
        return c_.codes + c_.start[from];
    // Read a window at a time into one small buffer, not mapped whole: the
    // process stays small at any library size, and a file cut short by
    // someone else is a failed read, never a fault.
    const std::uint64_t first = c_.start[from];
    const std::uint64_t count = c_.start[to - 1] + std::uint64_t(c_.length[to - 1]) - first;
    buffer.resize(std::size_t(count));
    auto* out = reinterpret_cast<char*>(buffer.data());
    std::size_t left = std::size_t(count);
    auto at = off_t(codesAt_ + first);
    while (left > 0) {
        const ssize_t got = ::pread(fd_, out, left, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return nullptr;
        out += got;
        left -= std::size_t(got);
        at += got;
    }
    return buffer.data();
}

int VectorBlock::languageSlot(const QString& code) const
{
    const QByteArray utf8 = code.toUtf8();
    for (std::size_t i = 0; i < c_.languages.count; ++i)
        if (c_.languages.at(i) == utf8)
            return int(i);
    return -1;
}

} // namespace kestrin

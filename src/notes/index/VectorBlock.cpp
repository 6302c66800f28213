// The vectors of the search by meaning, packed.
#include "notes/index/VectorBlock.h"

#include <QtEndian>

#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace kestrin {

VectorBlock::VectorBlock(const Columns& columns, std::shared_ptr<const void> owner, int fd, std::uint64_t floatsAt)
    : c_(columns), owner_(std::move(owner)), fd_(fd), floatsAt_(floatsAt)
{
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
    const std::size_t at = floats_.size();
    floats_.resize(at + n);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (n > 0)
        std::memcpy(floats_.data() + at, vector.data(), n * 4);
#else
    for (std::size_t i = 0; i < n; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(vector.data() + i * 4);
        std::memcpy(&floats_[at + i], &bits, 4);
    }
#endif
    start_.push_back(at);
    length_.push_back(std::int32_t(n));
    note_.push_back(noteSlot);
    language_.push_back(languageSlot);
    rowid_.push_back(rowid);
    refresh();
}

void VectorBlock::clearChunks()
{
    floats_.clear();
    start_.clear();
    length_.clear();
    note_.clear();
    language_.clear();
    rowid_.clear();
    refresh();
}

void VectorBlock::refresh()
{
    c_.floats = floats_.data();
    c_.floatCount = floats_.size();
    c_.start = start_.data();
    c_.length = length_.data();
    c_.note = note_.data();
    c_.language = language_.data();
    c_.rowid = rowid_.data();
    c_.rows = rowid_.size();
    c_.notes = {noteEnds_.data(), noteBytes_.constData(), noteEnds_.size()};
    c_.languages = {languageEnds_.data(), languageBytes_.constData(), languageEnds_.size()};
}

const float* VectorBlock::vectors(std::size_t from, std::size_t to, std::vector<float>& buffer) const
{
    if (from >= to)
        return c_.floats;
    if (fd_ < 0)
        return c_.floats + c_.start[from];
    // Read, not mapped: one copy costs less than faulting every page in.
    const std::uint64_t first = c_.start[from];
    const std::uint64_t count = c_.start[to - 1] + std::uint64_t(c_.length[to - 1]) - first;
    buffer.resize(std::size_t(count));
    auto* out = reinterpret_cast<char*>(buffer.data());
    std::size_t left = std::size_t(count) * sizeof(float);
    auto at = off_t(floatsAt_ + first * sizeof(float));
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

// The vectors of the search by meaning, packed.
#include "notes/index/VectorBlock.h"

#include <QtEndian>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace kestrin {

VectorBlock::VectorBlock(const Columns& columns, std::shared_ptr<const void> owner)
    : c_(columns), owner_(std::move(owner))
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

void VectorBlock::release(std::size_t from, std::size_t to) const
{
    if (!owner_ || from >= to)
        return;
    // Whole pages only: the ones at the ends may hold neighbours' floats.
    static const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(vector(from)) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(vector(to - 1) + length(to - 1)) / page * page;
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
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

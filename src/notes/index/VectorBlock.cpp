// The vectors of the search by meaning, packed.
#include "notes/index/VectorBlock.h"

#include <QtEndian>

#include <cstring>

namespace kestrin {

namespace {

bool same(const QByteArray& a, QByteArrayView b)
{
    return a.size() == b.size() && (a.isEmpty() || std::memcmp(a.constData(), b.data(), std::size_t(a.size())) == 0);
}

} // namespace

void VectorBlock::append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector)
{
    // A note's chunks are usually adjacent: the previous chunk's slot first.
    int noteSlot = note_.empty() ? -1 : note_.back();
    if (noteSlot < 0 || !same(noteKeys_[noteSlot], note)) {
        const QByteArray key = note.toByteArray();
        const auto it = noteSlots_.constFind(key);
        if (it != noteSlots_.cend()) {
            noteSlot = *it;
        } else {
            noteSlot = int(noteIDs_.size());
            noteIDs_.append(QString::fromUtf8(key));
            noteKeys_.append(key);
            noteSlots_.insert(key, noteSlot);
        }
    }
    int languageSlot = -1;
    for (qsizetype i = 0; i < languages_.size() && languageSlot < 0; ++i)
        if (same(languages_[i], language))
            languageSlot = int(i);
    if (languageSlot < 0) {
        languageSlot = int(languages_.size());
        languages_.append(language.toByteArray());
    }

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
    length_.push_back(int(n));
    note_.push_back(noteSlot);
    language_.push_back(languageSlot);
    rowid_.push_back(rowid);
}

void VectorBlock::clearChunks()
{
    floats_.clear();
    start_.clear();
    length_.clear();
    note_.clear();
    language_.clear();
    rowid_.clear();
}

int VectorBlock::languageSlot(const QString& code) const
{
    return int(languages_.indexOf(code.toUtf8()));
}

} // namespace kestrin

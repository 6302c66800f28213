// The vectors of the search by meaning, quantised and packed.
#include "notes/index/VectorBlock.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrin {

namespace {

constexpr qsizetype kCodesHeader = 8;  // scale, residual
constexpr qsizetype kDetailHeader = 4; // scale
// A stored float is its IEEE 754 single's bits, little-endian.
static_assert(sizeof(float) == sizeof(quint32) && std::numeric_limits<float>::is_iec559);

float floatAt(const char* at)
{
    const quint32 bits = qFromLittleEndian<quint32>(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void putFloat(char* at, float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    qToLittleEndian(bits, at);
}

#if defined(__SSE2__)
// Sixteen signed bytes as four vectors of four floats, in order.
void widen(__m128i bytes, __m128 out[4])
{
    // Sign-extended to 16 and then 32 bits by shifting each into the high half.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo16 = _mm_srai_epi16(_mm_unpacklo_epi8(zero, bytes), 8);
    const __m128i hi16 = _mm_srai_epi16(_mm_unpackhi_epi8(zero, bytes), 8);
    out[0] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, lo16), 16));
    out[1] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, lo16), 16));
    out[2] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(zero, hi16), 16));
    out[3] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(zero, hi16), 16));
}
#endif

// One dimension of a stored vector, computed the same way wherever it is.
inline float restored(float scale, std::int8_t code, float detailScale, std::int8_t detail)
{
    return scale * float(code) + detailScale * float(detail);
}

} // namespace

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

VectorBlock::Stored VectorBlock::store(const float* vector, std::size_t n)
{
    Stored out;
    out.codes.resize(kCodesHeader + qsizetype(n));
    out.detail.resize(kDetailHeader + qsizetype(n));
    auto* codes = reinterpret_cast<std::int8_t*>(out.codes.data() + kCodesHeader);
    auto* detail = reinterpret_cast<std::int8_t*>(out.detail.data() + kDetailHeader);
    const Quantised q = quantise(vector, n, codes);
    // What the codes miss, quantised the same way.
    std::vector<float> missed(n);
    for (std::size_t d = 0; d < n; ++d)
        missed[d] = std::isfinite(vector[d]) ? vector[d] - q.scale * float(codes[d]) : 0.0f;
    const Quantised fine = quantise(missed.data(), n, detail);
    // The residual bounds the distance between the codes and the stored
    // vector as it is restored, rounded up.
    double off = 0;
    for (std::size_t d = 0; d < n; ++d) {
        const double e =
            double(restored(q.scale, codes[d], fine.scale, detail[d])) - double(q.scale) * double(codes[d]);
        off += e * e;
    }
    const float residual = std::nextafter(float(std::sqrt(off)), std::numeric_limits<float>::infinity());
    Q_ASSERT(out.codes.size() == kCodesHeader + qsizetype(n) && out.detail.size() == kDetailHeader + qsizetype(n));
    putFloat(out.codes.data(), q.scale);
    putFloat(out.codes.data() + 4, std::isfinite(q.residual) ? residual : q.residual);
    putFloat(out.detail.data(), fine.scale);
    return out;
}

std::optional<std::vector<float>> VectorBlock::restore(QByteArrayView codes, QByteArrayView detail)
{
    if (codes.size() < kCodesHeader)
        return std::nullopt;
    const float scale = floatAt(codes.data());
    if (!(scale >= 0) || !std::isfinite(scale))
        return std::nullopt;
    const std::size_t n = std::size_t(codes.size() - kCodesHeader);
    const auto* c = reinterpret_cast<const std::int8_t*>(codes.data() + kCodesHeader);
    float detailScale = detail.size() == kDetailHeader + qsizetype(n) ? floatAt(detail.data()) : 0.0f;
    if (!(detailScale >= 0) || !std::isfinite(detailScale))
        detailScale = 0;
    const auto* f = detailScale > 0 ? reinterpret_cast<const std::int8_t*>(detail.data() + kDetailHeader) : nullptr;
    std::vector<float> v(n);
    std::size_t d = 0;
#if defined(__SSE2__)
    // Sixteen dimensions a step, each computed as restored() computes it (a
    // product, a product and a sum, each rounded once: no fused steps), so
    // the floats are the same bit for bit: the search scores them.
    const __m128 s = _mm_set1_ps(scale), ds = _mm_set1_ps(detailScale);
    for (; d + 16 <= n; d += 16) {
        __m128 coarse[4], fine[4];
        widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + d)), coarse);
        widen(f ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + d)) : _mm_setzero_si128(), fine);
        for (int j = 0; j < 4; ++j)
            _mm_storeu_ps(v.data() + d + std::size_t(4 * j),
                          _mm_add_ps(_mm_mul_ps(s, coarse[j]), _mm_mul_ps(ds, fine[j])));
    }
#endif
    for (; d < n; ++d)
        v[d] = restored(scale, c[d], detailScale, f ? f[d] : std::int8_t(0));
    return v;
}

int VectorBlock::addName(std::vector<std::uint32_t>& ends, std::vector<char>& bytes, QByteArrayView name)
{
    // The ends are 32-bit offsets, and slots ints.
    Q_ASSERT(bytes.size() + std::size_t(name.size()) <= std::numeric_limits<std::uint32_t>::max());
    Q_ASSERT(ends.size() < std::size_t(std::numeric_limits<int>::max()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    ends.push_back(std::uint32_t(bytes.size()));
    return int(ends.size() - 1);
}

int VectorBlock::noteSlot(QByteArrayView note, std::int64_t rowid)
{
    const auto nameOf = [this](int slot) {
        const std::uint32_t from = slot == 0 ? 0 : noteEnds_[std::size_t(slot) - 1];
        return QByteArrayView(noteBytes_.data() + from, qsizetype(noteEnds_[std::size_t(slot)] - from));
    };
    const auto hash = std::uint32_t(qHash(note));
    if (!noteTable_.empty()) {
        const std::size_t mask = noteTable_.size() - 1;
        for (std::size_t at = hash & mask; noteTable_[at] >= 0; at = (at + 1) & mask) {
            const int slot = noteTable_[at];
            if (noteHashes_[std::size_t(slot)] == hash && nameOf(slot) == note)
                return slot;
        }
    }
    const int slot = addName(noteEnds_, noteBytes_, note);
    noteHashes_.push_back(hash);
    rowOfNote_.push_back(rowid);
    place(slot);
    return slot;
}

void VectorBlock::place(int slot)
{
    // At most three quarters full, so a search ends soon at an empty place.
    if (noteHashes_.size() * 4 > noteTable_.size() * 3) {
        resizeTable(std::max<std::size_t>(1024, noteTable_.size() * 2));
        return;
    }
    const std::size_t mask = noteTable_.size() - 1;
    std::size_t at = noteHashes_[std::size_t(slot)] & mask;
    while (noteTable_[at] >= 0)
        at = (at + 1) & mask;
    noteTable_[at] = slot;
}

void VectorBlock::resizeTable(std::size_t size)
{
    // A power of two (places are masked) with a free place for every search to end at.
    Q_ASSERT(size > 0 && (size & (size - 1)) == 0 && noteHashes_.size() < size);
    noteTable_.assign(size, -1);
    const std::size_t mask = size - 1;
    for (std::size_t slot = 0; slot < noteHashes_.size(); ++slot) {
        std::size_t at = noteHashes_[slot] & mask;
        while (noteTable_[at] >= 0)
            at = (at + 1) & mask;
        noteTable_[at] = int(slot);
    }
}

int VectorBlock::numberLanguage(QByteArrayView language)
{
    for (std::size_t i = 0; i < languageEnds_.size(); ++i)
        if (c_.languages.at(i) == language)
            return int(i);
    const int slot = addName(languageEnds_, languageBytes_, language);
    c_.languages = {languageEnds_.data(), languageBytes_.data(), languageEnds_.size()};
    return slot;
}

namespace {

// A chunk's scale and residual from its codes; false when they don't hold
// together.
bool readHeader(QByteArrayView codes, VectorBlock::Chunk& chunk)
{
    if (codes.size() < kCodesHeader)
        return false;
    chunk.scale = floatAt(codes.data());
    chunk.residual = floatAt(codes.data() + 4);
    // A bound that isn't a number is no bound; an infinite one still is.
    if (!(chunk.scale >= 0) || !std::isfinite(chunk.scale) || !(chunk.residual >= 0))
        return false;
    chunk.codes = reinterpret_cast<const std::int8_t*>(codes.data() + kCodesHeader);
    chunk.length = std::size_t(codes.size() - kCodesHeader);
    return true;
}

} // namespace

std::optional<VectorBlock::Chunk> VectorBlock::read(QByteArrayView codes)
{
    Chunk chunk;
    if (!readHeader(codes, chunk))
        return std::nullopt;
    return chunk;
}

std::optional<VectorBlock::Chunk> VectorBlock::number(QByteArrayView note, QByteArrayView language,
                                                      QByteArrayView codes, std::int64_t rowid)
{
    Chunk chunk;
    if (!readHeader(codes, chunk))
        return std::nullopt;
    // A note's chunks are usually next to each other: only the first of
    // them looks its note up.
    if (lastNote_ < 0 || c_.notes.at(std::size_t(lastNote_)) != note) {
        lastNote_ = noteSlot(note, rowid);
        c_.notes = {noteEnds_.data(), noteBytes_.data(), noteEnds_.size()};
    }
    chunk.note = lastNote_;
    chunk.language = numberLanguage(language);
    return chunk;
}

bool VectorBlock::append(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView codes)
{
    Chunk c;
    if (!readHeader(codes, c))
        return false;
    if (lastNote_ < 0 || c_.notes.at(std::size_t(lastNote_)) != note) {
        lastNote_ = noteSlot(note, rowid);
        c_.notes = {noteEnds_.data(), noteBytes_.data(), noteEnds_.size()};
    }
    c.note = lastNote_;
    c.language = numberLanguage(language);
    const Chunk* chunk = &c;
    Q_ASSERT(chunk->length <= std::size_t(std::numeric_limits<std::int32_t>::max()));
    const std::size_t at = codes_.size();
    codes_.insert(codes_.end(), chunk->codes, chunk->codes + chunk->length);
    start_.push_back(at);
    length_.push_back(std::int32_t(chunk->length));
    note_.push_back(chunk->note);
    language_.push_back(chunk->language);
    rowid_.push_back(rowid);
    scale_.push_back(chunk->scale);
    residual_.push_back(chunk->residual);
    refresh();
    return true;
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

void VectorBlock::reserve(std::size_t notes, std::size_t rows, std::size_t dimensions)
{
    // A note's key is a few bytes.
    constexpr std::size_t kBytesPerKey = 8;
    expectedNotes_ = std::max(expectedNotes_, notes);
    noteHashes_.reserve(notes);
    noteEnds_.reserve(notes);
    noteBytes_.reserve(notes * kBytesPerKey);
    rowOfNote_.reserve(notes);
    codes_.reserve(rows * dimensions);
    start_.reserve(rows);
    length_.reserve(rows);
    note_.reserve(rows);
    language_.reserve(rows);
    rowid_.reserve(rows);
    scale_.reserve(rows);
    residual_.reserve(rows);
    // The table at the size it would grow to.
    std::size_t size = std::max<std::size_t>(1024, noteTable_.size());
    while (size * 3 < notes * 4)
        size *= 2;
    if (size > noteTable_.size())
        resizeTable(size);
    refresh();
}

void VectorBlock::refresh()
{
    // One entry a chunk in every column; each chunk's codes right after the
    // one before's, the last ending the codes.
    Q_ASSERT(start_.size() == rowid_.size() && length_.size() == rowid_.size() && note_.size() == rowid_.size()
             && language_.size() == rowid_.size() && scale_.size() == rowid_.size()
             && residual_.size() == rowid_.size());
    Q_ASSERT(rowid_.empty() || start_.back() + std::uint64_t(length_.back()) == codes_.size());
    Q_ASSERT(noteHashes_.size() == noteEnds_.size() && rowOfNote_.size() == noteEnds_.size());
    Q_ASSERT(noteEnds_.empty() || noteEnds_.back() == noteBytes_.size());
    Q_ASSERT(languageEnds_.empty() || languageEnds_.back() == languageBytes_.size());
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
    c_.notes = {noteEnds_.data(), noteBytes_.data(), noteEnds_.size()};
    c_.languages = {languageEnds_.data(), languageBytes_.data(), languageEnds_.size()};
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

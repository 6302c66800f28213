// The vectors file: a 64-byte header (magic, format, change count, sizes),
// then a VectorBlock's arrays one after another: the 8-bit codes, each
// chunk's start, row number, length, note slot, language slot, scale and
// residual, and the note ids and language codes as name tables. Native byte order and layout: the file
// never leaves this machine.
#include "notes/index/VectorFile.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <optional>

namespace kestrin::VectorFile {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'E', 'C', 'T', 'O', 'R', 'S'};
// 1 was a row after row layout read through a buffer, 2 held 32-bit floats;
// either reads as no file, and is made again.
constexpr std::uint32_t kFormat = 3;

struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t reserved;
    std::int64_t version;
    std::uint64_t rows;
    std::uint64_t bytes; // the whole file's
    std::uint64_t codes;
    std::uint32_t notes;
    std::uint32_t languages;
    std::uint32_t noteBytes;
    std::uint32_t languageBytes;
};
static_assert(sizeof(Header) == 64);

// Where each array starts, from the sizes in the header.
struct Layout {
    std::uint64_t codes, start, rowid, length, note, language, scale, residual, noteEnds, languageEnds, noteBytes,
        languageBytes, end;
};

std::uint64_t padded(std::uint64_t offset) { return (offset + 7) / 8 * 8; }

// Nothing when the counts can't fit in the file's size (so no sum overflows).
std::optional<Layout> layoutOf(const Header& h)
{
    if (h.codes > h.bytes || h.rows > h.bytes / 36 || h.notes > h.bytes / 4 || h.languages > h.bytes / 4)
        return std::nullopt;
    Layout l{};
    l.codes = sizeof(Header);
    l.start = padded(l.codes + h.codes);
    l.rowid = l.start + h.rows * 8;
    l.length = l.rowid + h.rows * 8;
    l.note = l.length + h.rows * 4;
    l.language = l.note + h.rows * 4;
    l.scale = l.language + h.rows * 4;
    l.residual = l.scale + h.rows * 4;
    l.noteEnds = l.residual + h.rows * 4;
    l.languageEnds = l.noteEnds + std::uint64_t(h.notes) * 4;
    l.noteBytes = l.languageEnds + std::uint64_t(h.languages) * 4;
    l.languageBytes = l.noteBytes + h.noteBytes;
    l.end = l.languageBytes + h.languageBytes;
    return l;
}

// What a block over the file keeps: the file, for its codes, and the other
// arrays, read whole.
struct Opened {
    QFile file;
    std::vector<std::uint64_t> arrays; // 8-byte aligned
};

bool namesHold(const VectorBlock::Names& names, std::uint32_t bytes)
{
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < names.count; ++i) {
        if (names.ends[i] < previous)
            return false;
        previous = names.ends[i];
    }
    return previous == bytes;
}

} // namespace

Outcome read(const QString& path, std::int64_t version, std::unique_ptr<VectorBlock>& block)
{
    auto opened = std::make_shared<Opened>();
    QFile& file = opened->file;
    file.setFileName(path);
    Header h{};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || file.read(reinterpret_cast<char*>(&h), sizeof h) != qint64(sizeof h)
        || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat || h.version != version
        || h.bytes != std::uint64_t(file.size()))
        return Outcome::Missing;

    const std::optional<Layout> l = layoutOf(h);
    if (!l || l->end != h.bytes)
        return Outcome::Damaged;
    // Everything after the codes: a few dozen bytes a chunk.
    const std::uint64_t size = l->end - l->start;
    opened->arrays.resize(std::size_t((size + 7) / 8));
    char* base = reinterpret_cast<char*>(opened->arrays.data()) - l->start;
    if (!file.seek(qint64(l->start)) || file.read(base + l->start, qint64(size)) != qint64(size))
        return Outcome::Damaged;

    VectorBlock::Columns c;
    c.codeCount = std::size_t(h.codes);
    c.start = reinterpret_cast<const std::uint64_t*>(base + l->start);
    c.rowid = reinterpret_cast<const std::int64_t*>(base + l->rowid);
    c.length = reinterpret_cast<const std::int32_t*>(base + l->length);
    c.note = reinterpret_cast<const std::int32_t*>(base + l->note);
    c.language = reinterpret_cast<const std::int32_t*>(base + l->language);
    c.scale = reinterpret_cast<const float*>(base + l->scale);
    c.residual = reinterpret_cast<const float*>(base + l->residual);
    c.rows = std::size_t(h.rows);
    c.notes = {reinterpret_cast<const std::uint32_t*>(base + l->noteEnds), base + l->noteBytes, h.notes};
    c.languages = {reinterpret_cast<const std::uint32_t*>(base + l->languageEnds), base + l->languageBytes,
                   h.languages};
    if (!namesHold(c.notes, h.noteBytes) || !namesHold(c.languages, h.languageBytes))
        return Outcome::Damaged;
    // Each chunk's codes right after the one before's, all of them used;
    // scales and bounds that a score can be built on.
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < c.rows; ++i) {
        if (c.start[i] != next || c.length[i] < 0 || std::uint64_t(c.length[i]) > h.codes - next || c.note[i] < 0
            || std::uint32_t(c.note[i]) >= h.notes || c.language[i] < 0 || std::uint32_t(c.language[i]) >= h.languages
            || !(c.scale[i] >= 0) || !std::isfinite(c.scale[i]) || !(c.residual[i] >= 0))
            return Outcome::Damaged;
        next += std::uint64_t(c.length[i]);
    }
    if (next != h.codes)
        return Outcome::Damaged;
    const int fd = file.handle();
    block = std::make_unique<VectorBlock>(c, std::move(opened), fd, l->codes);
    return Outcome::Read;
}

Writer::Writer(const QString& path, std::int64_t version) : file_(path), version_(version)
{
    ok_ = file_.open(QIODevice::WriteOnly);
    // The vectors stand for the notes' text: as private as the index.
    file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Header h{};
    ok_ = ok_ && file_.write(reinterpret_cast<const char*>(&h), sizeof h) == qint64(sizeof h);
}

void Writer::add(const VectorBlock& block)
{
    if (!ok_)
        return;
    const VectorBlock::Columns& c = block.columns();
    const auto bytes = qint64(c.codeCount);
    ok_ = bytes == 0 || file_.write(reinterpret_cast<const char*>(c.codes), bytes) == bytes;
    for (std::size_t i = 0; i < c.rows; ++i)
        start_.push_back(codes_ + c.start[i]);
    length_.insert(length_.end(), c.length, c.length + c.rows);
    note_.insert(note_.end(), c.note, c.note + c.rows);
    language_.insert(language_.end(), c.language, c.language + c.rows);
    rowid_.insert(rowid_.end(), c.rowid, c.rowid + c.rows);
    scale_.insert(scale_.end(), c.scale, c.scale + c.rows);
    residual_.insert(residual_.end(), c.residual, c.residual + c.rows);
    codes_ += c.codeCount;
}

bool Writer::commit(const VectorBlock& names)
{
    const VectorBlock::Columns& c = names.columns();
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.format = kFormat;
    h.version = version_;
    h.rows = rowid_.size();
    h.codes = codes_;
    h.notes = std::uint32_t(c.notes.count);
    h.languages = std::uint32_t(c.languages.count);
    h.noteBytes = c.notes.count ? c.notes.ends[c.notes.count - 1] : 0;
    h.languageBytes = c.languages.count ? c.languages.ends[c.languages.count - 1] : 0;

    const auto write = [this](const void* data, std::size_t bytes) {
        ok_ = ok_ && (bytes == 0 || file_.write(static_cast<const char*>(data), qint64(bytes)) == qint64(bytes));
    };
    static const char zeros[8] = {};
    const std::uint64_t end = sizeof(Header) + codes_;
    write(zeros, std::size_t(padded(end) - end));
    write(start_.data(), start_.size() * 8);
    write(rowid_.data(), rowid_.size() * 8);
    write(length_.data(), length_.size() * 4);
    write(note_.data(), note_.size() * 4);
    write(language_.data(), language_.size() * 4);
    write(scale_.data(), scale_.size() * 4);
    write(residual_.data(), residual_.size() * 4);
    write(c.notes.ends, c.notes.count * 4);
    write(c.languages.ends, c.languages.count * 4);
    write(c.notes.bytes, h.noteBytes);
    write(c.languages.bytes, h.languageBytes);
    h.bytes = std::uint64_t(file_.size());
    ok_ = ok_ && file_.seek(0) && file_.write(reinterpret_cast<const char*>(&h), sizeof h) == qint64(sizeof h);
    if (!ok_) {
        file_.cancelWriting();
        return false;
    }
    return file_.commit();
}

} // namespace kestrin::VectorFile

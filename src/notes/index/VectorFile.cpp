// The vectors file: a header (magic, format, change count, row count, size), then
// per row the lengths and bytes of the note id, the language and the vector,
// and the row number. Native byte order: the file never leaves this machine.
#include "notes/index/VectorFile.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace kestrin::VectorFile {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'E', 'C', 'T', 'O', 'R', 'S'};
constexpr std::uint32_t kFormat = 1;

struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t reserved;
    std::int64_t version;
    std::uint64_t count;
    std::uint64_t bytes; // the whole file's
};

struct RowHeader {
    std::uint32_t note;
    std::uint32_t language;
    std::uint32_t vector;
    std::uint32_t reserved;
    std::int64_t rowid;
};

// Longer than any row the index writes: a length past it is damage.
constexpr std::uint32_t kLongest = 16u << 20;

} // namespace

Outcome read(const QString& path, std::int64_t version, const Row& row)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Outcome::Missing;
    Header h{};
    if (file.read(reinterpret_cast<char*>(&h), sizeof h) != qint64(sizeof h) || std::memcmp(h.magic, kMagic, 8) != 0
        || h.format != kFormat || h.version != version || h.bytes != std::uint64_t(file.size()))
        return Outcome::Missing;

    // Whole rows are read from a buffer refilled a megabyte at a time.
    std::vector<char> buffer(std::size_t(1) << 20);
    std::size_t begin = 0, end = 0;
    const auto need = [&](std::size_t bytes) {
        if (end - begin >= bytes)
            return true;
        if (bytes > buffer.size())
            buffer.resize(bytes);
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        while (end < bytes) {
            const qint64 got = file.read(buffer.data() + end, qint64(buffer.size() - end));
            if (got <= 0)
                return false;
            end += std::size_t(got);
        }
        return true;
    };
    for (std::uint64_t i = 0; i < h.count; ++i) {
        if (!need(sizeof(RowHeader)))
            return Outcome::Damaged;
        RowHeader r{};
        std::memcpy(&r, buffer.data() + begin, sizeof r);
        if (r.note > kLongest || r.language > kLongest || r.vector > kLongest)
            return Outcome::Damaged;
        const std::size_t size = sizeof r + r.note + r.language + r.vector;
        if (!need(size))
            return Outcome::Damaged;
        const char* p = buffer.data() + begin + sizeof r;
        row(QByteArrayView(p, r.note), QByteArrayView(p + r.note, r.language), r.rowid,
            QByteArrayView(p + r.note + r.language, r.vector));
        begin += size;
    }
    // Nothing may follow the last row.
    return end == begin && file.atEnd() ? Outcome::Read : Outcome::Damaged;
}

Writer::Writer(const QString& path, std::int64_t version) : file_(path), version_(version)
{
    ok_ = file_.open(QIODevice::WriteOnly);
    // The vectors stand for the notes' text: as private as the index.
    file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Header h{};
    ok_ = ok_ && file_.write(reinterpret_cast<const char*>(&h), sizeof h) == qint64(sizeof h);
}

void Writer::add(QByteArrayView note, QByteArrayView language, std::int64_t rowid, QByteArrayView vector)
{
    if (!ok_)
        return;
    const RowHeader r{std::uint32_t(note.size()), std::uint32_t(language.size()), std::uint32_t(vector.size()), 0,
                      rowid};
    ok_ = file_.write(reinterpret_cast<const char*>(&r), sizeof r) == qint64(sizeof r)
          && file_.write(note.data(), note.size()) == note.size()
          && file_.write(language.data(), language.size()) == language.size()
          && file_.write(vector.data(), vector.size()) == vector.size();
    ++count_;
}

bool Writer::commit()
{
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.format = kFormat;
    h.version = version_;
    h.count = count_;
    h.bytes = std::uint64_t(file_.size());
    ok_ = ok_ && file_.seek(0) && file_.write(reinterpret_cast<const char*>(&h), sizeof h) == qint64(sizeof h);
    if (!ok_) {
        file_.cancelWriting();
        return false;
    }
    return file_.commit();
}

} // namespace kestrin::VectorFile

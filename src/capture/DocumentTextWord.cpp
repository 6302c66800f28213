// The main text of a Word 97-2003 document: its WordDocument stream and table
// stream out of the compound file (sector chains through the allocation
// table, small streams through the mini stream), and the text pieces the
// table stream's piece table lists, each either Windows-1252 bytes or UTF-16.
// Every offset, count and chain comes from the file and is checked; a chain
// never visits more sectors than the file has.
#include "text/Windows1252.h"
#include "capture/DocumentText.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kestrin::DocumentText {

namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kMaxRegularSector = 0xFFFFFFFA;
// Far more than a capture keeps: reading stops here, and after this many
// characters read in all (pieces may overlap, text may hide in fields).
constexpr qsizetype kMaxTextUnits = 1 << 20;
constexpr quint64 kMaxCharactersRead = 16u << 20;

quint16 le16(const QByteArray& b, qsizetype at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }

quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
           | quint32(uchar(b[at + 3])) << 24;
}

bool within(const QByteArray& b, quint64 at, quint64 length)
{
    return at <= quint64(b.size()) && length <= quint64(b.size()) - at;
}

// A compound file (OLE2 structured storage), read only as far as streams by name.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& bytes) : b_(bytes) {}

    bool open()
    {
        static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (b_.size() < 512 || std::memcmp(b_.constData(), signature, 8) != 0)
            return false;
        const quint16 shift = le16(b_, 0x1E);
        const quint16 miniShift = le16(b_, 0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return false;
        sectorSize_ = 1u << shift;
        miniSectorSize_ = 1u << miniShift;
        // The header fills sector -1. Only whole sectors count: a file cut
        // short inside its last sector has lost that sector.
        if (quint64(b_.size()) < sectorSize_)
            return false;
        sectors_ = quint32(quint64(b_.size()) / sectorSize_ - 1);
        miniCutoff_ = le32(b_, 0x38);
        if (!readFat())
            return false;
        directory_ = chain(le32(b_, 0x30), std::numeric_limits<quint64>::max());
        if (directory_.size() < 128)
            return false;
        // The root entry's stream is the mini stream.
        if (quint8(directory_[0x42]) != 5)
            return false;
        miniStream_ = chain(le32(directory_, 0x74), entrySize(0));
        miniFat_ = chain(le32(b_, 0x3C), quint64(le32(b_, 0x40)) * sectorSize_);
        return true;
    }

    std::optional<QByteArray> stream(const QString& name) const
    {
        const qsizetype entries = directory_.size() / 128;
        for (qsizetype i = 1; i < entries; ++i) {
            const qsizetype at = i * 128;
            if (quint8(directory_[at + 0x42]) != 2)
                continue;
            const quint16 nameBytes = le16(directory_, at + 0x40);
            if (nameBytes < 2 || nameBytes > 64)
                continue;
            QString entryName;
            for (int k = 0; k + 2 < nameBytes; k += 2)
                entryName.append(QChar(char16_t(le16(directory_, at + k))));
            if (entryName != name)
                continue;
            const quint32 start = le32(directory_, at + 0x74);
            const quint64 size = entrySize(i);
            QByteArray data = size < miniCutoff_ ? miniChain(start, size) : chain(start, size);
            if (quint64(data.size()) < size)
                return std::nullopt;
            return data;
        }
        return std::nullopt;
    }

private:
    quint64 entrySize(qsizetype entry) const
    {
        // Files with 512-byte sectors may leave junk in the high half.
        const qsizetype at = entry * 128 + 0x78;
        const quint64 low = le32(directory_, at);
        return sectorSize_ == 512 ? low : low | quint64(le32(directory_, at + 4)) << 32;
    }

    bool readFat()
    {
        // The sectors holding the allocation table: 109 listed in the header,
        // the rest in a chain of list sectors.
        QList<quint32> fatSectors;
        const quint32 fatCount = le32(b_, 0x2C);
        if (fatCount > sectors_)
            return false;
        for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors.append(le32(b_, 0x4C + 4 * i));
        quint32 listSector = le32(b_, 0x44);
        quint32 visited = 0;
        while (quint32(fatSectors.size()) < fatCount && listSector <= kMaxRegularSector) {
            if (++visited > sectors_ || listSector >= sectors_)
                return false;
            const qsizetype at = qsizetype(listSector + 1) * sectorSize_;
            if (!within(b_, quint64(at), sectorSize_))
                return false;
            const quint32 perSector = sectorSize_ / 4 - 1;
            for (quint32 k = 0; k < perSector && quint32(fatSectors.size()) < fatCount; ++k)
                fatSectors.append(le32(b_, at + 4 * k));
            listSector = le32(b_, at + 4 * perSector);
        }
        fat_.clear();
        fat_.reserve(size_t(fatSectors.size()) * (sectorSize_ / 4));
        for (const quint32 s : fatSectors) {
            if (s >= sectors_)
                return false;
            const qsizetype at = qsizetype(s + 1) * sectorSize_;
            if (!within(b_, quint64(at), sectorSize_))
                return false;
            for (quint32 k = 0; k < sectorSize_ / 4; ++k)
                fat_.push_back(le32(b_, at + 4 * k));
        }
        return !fat_.empty();
    }

    // A stream in regular sectors, at most `size` bytes.
    QByteArray chain(quint32 start, quint64 size) const
    {
        QByteArray out;
        quint32 sector = start;
        quint32 visited = 0;
        while (sector <= kMaxRegularSector && quint64(out.size()) < size) {
            if (sector >= sectors_ || sector >= fat_.size() || ++visited > sectors_)
                break;
            const qsizetype at = qsizetype(sector + 1) * sectorSize_;
            const quint64 take = std::min<quint64>(sectorSize_, size - quint64(out.size()));
            if (!within(b_, quint64(at), take))
                break;
            out.append(b_.constData() + at, qsizetype(take));
            sector = fat_[sector];
        }
        return out;
    }

    // A small stream in the mini stream's 64-byte sectors.
    QByteArray miniChain(quint32 start, quint64 size) const
    {
        QByteArray out;
        quint32 sector = start;
        const quint64 miniSectors = quint64(miniStream_.size()) / miniSectorSize_;
        quint64 visited = 0;
        while (sector != kEndOfChain && quint64(out.size()) < size) {
            if (sector >= miniSectors || quint64(sector) * 4 + 4 > quint64(miniFat_.size()) || ++visited > miniSectors)
                break;
            const quint64 take = std::min<quint64>(miniSectorSize_, size - quint64(out.size()));
            out.append(miniStream_.constData() + qsizetype(sector) * miniSectorSize_, qsizetype(take));
            sector = le32(miniFat_, qsizetype(sector) * 4);
        }
        return out;
    }

    const QByteArray& b_;
    quint32 sectorSize_ = 512;
    quint32 miniSectorSize_ = 64;
    quint32 sectors_ = 0;
    quint32 miniCutoff_ = 4096;
    std::vector<quint32> fat_;
    QByteArray directory_;
    QByteArray miniStream_;
    QByteArray miniFat_;
};

// Word's characters as text: paragraph, line and page ends become line feeds,
// cell ends tabs; of a field only its result shows; objects and other marks go.
class WordText {
public:
    void add(char16_t c)
    {
        ++read_;
        // Surrogates only in whole pairs: a high half not followed by a low one goes.
        const bool lastHigh = !out_.isEmpty() && out_.back().isHighSurrogate();
        if (QChar::isLowSurrogate(c)) {
            if (lastHigh)
                out_.append(QChar(c));
            return;
        }
        if (lastHigh)
            out_.chop(1);
        switch (c) {
        case 0x13: // field start: its instructions follow
            fields_.append(false);
            ++hidden_;
            return;
        case 0x14: // field separator: its result follows
            if (!fields_.isEmpty() && !fields_.last()) {
                fields_.last() = true;
                --hidden_;
            }
            return;
        case 0x15:
            if (!fields_.isEmpty() && !fields_.takeLast())
                --hidden_;
            return;
        default: break;
        }
        if (hidden_ > 0)
            return;
        switch (c) {
        case 0x0D:
        case 0x0B:
        case 0x0C: out_.append(u'\n'); return;
        case 0x07: out_.append(u'\t'); return;
        case 0x09: out_.append(u'\t'); return;
        case 0x1E: out_.append(QChar(0x2011)); return;
        default: break;
        }
        if (c < 0x20)
            return;
        out_.append(QChar(c));
    }

    bool full() const { return out_.size() >= kMaxTextUnits || read_ >= kMaxCharactersRead; }

    QString finish()
    {
        if (!out_.isEmpty() && out_.back().isHighSurrogate())
            out_.chop(1);
        QStringList lines = out_.split(u'\n');
        for (QString& line : lines) {
            qsizetype e = line.size();
            while (e > 0 && (line[e - 1] == u' ' || line[e - 1] == u'\t'))
                --e;
            line.truncate(e);
        }
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.join(u'\n');
    }

private:
    QString out_;
    QList<bool> fields_;   // per open field: whether its result is showing
    qsizetype hidden_ = 0; // open fields still in their instructions
    quint64 read_ = 0;
};

} // namespace

std::optional<QString> doc(const QByteArray& bytes)
{
    CompoundFile file(bytes);
    if (!file.open())
        return std::nullopt;
    const std::optional<QByteArray> word = file.stream(QStringLiteral("WordDocument"));
    if (!word || word->size() < 0x22 + 2 || le16(*word, 0) != 0xA5EC)
        return std::nullopt;
    const quint16 flags = le16(*word, 0x0A);
    if (flags & 0x0100) // encrypted
        return std::nullopt;
    // The file information block: fixed base, then counted arrays of shorts,
    // longs and (offset, length) pairs.
    const quint16 shorts = le16(*word, 0x20);
    const qsizetype longsCountAt = 0x22 + 2 * qsizetype(shorts);
    if (!within(*word, quint64(longsCountAt), 2))
        return std::nullopt;
    const quint16 longs = le16(*word, longsCountAt);
    const qsizetype longsAt = longsCountAt + 2;
    if (longs < 4 || !within(*word, quint64(longsAt), 4ull * longs + 2))
        return std::nullopt;
    const quint32 mainTextLength = le32(*word, longsAt + 12); // ccpText
    const qsizetype pairsCountAt = longsAt + 4 * qsizetype(longs);
    const quint16 pairs = le16(*word, pairsCountAt);
    const qsizetype clxPairAt = pairsCountAt + 2 + 33 * 8; // fcClx, lcbClx
    if (pairs < 34 || !within(*word, quint64(clxPairAt), 8))
        return std::nullopt;
    const quint32 clxAt = le32(*word, clxPairAt);
    const quint32 clxLength = le32(*word, clxPairAt + 4);

    const std::optional<QByteArray> table =
        file.stream((flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table || !within(*table, clxAt, clxLength))
        return std::nullopt;
    // The piece table follows any property runs in the Clx.
    qsizetype at = clxAt;
    const qsizetype clxEnd = qsizetype(clxAt) + qsizetype(clxLength);
    std::optional<QByteArray> pieces;
    while (at < clxEnd) {
        const uchar kind = uchar((*table)[at]);
        if (kind == 0x01 && at + 3 <= clxEnd) {
            const qint16 runLength = qint16(le16(*table, at + 1));
            if (runLength < 0)
                return std::nullopt;
            at += 3 + runLength;
            continue;
        }
        if (kind == 0x02 && at + 5 <= clxEnd) {
            const quint32 length = le32(*table, at + 1);
            if (quint64(at) + 5 + length > quint64(clxEnd))
                return std::nullopt;
            pieces = table->mid(at + 5, qsizetype(length));
        }
        break;
    }
    if (!pieces || pieces->size() < 4 + 12 || (pieces->size() - 4) % 12 != 0)
        return std::nullopt;
    const qsizetype count = (pieces->size() - 4) / 12;
    const qsizetype descriptorsAt = 4 * (count + 1);
    WordText text;
    for (qsizetype i = 0; i < count && !text.full(); ++i) {
        const quint32 cpStart = le32(*pieces, 4 * i);
        const quint32 cpEnd = std::min(le32(*pieces, 4 * (i + 1)), mainTextLength);
        if (cpStart >= cpEnd)
            continue;
        const quint32 fcValue = le32(*pieces, descriptorsAt + 8 * i + 2);
        const bool compressed = fcValue & 0x40000000;
        const quint64 fc = fcValue & 0x3FFFFFFF;
        const quint64 length = cpEnd - cpStart;
        if (compressed) {
            const quint64 from = fc / 2;
            if (!within(*word, from, length))
                return std::nullopt;
            for (quint64 k = 0; k < length && !text.full(); ++k)
                text.add(fromWindows1252(uchar((*word)[qsizetype(from + k)])).unicode());
        } else {
            if (!within(*word, fc, 2 * length))
                return std::nullopt;
            for (quint64 k = 0; k < length && !text.full(); ++k)
                text.add(le16(*word, qsizetype(fc + 2 * k)));
        }
    }
    return text.finish();
}

} // namespace kestrin::DocumentText

// Word 97 documents built byte by byte: a compound file (512-byte sectors,
// small streams in the mini stream, as Word writes them) holding a
// WordDocument stream whose piece table lists the text pieces. Header only,
// so the fuzz targets build documents too.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>

namespace kestrin::test {

// The low `size` bytes of `v`, lowest first: le(0x1234, 2) gives 34 12. Higher bytes are dropped.
inline QByteArray le(quint64 v, int size)
{
    QByteArray o;
    for (int i = 0; i < size; ++i)
        o += char((v >> (8 * i)) & 0xFF);
    return o;
}

// Overwrites `size` bytes in place, so the buffer must already reach that far.
inline void put(QByteArray& b, qsizetype at, quint64 v, int size) { b.replace(at, size, le(v, size)); }

// A compound file with 512-byte sectors holding `streams`; those shorter than
// 4096 bytes live in the mini stream, as in files Word writes.
inline QByteArray compoundFile(const QList<std::pair<QString, QByteArray>>& streams)
{
    constexpr quint32 end = 0xFFFFFFFE;
    QList<QByteArray> sectors;
    QList<quint32> fat;
    // Appends data as a chain of sectors and returns the first one's number. `sectors` and `fat`
    // grow together, so fat[n] names the sector after n. With 3 sectors there, 1000 bytes take
    // sectors 3 and 4: fat[3] is 4 and fat[4] is the end mark. Empty data takes no sector and
    // returns the end mark.
    auto place = [&](const QByteArray& data) -> quint32 {
        if (data.isEmpty())
            return end;
        const quint32 first = quint32(sectors.size());
        for (qsizetype at = 0; at < data.size(); at += 512) {
            sectors << data.mid(at, 512).leftJustified(512, '\0');
            fat << quint32(sectors.size());
        }
        fat.last() = end;
        return first;
    };
    QByteArray mini;
    QByteArray miniFat;
    QList<quint32> starts;
    for (const auto& [name, data] : streams) {
        if (data.size() >= 4096) {
            starts << place(data);
            continue;
        }
        // The same chaining in 64-byte units, numbered from the start of the mini stream: 200
        // bytes take four.
        const quint32 first = quint32(mini.size() / 64);
        for (qsizetype at = 0; at < data.size(); at += 64) {
            mini += data.mid(at, 64).leftJustified(64, '\0');
            miniFat += le(quint32(mini.size() / 64), 4);
        }
        put(miniFat, miniFat.size() - 4, end, 4);
        starts << first;
    }
    // Placed before the directory is built, because the root entry records where the mini stream
    // starts.
    const quint32 miniStart = place(mini);
    const quint32 miniFatStart = place(miniFat);
    QByteArray directory;
    auto entry = [&](const QString& name, int type, quint32 start, quint64 size, quint32 child, quint32 right) {
        QByteArray e(128, '\0');
        for (int i = 0; i < name.size(); ++i)
            put(e, 2 * i, name[i].unicode(), 2);
        // The length counts bytes and includes the ending zero. The name field ends at 0x40, so a
        // name can have at most 31 characters.
        put(e, 0x40, quint64(2 * (name.size() + 1)), 2);
        e[0x42] = char(type);
        e[0x43] = 1; // black
        put(e, 0x44, 0xFFFFFFFF, 4);
        put(e, 0x48, right, 4);
        put(e, 0x4C, child, 4);
        put(e, 0x74, start, 4);
        put(e, 0x78, size, 8);
        directory += e;
    };
    entry(QStringLiteral("Root Entry"), 5, miniStart, quint64(mini.size()), 1, 0xFFFFFFFF);
    // Entry 0 is the root, so stream i is entry i + 1. Each points right to the next: three
    // streams give 1, 2, 3 and then none.
    for (int i = 0; i < streams.size(); ++i)
        entry(streams[i].first, 2, starts[i], quint64(streams[i].second.size()), 0xFFFFFFFF,
              i + 1 < streams.size() ? quint32(i + 2) : 0xFFFFFFFF);
    const quint32 directoryStart = place(directory);
    // The allocation table's own sectors, marked as such.
    const qsizetype fatSectors = (sectors.size() + 127) / 127 + 1;
    // The table follows all other sectors and has entries for its own. With 300 sectors before it,
    // `fatSectors` is 427 / 127 + 1 = 4, and the 304 entries fit in 4 * 128.
    const quint32 fatStart = quint32(sectors.size());
    for (qsizetype i = 0; i < fatSectors; ++i)
        fat << 0xFFFFFFFD;
    QByteArray table;
    for (quint32 f : fat)
        table += le(f, 4);
    table = table.leftJustified(fatSectors * 512, '\xff');
    QByteArray header(512, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put(header, 0x18, 0x3E, 2);
    put(header, 0x1A, 3, 2);
    put(header, 0x1C, 0xFFFE, 2);
    // Sector sizes as powers of two: 9 for the 512 bytes and 6 for the 64 bytes used above.
    put(header, 0x1E, 9, 2);
    put(header, 0x20, 6, 2);
    put(header, 0x2C, quint64(fatSectors), 4);
    put(header, 0x30, directoryStart, 4);
    put(header, 0x38, 4096, 4);
    put(header, 0x3C, miniFatStart, 4);
    put(header, 0x40, quint64((miniFat.size() + 511) / 512), 4);
    put(header, 0x44, end, 4);
    for (int i = 0; i < 109; ++i)
        put(header, 0x4C + 4 * i, i < fatSectors ? fatStart + quint32(i) : 0xFFFFFFFF, 4);
    // The header fills the first 512 bytes, so sector n starts at 512 * (n + 1). The table must
    // come last to match `fatStart`.
    QByteArray out = header;
    for (const QByteArray& s : sectors)
        out += s;
    return out + table;
}

struct Piece {
    QString text;
    // One byte a character when set, else two. Compressed text must stay below U+0100, apart from
    // U+2019.
    bool compressed;
};

// A Word 97 document of `pieces`, the main text being the first
// `mainPieces`; the piece table goes into a table stream of `tableSize` bytes
// at least (small: the mini stream).
inline QByteArray wordDocument(const QList<Piece>& pieces, int mainPieces, quint16 flags = 0x0200, int tableSize = 0)
{
    // The text starts after these 4096 bytes, which also make the stream long enough for ordinary
    // sectors.
    QByteArray word(4096, '\0');
    put(word, 0, 0xA5EC, 2);
    put(word, 2, 0xC1, 2);
    put(word, 0x0A, flags, 2);
    put(word, 0x20, 14, 2); // shorts
    put(word, 62, 22, 2);   // longs
    put(word, 152, 93, 2);  // (offset, length) pairs
    QList<quint32> cps{0};
    QByteArray descriptors;
    quint32 mainLength = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const qsizetype at = word.size();
        if (p.compressed) {
            for (QChar c : p.text)
                word += char(c.unicode() == 0x2019 ? 0x92 : c.unicode());
            // A compressed piece stores twice its offset with bit 30 set: text at 4096 gives
            // 0x40002000.
            descriptors += le(0, 2) + le(quint32(at * 2) | 0x40000000, 4) + le(0, 2);
        } else {
            for (QChar c : p.text)
                word += le(c.unicode(), 2);
            descriptors += le(0, 2) + le(quint32(at), 4) + le(0, 2);
        }
        // Positions count characters, not bytes, with one more position than pieces. Pieces of 5
        // and 3 characters give 0, 5, 8; with `mainPieces` 1 the main text is 5 long.
        cps << cps.last() + quint32(p.text.size());
        if (i < mainPieces)
            mainLength = cps.last();
    }
    put(word, 64 + 12, mainLength, 4);
    QByteArray pieceTable;
    for (quint32 cp : cps)
        pieceTable += le(cp, 4);
    pieceTable += descriptors;
    const QByteArray clx =
        "\x01" + le(2, 2) + QByteArray(2, '\0') + "\x02" + le(quint64(pieceTable.size()), 4) + pieceTable;
    // The 100 filler bytes put the piece table at the offset recorded below.
    QByteArray tableStream = QByteArray(100, 'x') + clx;
    tableStream = tableStream.leftJustified(std::max<qsizetype>(tableSize, tableStream.size()), '\0');
    put(word, 154 + 33 * 8, 100, 4);
    put(word, 154 + 33 * 8 + 4, quint64(clx.size()), 4);
    // Bit 0x0200 of `flags` names the table stream, so the name agrees with the flags written in
    // the header.
    return compoundFile({{QStringLiteral("WordDocument"), word},
                         {(flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"), tableStream},
                         {QStringLiteral("\x05SummaryInformation"), QByteArray(200, 's')}});
}

} // namespace kestrin::test

// Bottom-k sketching: the k lowest hashes of a set estimate how much of it
// another set holds, from the sketch alone and the other set in full.
#include "notes/folder/WordSketch.h"

#include <QList>
#include <QSet>

#include <algorithm>

namespace kestrin::folder {

namespace {

constexpr char kVersion = 1;

bool isWordByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// FNV-1a: the same hash in every run and on every machine.
QSet<quint32> wordHashes(const QByteArray& bytes)
{
    QSet<quint32> out;
    quint32 h = 2166136261u;
    int length = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const unsigned char c = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : ' ';
        if (isWordByte(c)) {
            h = (h ^ (c < 0x80 ? (c | 0x20) : c)) * 16777619u;
            ++length;
            continue;
        }
        if (length > 1) // single letters say nothing of a text
            out.insert(h);
        h = 2166136261u;
        length = 0;
    }
    return out;
}

QList<quint32> lowest(const QSet<quint32>& hashes)
{
    QList<quint32> all(hashes.cbegin(), hashes.cend());
    std::sort(all.begin(), all.end());
    all.resize(std::min<qsizetype>(all.size(), kSketchWords));
    return all;
}

QList<quint32> decode(const QByteArray& sketch)
{
    QList<quint32> out;
    for (qsizetype i = 1; i + 4 <= sketch.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(sketch.constData() + i);
        out.append(quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]));
    }
    return out;
}

} // namespace

QByteArray wordSketch(const QByteArray& bytes)
{
    QByteArray out(1, kVersion);
    for (const quint32 h : lowest(wordHashes(bytes))) {
        const char b[4] = {char(h >> 24), char(h >> 16), char(h >> 8), char(h)};
        out.append(b, 4);
    }
    return out;
}

bool sameText(const QByteArray& sketch, const QByteArray& bytes)
{
    const QList<quint32> before = decode(sketch);
    const QSet<quint32> now = wordHashes(bytes);
    if (before.isEmpty() || now.isEmpty())
        return before.isEmpty() && now.isEmpty();
    // How much of the old words the file holds.
    qsizetype kept = 0;
    for (const quint32 h : before)
        kept += now.contains(h);
    if (kept * 2 >= before.size())
        return true;
    // How much of its words the old file held: every old word hashed no
    // higher than the sketch's last is in the sketch.
    const quint32 ceiling = before.size() < kSketchWords ? 0xFFFFFFFFu : before.back();
    qsizetype seen = 0, held = 0;
    for (const quint32 h : now) {
        if (h > ceiling)
            continue;
        ++seen;
        held += std::binary_search(before.cbegin(), before.cend(), h);
    }
    return seen > 0 && held * 2 >= seen;
}

} // namespace kestrin::folder

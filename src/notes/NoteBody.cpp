#include "notes/NoteBody.h"

#include <QStringDecoder>
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

namespace kestrin {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The bytes a well-formed sequence takes, from its first byte.
qsizetype sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// UTF-16 code units of `utf8` when it is well-formed UTF-8 (as the Unicode
// standard's table of well-formed byte sequences has it): one per sequence,
// two for the four-byte ones (outside the Basic Multilingual Plane); -1
// when it is not. One pass, ASCII eight bytes at a time: a launch counts
// every body of the library, tens of megabytes.
qsizetype wellFormedUtf16Units(QByteArrayView utf8)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = at + utf8.size();
    const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    qsizetype units = 0;
    while (at < end) {
        if (end - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            if ((word & highBits) == 0) {
                units += 8;
                at += 8;
                continue;
            }
        }
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++units;
            ++at;
        } else if (lead < 0xC2) { // a continuation byte, or an overlong lead
            return -1;
        } else if (lead < 0xE0) {
            if (end - at < 2 || !continuation(at[1]))
                return -1;
            ++units;
            at += 2;
        } else if (lead < 0xF5) {
            // Three bytes from E0 on, four from F0 on. The second byte's
            // range keeps out overlong forms (E0 A0.., F0 90..), surrogates
            // (ED ..9F) and code points past U+10FFFF (F4 ..8F).
            const qsizetype length = lead < 0xF0 ? 3 : 4;
            const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
            if (end - at < length || at[1] < low || at[1] > high || !continuation(at[2])
                || (length == 4 && !continuation(at[3])))
                return -1;
            units += length == 4 ? 2 : 1;
            at += length;
        } else {
            return -1;
        }
    }
    return units;
}

// A leading byte-order mark is no part of the text.
QByteArrayView withoutMark(QByteArrayView bytes) { return bytes.startsWith(kByteOrderMark) ? bytes.sliced(3) : bytes; }

// The text of UTF-8 whose own mark is gone already: a U+FEFF it starts with
// is text, as the size counts it. QString::fromUtf8 would drop it as a mark
// too; a decoder that keeps it is slower, and only such text needs it.
QString decoded(QByteArrayView utf8)
{
    if (!utf8.startsWith(kByteOrderMark))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

} // namespace

NoteBody::NoteBody(const QString& text)
{
    if (text.isNull())
        return;
    null_ = false;
    utf8_ = text.isEmpty() ? QByteArray("", 0) : text.toUtf8();
    size_ = text.size();
}

NoteBody NoteBody::fromUtf8(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    NoteBody body;
    body.null_ = false;
    body.utf8_ = normalized(bytes);
    body.size_ = wellFormedUtf16Units(body.utf8_);
    return body;
}

QByteArray NoteBody::normalized(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    bytes = withoutMark(bytes);
    if (!bytes.isValidUtf8())
        return decoded(bytes).toUtf8();
    return QByteArray(bytes.data(), bytes.size());
}

NoteBody NoteBody::inIndex(std::shared_ptr<const Source> source, std::int64_t row, const QString& id,
                           std::optional<QByteArrayView> bytes)
{
    return inIndexOfSize(std::move(source), row, id, bytes && !bytes->isNull() ? storedSize(*bytes) : -1);
}

NoteBody NoteBody::inIndexOfSize(std::shared_ptr<const Source> source, std::int64_t row, const QString& id,
                                 qsizetype size)
{
    NoteBody body;
    body.source_ = std::move(source);
    body.row_ = row;
    body.id_ = id;
    body.null_ = size < 0;
    body.size_ = std::max<qsizetype>(size, 0);
    return body;
}

qsizetype NoteBody::storedSize(QByteArrayView bytes)
{
    const QByteArrayView kept = withoutMark(bytes);
    // Counted as the text it decodes to, as a held body's is.
    const qsizetype units = wellFormedUtf16Units(kept);
    return units >= 0 ? units : decoded(kept).size();
}

qsizetype NoteBody::storedSize(const QString& text)
{
    // Encoding keeps a unit a unit (a lone surrogate becomes one replacement
    // character, a pair four bytes that decode to two units) and a leading
    // U+FEFF becomes the mark that reading takes off.
    return text.size() - (text.startsWith(QChar(0xFEFF)) ? 1 : 0);
}

QByteArray NoteBody::utf8() const
{
    if (!source_)
        return utf8_;
    if (null_)
        return {};
    // A row removed since reads as empty text, never as no text: the note
    // had a body when it was listed.
    QByteArray bytes = normalized(source_->read(row_, id_));
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

NoteBody NoteBody::held() const
{
    if (!source_)
        return *this;
    NoteBody body;
    body.null_ = null_;
    if (null_)
        return body;
    body.utf8_ = utf8();
    body.size_ = wellFormedUtf16Units(body.utf8_);
    return body;
}

QString NoteBody::toString() const
{
    if (null_)
        return {};
    if (!source_)
        return decoded(utf8_);
    // Decoding the row's bytes gives what decoding them normalized would (a
    // sequence that isn't well formed becomes U+FFFD either way): they are
    // decoded as read, without the pass that checks them and the copy.
    const QByteArray bytes = source_->read(row_, id_);
    return decoded(bytes.isNull() ? QByteArrayView("", 0) : withoutMark(bytes));
}

QString NoteBody::left(qsizetype n) const
{
    if (n < 0 || (!source_ && n >= size_))
        return toString();
    const QByteArray bytes = utf8();
    if (n == 0)
        return decoded(QByteArrayView(bytes.constData(), 0));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype at = 0;
    for (qsizetype units = 0; units < n && at < bytes.size();) {
        const qsizetype length = sequenceLength(data[at]);
        units += length == 4 ? 2 : 1;
        at += length;
    }
    QString out = decoded(QByteArrayView(bytes.constData(), std::min(at, bytes.size())));
    // A character outside the Basic Multilingual Plane may straddle the cut.
    out.truncate(n);
    return out;
}

bool operator==(const NoteBody& a, const NoteBody& b)
{
    if (a.source_ && a.source_ == b.source_ && a.row_ == b.row_ && a.id_ == b.id_)
        return true; // both read the same row
    if (!a.source_ && !b.source_)
        return a.utf8_ == b.utf8_;
    // A size counted at listing may be older than the text a read gives.
    return a.utf8() == b.utf8();
}

bool operator==(const NoteBody& a, const QString& b)
{
    if (!a.source_ && a.size_ != b.size())
        return false;
    return a.toString() == b;
}

} // namespace kestrin

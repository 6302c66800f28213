#include "notes/NoteBody.h"

namespace kestrin {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The bytes a well-formed sequence takes, from its first byte.
qsizetype sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// UTF-16 code units of well-formed UTF-8: one per sequence, two for the
// four-byte ones (outside the Basic Multilingual Plane).
qsizetype utf16Units(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

} // namespace

NoteBody::NoteBody(const QString& text)
{
    if (text.isNull())
        return;
    utf8_ = text.isEmpty() ? QByteArray("", 0) : text.toUtf8();
    size_ = text.size();
}

NoteBody NoteBody::fromUtf8(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(3);
    if (!bytes.isValidUtf8())
        return NoteBody(QString::fromUtf8(bytes));
    NoteBody body;
    body.utf8_ = QByteArray(bytes.data(), bytes.size());
    body.size_ = utf16Units(bytes);
    return body;
}

QString NoteBody::left(qsizetype n) const
{
    if (n < 0 || n >= size_)
        return toString();
    if (n == 0)
        return QString::fromUtf8(utf8_.constData(), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8_.constData());
    qsizetype at = 0;
    for (qsizetype units = 0; units < n && at < utf8_.size();) {
        const qsizetype length = sequenceLength(bytes[at]);
        units += length == 4 ? 2 : 1;
        at += length;
    }
    QString out = QString::fromUtf8(utf8_.constData(), at);
    // A character outside the Basic Multilingual Plane may straddle the cut.
    out.truncate(n);
    return out;
}

} // namespace kestrin

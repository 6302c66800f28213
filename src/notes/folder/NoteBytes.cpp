// Each stretch of text between changes is encoded again and compared with
// the file's bytes at that place before those bytes are kept: a stretch that
// doesn't come out the same (bytes the decoder replaced, an encoding with
// state) refuses the change instead of rewriting it.
#include "notes/folder/NoteBytes.h"

#include "text/TextEncoding.h"

#include <cstring>

namespace kestrin::folder {

NoteBytes NoteBytes::decode(const QByteArray& bytes)
{
    NoteBytes d;
    d.bytes = bytes;
    int markLength = 0;
    const QByteArray bom = text::bomEncoding(bytes, &markLength);
    const QByteArray rest = bytes.mid(markLength);
    d.mark = bytes.left(markLength);
    if (!bom.isEmpty())
        d.encoding = bom;
    else if (text::isUtf8(rest))
        d.encoding = "UTF-8";
    else
        d.encoding = text::detectEncoding(rest, false);
    // The detector may guess a wide encoding for a short line of Latin text;
    // wide text has zero bytes.
    if ((d.encoding.startsWith("UTF-16") || d.encoding.startsWith("UTF-32")) && bom.isEmpty() && !rest.contains('\0'))
        d.encoding = "windows-1252";
    if (d.encoding == "UTF-8")
        d.text = QString::fromUtf8(rest);
    else
        d.text = text::decode(rest, d.encoding).value_or(QString::fromUtf8(rest));
    return d;
}

std::optional<QByteArray> NoteBytes::encode(const QString& s) const
{
    if (encoding == "UTF-8")
        return s.toUtf8();
    return text::encode(s, encoding);
}

QString NoteBytes::lineEnd() const
{
    qsizetype crlf = 0, lf = 0, cr = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == QLatin1Char('\n')) {
            ++lf;
        }
    }
    if (crlf > lf && crlf >= cr)
        return QStringLiteral("\r\n");
    if (cr > lf && cr > crlf)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

std::optional<QByteArray> splicedBytes(const NoteBytes& file, const QList<Splice>& splices, SpliceFailure* failure)
{
    const auto fail = [&](SpliceFailure why) -> std::optional<QByteArray> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (failure)
        *failure = SpliceFailure::none;
    QByteArray out = file.mark;
    out.reserve(file.bytes.size() + 256);
    qsizetype byte = file.mark.size();
    qsizetype at = 0;
    // Keeps the file's own bytes for the text [at, until), after checking they read as it.
    const auto keep = [&](qsizetype until, bool copy) {
        const std::optional<QByteArray> b = file.encode(file.text.mid(at, until - at));
        if (!b || byte + b->size() > file.bytes.size()
            || std::memcmp(b->constData(), file.bytes.constData() + byte, size_t(b->size())) != 0)
            return false;
        if (copy)
            out += *b;
        byte += b->size();
        at = until;
        return true;
    };
    for (const Splice& s : splices) {
        if (s.from < at || s.to < s.from || s.to > file.text.size())
            return fail(SpliceFailure::notInPlace);
        if (!keep(s.from, true) || !keep(s.to, false))
            return fail(SpliceFailure::notInPlace);
        const std::optional<QByteArray> made = file.encode(s.text);
        if (!made)
            return fail(SpliceFailure::cantHold);
        out += *made;
    }
    if (!keep(file.text.size(), true) || byte != file.bytes.size())
        return fail(SpliceFailure::notInPlace);
    return out;
}

} // namespace kestrin::folder

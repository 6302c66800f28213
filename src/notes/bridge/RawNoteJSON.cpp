// Ordered writing of RawNote JSON (Qt's own writer sorts keys) and its decoding.
#include "notes/bridge/RawNoteJSON.h"

#include "base/DecodeError.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrin::RawNoteJSON {

namespace {

// Broken syntax and valid JSON of the wrong shape both end in this one text; a missing key is
// reported by RawNote::fromJson instead.
const QString kNotJSON = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

// The order here is the key order of both compact and prettyList. They append keys without
// escaping, so a new key must not hold a quote, backslash or control character.
QList<std::pair<const char*, QString>> fields(const RawNote& n)
{
    QList<std::pair<const char*, QString>> out{
        {"id", n.id}, {"title", n.title}, {"body", n.body}, {"folder", n.folder}};
    // folderId and file are tested for presence, so one that is present but empty is still written
    // as ""; aliases and description count as absent when empty.
    if (n.folderId)
        out.append({"folderId", *n.folderId});
    out.append({"created", n.created});
    out.append({"modified", n.modified});
    if (n.file)
        out.append({"file", *n.file});
    if (!n.aliases.isEmpty())
        out.append({"aliases", n.aliases});
    if (!n.description.isEmpty())
        out.append({"description", n.description});
    return out;
}

QJsonDocument parse(const QByteArray& json)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(kNotJSON);
    return doc;
}

} // namespace

namespace {

// `v` must be 0 to 15; 11 gives 'b'.
char hexDigit(char16_t v) { return char(v < 10 ? '0' + v : 'a' + v - 10); }

// Appends `text` as a JSON string literal, escaped as Qt's JSON writer does:
// quote, backslash and control characters escaped, the rest UTF-8, and a
// surrogate without its partner as a \u escape. Written straight into `out`:
// a note's text may be megabytes, and every copy of it is fresh memory.
void appendQuoted(QByteArray& out, QStringView text)
{
    // Most text is a byte or so per character; growing geometrically past
    // that keeps a list of many notes from being copied note by note.
    const qsizetype need = out.size() + text.size() + text.size() / 4 + 2;
    // The estimate is no upper bound: 100 units appended to an empty array ask for 127 bytes,
    // while three-byte characters would fill 300. The appends below grow the array for the rest.
    if (need > out.capacity())
        out.reserve(std::max(need, 2 * out.capacity()));
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case u'"': out += '"'; break;
            case u'\\': out += '\\'; break;
            case 0x08: out += 'b'; break;
            case 0x0C: out += 'f'; break;
            case 0x0A: out += 'n'; break;
            case 0x0D: out += 'r'; break;
            case 0x09: out += 't'; break;
            default:
                out += "u00";
                out += hexDigit(u >> 4);
                out += hexDigit(u & 0xF);
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The ++i consumes the low surrogate too, so the loop doesn't meet it again as a lone
            // one. U+1F600 comes out as F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, text[++i].unicode());
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigit((u >> shift) & 0xF);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

} // namespace

QByteArray quote(const QString& text)
{
    QByteArray out;
    appendQuoted(out, text);
    return out;
}

// Line feeds inside values are escaped, which keeps the note on one line.
// RawNoteListDecoder::fallBack rebuilds its array from these objects, so they must decode to the
// same note.
QByteArray compact(const RawNote& note)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : fields(note)) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        appendQuoted(out, value);
    }
    out += '}';
    return out;
}

QByteArray prettyList(const QList<RawNote>& notes)
{
    // The loop below would give no blank line between the brackets, so the empty list is written
    // apart.
    if (notes.isEmpty())
        return "[\n\n]\n";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < notes.size(); ++i) {
        out += "  {\n";
        const auto f = fields(notes[i]);
        for (qsizetype k = 0; k < f.size(); ++k) {
            out += "    \"";
            out += f[k].first;
            out += "\" : ";
            appendQuoted(out, f[k].second);
            out += k + 1 < f.size() ? ",\n" : "\n";
        }
        out += i + 1 < notes.size() ? "  },\n" : "  }\n";
    }
    out += "]\n";
    return out;
}

RawNote decode(const QByteArray& json)
{
    const QJsonDocument doc = parse(json);
    if (!doc.isObject())
        throw DecodeError(kNotJSON);
    return RawNote::fromJson(doc.object());
}

QList<RawNote> decodeList(const QByteArray& json) { return RawNoteListDecoder::decode(json); }

// RawNoteListDecoder::finish falls back to this, so it must not go through decodeList, which would
// lead back here. One bad element fails the whole list.
QList<RawNote> decodeListByDocument(const QByteArray& json)
{
    const QJsonDocument doc = parse(json);
    if (!doc.isArray())
        throw DecodeError(kNotJSON);
    QList<RawNote> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        // Without this check toObject would turn a null or a number into an empty object, and the
        // error would name a missing key instead of the format.
        if (!v.isObject())
            throw DecodeError(kNotJSON);
        out.append(RawNote::fromJson(v.toObject()));
    }
    return out;
}

} // namespace kestrin::RawNoteJSON

// The one-pass reader of the bulk reply, and its way back to QJsonDocument.
#include "notes/bridge/RawNoteListDecoder.h"

#include "base/DecodeError.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kestrin {

namespace {

using Byte = unsigned char;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load8(const char* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// Nonzero when a byte of `x` is zero (may also flag bytes above a zero one).
constexpr std::uint64_t zeroByte(std::uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Nonzero when one of eight bytes ends a plain run inside a string: a quote, a
// backslash, a control character or the start of a multi-byte character.
constexpr std::uint64_t stopsPlainRun(std::uint64_t x)
{
    return zeroByte(x ^ (kOnes * '"')) | zeroByte(x ^ (kOnes * '\\')) | ((x - kOnes * 0x20) & ~x & kHighs)
           | (x & kHighs);
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* skipSpace(const char* p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char16_t hex4(const char* p)
{
    return char16_t(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]));
}

// The keys of a note, in the order their failures are reported.
enum Key {
    Id,
    Title,
    Body,
    Folder,
    FolderId,
    Created,
    Modified,
    File,
    Aliases,
    Description,
    KeyCount,
    Other = KeyCount
};
constexpr const char* kKeyNames[KeyCount] = {"id",      "title",    "body", "folder",  "folderId",
                                             "created", "modified", "file", "aliases", "description"};

Key keyOf(const char* p, qsizetype n)
{
    for (int k = 0; k < KeyCount; ++k)
        if (qsizetype(std::strlen(kKeyNames[k])) == n && std::memcmp(kKeyNames[k], p, size_t(n)) == 0)
            return Key(k);
    return Other;
}

enum class Scan { Read, NeedMore, Unusual };

// A string literal's text between its quotes, checked.
struct Literal {
    const char* begin = nullptr;
    const char* end = nullptr;
    qsizetype units = 0; // UTF-16 code units it decodes to
};

// Checks the string literal whose opening quote `p` points at and moves `p`
// past its closing quote. Unusual: raw control characters, escapes other than
// JSON's own, bytes that aren't well-formed UTF-8 (what QJsonDocument does with
// those is left to it).
Scan scanLiteral(const char*& p, const char* end, Literal& out)
{
    const char* q = p + 1;
    bool escaped = false;
    qsizetype saved = 0; // bytes that decode to no code unit of their own
    for (;;) {
        while (end - q >= 8 && !stopsPlainRun(load8(q)))
            q += 8;
        if (q == end)
            return Scan::NeedMore;
        const Byte c = Byte(*q);
        if (c == '"')
            break;
        if (c == '\\') {
            if (end - q < 2)
                return Scan::NeedMore;
            escaped = true;
            switch (q[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                q += 2;
                saved += 1;
                continue;
            case 'u':
                if (end - q < 6)
                    return Scan::NeedMore;
                for (int i = 2; i < 6; ++i)
                    if (hexValue(q[i]) < 0)
                        return Scan::Unusual;
                q += 6;
                saved += 5;
                continue;
            default: return Scan::Unusual;
            }
        }
        if (c < 0x20)
            return Scan::Unusual;
        if (c < 0x80) {
            ++q;
            continue;
        }
        // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
        int length;
        Byte low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return Scan::Unusual;
        }
        if (end - q < length)
            return Scan::NeedMore;
        if (Byte(q[1]) < low || Byte(q[1]) > high)
            return Scan::Unusual;
        for (int i = 2; i < length; ++i)
            if ((Byte(q[i]) & 0xC0) != 0x80)
                return Scan::Unusual;
        q += length;
        saved += length == 4 ? 2 : length - 1;
    }
    const char* begin = p + 1;
    // QJsonDocument drops a byte order mark that starts the text of a string
    // without escapes (and only there).
    if (!escaped && q - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
        saved -= 2;
    }
    out.begin = begin;
    out.end = q;
    out.units = (q - out.begin) - saved;
    p = q + 1;
    return Scan::Read;
}

// The text of a literal scanLiteral accepted, in a string of exactly its size.
QString decodeLiteral(const Literal& l)
{
    const qsizetype bytes = l.end - l.begin;
    if (l.units == bytes)
        return QString::fromLatin1(l.begin, bytes); // plain ASCII: no escape, no multi-byte character
    QString out(l.units, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const char* q = l.begin;
    while (q < l.end) {
        const char* r = q;
        while (l.end - r >= 8) {
            const std::uint64_t x = load8(r);
            if ((x & kHighs) | zeroByte(x ^ (kOnes * '\\')))
                break;
            r += 8;
        }
        while (r < l.end && Byte(*r) < 0x80 && *r != '\\')
            ++r;
        d = std::copy(reinterpret_cast<const Byte*>(q), reinterpret_cast<const Byte*>(r), d);
        q = r;
        if (q == l.end)
            break;
        const Byte c = Byte(*q);
        if (c == '\\') {
            switch (q[1]) {
            case 'b': *d++ = u'\b'; break;
            case 'f': *d++ = u'\f'; break;
            case 'n': *d++ = u'\n'; break;
            case 'r': *d++ = u'\r'; break;
            case 't': *d++ = u'\t'; break;
            case 'u':
                *d++ = hex4(q + 2);
                q += 4;
                break;                                   // a surrogate stays as it is, paired or not
            default: *d++ = char16_t(Byte(q[1])); break; // quote, backslash, slash
            }
            q += 2;
        } else if (c < 0xE0) {
            *d++ = char16_t((c & 0x1F) << 6 | (Byte(q[1]) & 0x3F));
            q += 2;
        } else if (c < 0xF0) {
            *d++ = char16_t((c & 0x0F) << 12 | (Byte(q[1]) & 0x3F) << 6 | (Byte(q[2]) & 0x3F));
            q += 3;
        } else {
            const char32_t u = char32_t(c & 0x07) << 18 | char32_t(Byte(q[1]) & 0x3F) << 12
                               | char32_t(Byte(q[2]) & 0x3F) << 6 | char32_t(Byte(q[3]) & 0x3F);
            *d++ = QChar::highSurrogate(u);
            *d++ = QChar::lowSurrogate(u);
            q += 4;
        }
    }
    Q_ASSERT(d == reinterpret_cast<char16_t*>(out.data()) + out.size());
    return out;
}

} // namespace

RawNoteListDecoder::Step RawNoteListDecoder::readNote(qsizetype& at)
{
    enum class Kind : unsigned char { Missing, Null, Text };
    Kind kind[KeyCount] = {};
    Literal text[KeyCount];

    const char* const end = raw_.constData() + raw_.size();
    const char* p = skipSpace(raw_.constData() + at + 1, end);
    if (p == end)
        return Step::NeedMore;
    if (*p == '}') {
        ++p;
    } else {
        for (;;) {
            if (*p != '"')
                return Step::Unusual;
            const char* keyBegin = ++p;
            while (p < end && *p != '"') {
                if (*p == '\\' || Byte(*p) < 0x20 || Byte(*p) >= 0x80)
                    return Step::Unusual;
                ++p;
            }
            if (p == end)
                return Step::NeedMore;
            const Key key = keyOf(keyBegin, p - keyBegin);
            p = skipSpace(p + 1, end);
            if (p == end)
                return Step::NeedMore;
            if (*p != ':')
                return Step::Unusual;
            p = skipSpace(p + 1, end);
            if (p == end)
                return Step::NeedMore;
            // A key given twice is left to QJsonDocument, which keeps the last.
            if (key != Other && kind[key] != Kind::Missing)
                return Step::Unusual;
            if (*p == '"') {
                Literal l;
                switch (scanLiteral(p, end, l)) {
                case Scan::NeedMore: return Step::NeedMore;
                case Scan::Unusual: return Step::Unusual;
                case Scan::Read: break;
                }
                if (key != Other) {
                    kind[key] = Kind::Text;
                    text[key] = l;
                }
            } else if (*p == 'n') {
                if (end - p < 4)
                    return Step::NeedMore;
                if (std::memcmp(p, "null", 4) != 0)
                    return Step::Unusual;
                p += 4;
                if (key != Other)
                    kind[key] = Kind::Null;
            } else {
                return Step::Unusual;
            }
            p = skipSpace(p, end);
            if (p == end)
                return Step::NeedMore;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',')
                return Step::Unusual;
            p = skipSpace(p + 1, end);
            if (p == end)
                return Step::NeedMore;
        }
    }
    at = p - raw_.constData();

    if (error_)
        return Step::Read; // the list fails anyway; only the rest's syntax still counts
    for (int k = 0; k < KeyCount; ++k) {
        if (k == FolderId || k == File || k == Aliases || k == Description || kind[k] == Kind::Text)
            continue;
        // The note fails: as far as that goes, it is this object, whose
        // failure RawNote::fromJson names; the fallback gets it too.
        QJsonObject failed;
        for (int j = 0; j < KeyCount; ++j)
            if (kind[j] != Kind::Missing)
                failed.insert(QLatin1String(kKeyNames[j]),
                              kind[j] == Kind::Text ? QJsonValue(QString()) : QJsonValue());
        try {
            RawNote::fromJson(failed);
        } catch (const DecodeError& e) {
            error_ = e.message();
        }
        Q_ASSERT(error_);
        failed_ = QJsonDocument(failed).toJson(QJsonDocument::Compact);
        notes_.clear();
        return Step::Read;
    }
    RawNote& n = notes_.emplace_back();
    n.id = decodeLiteral(text[Id]);
    n.title = decodeLiteral(text[Title]);
    n.body = decodeLiteral(text[Body]);
    n.folder = decodeLiteral(text[Folder]);
    if (kind[FolderId] == Kind::Text)
        n.folderId = decodeLiteral(text[FolderId]);
    n.created = decodeLiteral(text[Created]);
    n.modified = decodeLiteral(text[Modified]);
    if (kind[File] == Kind::Text)
        n.file = decodeLiteral(text[File]);
    if (kind[Aliases] == Kind::Text)
        n.aliases = decodeLiteral(text[Aliases]);
    if (kind[Description] == Kind::Text)
        n.description = decodeLiteral(text[Description]);
    return Step::Read;
}

void RawNoteListDecoder::advance(bool final)
{
    for (;;) {
        const char* const begin = raw_.constData();
        pos_ = skipSpace(begin + pos_, begin + raw_.size()) - begin;
        if (pos_ == raw_.size())
            return;
        const char c = begin[pos_];
        switch (state_) {
        case State::Start:
            if (c != '[')
                return fallBack();
            ++pos_;
            state_ = State::First;
            continue;
        case State::First:
        case State::Next:
            if (c == ']' && state_ == State::First) {
                ++pos_;
                state_ = State::Done;
                continue;
            }
            if (c != '{')
                return fallBack();
            break;
        case State::AfterNote:
            if (c == ',') {
                ++pos_;
                state_ = State::Next;
            } else if (c == ']') {
                ++pos_;
                state_ = State::Done;
            } else {
                return fallBack();
            }
            continue;
        case State::Done: // anything but space (or the object's end) after the array
            if (c == '}' && closesObject_ && !closed_) {
                ++pos_;
                closed_ = true;
                continue;
            }
            return fallBack();
        case State::Fallback: return fallBack();
        }
        qsizetype at = pos_;
        switch (readNote(at)) {
        case Step::Read:
            pos_ = at;
            state_ = State::AfterNote;
            continue;
        case Step::NeedMore:
            // Read this note again once what is unread has doubled: a note
            // arriving in many pieces is then read a bounded number of times.
            if (!final)
                retryAt_ = raw_.size() + std::max<qsizetype>(4096, raw_.size() - pos_);
            return;
        case Step::Unusual: return fallBack();
        }
    }
}

void RawNoteListDecoder::fallBack()
{
    if (state_ == State::Fallback)
        return;
    if (state_ != State::Start) {
        // The bytes already read are gone: the array so far is written again
        // (QJsonDocument reads every string back as it was), or, once a note
        // has failed, only a note that fails the same way, since nothing
        // before it can change the outcome.
        QByteArray rebuilt = "[";
        if (failed_.isEmpty()) {
            for (const RawNote& n : std::as_const(notes_)) {
                if (rebuilt.size() > 1)
                    rebuilt += ',';
                rebuilt += RawNoteJSON::compact(n);
            }
        } else {
            rebuilt += failed_;
        }
        if (state_ == State::Next)
            rebuilt += ',';
        else if (state_ == State::Done)
            rebuilt += closed_ ? "]}" : "]";
        rebuilt += QByteArrayView(raw_).sliced(pos_);
        raw_ = std::move(rebuilt);
        pos_ = 0;
    }
    state_ = State::Fallback;
    notes_ = {};
    error_.reset();
    failed_ = {};
}

void RawNoteListDecoder::feed(QByteArrayView bytes)
{
    raw_.append(bytes);
    if (state_ == State::Fallback || raw_.size() < retryAt_)
        return;
    advance(false);
    // Only the note being read is kept; the front of a QByteArray is dropped
    // without moving the rest.
    if (pos_ >= 1024 && state_ != State::Start && state_ != State::Fallback) {
        raw_.remove(0, pos_);
        retryAt_ -= pos_;
        pos_ = 0;
    }
}

void RawNoteListDecoder::close()
{
    if (state_ != State::Fallback)
        advance(true);
}

QList<RawNote> RawNoteListDecoder::finish()
{
    close();
    if (isComplete()) {
        raw_ = {};
        if (error_)
            throw DecodeError(*error_);
        return std::move(notes_);
    }
    fallBack();
    QByteArray all = std::move(raw_);
    raw_ = {};
    if (closesObject_) {
        // The object's end is no part of the array; a reply cut short lacks it.
        all = all.trimmed();
        if (!all.endsWith('}'))
            throw DecodeError(QStringLiteral("the notes host's reply ended early"));
        all.chop(1);
    }
    return RawNoteJSON::decodeListByDocument(all);
}

QList<RawNote> RawNoteListDecoder::decode(const QByteArray& json)
{
    RawNoteListDecoder decoder;
    decoder.raw_ = json; // shared, not copied
    return decoder.finish();
}

} // namespace kestrin

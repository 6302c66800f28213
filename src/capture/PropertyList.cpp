// Binary and XML property lists.
#include "capture/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cstring>
#include <vector>

namespace kestrin::PropertyList {

namespace {

// Both readers call themselves for nested values, so this limit bounds the stack that a deeply
// nested input can use. The top value has depth 0.
constexpr int kMaxDepth = 256;

// Seconds since 2001-01-01 00:00 UTC, the lists' epoch.
QDateTime fromReferenceSeconds(double seconds)
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Written as a negated range so that NaN fails it too. The bound keeps the milliseconds below
    // 1e14, well inside a qint64. A value outside it gives an invalid QDateTime, which the binary
    // reader still returns as a value, not as a failure.
    if (!(seconds > -1e11 && seconds < 1e11))
        return {};
    return epoch.addMSecs(qint64(seconds * 1000.0));
}

// Reads a binary list by following references from its top object. read() checks the trailer and
// sets the sizes and limits that the other methods rely on; object() handles repeats, cycles and
// depth; decode() turns one object's bytes into a value and calls object() for its children. The
// reader keeps a pointer to the bytes, not a copy, so they must outlive it.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& bytes)
        : d_(reinterpret_cast<const uchar*>(bytes.constData())), n_(quint64(bytes.size()))
    {
    }

    std::optional<QVariant> read()
    {
        // At least an 8-byte header and a 32-byte trailer. Testing the size first keeps the
        // comparison inside the data and the subtraction below from wrapping. The header's eighth
        // byte is not compared.
        if (n_ < 8 + 32 || std::memcmp(d_, "bplist0", 7) != 0)
            return std::nullopt;
        end_ = n_ - 32; // objects and offsets live before the trailer
        const uchar* trailer = d_ + end_;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = be(trailer + 8, 8);
        const quint64 top = be(trailer + 16, 8);
        tableAt_ = be(trailer + 24, 8);
        // The order matters: the object count is bounded by the data size before it is multiplied,
        // so the product can't wrap, and the table's start is bounded before it is subtracted.
        // Once this passes, the table entry of each reference below objects_ lies inside the data,
        // and the two vectors below can't be made larger than the input justifies.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objects_ == 0 || objects_ > end_
            || top >= objects_ || tableAt_ > end_ || objects_ * offsetSize_ > end_ - tableAt_)
            return std::nullopt;
        memo_.assign(objects_, std::nullopt);
        state_.assign(objects_, 0);
        return object(top, 0);
    }

private:
    // Reads size bytes, most significant first: 0x01 0x2C gives 300. The caller has checked that
    // the bytes exist and that there are at most 8.
    static quint64 be(const uchar* p, int size)
    {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // The length in a marker's low nibble, or the integer after it (0xF).
    bool length(quint64 at, quint64& count, quint64& dataAt) const
    {
        count = d_[at] & 0x0F;
        dataAt = at + 1;
        // Marker 0x53 means three characters starting at the next byte. With 0x5F 0x10 0x14 the
        // nibble is 0xF, the integer marker 0x10 announces one byte, that byte gives 20, and the
        // data starts three bytes after the marker.
        if (count != 0x0F)
            return true;
        if (dataAt >= end_ || (d_[dataAt] & 0xF0) != 0x10)
            return false;
        const int size = 1 << (d_[dataAt] & 0x0F);
        // dataAt is known to be below end_ here, so the subtraction can't wrap.
        if (size > 8 || quint64(size) > end_ - dataAt - 1)
            return false;
        count = be(d_ + dataAt + 1, size);
        dataAt += 1 + size;
        return true;
    }

    bool fits(quint64 at, quint64 count, quint64 unit) const
    {
        // Divides instead of multiplying, because a huge count from the input could overflow a
        // product. With 10 bytes left and a unit of 4, the quotient is 2: a count of 2 fits, 3
        // doesn't.
        return at <= end_ && (unit == 0 || count <= (end_ - at) / unit);
    }

    std::optional<QVariant> object(quint64 ref, int depth)
    {
        // References come straight from the input, so they are checked here before they index the
        // vectors.
        if (ref >= objects_ || depth > kMaxDepth)
            return std::nullopt;
        if (memo_[ref])
            return memo_[ref];
        if (state_[ref] != 0)
            return std::nullopt; // a cycle, or an object already found unreadable
        // Marked before decoding, so an object that reaches itself through its children meets
        // state 1 with no stored value and is refused. After a success the state stays 1, but the
        // stored value is found first. State 2 keeps an unreadable object from being decoded
        // again.
        state_[ref] = 1;
        std::optional<QVariant> value = decode(ref, depth);
        if (value)
            memo_[ref] = value;
        else
            state_[ref] = 2;
        return value;
    }

    std::optional<QVariant> decode(quint64 ref, int depth)
    {
        const quint64 at = be(d_ + tableAt_ + ref * offsetSize_, offsetSize_);
        // An offset below 8 would point into the header.
        if (at < 8 || at >= end_)
            return std::nullopt;
        const uchar marker = d_[at];
        const uchar kind = marker & 0xF0;
        switch (kind) {
        case 0x00:
            // Other markers of this group give an empty QVariant, which counts as a value, so a
            // list holding one is still read.
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            return QVariant();
        case 0x10:
        case 0x80: { // integers, and UIDs as integers
            // Marker 0x12 has 4 bytes (1 << 2) and marker 0x81 has 2 (1 + 1).
            const int size = kind == 0x10 ? 1 << (marker & 0x0F) : (marker & 0x0F) + 1;
            if (size > 16 || !fits(at + 1, quint64(size), 1))
                return std::nullopt;
            // 16-byte integers keep their low 8 bytes.
            const int skip = size > 8 ? size - 8 : 0;
            const quint64 v = be(d_ + at + 1 + skip, size - skip);
            // An integer of 8 bytes or more can come out negative through this cast. Shorter ones
            // are read as unsigned: a single byte 0xFF gives 255.
            return QVariant(qint64(v));
        }
        case 0x20: {
            const int size = 1 << (marker & 0x0F);
            if ((size != 4 && size != 8) || !fits(at + 1, quint64(size), 1))
                return std::nullopt;
            return QVariant(real(at + 1, size));
        }
        case 0x30:
            if (marker != 0x33 || !fits(at + 1, 8, 1))
                return std::nullopt;
            return QVariant(fromReferenceSeconds(real(at + 1, 8)));
        case 0x40:
        case 0x50:
        case 0x60:
        case 0x70: {
            quint64 count = 0, dataAt = 0;
            // The count of a 0x60 string is in UTF-16 units of two bytes each; for the other kinds
            // here it is in bytes.
            const quint64 unit = kind == 0x60 ? 2 : 1;
            if (!length(at, count, dataAt) || !fits(dataAt, count, unit))
                return std::nullopt;
            const char* p = reinterpret_cast<const char*>(d_ + dataAt);
            if (kind == 0x40)
                return QVariant(QByteArray(p, qsizetype(count)));
            if (kind == 0x50)
                return QVariant(QString::fromLatin1(p, qsizetype(count)));
            if (kind == 0x70)
                return QVariant(QString::fromUtf8(p, qsizetype(count)));
            QString s(qsizetype(count), Qt::Uninitialized);
            // Each unit is put together from its two bytes, high byte first, so the result doesn't
            // depend on the machine's byte order.
            for (quint64 i = 0; i < count; ++i)
                s[qsizetype(i)] = QChar(char16_t(be(d_ + dataAt + 2 * i, 2)));
            return QVariant(s);
        }
        case 0xA0:
        case 0xC0: {
            quint64 count = 0, refsAt = 0;
            if (!length(at, count, refsAt) || !fits(refsAt, count, refSize_))
                return std::nullopt;
            QVariantList list;
            for (quint64 i = 0; i < count; ++i) {
                std::optional<QVariant> item = object(be(d_ + refsAt + i * refSize_, refSize_), depth + 1);
                // One unreadable item refuses the whole array, and so everything that contains it.
                if (!item)
                    return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case 0xD0: {
            quint64 count = 0, refsAt = 0;
            // The test against end_ comes first so that doubling the count can't wrap.
            if (!length(at, count, refsAt) || count > end_ || !fits(refsAt, 2 * count, refSize_))
                return std::nullopt;
            QVariantMap map;
            for (quint64 i = 0; i < count; ++i) {
                const std::optional<QVariant> key = object(be(d_ + refsAt + i * refSize_, refSize_), depth + 1);
                if (!key || key->typeId() != QMetaType::QString)
                    return std::nullopt;
                // The references of all keys come first, then those of all values: with three
                // entries, key 0 is at position 0 and its value at position 3. When a key is
                // repeated, the later value replaces the earlier one.
                std::optional<QVariant> value = object(be(d_ + refsAt + (count + i) * refSize_, refSize_), depth + 1);
                if (!value)
                    return std::nullopt;
                map.insert(key->toString(), *value);
            }
            return QVariant(map);
        }
        default: return std::nullopt;
        }
    }

    double real(quint64 at, int size) const
    {
        const quint64 bits = be(d_ + at, size);
        if (size == 4) {
            const quint32 b32 = quint32(bits);
            float f;
            // Copying the bits gives the float without breaking the language's aliasing rules, as
            // a pointer cast would.
            std::memcpy(&f, &b32, 4);
            return f;
        }
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }

    const uchar* d_;
    quint64 n_;
    quint64 end_ = 0;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 objects_ = 0;
    quint64 tableAt_ = 0;
    std::vector<std::optional<QVariant>> memo_;
    std::vector<uchar> state_; // 0 unread, 1 being read or read, 2 unreadable
};

// Reads an XML list in one forward pass. read() finds the first element that isn't the plist
// wrapper, and value() reads it, calling itself for the contents of dictionaries and arrays. Since
// the stream can't go back, each successful value() must leave it just after its own end element,
// or the caller's loop would lose its place.
class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : r_(bytes) {}

    std::optional<QVariant> read()
    {
        while (!r_.atEnd()) {
            if (r_.readNext() != QXmlStreamReader::StartElement)
                continue;
            // The wrapper is stepped over, not required: a bare value is read as well. Whatever
            // follows the first value is not looked at.
            if (r_.name() == QLatin1String("plist"))
                continue;
            std::optional<QVariant> v = value(0);
            if (!v || r_.hasError())
                return std::nullopt;
            return v;
        }
        return std::nullopt;
    }

private:
    // At a value's start element; ends after its end element.
    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        const QString name = r_.name().toString();
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            QString key;
            bool haveKey = false;
            // The loop ends at the dictionary's end element and also on malformed input, which is
            // why the error is tested after it.
            while (r_.readNextStartElement()) {
                if (r_.name() == QLatin1String("key")) {
                    key = r_.readElementText();
                    haveKey = true;
                    continue;
                }
                std::optional<QVariant> v = value(depth + 1);
                // A value needs a key of its own, so two values in a row refuse the dictionary. Of
                // two keys in a row the second counts, and a key at the end without a value is
                // dropped.
                if (!v || !haveKey)
                    return std::nullopt;
                map.insert(key, *v);
                haveKey = false;
            }
            return r_.hasError() ? std::nullopt : std::optional<QVariant>(map);
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (r_.readNextStartElement()) {
                std::optional<QVariant> v = value(depth + 1);
                if (!v)
                    return std::nullopt;
                list.append(*v);
            }
            return r_.hasError() ? std::nullopt : std::optional<QVariant>(list);
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Moves past the end element, as the caller expects.
            r_.skipCurrentElement();
            return QVariant(name == QLatin1String("true"));
        }
        // Child elements inside a text value raise a reader error here, so they are refused.
        const QString text = r_.readElementText();
        if (r_.hasError())
            return std::nullopt;
        if (name == QLatin1String("string"))
            return QVariant(text);
        if (name == QLatin1String("data"))
            return QVariant(QByteArray::fromBase64(text.toLatin1()));
        if (name == QLatin1String("integer")) {
            bool ok = false;
            // Empty text, other characters or a number beyond 64 bits clear ok and refuse the
            // value.
            const qint64 v = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double v = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        if (name == QLatin1String("date")) {
            const QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            return when.isValid() ? std::optional<QVariant>(QVariant(when)) : std::nullopt;
        }
        return std::nullopt;
    }

    QXmlStreamReader r_;
};

} // namespace

std::optional<QVariant> parse(const QByteArray& bytes)
{
    // The first bytes alone choose the reader. Data that starts like a binary list but fails its
    // checks is not tried as XML.
    if (bytes.startsWith("bplist"))
        return BinaryReader(bytes).read();
    return XmlReader(bytes).read();
}

} // namespace kestrin::PropertyList

// Fuzzes the Word 97 reader with documents that are real in shape: the input
// gives the text of the pieces, where the file is cut short and which bytes
// are bent, and a well-formed document is built from it first. So every run
// reaches the allocation table, the directory, the mini stream and the piece
// table of a file cut anywhere (inside its last sector included) or damaged.
// No crash, no read out of bounds (AddressSanitizer), and a text, when one is
// given, without NUL or unpaired surrogate.
#include "FuzzText.h"

#include "capture/DocumentText.h"
#include "support/WordDocument.h"

using namespace kestrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    // Bytes 0-1: the cut; 2-3 and 4-5: two bytes to bend; 6: layout; the rest: text.
    const quint16 cut = quint16(data[0] | data[1] << 8);
    const quint16 bendA = quint16(data[2] | data[3] << 8);
    const quint16 bendB = quint16(data[4] | data[5] << 8);
    const uint8_t layout = data[6];
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 7), qsizetype(size - 7));
    const qsizetype half = text.size() / 2;
    const QList<test::Piece> pieces{{text.left(half), (layout & 1) != 0}, {text.mid(half), (layout & 2) != 0}};
    const quint16 flags = (layout & 4) ? 0x0200 : 0x0000;
    const int tableSize = (layout & 8) ? 6000 : 0; // the table stream in regular sectors or the mini stream
    QByteArray bytes = test::wordDocument(pieces, 1 + (layout >> 7), flags, tableSize);
    if (layout & 16)
        bytes.truncate(bytes.size() - qsizetype(cut % (bytes.size() + 1)));
    if ((layout & 32) && !bytes.isEmpty())
        bytes[bendA % bytes.size()] = char(bendB & 0xFF);
    if ((layout & 64) && !bytes.isEmpty())
        bytes[bendB % bytes.size()] = char(bendA >> 8);
    // A copy of exactly its size, so any read past the end is caught.
    const QByteArray exact(bytes.constData(), bytes.size());
    const std::optional<QString> out = DocumentText::doc(exact);
    if (!out)
        return 0;
    for (qsizetype i = 0; i < out->size(); ++i) {
        const QChar c = out->at(i);
        FUZZ_CHECK(!c.isNull());
        if (c.isHighSurrogate()) {
            FUZZ_CHECK(i + 1 < out->size() && out->at(i + 1).isLowSurrogate());
            ++i;
        } else {
            FUZZ_CHECK(!c.isLowSurrogate());
        }
    }
    return 0;
}

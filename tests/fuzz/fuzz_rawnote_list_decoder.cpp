// Differential fuzzing of the bulk reply's one-pass reader: for any bytes, read
// whole and read in pieces, it gives exactly what QJsonDocument and
// RawNote::fromJson give - the same notes, or a DecodeError with the same text.
#include "FuzzText.h"

#include "base/DecodeError.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <variant>

using namespace kestrin;

namespace {

using Outcome = std::variant<QList<RawNote>, QString>;

template <typename F> Outcome outcome(F decode)
{
    try {
        return decode();
    } catch (const DecodeError& e) {
        return e.message();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome expected = outcome([&] { return RawNoteJSON::decodeListByDocument(json); });
    FUZZ_CHECK(outcome([&] { return RawNoteJSON::decodeList(json); }) == expected);

    // In pieces whose sizes the input's last byte picks, so the fuzzer steers the cuts too.
    const qsizetype piece = size > 0 ? 1 + data[size - 1] % 17 : 1;
    RawNoteListDecoder decoder;
    for (qsizetype at = 0; at < json.size(); at += piece)
        decoder.feed(QByteArrayView(json).sliced(at, std::min(piece, json.size() - at)));
    FUZZ_CHECK(outcome([&] { return decoder.finish(); }) == expected);
    return 0;
}

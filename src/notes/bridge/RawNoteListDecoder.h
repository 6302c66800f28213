// Decodes the bulk read's reply - a JSON array of notes, megabytes of it - as
// it arrives: each note is read in one pass straight from the UTF-8 bytes into
// its QStrings, with no JSON tree in between, while the host is still writing
// the rest. The result (notes or DecodeError text) is exactly that of
// RawNoteJSON::decodeListByDocument: the one-pass reader handles only the plain
// shape the notes host prints, and on anything else (duplicate keys, keys written
// with escapes, values that are neither text nor null, unusual escapes or bytes,
// garbage after the array, a reply cut short) it decodes the whole reply through
// QJsonDocument instead, so odd replies come out the same by construction.
// Only the note being read is kept of the reply's bytes; the fallback gets the
// notes already read written again as JSON, followed by the rest as it came.
#pragma once

#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace kestrin {

class RawNoteListDecoder {
public:
    RawNoteListDecoder() = default;
    // `closesObject`: the array is the last value of an object whose other
    // keys were read apart, so one "}" follows it (and is left off again
    // before a fallback decodes the array).
    explicit RawNoteListDecoder(bool closesObject) : closesObject_(closesObject) {}

    // Hands the next bytes of the reply over; never throws.
    void feed(QByteArrayView bytes);
    // The reply has ended: reads what is left of it. Never throws.
    void close();
    // Once closed, whether the one-pass reader read the whole reply: finish()
    // is then only a move (else it decodes the reply through QJsonDocument).
    bool isComplete() const { return state_ == State::Done && closed_ == closesObject_; }
    // Closes, then every note, or DecodeError as RawNoteJSON::decodeList throws it. Once.
    QList<RawNote> finish();

    // One whole reply.
    static QList<RawNote> decode(const QByteArray& json);

private:
    enum class State { Start, First, AfterNote, Next, Done, Fallback };
    enum class Step { Read, NeedMore, Unusual };

    void advance(bool final);
    Step readNote(qsizetype& at);
    void fallBack();

    QByteArray raw_;        // the bytes fed from about the note being read on
    qsizetype pos_ = 0;     // in raw_, the first byte not yet decoded
    qsizetype retryAt_ = 0; // a note cut short is read again once this much has arrived
    State state_ = State::Start;
    QList<RawNote> notes_;
    std::optional<QString> error_; // the first note's failure, thrown once the whole array is read
    QByteArray failed_;            // that note's keys, with empty text or null as it had them
    bool closesObject_ = false;
    bool closed_ = false; // the object's "}" read
};

} // namespace kestrin

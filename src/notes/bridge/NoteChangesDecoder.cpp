// The sync read's reply: its few keys read whole, its notes as they come.
#include "notes/bridge/NoteChangesDecoder.h"

#include "base/DecodeError.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrin {

namespace {

// The notes come last, after a key no text can hold unescaped: inside a
// string every quote is preceded by a backslash.
constexpr QByteArrayView kNotesKey = ",\"notes\":";

DecodeError notChanges(const QString& why)
{
    return DecodeError(QStringLiteral("the notes host's reply to a sync isn't in its shape: ") + why);
}

// Every key but "notes", checked.
NoteChanges headOf(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw notChanges(error.error != QJsonParseError::NoError ? error.errorString()
                                                                 : QStringLiteral("not an object"));
    const QJsonObject o = doc.object();
    const QJsonValue token = o.value(QLatin1String("token"));
    const QJsonValue full = o.value(QLatin1String("full"));
    const QJsonValue count = o.value(QLatin1String("count"));
    const QJsonValue removed = o.value(QLatin1String("removed"));
    if (!token.isString())
        throw notChanges(QStringLiteral("\"token\" isn't text"));
    if (!full.isBool())
        throw notChanges(QStringLiteral("\"full\" isn't true or false"));
    // toInteger(-1) gives -1 for a number that isn't whole or doesn't fit, so 2.5 is compared with
    // -1 and refused. Negative numbers are refused before that, so -1 itself can't slip through.
    if (!count.isDouble() || count.toDouble() < 0 || count.toDouble() != double(count.toInteger(-1)))
        throw notChanges(QStringLiteral("\"count\" isn't a count"));
    if (!removed.isArray())
        throw notChanges(QStringLiteral("\"removed\" isn't a list"));
    NoteChanges c;
    c.token = token.toString();
    c.full = full.toBool();
    c.count = qsizetype(count.toInteger());
    for (const QJsonValue& id : removed.toArray()) {
        if (!id.isString())
            throw notChanges(QStringLiteral("a removed note's id isn't text"));
        c.removed.append(id.toString());
    }
    // The key is optional: when it is absent c.leftOut stays unset, which callers can tell from an
    // empty list.
    if (const QJsonValue leftOut = o.value(QLatin1String("leftOut")); !leftOut.isUndefined()) {
        if (!leftOut.isArray())
            throw notChanges(QStringLiteral("\"leftOut\" isn't a list"));
        c.leftOut = LeftOutFile::fromJson(QJsonDocument(leftOut.toArray()).toJson(QJsonDocument::Compact));
    }
    return c;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

} // namespace

void NoteChangesDecoder::feed(QByteArrayView bytes)
{
    // Once the notes have begun, all further bytes belong to the list decoder and head_ no longer
    // grows.
    if (notes_) {
        notes_->feed(bytes);
        return;
    }
    head_.append(bytes);
    readHead();
}

void NoteChangesDecoder::readHead()
{
    // The first character that isn't a space decides the reply's shape. While only spaces have
    // come, the decision waits for more bytes.
    const auto first = std::find_if_not(head_.cbegin(), head_.cend(), isSpace);
    if (first == head_.cend())
        return;
    if (*first == '[') {
        // A host that knows no "since": every note, as the bulk read.
        plainArray_ = true;
        notes_.emplace();
        notes_->feed(head_);
        head_ = {};
        return;
    }
    // Starts one key length before the end of the last search, so a key split between two feeds is
    // still found without scanning the whole head again. The key has 9 characters: after 100
    // searched bytes the search resumes at 91.
    const qsizetype at = head_.indexOf(kNotesKey, std::max<qsizetype>(0, searchedTo_ - kNotesKey.size()));
    if (at < 0) {
        searchedTo_ = head_.size();
        return;
    }
    // Copied out before truncate cuts it off. It holds the start of the list and whatever followed
    // it in this feed.
    const QByteArray rest = head_.sliced(at + kNotesKey.size());
    head_.truncate(at);
    // Cutting before the comma leaves an object without its end, such as {"token":"a","count":2,
    // and the brace makes it whole so that headOf() can parse it.
    head_ += '}';
    notes_.emplace(true);
    notes_->feed(rest);
}

void NoteChangesDecoder::close()
{
    if (notes_)
        notes_->close();
}

// False as well when the notes were not found, since finish() then still has the whole reply to
// parse.
bool NoteChangesDecoder::isComplete() const { return notes_ && notes_->isComplete(); }

NoteChanges NoteChangesDecoder::finish()
{
    close();
    // The other fields keep their defaults: an empty token and a full read. The count is the
    // length of the list.
    if (plainArray_) {
        NoteChanges c;
        c.notes = notes_->finish();
        c.count = c.notes.size();
        return c;
    }
    // Reached when the key is spelled with spaces, as in "notes" : [, or comes first in the object
    // with no comma before it. head_ then holds the complete reply, and headOf() has already
    // accepted it as an object before it is parsed again for the notes.
    if (!notes_) {
        // No "notes" where the host puts it: the whole reply, read whole.
        NoteChanges c = headOf(head_);
        const QJsonValue notes = QJsonDocument::fromJson(head_).object().value(QLatin1String("notes"));
        if (!notes.isArray())
            throw notChanges(QStringLiteral("\"notes\" isn't a list"));
        c.notes = RawNoteJSON::decodeListByDocument(QJsonDocument(notes.toArray()).toJson(QJsonDocument::Compact));
        return c;
    }
    // The head is checked first, so a bad token or count throws before the notes are taken from
    // their decoder.
    NoteChanges c = headOf(head_);
    c.notes = notes_->finish();
    return c;
}

NoteChanges NoteChangesDecoder::decode(const QByteArray& json)
{
    NoteChangesDecoder decoder;
    decoder.feed(json);
    return decoder.finish();
}

} // namespace kestrin

// RawNote JSON as the notes host prints it and the demo library stores it: keys
// in the host's order (id, title, body, folder, folderId, created, modified,
// file, aliases, description; the last three only from a notes folder),
// compact or pretty-printed, and strict decoding of one note or a list.
#pragma once

#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QList>

namespace kestrin::RawNoteJSON {

// One note, compact, on one line.
QByteArray compact(const RawNote& note);
// A list of notes as a pretty-printed JSON array.
QByteArray prettyList(const QList<RawNote>& notes);

// A JSON string literal (quotes included) for `text`.
QByteArray quote(const QString& text);

// Throw DecodeError when the bytes aren't JSON of the right shape or a note lacks a
// required key.
RawNote decode(const QByteArray& json);
// A list through RawNoteListDecoder: the same result as decodeListByDocument, faster.
QList<RawNote> decodeList(const QByteArray& json);
// A list through QJsonDocument: what decodeList gives for every input, by definition.
QList<RawNote> decodeListByDocument(const QByteArray& json);

} // namespace kestrin::RawNoteJSON

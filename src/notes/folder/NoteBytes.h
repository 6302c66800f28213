// A note file's bytes as text, and a change of that text written back as a
// change of only those bytes: the rest of the file (its byte-order mark, its
// encoding, its line ends, bytes that don't round-trip) is copied as it was.
#pragma once

#include "notes/folder/MarkdownEdit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kestrin::folder {

struct NoteBytes {
    QByteArray bytes;
    QByteArray encoding; // "UTF-8", "UTF-16LE", "windows-1252"...
    QByteArray mark;     // the byte-order mark as it was
    QString text;        // line ends as the file has them

    // Decoded: a byte-order mark, else UTF-8 when the bytes are, else the
    // detector's guess.
    static NoteBytes decode(const QByteArray& bytes);

    // `text` in the file's encoding, without the mark; none when the
    // encoding can't hold it.
    std::optional<QByteArray> encode(const QString& text) const;

    // The line end the file uses most, "\n" when it has none.
    QString lineEnd() const;
};

enum class SpliceFailure {
    none,
    cantHold,   // the file's encoding lacks a character of the new text
    notInPlace, // the bytes around a change don't read as the text does
};

// The file's bytes with the splices (in `file.text`) made; every byte outside
// them is the file's own. None, with the reason, when that can't be done.
std::optional<QByteArray> splicedBytes(const NoteBytes& file, const QList<Splice>& splices,
                                       SpliceFailure* failure = nullptr);

} // namespace kestrin::folder

// The plain text of the documents a capture reads from files: PDF (through the
// PDF reader module), Word (.docx) and OpenDocument (.odt) text from the XML
// inside their zip archive, Word 97 (.doc) text from its compound file, RTF
// (and the TXT.rtf of an .rtfd), web archives and HTML. None when the
// document can't be read. Every reader takes outside bytes: any bytes give a
// text or none, in time linear in their size.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrin::DocumentText {

// The text of every page, pages joined by line feeds.
std::optional<QString> pdf(const QByteArray& bytes);
// word/document.xml of a .docx, one line per paragraph.
std::optional<QString> docx(const QByteArray& bytes);
// content.xml of an .odt, one line per paragraph or heading.
std::optional<QString> odt(const QByteArray& bytes);
// An HTML page's text, in the encoding its byte-order mark, `declared` (the
// charset it came with) or its meta charset names, else UTF-8 or the one
// detected; a stray byte never loses the page. The page's title is its first
// line, on its own; scripts and styles give no text.
std::optional<QString> html(const QByteArray& bytes, const QByteArray& declared = {});
// An RTF document's body text, one line per paragraph; none unless the bytes
// begin as RTF does ("{\rtf").
std::optional<QString> rtf(const QByteArray& bytes);
// A web archive (a property list whose main resource holds the page): the
// page's text in the encoding the archive recorded, read as HTML unless the
// resource says it is plain text.
std::optional<QString> webArchive(const QByteArray& bytes);
// A Word 97-2003 document's main text, one line per paragraph, table cells
// separated by tabs, fields shown as their results.
std::optional<QString> doc(const QByteArray& bytes);

// One member of a zip archive, at most `limit` bytes unpacked; none when the
// archive or the member can't be read or the member is larger.
std::optional<QByteArray> zipMember(const QByteArray& archive, const QString& name, qint64 limit);

} // namespace kestrin::DocumentText

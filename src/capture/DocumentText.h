// The plain text of the documents a capture reads from files: PDF (through the
// PDF reader module), Word (.docx) and OpenDocument (.odt) text from the XML
// inside their zip archive, and HTML. None when the document can't be read.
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
// An HTML page's text; none for bytes that aren't UTF-8.
std::optional<QString> html(const QByteArray& bytes);

// One member of a zip archive, at most `limit` bytes unpacked; none when the
// archive or the member can't be read or the member is larger.
std::optional<QByteArray> zipMember(const QByteArray& archive, const QString& name, qint64 limit);

} // namespace kestrin::DocumentText

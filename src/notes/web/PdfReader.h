// Reading the pages of a PDF document. Both programs reach the reader through
// shared(); the default one loads the reader module (kestrin-pdf.so, beside
// the programs) on the first document it is given, so no program links the
// PDF library and the drawing libraries it pulls in, and a command that never
// meets a PDF never loads them. Without the module no document opens, and a
// PDF link reads as a page that could not be read.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kestrin {

class PdfReader {
public:
    // One opened document. Everything here is inline: the module implements
    // it without linking the programs' code.
    class Document {
    public:
        virtual ~Document() = default;
        virtual int pageCount() const = 0;
        // A page's text; none for a page that cannot be read.
        virtual std::optional<QString> pageText(int page) const = 0;
        // The document's Title entry; none when it has no such entry.
        virtual std::optional<QString> title() const = 0;
    };

    virtual ~PdfReader() = default;
    // The document; nullptr when it cannot be opened or is locked.
    virtual std::unique_ptr<Document> open(const QByteArray& bytes) const = 0;

    static PdfReader& shared();
    static void setShared(PdfReader* reader);
};

// The module's entry point: extern "C" kestrin::PdfReader* kestrin_pdf_reader(),
// a reader that lives as long as the program.
inline constexpr char kPdfReaderEntry[] = "kestrin_pdf_reader";
// The module's file name inside the programs' folder.
inline constexpr char kPdfReaderModule[] = "kestrin-pdf.so";

} // namespace kestrin

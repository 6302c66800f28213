// The reader module: PDF documents through poppler. Built as a module that
// the programs load when they first meet a PDF (see PdfReader.h).
#include "notes/web/PdfReader.h"

#include <QRectF>
#include <QVariant>

#include <mutex>

#include <poppler-qt6.h>

namespace {

using kestrin::PdfReader;

class PopplerDocument : public PdfReader::Document {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}

    int pageCount() const override { return doc_->numPages(); }

    std::optional<QString> pageText(int page) const override
    {
        const std::unique_ptr<Poppler::Page> p = doc_->page(page);
        if (!p)
            return std::nullopt;
        return p->text(QRectF());
    }

    std::optional<QString> title() const override
    {
        if (!doc_->infoKeys().contains(QStringLiteral("Title")))
            return std::nullopt;
        return doc_->info(QStringLiteral("Title"));
    }

private:
    std::unique_ptr<Poppler::Document> doc_;
};

class PopplerReader : public PdfReader {
public:
    std::unique_ptr<Document> open(const QByteArray& bytes) const override
    {
        // Page bodies are untrusted: poppler's complaints about them are noise.
        static std::once_flag once;
        std::call_once(once,
                       [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
        if (!doc || doc->isLocked())
            return nullptr;
        return std::make_unique<PopplerDocument>(std::move(doc));
    }
};

} // namespace

extern "C" Q_DECL_EXPORT kestrin::PdfReader* kestrin_pdf_reader()
{
    static PopplerReader reader;
    return &reader;
}

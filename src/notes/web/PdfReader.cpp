// The default PDF reader: the reader module, loaded on first use.
#include "notes/web/PdfReader.h"

#include "base/InstallLayout.h"
#include "base/Shared.h"

#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

#include <mutex>

// Forwards each document to a reader that is resolved from a library on the first open() and then
// kept. shared() supplies this forwarding reader as the default, and setShared() installs another
// in its place.
Q_LOGGING_CATEGORY(lcPdf, "kestrin.pdf")

namespace kestrin {

namespace {

class ModuleReader : public PdfReader {
public:
    std::unique_ptr<Document> open(const QByteArray& bytes) const override
    {
        const PdfReader* reader = module();
        return reader ? reader->open(bytes) : nullptr;
    }

private:
    // The module's reader, looked for once; the module stays loaded.
    const PdfReader* module() const
    {
        // A failed load is final too: later calls skip this block, find reader_ still null and
        // open nothing, so the warning appears once per object. QLibrary does not unload when it
        // is destroyed, so the reader outlives the local variable.
        std::call_once(once_, [this] {
            QLibrary library(QDir(InstallLayout::programDir()).filePath(QString::fromLatin1(kPdfReaderModule)));
            using Entry = PdfReader* (*)();
            const auto entry = reinterpret_cast<Entry>(library.resolve(kPdfReaderEntry));
            if (entry)
                reader_ = entry();
            else
                qCWarning(lcPdf).noquote() << "PDF documents cannot be read:" << library.errorString();
        });
        return reader_;
    }

    // Mutable because the const open() fills them in.
    mutable std::once_flag once_;
    mutable const PdfReader* reader_ = nullptr;
};

} // namespace

PdfReader& PdfReader::shared()
{
    return sharedInstance<PdfReader>([] { return new ModuleReader; });
}

void PdfReader::setShared(PdfReader* reader) { installShared(reader); }

} // namespace kestrin

// Document text for file captures.
#include "capture/DocumentText.h"

#include "base/SystemLibrary.h"
#include "capture/PropertyList.h"
#include "notes/NoteHTML.h"
#include "notes/web/PdfReader.h"
#include "text/TextEncoding.h"

#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace kestrin::DocumentText {

namespace {

// The XML inside an office document, unpacked: larger members are refused
// (a small archive can unpack to a great deal).
constexpr qint64 kMaxXmlBytes = 32 * 1024 * 1024;

// libarchive is loaded with the first office document read.
constinit const SystemLibrary libarchive("libarchive.so.13");
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_entry_pathname);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_data);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_data_skip);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_free);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_new);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_next_header);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_open_memory);
KESTRIN_LIBRARY_FUNCTION(libarchive, archive_read_support_format_zip);

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Text of an office XML body: `paragraph` elements end lines, `tab`, `space`
// and `lineBreak` elements stand for their characters, and only character
// data inside `textElement` elements counts (docx) or all of it inside
// paragraphs (odt, where `textElement` is empty).
struct OfficeXml {
    QString paragraphNs;
    QStringList paragraphs; // local names that end a line
    QString textElement;    // empty: any text inside a paragraph
    QString tab;
    QString lineBreak;
    QString space; // odt's <text:s text:c="n"/>
};

std::optional<QString> officeText(const QByteArray& xml, const OfficeXml& shape)
{
    QXmlStreamReader reader(xml);
    QString out;
    int paragraphDepth = 0;
    int textDepth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const auto name = reader.name();
            if (shape.paragraphs.contains(name.toString()))
                ++paragraphDepth;
            else if (!shape.textElement.isEmpty() && name == shape.textElement)
                ++textDepth;
            else if (name == shape.tab)
                out += u'\t';
            else if (name == shape.lineBreak)
                out += u'\n';
            else if (!shape.space.isEmpty() && name == shape.space) {
                bool ok = false;
                const int count = reader.attributes().value(shape.paragraphNs, QStringLiteral("c")).toInt(&ok);
                out += QString(ok && count > 0 ? std::min(count, 1000) : 1, u' ');
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const auto name = reader.name();
            if (shape.paragraphs.contains(name.toString())) {
                --paragraphDepth;
                out += u'\n';
            } else if (!shape.textElement.isEmpty() && name == shape.textElement)
                --textDepth;
            break;
        }
        case QXmlStreamReader::Characters:
            if (paragraphDepth > 0 && (shape.textElement.isEmpty() || textDepth > 0))
                out += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

} // namespace

std::optional<QByteArray> zipMember(const QByteArray& bytes, const QString& name, qint64 limit)
{
    if (!libarchive.load())
        return std::nullopt;
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK)
        return std::nullopt;
    const QByteArray wanted = name.toUtf8();
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        if (QByteArray(archive_entry_pathname(entry)) != wanted) {
            archive_read_data_skip(a.get());
            continue;
        }
        QByteArray out;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            if (out.size() + n > limit)
                return std::nullopt;
            out.append(buffer, n);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QString> pdf(const QByteArray& bytes)
{
    const std::unique_ptr<PdfReader::Document> doc = PdfReader::shared().open(bytes);
    if (!doc)
        return std::nullopt;
    QStringList pages;
    for (int i = 0; i < doc->pageCount(); ++i)
        if (std::optional<QString> text = doc->pageText(i))
            pages.append(*text);
    QString text = pages.join(u'\n');
    return text.trimmed().isEmpty() ? QString() : text;
}

std::optional<QString> docx(const QByteArray& bytes)
{
    const std::optional<QByteArray> xml = zipMember(bytes, QStringLiteral("word/document.xml"), kMaxXmlBytes);
    if (!xml)
        return std::nullopt;
    static const OfficeXml shape{{}, {QStringLiteral("p")}, QStringLiteral("t"), QStringLiteral("tab"),
                                 QStringLiteral("br"), {}};
    return officeText(*xml, shape);
}

std::optional<QString> odt(const QByteArray& bytes)
{
    const std::optional<QByteArray> xml = zipMember(bytes, QStringLiteral("content.xml"), kMaxXmlBytes);
    if (!xml)
        return std::nullopt;
    static const OfficeXml shape{QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0"),
                                 {QStringLiteral("p"), QStringLiteral("h")},
                                 {},
                                 QStringLiteral("tab"),
                                 QStringLiteral("line-break"),
                                 QStringLiteral("s")};
    return officeText(*xml, shape);
}

std::optional<QString> html(const QByteArray& bytes) { return NoteHTML::toPlainText(text::decodeWebPage(bytes)); }

std::optional<QString> webArchive(const QByteArray& bytes)
{
    const std::optional<QVariant> list = PropertyList::parse(bytes);
    if (!list)
        return std::nullopt;
    const QVariantMap main = list->toMap().value(QStringLiteral("WebMainResource")).toMap();
    const QVariant data = main.value(QStringLiteral("WebResourceData"));
    if (data.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray page = data.toByteArray();
    // The encoding the browser read the page in, as the archive recorded it.
    const QByteArray encodingName = main.value(QStringLiteral("WebResourceTextEncodingName")).toString().toLatin1();
    if (main.value(QStringLiteral("WebResourceMIMEType")).toString() == QLatin1String("text/plain")) {
        int mark = 0;
        QByteArray encoding = text::bomEncoding(page, &mark);
        if (encoding.isEmpty())
            encoding = encodingName;
        if (std::optional<QString> plain = text::decode(page.mid(mark), encoding))
            return plain;
        return text::decode(page, text::detectEncoding(page, false));
    }
    return NoteHTML::toPlainText(text::decodeWebPage(page, encodingName));
}

} // namespace kestrin::DocumentText

// Document text for file captures.
#include "capture/DocumentText.h"

#include "base/SystemLibrary.h"
#include "text/TextEncoding.h"
#include "notes/NoteHTML.h"
#include "notes/web/PdfReader.h"
#include "capture/PropertyList.h"

#include <QXmlStreamReader>

#include <memory>

#include <archive.h>
#include <archive_entry.h>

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
        default: break;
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
    static const OfficeXml shape{
        {}, {QStringLiteral("p")}, QStringLiteral("t"), QStringLiteral("tab"), QStringLiteral("br"), {}};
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

namespace {

// The first element `name` at or after `from`: where it starts, where its
// content lies and where it ends (after its closing tag, or at the end when it
// isn't closed, as a browser reads an unclosed script). `at` is -1 when there
// is none.
struct Element {
    qsizetype at = -1, inner = 0, innerEnd = 0, end = 0;
};

Element element(const QString& html, QLatin1StringView name, qsizetype from)
{
    const QString open = QLatin1Char('<') + name;
    for (qsizetype at = html.indexOf(open, from, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        // "<title" but not "<titles".
        const qsizetype after = at + open.size();
        if (after < html.size() && html[after].isLetterOrNumber())
            continue;
        Element e;
        e.at = at;
        const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), after);
        e.inner = tagEnd < 0 ? html.size() : tagEnd + 1;
        const qsizetype closing = html.indexOf(QStringLiteral("</") + name, e.inner, Qt::CaseInsensitive);
        e.innerEnd = closing < 0 ? html.size() : closing;
        const qsizetype end = closing < 0 ? -1 : html.indexOf(QLatin1Char('>'), closing);
        e.end = end < 0 ? html.size() : end + 1;
        return e;
    }
    return {};
}

// A whole page's text: the title on a line of its own rather than run into
// the body's first line, and nothing of what scripts and styles hold.
QString pageText(QString html)
{
    QString title;
    if (const Element e = element(html, QLatin1StringView("title"), 0); e.at >= 0) {
        title = NoteHTML::toPlainText(html.mid(e.inner, e.innerEnd - e.inner)).simplified();
        html.remove(e.at, e.end - e.at);
    }
    // Each pass copies what it keeps, so many scripts cost no more than one.
    for (const char* name : {"script", "style", "noscript", "template"}) {
        Element e = element(html, QLatin1StringView(name), 0);
        if (e.at < 0)
            continue;
        QString kept;
        kept.reserve(html.size());
        qsizetype from = 0;
        for (; e.at >= 0; e = element(html, QLatin1StringView(name), from)) {
            kept.append(QStringView(html).mid(from, e.at - from));
            from = e.end;
        }
        kept.append(QStringView(html).mid(from));
        html = std::move(kept);
    }
    QString body = NoteHTML::toPlainText(html);
    if (title.isEmpty())
        return body;
    return body.isEmpty() ? title : title + QLatin1Char('\n') + body;
}

} // namespace

std::optional<QString> html(const QByteArray& bytes, const QByteArray& declared)
{
    return pageText(text::decodeWebPage(bytes, declared));
}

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
        std::optional<text::TextReading> plain = text::readText(page, encodingName);
        if (!plain)
            return std::nullopt;
        return std::move(plain->text);
    }
    return pageText(text::decodeWebPage(page, encodingName));
}

} // namespace kestrin::DocumentText

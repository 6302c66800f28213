// Building captures from text, files, the clipboard and drops.
#include "capture/CaptureInput.h"

#include "text/Graphemes.h"
#include "text/TextEncoding.h"
#include "capture/DocumentText.h"
#include "capture/ImageCodec.h"
#include "capture/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

namespace kestrin {

namespace {

// Entries are lower case and without a dot, because fromFile looks up the lower-cased suffix. A
// match only decides what is tried first: a file that doesn't decode as a picture is still read as
// text.
const QStringList kImageExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                      QStringLiteral("heic"), QStringLiteral("gif"),  QStringLiteral("tiff"),
                                      QStringLiteral("tif"),  QStringLiteral("webp"), QStringLiteral("bmp")};
// An extension listed here also needs its branch in richText. Without one richText gives none, and
// fromFile reads the file as plain text instead.
const QStringList kRichTextExtensions = {QStringLiteral("docx"), QStringLiteral("doc"),       QStringLiteral("rtf"),
                                         QStringLiteral("rtfd"), QStringLiteral("odt"),       QStringLiteral("html"),
                                         QStringLiteral("htm"),  QStringLiteral("webarchive")};

// White space and line breaks, as the platform's trimming set knows them.
bool isSpaceOrNewline(QChar c) { return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029); }

// Moves an index in from each end and copies what lies between. For "  a b\n" b stops at 2 and e
// at 5, which gives "a b". In a blank string b runs to the end and the second loop stops at once,
// so the result is empty.
QString trimmed(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isSpaceOrNewline(s[b]))
        ++b;
    while (e > b && isSpaceOrNewline(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Counts grapheme clusters, not UTF-16 units, so the cut can't split an emoji or a letter from its
// combining accent.
QString cut(const QString& text) { return kestrin::text::graphemePrefix(text, CaptureInput::kMaxTextCharacters); }

// The whole file or none: a file over `limit` is refused, not shortened, because half a document
// or picture is of no use to its decoder.
std::optional<QByteArray> readAtMost(const QString& path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (f.size() > limit)
        return std::nullopt;
    // The size checked above can be out of date or, for special files, reported as 0. Asking for
    // one byte more than allowed shows this: with a limit of 4194304, getting 4194305 bytes means
    // the file is too large.
    QByteArray bytes = f.read(limit + 1);
    if (bytes.size() > limit || f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The head of a text file, at most `limit` bytes, in whatever encoding it
// is; none when it can't be opened, or read with confidence (`problem` says so).
std::optional<QString> readTextHead(const QString& path, qint64 limit, QString* problem)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Unlike readAtMost, this keeps the first `limit` bytes of a longer file, since the start of a
    // text is still useful.
    const QByteArray bytes = f.read(limit);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    // The last argument is true when bytes remain after the head, so readText knows that the text
    // was cut, perhaps in the middle of a character. A file of exactly `limit` bytes counts as
    // whole.
    std::optional<text::TextReading> reading = text::readText(bytes, {}, !f.atEnd());
    // Only undecodable text sets `problem`. A file that can't be opened or read returns earlier
    // and leaves it untouched.
    if (!reading) {
        if (problem)
            *problem = text::unreadableTextMessage();
        return std::nullopt;
    }
    return std::move(reading->text);
}

// The charset a format names ("text/plain;charset=shift_jis"), unquoted.
std::optional<QByteArray> charsetOf(const QString& format)
{
    const qsizetype at = format.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // "charset=" is 8 characters long. In "text/plain;charset=shift_jis;x=1" it is found at 11, so
    // the value starts at 19 and ends before the next semicolon.
    QString value = format.mid(at + 8).section(u';', 0, 0).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1, value.size() - 2);
    return value.toLatin1();
}

// offeredText uses this twice: to accept a format in its UTF-8 pass and to keep the same format
// out of the pass for other charsets.
bool namesUtf8(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    return name == "utf-8" || name == "utf8";
}

// The size doubles as the test of whether the codec can read the picture at all. The encoded bytes
// are kept as they came; turning them into a JPEG is left to organizeCapture.
std::optional<CapturedImage> decodeImage(const QByteArray& bytes)
{
    const std::optional<QSize> size = ImageCodec::shared().decodedSize(bytes);
    if (!size || size->isEmpty())
        return std::nullopt;
    return CapturedImage{bytes, *size};
}

std::optional<CaptureInput> fromWebloc(const QString& path, const QString& name)
{
    const std::optional<QByteArray> bytes = readAtMost(path, CaptureInput::kMaxTextFileBytes);
    if (!bytes)
        return std::nullopt;
    // A non-empty dictionary whose "URL" is a string, in either form.
    const std::optional<QVariant> list = PropertyList::parse(*bytes);
    if (!list || list->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant address = list->toMap().value(QStringLiteral("URL"));
    if (address.typeId() != QMetaType::QString)
        return std::nullopt;
    // Strict mode rejects a malformed address, where QUrl's default mode would try to repair it.
    const QUrl url(address.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    CaptureInput c;
    c.url = url;
    c.fileName = name;
    return c;
}

// The extension alone picks the reader. None means that the reader failed or the extension has no
// branch, and fromFile then goes on to plain text.
std::optional<QString> richText(const QString& ext, const QByteArray& bytes)
{
    if (ext == QLatin1String("docx"))
        return DocumentText::docx(bytes);
    if (ext == QLatin1String("odt"))
        return DocumentText::odt(bytes);
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return DocumentText::html(bytes);
    if (ext == QLatin1String("rtf") || ext == QLatin1String("rtfd"))
        return DocumentText::rtf(bytes);
    if (ext == QLatin1String("webarchive"))
        return DocumentText::webArchive(bytes);
    if (ext == QLatin1String("doc")) {
        // Word also saves RTF under this name.
        if (std::optional<QString> text = DocumentText::doc(bytes))
            return text;
        return DocumentText::rtf(bytes);
    }
    return std::nullopt;
}

} // namespace

bool CaptureInput::isWebURL(const QUrl& url) { return url.scheme().startsWith(QLatin1String("http")); }

// File name, source and page title don't count. An empty text file therefore gives a capture from
// fromFile that is still empty here.
bool CaptureInput::isEmpty() const { return trimmed(text).isEmpty() && !url && !image; }

QString CaptureInput::summary() const
{
    if (fileName)
        return *fileName;
    if (pageTitle && !pageTitle->isEmpty())
        return *pageTitle;
    if (url) {
        const QString host = url->host();
        // Some addresses have no host, such as a mailto: one; the whole address is then the label.
        return host.isEmpty() ? url->toString(QUrl::FullyEncoded) : host;
    }
    // A picture decides the label even when the capture also holds text.
    if (!image)
        return kestrin::text::graphemePrefix(text, 80);
    if (!source)
        return QStringLiteral("An image");
    return QStringLiteral("What you were looking at in ") + *source;
}

CaptureInput CaptureInput::fromText(const QString& raw)
{
    const QString t = trimmed(raw);
    CaptureInput c;
    const bool hasSpace = std::any_of(t.begin(), t.end(), isSpaceOrNewline);
    if (!hasSpace && !t.isEmpty()) {
        const QUrl url(t, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && isWebURL(url)) {
            c.url = url;
            return c;
        }
    }
    c.text = t;
    return c;
}

// Tries the reader that suits the extension, and falls through to readTextHead whenever that
// reader gives nothing. A text file with a misleading extension can thus still be captured. The
// order matters: readTextHead comes last because it ignores the extension and is the only step
// that reports through `problem`.
std::optional<CaptureInput> CaptureInput::fromFile(const QString& path, QString* problem)
{
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    const QString name = info.fileName();
    CaptureInput c;
    c.fileName = name;

    if (ext == QLatin1String("pdf")) {
        if (const std::optional<QByteArray> bytes = readAtMost(path, kMaxDocumentBytes))
            if (const std::optional<QString> text = DocumentText::pdf(*bytes)) {
                c.text = cut(*text);
                return c;
            }
    }
    if (kImageExtensions.contains(ext)) {
        if (const std::optional<QByteArray> bytes = readAtMost(path, kMaxDocumentBytes))
            if (std::optional<CapturedImage> image = decodeImage(*bytes)) {
                c.image = std::move(image);
                return c;
            }
    }
    if (ext == QLatin1String("webloc")) {
        // Returned as it is, since fromWebloc builds its own capture and fills in the file name
        // itself.
        if (std::optional<CaptureInput> web = fromWebloc(path, name))
            return web;
    }
    if (kRichTextExtensions.contains(ext)) {
        // An .rtfd is a folder: its text is the TXT.rtf inside.
        const QString file = ext == QLatin1String("rtfd") && info.isDir() ? path + QStringLiteral("/TXT.rtf") : path;
        if (const std::optional<QByteArray> bytes = readAtMost(file, kMaxDocumentBytes))
            if (const std::optional<QString> text = richText(ext, *bytes)) {
                c.text = cut(*text);
                return c;
            }
    }
    const std::optional<QString> text = readTextHead(path, kMaxTextFileBytes, problem);
    if (!text)
        return std::nullopt;
    c.text = cut(*text);
    return c;
}

std::optional<CaptureInput> CaptureInput::fromPasteboard(const QMimeData& data, QString* problem)
{
    const QList<QUrl> urls = data.hasUrls() ? data.urls() : QList<QUrl>();
    // The first local file decides alone. If it can't be read the result is none, and the
    // clipboard's other formats aren't tried in its place.
    for (const QUrl& u : urls)
        if (u.isLocalFile())
            return fromFile(u.toLocalFile(), problem);
    if (!urls.isEmpty() && isWebURL(urls.front())) {
        CaptureInput c;
        c.url = urls.front();
        return c;
    }
    bool unreadable = false;
    std::optional<QString> text = offeredText(data, &unreadable);
    // Reached when the clipboard offers no text format that offeredText knows, for instance only a
    // list of non-web addresses. Unreadable text is kept out, so that Qt's own decoding doesn't
    // replace the refusal with garbled characters.
    if (!text && !unreadable && data.hasText())
        text = data.text(); // the addresses, as Qt gives them for text
    // Blank text doesn't end the search, so a picture beside it still gets its turn.
    if (text && !trimmed(*text).isEmpty())
        return fromText(*text);
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        if (std::optional<CapturedImage> image = decodeImage(data.data(format))) {
            CaptureInput c;
            c.image = std::move(image);
            return c;
        }
    }
    // Set only after the pictures have failed too; a capture made from a picture needs no message
    // about text.
    if (unreadable && problem)
        *problem = text::unreadableTextMessage();
    return std::nullopt;
}

// Unlike fromPasteboard, a file that can't be read doesn't end the search: the item's other
// contents and then the next items are tried. A message from an earlier item stays in `problem`
// when a later one succeeds, so it means something only when the result is none.
std::optional<CaptureInput> CaptureInput::fromProviders(const QList<CaptureProvider>& providers, QString* problem)
{
    for (const CaptureProvider& p : providers) {
        if (p.fileUrl && p.fileUrl->isLocalFile())
            if (std::optional<CaptureInput> c = fromFile(p.fileUrl->toLocalFile(), problem))
                return c;
        if (p.url && isWebURL(*p.url)) {
            CaptureInput c;
            c.url = *p.url;
            return c;
        }
        if (p.text)
            return fromText(*p.text);
        // An item with readable text has already returned above, so this concerns items whose text
        // was offered but couldn't be decoded.
        if (p.unreadableText && problem)
            *problem = text::unreadableTextMessage();
        if (p.image)
            if (std::optional<CapturedImage> image = decodeImage(*p.image)) {
                CaptureInput c;
                c.image = std::move(image);
                return c;
            }
    }
    return std::nullopt;
}

QList<CaptureProvider> providersFrom(const QMimeData& data)
{
    QList<CaptureProvider> out;
    if (data.hasUrls())
        for (const QUrl& u : data.urls()) {
            CaptureProvider p;
            if (u.isLocalFile()) {
                p.fileUrl = u;
            } else {
                p.url = u;
                // fromProviders takes `url` only for web addresses. Any other kind, such as a
                // mailto: link, becomes a text capture through this copy.
                p.text = u.toString();
            }
            out.append(p);
        }
    if (!data.hasUrls()) {
        CaptureProvider p;
        p.text = offeredText(data, &p.unreadableText);
        // An item without text is still added when its text was unreadable, because it carries the
        // flag from which fromProviders sets its message.
        if (p.text || p.unreadableText)
            out.append(p);
    }
    // The first picture format that holds bytes (a listed format may be empty).
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QByteArray bytes = data.data(format);
        if (bytes.isEmpty())
            continue;
        CaptureProvider p;
        p.image = std::move(bytes);
        out.append(p);
        break;
    }
    return out;
}

// Goes over the formats once per preference and returns the first text that can be read, so the
// kind of format counts for more than its place in the list. `unreadable` stays set when a later
// format succeeds; callers must look at the text first.
std::optional<QString> offeredText(const QMimeData& data, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    const QStringList formats = data.formats();
    auto typeOf = [](const QString& format) { return format.section(u';', 0, 0).trimmed().toLower(); };
    // Each step's first format that holds bytes; an empty one counts when no other does.
    std::optional<QString> empty;
    // Tells three cases apart: no bytes is noted in `empty`, bytes that can't be decoded set
    // `unreadable`, and decoded text is returned. In the first two the search goes on.
    auto offer = [&](const QString& format, auto&& read) -> std::optional<QString> {
        const QByteArray bytes = data.data(format);
        if (bytes.isEmpty()) {
            empty = QString();
            return std::nullopt;
        }
        std::optional<QString> text = read(bytes);
        if (!text && unreadable)
            *unreadable = true;
        return text;
    };
    auto reading = [](const QByteArray& bytes, const QByteArray& declared) -> std::optional<QString> {
        std::optional<text::TextReading> r = text::readText(bytes, declared);
        return r ? std::optional<QString>(std::move(r->text)) : std::nullopt;
    };

    for (const QString& format : formats) {
        const std::optional<QByteArray> charset = charsetOf(format);
        const bool utf8 = format.compare(QLatin1String("UTF8_STRING"), Qt::CaseInsensitive) == 0
                          || (typeOf(format) == QLatin1String("text/plain") && charset && namesUtf8(*charset));
        // Plain text without a charset that is well-formed UTF-8 is UTF-8 too.
        const bool plainUtf8 =
            typeOf(format) == QLatin1String("text/plain") && !charset && text::isUtf8(data.data(format));
        if (utf8 || plainUtf8)
            if (std::optional<QString> t = offer(format, [&](const QByteArray& b) { return reading(b, "UTF-8"); }))
                return t;
    }
    for (const QString& format : formats) {
        const std::optional<QByteArray> charset = charsetOf(format);
        const bool latin1 = format.compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0;
        if ((typeOf(format) == QLatin1String("text/plain") && charset && !namesUtf8(*charset)) || latin1)
            if (std::optional<QString> t = offer(format, [&](const QByteArray& b) {
                    return reading(b, latin1 ? QByteArray("ISO-8859-1") : *charset);
                }))
                return t;
    }
    // HTML comes before plain text of unknown encoding, which would have to be guessed. Its
    // charset, when the format names one, is passed on to the parser.
    for (const QString& format : formats)
        if (typeOf(format) == QLatin1String("text/html"))
            if (std::optional<QString> t = offer(format, [&](const QByteArray& b) {
                    return DocumentText::html(b, charsetOf(format).value_or(QByteArray()));
                }))
                return t;
    for (const QString& format : formats)
        if ((typeOf(format) == QLatin1String("text/plain") && !charsetOf(format))
            || format.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0)
            if (std::optional<QString> t = offer(format, [&](const QByteArray& b) { return reading(b, {}); }))
                return t;
    // An empty string means that some format was offered without bytes; none means that no format
    // was empty. fromPasteboard asks Qt for text only in the second case.
    return empty;
}

} // namespace kestrin

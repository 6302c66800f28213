// What every capture hands to the new-note sheet: typed, pasted or dropped
// text, a web address, a picture, the file it came from, the application whose
// window it shows and the page's title. A plain value, copied between threads.
//
// The builders never fail loudly: a source that can't be read gives no capture
// (or passes on to the next way of reading it), and the caller decides what
// that means. Text in an encoding that can't be read with confidence gives
// none too; a caller that passes `problem` is told so in words to show
// (text::unreadableTextMessage()).
//
//   CaptureInput c = CaptureInput::fromText(QStringLiteral("https://example.com"));   // url set
//   std::optional<CaptureInput> f = CaptureInput::fromFile(QStringLiteral("/tmp/Report.pdf"));
//   std::optional<CaptureInput> p = CaptureInput::fromPasteboard(*clipboard->mimeData());
//   QString label = c.summary();   // "example.com"
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace kestrin {

// A picture as encoded bytes (PNG for snapshots and pasted pictures, the
// file's own bytes for image files) with its size in pixels. The bytes go to
// ImageCodec::jpegData for sending.
struct CapturedImage {
    QByteArray data;
    QSize size;
};

// One dropped item, in the order the drop lists them: each may offer a file,
// an address, text or a picture (see providersFrom).
struct CaptureProvider {
    std::optional<QUrl> fileUrl;
    std::optional<QUrl> url;
    std::optional<QString> text;
    bool unreadableText = false;     // text was offered in bytes no encoding reads
    std::optional<QByteArray> image; // encoded
};

struct CaptureInput {
    // Document text is cut to this many characters (grapheme clusters).
    static constexpr qsizetype kMaxTextCharacters = 40000;
    // Whole files are read only up to this size: text files are cut here
    // (at a character boundary) before the character cut; larger documents,
    // pictures and PDFs are not read.
    static constexpr qint64 kMaxTextFileBytes = 4 * 1024 * 1024;
    static constexpr qint64 kMaxDocumentBytes = 64 * 1024 * 1024;

    QString text;            // empty for an address or a picture
    std::optional<QUrl> url; // a web page's address (or a .webloc's)
    std::optional<CapturedImage> image;
    std::optional<QString> fileName;  // the last path component of the file read
    std::optional<QString> source;    // the application whose window was captured
    std::optional<QString> pageTitle; // the captured window's (or browser page's) title

    // Nothing to make a note of: no address, no picture, only white space.
    bool isEmpty() const;
    // A short label: the file name, else the page title, else the address's
    // host (or the whole address), else the first 80 characters of the text;
    // for a picture "An image" or "What you were looking at in <source>".
    QString summary() const;

    // Trimmed text; a single web address without white space becomes the address.
    static CaptureInput fromText(const QString& text);
    // PDF, picture, .webloc, office document or HTML, else text in any
    // encoding text::readText reads; none when nothing reads. Blocking: call
    // off the main thread for large files.
    static std::optional<CaptureInput> fromFile(const QString& path, QString* problem = nullptr);
    // The clipboard's content: a copied file, a web address, text or a picture.
    static std::optional<CaptureInput> fromPasteboard(const QMimeData& data, QString* problem = nullptr);
    // A drop: the first provider that gives a capture decides.
    static std::optional<CaptureInput> fromProviders(const QList<CaptureProvider>& providers,
                                                     QString* problem = nullptr);

    // A web URL's scheme, as written, begins with "http".
    static bool isWebURL(const QUrl& url);
};

// The items of a drop, in order: each listed address (a file or a web
// address, the latter also as text), then the text, then the picture.
QList<CaptureProvider> providersFrom(const QMimeData& data);

// The text a clipboard or drop offers, in order of preference: a UTF-8 target
// (or plain text that is well-formed UTF-8), then text that names its charset
// ("text/plain;charset=shift_jis", X11's Latin-1 STRING), then HTML as text,
// then plain text in whatever encoding text::readText finds. None when no
// text is offered, or when what is offered can't be read (`unreadable` is
// then set).
std::optional<QString> offeredText(const QMimeData& data, bool* unreadable = nullptr);

} // namespace kestrin

Q_DECLARE_METATYPE(kestrin::CaptureInput)

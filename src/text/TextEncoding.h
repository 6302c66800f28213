// Text in the encodings people's files really use. Documents name their
// encoding in several ways (a byte-order mark, an HTML meta tag, the name a
// web archive recorded, an RTF code page); what names none is detected with
// ICU's charset detector. Decoding never fails on a stray byte: it becomes
// U+FFFD and the rest of the text is kept.
//
//   QString page = text::decodeWebPage(bytes);                  // BOM, meta charset, UTF-8, detection
//   QString page = text::decodeWebPage(bytes, "windows-1251");  // a name the page came with
//   std::optional<QString> s = text::decode(bytes, text::codePageName(1251));
//   std::optional<text::TextReading> r = text::readText(piped);          // none: say unreadableTextMessage()
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct UConverter;

namespace kestrin::text {

// The converter name of a Windows code page (1250, 932, 10000...), or empty
// when the code page is not one ICU converts.
QByteArray codePageName(int codePage);

// The encoding a byte-order mark at the start names ("UTF-8", "UTF-16LE",
// ...), with the mark's length; empty when there is none.
QByteArray bomEncoding(const QByteArray& bytes, int* markLength = nullptr);

// Bytes in the encoding `name` (any label ICU knows); bytes that don't
// belong to it read as U+FFFD. A byte-order mark is the caller's to drop.
// None when the name is not an encoding.
std::optional<QString> decode(const QByteArray& bytes, const QByteArray& name);

// `text` in the encoding `name`; none when the name is not an encoding or
// the encoding can't hold every character of the text (nothing is replaced).
std::optional<QByteArray> encode(const QString& text, const QByteArray& name);

// One converter kept open, for readers that decode many short runs of
// bytes in one encoding (RTF's text between control words).
class Decoder {
public:
    explicit Decoder(const QByteArray& name);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool isValid() const { return converter_ != nullptr; }
    // The bytes as text; bad bytes read as U+FFFD. Each call stands alone.
    QString decode(const QByteArray& bytes);

private:
    UConverter* converter_ = nullptr;
};

// Whether the bytes are well-formed UTF-8 (a sequence cut off at the very
// end counts as well formed when `mayBeCut`).
bool isUtf8(const QByteArray& bytes, bool mayBeCut = false);

// The most likely encoding of bytes that declare none: UTF-16 by its zero
// bytes, else ICU's detector (told to skip markup when `markup`). Latin-1
// answers are given as windows-1252, which reads every Latin-1 text the same
// and the quotes and dashes 0x80-0x9F hold besides.
QByteArray detectEncoding(const QByteArray& bytes, bool markup);

// The charset an HTML page declares near its start: <meta charset>, a
// Content-Type meta tag or an XML declaration; empty when none.
QByteArray htmlDeclaredCharset(const QByteArray& bytes);

// How readText chose the encoding.
enum class ReadBasis {
    byteOrderMark,      // a mark at the start
    declared,           // the name the text came with (a MIME charset, say)
    utf16,              // UTF-16 or UTF-32 without a mark, by where its zero bytes fall or its characters
    utf8,               // well-formed UTF-8
    utf8WithStrayBytes, // UTF-8 with a few bytes of a legacy code page mixed in
    detected,           // ICU's charset detector
    windows1252,        // bytes that read as Western text
};

struct TextReading {
    QString text;        // line ends made "\n"
    QByteArray encoding; // the converter name used ("UTF-8", "Shift_JIS", ...)
    ReadBasis basis;
};

// Plain text from outside the program (piped, a file, the clipboard), in any
// encoding people's programs write. First that applies: a byte-order mark;
// `declared` (a charset name the text came with, empty when none); UTF-32 or
// UTF-16 by where its zero bytes fall; ISO-2022 by its escapes; well-formed
// UTF-8; UTF-8 with a few stray bytes (each read as Windows-1252); UTF-16
// Chinese or Japanese by its characters. Bytes that look binary are refused.
// Bytes that read as Western text are Windows-1252, unless ICU's detector is
// far surer of another Latin page (or the Western reading holds letters those
// languages hardly use); other bytes take the detector's answer when it is
// sure enough, or its one best answer, when either reads them cleanly and as
// prose; else, for a few words of Chinese, Japanese, Korean or Russian, the
// one code page whose reading is what that language writes. None when the
// bytes are not text or can't be read with confidence:
// the caller says unreadableTextMessage() and keeps nothing. CR LF and lone
// CR become "\n"; NUL characters are kept. With `mayBeCut` the bytes are the
// head of a longer text: a character cut at the end is dropped.
std::optional<TextReading> readText(const QByteArray& bytes, const QByteArray& declared = {}, bool mayBeCut = false);

// The sentence for text readText could not read.
QString unreadableTextMessage();

// A web page's text, its encoding taken from (first that applies) a
// byte-order mark, `declared` (the name it was served or archived with), its
// own meta charset, UTF-8 when the bytes are UTF-8, else detection.
QString decodeWebPage(const QByteArray& bytes, const QByteArray& declared = {});

} // namespace kestrin::text

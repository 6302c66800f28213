// Plain text in the encodings other programs write (the corpus of
// tests/data/text/encodings), captured as a file, from the clipboard and
// from a drop: it arrives whole, or the capture is refused with the sentence
// the window shows. The clipboard's formats are taken in order: UTF-8, then
// text naming its charset, then HTML, then plain text in any encoding.
#include "base/Shared.h"
#include "text/TextEncoding.h"
#include "capture/CaptureInput.h"
#include "capture/ImageCodec.h"
#include "platform/imaging/QtImageCodec.h"
#include "support/EncodedCorpus.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The charset name a program would tag the file's bytes with.
QByteArray charsetOf(const test::EncodedFile& f)
{
    const QString encoding = f.name.section(u'.', 1, 1);
    static const QHash<QString, QByteArray> names = {
        {"latin1", "ISO-8859-1"},        {"latin1-cr", "ISO-8859-1"}, {"cp1252", "windows-1252"},
        {"cp1252-crlf", "windows-1252"}, {"cp1251", "windows-1251"},  {"utf-8", "UTF-8"},
        {"utf-8-cr", "UTF-8"},           {"utf-8-bom", "UTF-8"},      {"utf-16le-bom", "UTF-16"},
        {"utf-16be-bom", "UTF-16"},      {"utf-32le", "UTF-32LE"},    {"utf-32le-bom", "UTF-32"},
    };
    return names.value(encoding, encoding.toLatin1());
}

QString refusal() { return text::unreadableTextMessage(); }

} // namespace

TEST(CaptureTextEncodings, FilesClipboardAndDropsReadEveryEncodingOrSaySo)
{
    int held = 0;
    for (const test::EncodedFile& f : test::encodedCorpus()) {
        SCOPED_TRACE(f.name.toStdString());
        QString problem;
        const std::optional<CaptureInput> file = CaptureInput::fromFile(f.path, &problem);

        QMimeData copied;
        copied.setData(QStringLiteral("text/plain"), f.bytes);
        QString pasteProblem;
        const std::optional<CaptureInput> pasted = CaptureInput::fromPasteboard(copied, &pasteProblem);
        QString dropProblem;
        const std::optional<CaptureInput> dropped = CaptureInput::fromProviders(providersFrom(copied), &dropProblem);

        if (!f.original) {
            EXPECT_FALSE(file.has_value());
            EXPECT_EQ(problem, refusal());
            EXPECT_FALSE(pasted.has_value());
            EXPECT_EQ(pasteProblem, refusal());
            EXPECT_FALSE(dropped.has_value());
            EXPECT_EQ(dropProblem, refusal());
            continue;
        }
        ASSERT_TRUE(file && pasted && dropped);
        // A file keeps its text as it is; pasted and dropped text is trimmed.
        EXPECT_EQ(file->text, *f.original);
        EXPECT_EQ(file->fileName, f.name);
        EXPECT_EQ(pasted->text, f.original->trimmed());
        EXPECT_EQ(dropped->text, f.original->trimmed());

        // Tagged with its charset, as older programs offer it: always read, whatever its length.
        QMimeData tagged;
        tagged.setData(QStringLiteral("text/plain;charset=") + QString::fromLatin1(charsetOf(f)), f.bytes);
        const std::optional<CaptureInput> named = CaptureInput::fromPasteboard(tagged);
        ASSERT_TRUE(named.has_value()) << charsetOf(f).toStdString();
        EXPECT_EQ(named->text, f.original->trimmed()) << charsetOf(f).toStdString();
        ++held;
    }
    EXPECT_GE(held, 30);
}

TEST(CaptureTextEncodings, TheClipboardsFormatsInOrderOfPreference)
{
    const QByteArray latin1 = "Gr\xfc\xdf"
                              "e";
    const struct {
        const char* what;
        QList<std::pair<QString, QByteArray>> formats;
        QString text;
    } cases[] = {
        {"UTF-8 over everything",
         {{"text/html", "<p>html</p>"}, {"text/plain", latin1}, {"text/plain;charset=utf-8", "Grüße utf-8"}},
         "Grüße utf-8"},
        {"X11's UTF8_STRING", {{"STRING", latin1}, {"UTF8_STRING", "Grüße"}}, "Grüße"},
        {"a named charset over HTML",
         {{"text/html", "<p>html</p>"}, {"text/plain;charset=\"shift_jis\"", "\x93\x8c\x8b\x9e"}},
         "東京"},
        {"UTF-16 as named, its mark dropped", {{"text/plain;charset=utf-16", QByteArray("\xff\xfeO\0k\0", 6)}}, "Ok"},
        {"X11's STRING is Latin-1", {{"STRING", latin1}}, "Grüße"},
        {"HTML alone, as text, in its charset",
         {{"text/html;charset=windows-1251", "<html><head><title>\xcf\xf0\xe8\xe2\xe5\xf2</title></head>"
                                             "<body><p>\xec\xe8\xf0</p></body></html>"}},
         "Привет\nмир"},
        {"HTML over plain text that isn't UTF-8",
         {{"text/plain", latin1}, {"text/html", "<b>bold</b> text"}},
         "bold text"},
        {"an empty UTF-8 target passes on", {{"text/plain;charset=utf-8", ""}, {"text/plain", latin1}}, "Grüße"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        for (const auto& [format, bytes] : c.formats)
            data.setData(format, bytes);
        const std::optional<CaptureInput> pasted = CaptureInput::fromPasteboard(data);
        ASSERT_TRUE(pasted.has_value());
        EXPECT_EQ(pasted->text, c.text);
    }

    // Bytes that are no text pass on to the picture; with none, the capture says why.
    QMimeData both;
    both.setData(QStringLiteral("text/plain"), QByteArray("\x1f\x8b\x08\0\0\0", 6));
    QImage green(QSize(20, 10), QImage::Format_RGB32);
    green.fill(Qt::darkGreen);
    both.setData(QStringLiteral("image/png"), QtImageCodec::captured(green)->data);
    QtImageCodec codec;
    ScopedShared<ImageCodec> useCodec{codec};
    QString problem;
    const std::optional<CaptureInput> picture = CaptureInput::fromPasteboard(both, &problem);
    ASSERT_TRUE(picture && picture->image);
    EXPECT_EQ(picture->image->size, QSize(20, 10));
    both.removeFormat(QStringLiteral("image/png"));
    EXPECT_FALSE(CaptureInput::fromPasteboard(both, &problem).has_value());
    EXPECT_EQ(problem, refusal());
}

// Captures built from text, files, the clipboard and drops: which shape each
// source gives, in which order the ways of reading are tried, and the cuts.
#include "base/Shared.h"
#include "text/TextEncoding.h"
#include "capture/CaptureInput.h"
#include "capture/ImageCodec.h"
#include "platform/imaging/QtImageCodec.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QMimeData>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Creates the file or empties an old one. A failed ASSERT leaves only this helper, so the calling
// test goes on with the failure recorded. The QFile closes on return, so what is read next sees
// every byte.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A one-page PDF whose page shows `text` in a standard font.
QByteArray pdfWithText(const QByteArray& text)
{
    // The text lands between PDF string parentheses without escaping, so callers must pass none
    // with a backslash or an unpaired parenthesis.
    const QByteArray content = "BT /F1 18 Tf 20 100 Td (" + text + ") Tj ET";
    // Position gives the object number: index 0 becomes object 1. References such as "2 0 R" are
    // written by hand, so reordering or inserting an entry means renumbering them.
    const QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R "
                                       "/Resources << /Font << /F1 5 0 R >> >> >>",
                                       "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                                           + "\nendstream",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the cross-reference table needs the byte
        // where "N 0 obj" starts. The first is 9, the length of the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One entry more than there are objects, because entry 0 heads the list of free objects. Five
    // objects give "0 6". Each entry must be exactly 20 bytes, which is why there is a space
    // before the line feed.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // The root is object 1, the catalog, and startxref repeats the table's own offset, which is
    // where a PDF reader begins.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A zip archive holding one member.
void writeZip(const QString& path, const char* member, const QByteArray& bytes)
{
    // libarchive wants this order: format, open, header, data, close. The member is named by the
    // caller because office formats are read by the path inside the zip.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.toUtf8().constData()), ARCHIVE_OK);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, member);
    // Set before the header goes out, as libarchive takes no more data for an entry than its
    // header declares.
    archive_entry_set_size(e, bytes.size());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, bytes.constData(), size_t(bytes.size()));
    archive_entry_free(e);
    // Closing writes the zip's central directory, so the file can be read as an archive only from
    // here on.
    archive_write_close(a);
    archive_write_free(a);
}

// Makes the bytes through the codec's own captured(), and uses the result unchecked, so the size
// must be one that gives a valid image.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return QtImageCodec::captured(image)->data;
}

// Gives each test its own folder and a shared image codec. Member order matters: useCodec refers
// to codec, so codec is declared first and outlives it.
class CaptureInputTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return dir.file(QString::fromUtf8(name)); }

    test::TempDir dir;
    QtImageCodec codec;
    ScopedShared<ImageCodec> useCodec{codec};
};

} // namespace

TEST(CaptureInputShape, EmptyAndSummary)
{
    // Blank space counts as no text, and a file name, source or page title alone doesn't make a
    // capture worth keeping: with all of them set, this one is still empty.
    CaptureInput blank;
    blank.text = QStringLiteral(" \n\t ");
    blank.fileName = QStringLiteral("a.txt");
    blank.source = QStringLiteral("Terminal");
    blank.pageTitle = QStringLiteral("Title");
    EXPECT_TRUE(blank.isEmpty());

    // Starts every case from a fresh capture, so no field set for one case can decide the next.
    auto summary = [](auto&& fill) {
        CaptureInput c;
        fill(c);
        return c.summary();
    };
    const CapturedImage picture{QByteArray("x"), {10, 10}};
    // A file name that is set wins even when it is empty: the summary is the empty name, not the
    // title "T".
    EXPECT_EQ(summary([](CaptureInput& c) {
                  c.fileName = QString();
                  c.pageTitle = QStringLiteral("T");
              }),
              QString());
    // An empty page title, by contrast, is passed over. A web link is then shown by its host,
    // without path or query.
    EXPECT_EQ(summary([](CaptureInput& c) {
                  c.pageTitle = QString();
                  c.url = QUrl(QStringLiteral("https://news.example.org/a?b=1"));
              }),
              QStringLiteral("news.example.org"));
    // An address without a host is shown whole, so the summary isn't blank.
    EXPECT_EQ(summary([](CaptureInput& c) { c.url = QUrl(QStringLiteral("mailto:someone@example.org")); }),
              QStringLiteral("mailto:someone@example.org"));
    // Text is cut at 80 characters, with no ellipsis added.
    EXPECT_EQ(summary([](CaptureInput& c) { c.text = QString(100, u'x'); }), QString(80, u'x'));
    // A picture with a known source is described by where it was taken.
    EXPECT_EQ(summary([&](CaptureInput& c) {
                  c.image = picture;
                  c.source = QStringLiteral("Firefox");
              }),
              QStringLiteral("What you were looking at in Firefox"));
    // Without a source the picture still goes before the text, which is not quoted.
    EXPECT_EQ(summary([&](CaptureInput& c) {
                  c.image = picture;
                  c.text = QStringLiteral("some text");
              }),
              QStringLiteral("An image"));
}

TEST(CaptureInputShape, FromText)
{
    // Blank space around a lone link is dropped before the link is recognised. It goes to url and
    // the text stays empty, so the address isn't held twice.
    const CaptureInput web = CaptureInput::fromText(QStringLiteral("\n\n https://example.com/page \n"));
    ASSERT_TRUE(web.url.has_value());
    EXPECT_EQ(web.url->toString(), QStringLiteral("https://example.com/page"));
    EXPECT_TRUE(web.text.isEmpty());

    // None of these becomes a link: a sentence that merely contains one, addresses with other
    // schemes, and plain words.
    for (const QString& text : {QStringLiteral("see https://example.com now"), QStringLiteral("ftp://example.com/x"),
                                QStringLiteral("mailto:a@example.com"), QStringLiteral("plain")}) {
        // The padding shows that text which stays text is trimmed as well.
        const CaptureInput c = CaptureInput::fromText(QStringLiteral("  ") + text + QStringLiteral("\n"));
        EXPECT_FALSE(c.url.has_value()) << text.toStdString();
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(CaptureInputTest, FilesByKind)
{
    // The extension is in capitals on purpose: it must still be read as a PDF, and the file name
    // must keep its case.
    writeFile(file("Report.PDF"), pdfWithText("Quarterly figures"));
    const std::optional<CaptureInput> pdf = CaptureInput::fromFile(file("Report.PDF"));
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->text.contains(QStringLiteral("Quarterly figures"))) << pdf->text.toStdString();
    EXPECT_EQ(pdf->fileName, QStringLiteral("Report.PDF"));

    // A picture is held as an image with its pixel size, and nothing is put in the text.
    writeFile(file("photo.png"), pngBytes({40, 30}));
    const std::optional<CaptureInput> png = CaptureInput::fromFile(file("photo.png"));
    ASSERT_TRUE(png && png->image);
    EXPECT_EQ(png->image->size, QSize(40, 30));
    EXPECT_TRUE(png->text.isEmpty());

    // The extension alone doesn't decide. Bytes that aren't a picture are read as text instead of
    // failing the capture.
    writeFile(file("fake.png"), "just words");
    const std::optional<CaptureInput> fake = CaptureInput::fromFile(file("fake.png"));
    ASSERT_TRUE(fake.has_value());
    EXPECT_FALSE(fake->image.has_value());
    EXPECT_EQ(fake->text, QStringLiteral("just words"));

    // A saved link gives the address stored under the URL key.
    writeFile(file("link.webloc"), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>URL</key>"
                                   "<string>https://example.com/saved</string></dict></plist>");
    const std::optional<CaptureInput> webloc = CaptureInput::fromFile(file("link.webloc"));
    ASSERT_TRUE(webloc && webloc->url);
    EXPECT_EQ(webloc->url->toString(), QStringLiteral("https://example.com/saved"));

    // Without a URL key the file isn't refused: its whole XML source becomes the text, unchanged.
    const QByteArray noURL = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Name</key>"
                             "<string>x</string></dict></plist>";
    writeFile(file("nourl.webloc"), noURL);
    const std::optional<CaptureInput> noLink = CaptureInput::fromFile(file("nourl.webloc"));
    ASSERT_TRUE(noLink.has_value());
    EXPECT_FALSE(noLink->url.has_value());
    EXPECT_EQ(noLink->text, QString::fromUtf8(noURL));

    writeFile(file("notes"), "no extension here");
    const std::optional<CaptureInput> plain = CaptureInput::fromFile(file("notes"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->text, QStringLiteral("no extension here"));
    EXPECT_EQ(plain->fileName, QStringLiteral("notes"));

    // Text in another encoding is read in it; bytes that are no text are
    // refused in words the caller shows.
    writeFile(file("latin1.txt"), "caf\xe9 cr\xe8me");
    // In UTF-8, 0xE9 and 0xE8 would each open a three-byte character, but a space and an "m"
    // follow them, so the reader has to fall back on another encoding.
    EXPECT_EQ(CaptureInput::fromFile(file("latin1.txt"))->text, QString::fromUtf8("café crème"));
    // The length is given because the bytes hold zeros: built from the pointer alone, the array
    // would end after three bytes.
    writeFile(file("archive.txt"), QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03\xcb\x48", 12));
    QString problem;
    EXPECT_FALSE(CaptureInput::fromFile(file("archive.txt"), &problem).has_value());
    EXPECT_EQ(problem, text::unreadableTextMessage());
    // Cleared so that the message from the refused file can't linger. A missing file fails without
    // any words, which sets it apart from one that is there but unreadable.
    problem.clear();
    EXPECT_FALSE(CaptureInput::fromFile(file("missing.txt"), &problem).has_value());
    EXPECT_EQ(problem, QString());
}

TEST_F(CaptureInputTest, OfficeDocumentsGiveTheirText)
{
    // Two runs of one paragraph join with nothing between them, a tab element becomes a tab
    // character, and paragraphs are parted by one line feed with none at the end. The zip needs no
    // other member to be read.
    writeZip(
        file("letter.docx"), "word/document.xml",
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>Dear</w:t></w:r><w:r><w:t xml:space=\"preserve\"> friend,</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>Line</w:t><w:tab/><w:t>two</w:t></w:r></w:p></w:body></w:document>");
    const std::optional<CaptureInput> docx = CaptureInput::fromFile(file("letter.docx"));
    ASSERT_TRUE(docx.has_value());
    EXPECT_EQ(docx->text, QStringLiteral("Dear friend,\nLine\ttwo"));

    // A heading is a line like a paragraph, a space element with a count of 2 gives two spaces,
    // and a span's text flows into its line.
    writeZip(file("plan.odt"), "content.xml",
             "<?xml version=\"1.0\"?><office:document-content "
             "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
             "<text:h>Plan</text:h><text:p>Step<text:s text:c=\"2\"/>one <text:span>now</text:span></text:p>"
             "</office:text></office:body></office:document-content>");
    const std::optional<CaptureInput> odt = CaptureInput::fromFile(file("plan.odt"));
    ASSERT_TRUE(odt.has_value());
    EXPECT_EQ(odt->text, QStringLiteral("Plan\nStep  one now"));
}

TEST_F(CaptureInputTest, TextIsCutAndHugeFilesAreReadOnlyInPart)
{
    // One byte per character here, so 50000 characters are cut to the limit of 40000.
    writeFile(file("long.txt"), QByteArray(50000, 'a'));
    const std::optional<CaptureInput> longText = CaptureInput::fromFile(file("long.txt"));
    ASSERT_TRUE(longText.has_value());
    EXPECT_EQ(longText->text.size(), 40000);

    // Far more than is read: only the head is decoded, cut at a character.
    QByteArray huge;
    // The five-byte pair is repeated past 6 MiB. As its characters take two and three bytes, a cut
    // at a fixed byte count can fall inside one of them.
    huge.reserve(6 * 1024 * 1024);
    while (huge.size() < 6 * 1024 * 1024)
        huge += "\xc3\xa9\xe2\x82\xac"; // é€, two and three bytes
    writeFile(file("huge.log"), huge);
    const std::optional<CaptureInput> head = CaptureInput::fromFile(file("huge.log"));
    ASSERT_TRUE(head.has_value());
    // The limit counts characters, not bytes: these 40000 are 20000 pairs, or 100000 bytes of the
    // file.
    EXPECT_EQ(head->text.size(), 40000);
    EXPECT_TRUE(head->text.startsWith(QStringLiteral("é€é€")));
}

TEST_F(CaptureInputTest, Pasteboard)
{
    {
        // A file that can't be read ends the paste with nothing, although text is offered too.
        // Drops differ: there the text is a fallback.
        QMimeData unreadable;
        unreadable.setUrls({QUrl::fromLocalFile(file("gone.txt"))});
        unreadable.setText(QStringLiteral("text too"));
        EXPECT_FALSE(CaptureInput::fromPasteboard(unreadable).has_value());
    }
    {
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/a"))});
        const std::optional<CaptureInput> c = CaptureInput::fromPasteboard(web);
        ASSERT_TRUE(c && c->url);
        EXPECT_EQ(c->url->host(), QStringLiteral("example.com"));
    }
    {
        // Only the first address counts: the https link behind the ftp one must not be picked up.
        // Whether anything else is captured is left open.
        QMimeData second;
        second.setUrls({QUrl(QStringLiteral("ftp://example.com/a")), QUrl(QStringLiteral("https://example.com/b"))});
        const std::optional<CaptureInput> c = CaptureInput::fromPasteboard(second);
        EXPECT_TRUE(!c || !c->url);
    }
    {
        // Blank text doesn't hide the picture offered beside it.
        QMimeData picture;
        picture.setText(QStringLiteral("  \n "));
        picture.setData(QStringLiteral("image/png"), pngBytes({20, 10}));
        const std::optional<CaptureInput> c = CaptureInput::fromPasteboard(picture);
        ASSERT_TRUE(c && c->image);
        EXPECT_EQ(c->image->size, QSize(20, 10));
    }
    QMimeData empty;
    EXPECT_FALSE(CaptureInput::fromPasteboard(empty).has_value());
}

TEST_F(CaptureInputTest, DropsTakeTheFirstProviderThatGivesSomething)
{
    // The drop offers a readable file and then a link, and the file is taken. With the order
    // reversed below, the link is.
    writeFile(file("a.txt"), "file text");
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(file("a.txt")), QUrl(QStringLiteral("https://example.com"))});
    std::optional<CaptureInput> c = CaptureInput::fromProviders(providersFrom(drop));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->text, QStringLiteral("file text"));

    QMimeData reversed;
    reversed.setUrls({QUrl(QStringLiteral("https://example.com")), QUrl::fromLocalFile(file("a.txt"))});
    c = CaptureInput::fromProviders(providersFrom(reversed));
    ASSERT_TRUE(c && c->url);

    // A file that fails to read but is offered as text too.
    CaptureProvider both;
    // One provider offering two forms: the file is tried first and is missing, so the text is used
    // instead of giving up.
    both.fileUrl = QUrl::fromLocalFile(file("gone.txt"));
    both.text = QStringLiteral("fallback");
    c = CaptureInput::fromProviders({both});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->text, QStringLiteral("fallback"));

    // Text that is offered but empty still makes a capture, though an empty one. Only a list
    // without providers, at the end of this test, gives none.
    QMimeData emptyText;
    emptyText.setText(QString());
    c = CaptureInput::fromProviders(providersFrom(emptyText));
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->text.isEmpty());

    // Neither a local file nor a web link, so the address is kept as text.
    QMimeData other;
    other.setUrls({QUrl(QStringLiteral("mailto:a@example.com"))});
    c = CaptureInput::fromProviders(providersFrom(other));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->text, QStringLiteral("mailto:a@example.com"));

    EXPECT_FALSE(CaptureInput::fromProviders({}).has_value());
}

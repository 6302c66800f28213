// Text out of RTF (and .rtfd folders), web archives in both property-list
// forms and Word 97 documents, each built here byte by byte; and files cut
// short or bent out of shape at every length give a text or none, never a
// crash.
#include "notes/NoteHTML.h"
#include "capture/CaptureInput.h"
#include "capture/DocumentText.h"
#include "capture/PropertyList.h"
#include "support/TestSupport.h"
#include "support/WordDocument.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The file is closed when `f` goes out of scope, so the bytes are on disk before the caller opens
// the same path to read it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A fatal gtest assertion needs a function returning void, and it leaves only this helper: the
    // calling test runs on and fails again at its own checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every prefix and a few damaged copies of `bytes` through `read`: it must
// return, whatever it returns.
template <class Read> void survivesDamage(const QByteArray& bytes, Read read)
{
    // The step is 1 for inputs under 800 bytes, so each proper prefix is tried, from the empty one
    // up. Longer inputs are sampled: 1000 bytes give a step of 2 and the lengths 0, 2, 4 to 998.
    // The whole input is not among them.
    for (qsizetype n = 0; n < bytes.size(); n += std::max<qsizetype>(1, bytes.size() / 400))
        (void)read(bytes.left(n));
    for (qsizetype at = 0; at < bytes.size(); at += std::max<qsizetype>(1, bytes.size() / 200)) {
        // A fresh copy for each position, so that one byte is wrong at a time and damage doesn't
        // pile up.
        QByteArray bent = bytes;
        // Inverting all eight bits is sure to change the byte: '{' (0x7B) becomes 0x84, which ends
        // a group's opening or spoils a marker.
        bent[at] = char(~bent[at]);
        (void)read(bent);
        // The largest byte value, which turns a length, count or offset byte into an extreme one.
        bent[at] = '\xff';
        (void)read(bent);
    }
}

// ---- RTF --------------------------------------------------------------------

TEST(RtfText, BodyTextOfDocuments)
{
    struct Case {
        const char* what;
        QByteArray rtf;
        QString text;
    };
    const QList<Case> cases{
        {"paragraphs after the font and colour tables",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}\n"
         "\\f0\\fs24 Hello\\par\nWorld\\par}",
         "Hello\nWorld"},
        {"escaped bytes, quotes and symbols",
         "{\\rtf1 caf\\'e9 \\'93quoted\\'94 \\{braces\\} back\\\\slash\\~ok\\emdash end}",
         QString::fromUtf8("café “quoted” {braces} back\\slash\u00a0ok—end")},
        {"unicode with one fallback character, and a pair for an emoji",
         "{\\rtf1\\uc1 \\u8364?uro \\u-10179?\\u-8704?!}", QString::fromUtf8("€uro 😀!")},
        {"two fallback characters, then none", "{\\rtf1\\uc2\\u8364 EU end {\\uc0\\u8364 x}\\u8364\\'80 y}",
         QString::fromUtf8("€ end €x€y")},
        {"destinations that aren't body text",
         "{\\rtf1{\\info{\\title Secret}{\\author Me}}{\\stylesheet{\\s0 Normal;}}{\\*\\generator Writer;}"
         "{\\pict\\pngblip 89504e47}Body{\\*\\unknowndest hidden} text}",
         "Body text"},
        {"a field shows its result", "{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"https://x\"}{\\fldrslt here}}.}",
         "See here."},
        {"binary data is skipped by its count", "{\\rtf1 A\\bin3 x}yB}", "AB"},
        {"table cells and rows, tabs and line breaks", "{\\rtf1\\trowd a\\cell b\\cell\\row c\\tab d\\line e}",
         "a\tb\nc\td\ne"},
        {"line ends in the file are not text", "{\\rtf1 one\r\ntwo\\\nthree}", "onetwo\nthree"},
        {"unclosed groups", "{\\rtf1 abc{{{\\b", "abc"},
        {"a byte order mark and leading blanks", "\xEF\xBB\xBF \r\n{\\rtf1 hi}", "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> text = DocumentText::rtf(c.rtf);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
    // Input that doesn't open as RTF gives no value, which is different from an empty text;
    // callers can then try it as something else. The last one is cut inside the opening keyword.
    EXPECT_FALSE(DocumentText::rtf("Hello, plain text"));
    EXPECT_FALSE(DocumentText::rtf(""));
    EXPECT_FALSE(DocumentText::rtf("{\\rt"));
}

TEST(RtfText, DeepNestingAndDamageAreSurvived)
{
    // Deep enough that a reader calling itself once per brace would be likely to run out of stack.
    const QByteArray deep = "{\\rtf1 " + QByteArray(200000, '{') + "x" + QByteArray(200000, '}') + " y}";
    EXPECT_EQ(DocumentText::rtf(deep), QStringLiteral("x y"));
    // Deep groups inside a skipped destination stay skipped.
    const QByteArray deepSkipped =
        "{\\rtf1 {\\*\\x " + QByteArray(2000, '{') + "hidden" + QByteArray(2000, '}') + "}shown}";
    EXPECT_EQ(DocumentText::rtf(deepSkipped), QStringLiteral("shown"));
    // Past the depth kept per group, a skipped destination ends with its group: later siblings show.
    for (const int depth : {511, 512, 513, 600, 5000}) {
        // Both skipped destinations open inside `depth` plain groups. "hidden", the nested
        // "deeper" and the font name must vanish while a, b and c remain, and " d" after the
        // closing braces shows that the groups were counted back correctly. The depths 511 to 513
        // straddle 512; 600 and 5000 lie well past it.
        const QByteArray siblings = "{\\rtf1 " + QByteArray(depth, '{') + "a{\\*\\x hidden{deeper}}b{\\fonttbl F;}c"
                                    + QByteArray(depth, '}') + " d}";
        EXPECT_EQ(DocumentText::rtf(siblings), QStringLiteral("abc d")) << depth;
    }
    // Lone halves of a pair are no characters.
    EXPECT_EQ(DocumentText::rtf("{\\rtf1 a\\u-10179?b\\u-8704?c}"), QStringLiteral("a\uFFFDb\uFFFDc"));
    // A parameter too long to hold.
    EXPECT_TRUE(DocumentText::rtf("{\\rtf1 \\u99999999999999999999999999 ok\\bin99999999999999999999}").has_value());
    // The sample is short enough for a cut and two changes at each byte, and it mixes a font
    // table, an escaped byte, a fallback character, a field and a binary count, so the damage
    // lands in many different reading states.
    survivesDamage(QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0 A;}\\uc1 caf\\'e9 \\u8364? {\\field{\\*\\fldinst X}"
                              "{\\fldrslt y}}\\bin2 ab\\par z}"),
                   [](const QByteArray& b) { return DocumentText::rtf(b); });
}

// gtest builds a new fixture for each test, so each has a `dir` of its own and the file names used
// in one can't meet those of another.
class DocumentFiles : public ::testing::Test {
protected:
    QString file(const char* name) const { return dir.file(QString::fromUtf8(name)); }
    test::TempDir dir;
};

TEST_F(DocumentFiles, RtfAndRtfdFilesGiveTheirText)
{
    writeFile(file("memo.rtf"), "{\\rtf1\\ansi{\\fonttbl\\f0 Times;}\\f0 Memo\\par second line}");
    const std::optional<CaptureInput> rtf = CaptureInput::fromFile(file("memo.rtf"));
    ASSERT_TRUE(rtf.has_value());
    EXPECT_EQ(rtf->text, QStringLiteral("Memo\nsecond line"));
    EXPECT_EQ(rtf->fileName, QStringLiteral("memo.rtf"));

    // An .rtfd is a folder whose text is TXT.rtf.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Notes.rtfd")));
    writeFile(file("Notes.rtfd/TXT.rtf"), "{\\rtf1 Bundle text{\\*\\attachment image.png}}");
    writeFile(file("Notes.rtfd/image.png"), "not read");
    const std::optional<CaptureInput> rtfd = CaptureInput::fromFile(file("Notes.rtfd"));
    ASSERT_TRUE(rtfd.has_value());
    EXPECT_EQ(rtfd->text, QStringLiteral("Bundle text"));
    // The capture carries the name of the folder that was given, not that of the TXT.rtf inside
    // it.
    EXPECT_EQ(rtfd->fileName, QStringLiteral("Notes.rtfd"));

    // An .rtfd folder without its text gives nothing; an .rtf that is plain text is read as text.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Empty.rtfd")));
    EXPECT_FALSE(CaptureInput::fromFile(file("Empty.rtfd")));
    writeFile(file("plain.rtf"), "only words");
    EXPECT_EQ(CaptureInput::fromFile(file("plain.rtf"))->text, QStringLiteral("only words"));
}

// ---- Property lists and web archives ---------------------------------------------

// A binary property list: objects are added bottom up and referred to by index.
class BinaryPlist {
public:
    // ASCII goes in as one byte per character under 0x50, anything else as big-endian UTF-16 under
    // 0x60. The length counts UTF-16 units, not bytes: "Zürich" is 0x66 followed by 12 bytes, with
    // ü as 00 FC. An empty string counts as ASCII and is the marker alone.
    int string(const QString& s)
    {
        QByteArray o;
        const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
        o += marker(ascii ? 0x50 : 0x60, quint64(s.size()));
        if (ascii)
            o += s.toLatin1();
        else
            for (QChar c : s) {
                o += char(c.unicode() >> 8);
                o += char(c.unicode() & 0xFF);
            }
        return add(o);
    }
    int data(const QByteArray& d) { return add(marker(0x40, quint64(d.size())) + d); }
    // 0x13 marks an integer of 2^3 = 8 bytes, written in two's complement with the high byte
    // first: -42 becomes seven bytes FF and then D6.
    int integer(qint64 v)
    {
        QByteArray o(1, char(0x13));
        for (int i = 7; i >= 0; --i)
            o += char((v >> (8 * i)) & 0xFF);
        return add(o);
    }
    // Only the items' indices are written, so the items have to be added first. Two items give
    // 0xA2 and four bytes of references.
    int array(const QList<int>& items)
    {
        QByteArray o = marker(0xA0, quint64(items.size()));
        for (int i : items)
            o += ref(i);
        return add(o);
    }
    // The format wants all key references first and then all value references, hence two loops
    // over the entries; writing them pair by pair would match keys with the wrong objects. The
    // count in the marker is of pairs, not of references.
    int dict(const QList<std::pair<int, int>>& entries)
    {
        QByteArray o = marker(0xD0, quint64(entries.size()));
        for (const auto& e : entries)
            o += ref(e.first);
        for (const auto& e : entries)
            o += ref(e.second);
        return add(o);
    }
    // Reserves an index to fill later (for a list that holds itself).
    int reserve() { return add({}); }
    // `index` must come from `reserve()` or one of the adding methods; the list isn't extended
    // here.
    void set(int index, const QByteArray& object) { objects_[index] = object; }
    // Encodes as `array()` does but stores nothing, so the result can go into a slot that was
    // reserved earlier.
    QByteArray arrayObject(const QList<int>& items)
    {
        QByteArray o = marker(0xA0, quint64(items.size()));
        for (int i : items)
            o += ref(i);
        return o;
    }

    // Lays out the header, the objects, the table of their offsets and a 32-byte trailer; `top` is
    // the index of the root object. With the single string "x" the object is at 8, the table at 10
    // and the trailer at 14, 46 bytes in all. A reader finds the trailer from the end of the file,
    // so nothing may follow it.
    QByteArray bytes(int top) const
    {
        QByteArray out = "bplist00";
        QList<quint32> offsets;
        for (const QByteArray& o : objects_) {
            // Taken before the object is appended, so it is where the object starts; the first is
            // 8, just past the header. Offsets are written in 4 bytes, the size the trailer
            // states.
            offsets << quint32(out.size());
            out += o;
        }
        const quint32 tableAt = quint32(out.size());
        for (quint32 o : offsets)
            out += be(o, 4);
        QByteArray trailer(6, '\0');
        trailer += char(4); // offset size
        trailer += char(2); // reference size
        trailer += be(quint64(objects_.size()), 8) + be(quint64(top), 8) + be(tableAt, 8);
        return out + trailer;
    }

private:
    // High byte first, as the format stores its numbers; bits above `size` bytes are dropped.
    static QByteArray be(quint64 v, int size)
    {
        QByteArray o;
        for (int i = size - 1; i >= 0; --i)
            o += char((v >> (8 * i)) & 0xFF);
        return o;
    }
    // Two bytes per reference, which must agree with the reference size in the trailer. That
    // allows indices up to 65535.
    static QByteArray ref(int i) { return be(quint64(i), 2); }
    // The low half of the marker byte holds lengths up to 14. The value 15 says that the length
    // follows as an integer object of its own, here of four bytes (0x12): an array of 1000 items
    // starts AF 12 00 00 03 E8.
    static QByteArray marker(int kind, quint64 length)
    {
        if (length < 15)
            return QByteArray(1, char(kind | int(length)));
        return QByteArray(1, char(kind | 0x0F)) + char(0x12) + be(length, 4);
    }
    int add(const QByteArray& o)
    {
        objects_ << o;
        return int(objects_.size() - 1);
    }
    // An object's position here is the index that other objects refer to it by, so entries may be
    // added or replaced but not moved or removed.
    QList<QByteArray> objects_;
};

// `page` goes in untouched and `encoding` is only recorded beside it, so a test can pair bytes
// with a name that doesn't fit them.
QByteArray binaryWebArchive(const QByteArray& page, const QString& encoding, const QString& mime = "text/html")
{
    BinaryPlist p;
    const int resource = p.dict({{p.string("WebResourceData"), p.data(page)},
                                 {p.string("WebResourceMIMEType"), p.string(mime)},
                                 {p.string("WebResourceTextEncodingName"), p.string(encoding)},
                                 {p.string("WebResourceURL"), p.string("https://example.com/article")},
                                 {p.string("WebResourceFrameName"), p.string("")}});
    const int sub = p.array({});
    return p.bytes(p.dict({{p.string("WebMainResource"), resource}, {p.string("WebSubresources"), sub}}));
}

TEST(PropertyListTest, BothFormsReadToTheSameValues)
{
    BinaryPlist p;
    const int top = p.dict({{p.string("name"), p.string(QString::fromUtf8("Zürich"))},
                            {p.string("count"), p.integer(-42)},
                            {p.string("items"), p.array({p.string("a"), p.data(QByteArray("\x00\x01", 2))})}});
    // The same values as in the binary list above; "AAE=" is base64 for the bytes 00 01.
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><dict>"
                           "<key>name</key><string>Zürich</string><key>count</key><integer>-42</integer>"
                           "<key>items</key><array><string>a</string><data>AAE=</data></array></dict></plist>";
    for (const QByteArray& bytes : {p.bytes(top), xml}) {
        const std::optional<QVariant> list = PropertyList::parse(bytes);
        ASSERT_TRUE(list.has_value());
        const QVariantMap map = list->toMap();
        EXPECT_EQ(map.value("name").toString(), QString::fromUtf8("Zürich"));
        EXPECT_EQ(map.value("count").toLongLong(), -42);
        const QVariantList items = map.value("items").toList();
        // Fatal, because the lines below index into the list.
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].toString(), "a");
        // The length is given because the first byte is zero; without it the expected array would
        // end there and be empty.
        EXPECT_EQ(items[1].toByteArray(), QByteArray("\x00\x01", 2));
    }
}

TEST(PropertyListTest, CyclesSharedObjectsAndDamageAreSafe)
{
    // A list that holds itself is refused.
    BinaryPlist cyclic;
    // The index has to be known before the array's bytes can name it. It is 0 here, so the object
    // becomes A1 00 00: one item, itself.
    const int self = cyclic.reserve();
    cyclic.set(self, cyclic.arrayObject({self}));
    EXPECT_FALSE(PropertyList::parse(cyclic.bytes(self)));

    // One list shared a thousand times over, three levels deep, is read once.
    BinaryPlist shared;
    const int leaf = shared.string("leaf");
    // Only four objects are stored in total, yet following each reference anew would reach the
    // leaf 1000 × 1000 × 1000 times, a billion reads.
    int level = shared.array(QList<int>(1000, leaf));
    level = shared.array(QList<int>(1000, level));
    level = shared.array(QList<int>(1000, level));
    const std::optional<QVariant> wide = PropertyList::parse(shared.bytes(level));
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->toList().size(), 1000);

    survivesDamage(binaryWebArchive("<p>Hi</p>", "UTF-8"), [](const QByteArray& b) { return PropertyList::parse(b); });
    EXPECT_FALSE(PropertyList::parse("<html><body>not a list</body></html>"));
    // The header alone: eight bytes, too few to hold the 32-byte trailer.
    EXPECT_FALSE(PropertyList::parse("bplist00"));
}

TEST_F(DocumentFiles, WebArchivesGiveTheirPageText)
{
    const QByteArray page = "<html><head><title>T</title></head><body><h1>Heading</h1>"
                            "<p>Caf\xc3\xa9 &amp; more</p></body></html>";
    // The title on a line of its own, not run into the heading.
    const QString expected = QString::fromUtf8("T\nHeading\nCafé & more");

    writeFile(file("Article.webarchive"), binaryWebArchive(page, "UTF-8"));
    const std::optional<CaptureInput> binary = CaptureInput::fromFile(file("Article.webarchive"));
    ASSERT_TRUE(binary.has_value());
    EXPECT_EQ(binary->text, expected);
    EXPECT_EQ(binary->fileName, QStringLiteral("Article.webarchive"));

    // The XML form, with the page in base64.
    writeFile(file("Xml.webarchive"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>WebMainResource</key><dict>"
              "<key>WebResourceData</key><data>"
                  + page.toBase64()
                  + "</data>"
                    "<key>WebResourceTextEncodingName</key><string>UTF-8</string></dict></dict></plist>");
    // This archive records no MIME type, and its page is read as HTML all the same.
    EXPECT_EQ(CaptureInput::fromFile(file("Xml.webarchive"))->text, expected);

    // The page in its own encoding, and a plain-text resource.
    const std::optional<QString> latin = DocumentText::webArchive(binaryWebArchive("<p>cr\xe8me br\xfbl\xe9"
                                                                                   "e</p>",
                                                                                   "ISO-8859-1"));
    ASSERT_TRUE(latin.has_value());
    // The bytes E8, FB and E9 are è, û and é in Latin-1 and don't form valid UTF-8 here, so the
    // words come out right only if the recorded encoding is used.
    EXPECT_TRUE(latin->contains(QString::fromUtf8("crème brûlée"))) << latin->toStdString();
    // With the type text/plain the "<b>" is kept as characters and not taken for a tag.
    EXPECT_EQ(DocumentText::webArchive(binaryWebArchive("a <b> c", "UTF-8", "text/plain")), QStringLiteral("a <b> c"));

    // Without a main resource's data it is no web archive.
    BinaryPlist empty;
    EXPECT_FALSE(DocumentText::webArchive(empty.bytes(empty.dict({{empty.string("Other"), empty.string("x")}}))));
    // A byte that breaks the recorded encoding costs that character, not the page.
    EXPECT_EQ(DocumentText::webArchive(binaryWebArchive("caf\xe9", "UTF-8")), QStringLiteral("caf\uFFFD"));
}

TEST_F(DocumentFiles, WeblocInBinaryForm)
{
    BinaryPlist p;
    writeFile(file("Saved.webloc"), p.bytes(p.dict({{p.string("URL"), p.string("https://example.com/b")}})));
    const std::optional<CaptureInput> saved = CaptureInput::fromFile(file("Saved.webloc"));
    ASSERT_TRUE(saved && saved->url);
    EXPECT_EQ(*saved->url, QUrl(QStringLiteral("https://example.com/b")));
    EXPECT_EQ(saved->fileName, QStringLiteral("Saved.webloc"));
    // A "URL" that isn't a string is no address.
    BinaryPlist q;
    writeFile(file("Number.webloc"), q.bytes(q.dict({{q.string("URL"), q.integer(7)}})));
    const std::optional<CaptureInput> number = CaptureInput::fromFile(file("Number.webloc"));
    // Passes whether the file gives no capture at all or a capture without an address.
    EXPECT_FALSE(number && number->url);
}

// ---- Word 97 ----------------------------------------------------------------------

using test::compoundFile;
using test::Piece;
using test::wordDocument;

// Word's control characters are all in here. Between \x13 and \x15 stands a field, of which only
// the part after \x14 is shown; \x07 ends a table cell, \r a paragraph, and \x01 and \x08 stand
// for objects. The pieces marked true keep to characters of Windows-1252, while the other has ☕
// and 😀, which it lacks. The literals are split after \x14, \x07 and \x08 because the letter that
// follows is a hex digit and would be read into the escape.
const QList<Piece> letter{
    {QStringLiteral("Dear \x13 HYPERLINK \"https://x\" \x14"
                    "friend\x15, it\u2019s\r"),
     true},
    {QString::fromUtf8("Café ☕ 😀\x07"
                       "B\x07\r\x01\x08"
                       "end\r"),
     false},
    {QStringLiteral("Footnote text\r"), true},
};
// The footnote piece is left out. The first \x07 becomes a tab, but the one right before \r adds
// none, and the last paragraph mark leaves no line end.
const QString letterText = QString::fromUtf8("Dear friend, it’s\nCafé ☕ 😀\tB\nend");

TEST_F(DocumentFiles, WordDocumentsGiveTheirMainText)
{
    struct Case {
        const char* what;
        int tableSize;
        quint16 flags;
    };
    // Bit 0x0200 says that the table stream is the one named 1Table; without it 0Table is meant.
    // Streams under 4096 bytes are kept in the compound file's mini stream, so 6000 bytes forces
    // the table into regular sectors and takes the other way of reading it.
    for (const Case& c :
         {Case{"table stream in the mini stream", 0, 0x0200}, Case{"table stream in regular sectors", 6000, 0x0200},
          Case{"the 0Table stream", 0, 0x0000}}) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> text = DocumentText::doc(wordDocument(letter, 2, c.flags, c.tableSize));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, letterText);
    }
    writeFile(file("Letter.doc"), wordDocument(letter, 2));
    const std::optional<CaptureInput> captured = CaptureInput::fromFile(file("Letter.doc"));
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->text, letterText);
    EXPECT_EQ(captured->fileName, QStringLiteral("Letter.doc"));

    // RTF saved under the Word name is read as RTF.
    writeFile(file("Saved as.doc"), "{\\rtf1 Rich\\par text}");
    EXPECT_EQ(CaptureInput::fromFile(file("Saved as.doc"))->text, QStringLiteral("Rich\ntext"));

    // Encrypted documents and other compound files have no text to give.
    EXPECT_FALSE(DocumentText::doc(wordDocument(letter, 2, 0x0200 | 0x0100)));
    // A well-formed compound file, but with a Workbook stream and no WordDocument one.
    EXPECT_FALSE(DocumentText::doc(compoundFile({{QStringLiteral("Workbook"), QByteArray(5000, 'w')}})));
    EXPECT_FALSE(DocumentText::doc("plain words"));
}

TEST(WordText, DamagedDocumentsAreSurvived)
{
    // Both layouts are damaged, since small and large streams are found through different
    // allocation tables.
    survivesDamage(wordDocument(letter, 2), [](const QByteArray& b) { return DocumentText::doc(b); });
    survivesDamage(wordDocument(letter, 2, 0x0200, 6000), [](const QByteArray& b) { return DocumentText::doc(b); });
    // Cut inside its last sector (the allocation table's): a partial sector is
    // no sector, so the table is incomplete and nothing is read past the end.
    const QByteArray whole = wordDocument(letter, 2);
    // The cuts below count on the file ending exactly at a 512-byte sector boundary.
    ASSERT_EQ(whole.size() % 512, 0);
    // Starts with one byte of the last sector left and ends seven bytes short of the whole, 73
    // cuts in all. Cutting 512 bytes would remove the sector cleanly and test something else.
    for (qsizetype n = whole.size() - 511; n < whole.size(); n += 7)
        EXPECT_FALSE(DocumentText::doc(QByteArray(whole.constData(), n))) << n;
    // The same bytes uncut are read, so the refusals above come from the cut alone.
    EXPECT_TRUE(DocumentText::doc(whole));
}

} // namespace

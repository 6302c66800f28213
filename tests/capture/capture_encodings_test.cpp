// Captures of files saved in the encodings people's programs use: pages with
// and without a declared charset, UTF-16 with and without a mark, a web
// archive that recorded its encoding, RTF in several code pages, and a page
// with one stray byte. The bytes were made by Python's codecs
// (tests/data/capture/encodings/make-fixtures.py), not by the converters read with.
#include "text/TextEncoding.h"
#include "capture/CaptureInput.h"
#include "capture/DocumentText.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QString fixture(const char* name)
{
    return test::testDataDir() + QStringLiteral("/capture/encodings/") + QString::fromUtf8(name);
}

const QString kFrench = QString::fromUtf8("Crème brûlée – “quoted” costs 5 € at the café");
const QString kGerman = QString::fromUtf8("Grüße aus München, señor: ½ Stück Käse für 3 Gäste");
const QString kJapanese = QString::fromUtf8("東京の天気は晴れです。明日は雨が降るでしょう。週末は出かけましょう。");
const QString kRussian = QString::fromUtf8("Привет, мир! Съешь же ещё этих мягких французских булок, да выпей чаю.");
const QString kPolish = QString::fromUtf8("Zażółć gęślą jaźń. Příliš žluťoučký kůň úpěl ďábelské ódy.");
const QString kGreek = QString::fromUtf8("Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία.");

} // namespace

TEST(CaptureEncodings, EveryFileReadsAsItsAuthorWroteIt)
{
    const struct {
        const char* file;
        QString text; // what the capture's text holds
        bool exact;   // the whole text (RTF), else a line of it (pages)
    } cases[] = {
        {"windows-1252.html", kFrench, false},
        {"iso-8859-1.html", kGerman, false},
        {"shift_jis.html", kJapanese, false},
        {"utf-16.html", kRussian, false},
        {"utf-16be-nomark.html", kGreek, false},
        {"undeclared-1252.html", kFrench + ". " + kGerman, false},
        {"undeclared-shift_jis.html", kJapanese + kJapanese, false},
        {"undeclared-1251.html", kRussian + " " + kRussian, false},
        {"windows-1251.webarchive", kRussian, false},
        {"cp1250.rtf", kPolish, true},
        {"cp1251.rtf", kRussian, true},
        {"cp1253.rtf", kGreek, true},
        {"cp932.rtf", kJapanese, true},
        {"fcharset204.rtf", kRussian, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<CaptureInput> captured = CaptureInput::fromFile(fixture(c.file));
        ASSERT_TRUE(captured.has_value());
        EXPECT_EQ(captured->fileName, QString::fromUtf8(c.file));
        if (c.exact)
            EXPECT_EQ(captured->text, c.text);
        else
            EXPECT_TRUE(captured->text.split(u'\n').contains(c.text)) << captured->text.toStdString();
        EXPECT_FALSE(captured->text.contains(QChar::ReplacementCharacter)) << captured->text.toStdString();
    }
}

TEST(CaptureEncodings, OneStrayByteCostsOneCharacterNotThePage)
{
    // Declared UTF-8, and undeclared: still read as UTF-8.
    for (const char* name : {"utf-8-stray-byte.html", "utf-8-undeclared-stray-byte.html"}) {
        const std::optional<CaptureInput> captured = CaptureInput::fromFile(fixture(name));
        ASSERT_TRUE(captured.has_value()) << name;
        EXPECT_TRUE(captured->text.split(u'\n').contains(QStringLiteral("Before\uFFFDthe stray byte, ") + kFrench))
            << name << ": " << captured->text.toStdString();
    }

    // The same in a web archive that says UTF-8, and in RTF with a byte its code page leaves unassigned.
    QFile f(fixture("utf-8-stray-byte.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    EXPECT_TRUE(DocumentText::html(page)->contains(kFrench));
    EXPECT_EQ(DocumentText::rtf("{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'ff\\'e2}"), QString::fromUtf8("α\uFFFDβ"));
}

TEST(CaptureEncodings, DeclarationsAreFoundWhereWritersPutThem)
{
    const struct {
        QByteArray head;
        QByteArray charset;
    } cases[] = {
        {"<meta charset=\"windows-1251\">", "windows-1251"},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">", "Shift_JIS"},
        {"<meta content='text/html;charset=koi8-r' http-equiv='content-type'/>", "koi8-r"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><html>", "ISO-8859-2"},
        {"<meta name=\"viewport\" content=\"width=device-width\"><p>charset=none here</p>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::htmlDeclaredCharset(c.head + "<body>x</body>"), c.charset) << c.head.toStdString();
    // Names as browsers read them: Latin-1 is windows-1252, so its quotes and dashes read right.
    EXPECT_EQ(text::decodeWebPage("<meta charset=iso-8859-1>\x93ok\x94"),
              QString::fromUtf8("<meta charset=iso-8859-1>“ok”"));
    // The name a page came with outranks its own meta tag; a mark outranks both.
    EXPECT_EQ(text::decodeWebPage("<meta charset=utf-8>\xcf\xf0\xe8", "windows-1251"),
              QString::fromUtf8("<meta charset=utf-8>При"));
    EXPECT_EQ(text::decodeWebPage("\xEF\xBB\xBF<meta charset=windows-1251>\xd0\x9f", "windows-1252"),
              QString::fromUtf8("<meta charset=windows-1251>П"));
    EXPECT_EQ(text::codePageName(932), "windows-31j");
    EXPECT_EQ(text::codePageName(1250), "windows-1250");
    EXPECT_EQ(text::codePageName(1), QByteArray());
}

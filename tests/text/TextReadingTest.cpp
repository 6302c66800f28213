// Plain text from outside in the encodings people's programs write: the
// corpus of real sentences made by iconv, the order of decisions (mark,
// declared name, wide text, UTF-8, detection, Windows-1252) and the refusal
// of what can't be read.
#include "text/TextEncoding.h"
#include "support/EncodedCorpus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <string_view>

#include <gtest/gtest.h>
#include <iconv.h>

using namespace kestrin;
using text::ReadBasis;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(TextReading, EveryCorpusFileReadsAsItsOriginalOrIsRefused)
{
    int held = 0, refused = 0;
    for (const test::EncodedFile& f : test::encodedCorpus()) {
        SCOPED_TRACE(f.name.toStdString());
        const std::optional<text::TextReading> r = text::readText(f.bytes);
        if (!f.original) {
            EXPECT_FALSE(r.has_value()) << r->encoding.toStdString() << ": " << r->text.toStdString();
            ++refused;
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text.toStdString(), f.original->toStdString()) << r->encoding.toStdString();
        ++held;
    }
    EXPECT_GE(held, 30);
    EXPECT_EQ(refused, 2);
}

TEST(TextReading, TheOrderOfDecisions)
{
    const struct {
        QByteArray bytes;
        QByteArray declared;
        QString text;
        ReadBasis basis;
    } cases[] = {
        // A mark outranks a declared name, and a name outranks what the bytes look like.
        {"\xEF\xBB\xBF\xd0\x9f", "windows-1251", u("П"), ReadBasis::byteOrderMark},
        {"\xFE\xFF\x04\x1f", "", u("П"), ReadBasis::byteOrderMark},
        {"\xcf\xf0\xe8", "windows-1251", u("При"), ReadBasis::declared},
        {"\xd0\x9f", "ISO-8859-1", u("Ð\u0178"), ReadBasis::declared}, // Latin-1 names read as Windows-1252
        {"\x82\xa0", "shift_jis", u("あ"), ReadBasis::declared},
        // A name that is no encoding is passed over.
        {"caf\xc3\xa9", "no-such-charset", u("café"), ReadBasis::utf8},
        {QByteArray("h\0i\0!\0", 6), "", u("hi!"), ReadBasis::utf16},
        {"caf\xc3\xa9", "", u("café"), ReadBasis::utf8},
        {"na\xc3\xafve caf\xe9", "", u("naïve café"), ReadBasis::utf8WithStrayBytes},
        {"caf\xe9\n", "", u("café\n"), ReadBasis::windows1252},
        {"\x93quoted\x94 \x80 5", "", u("“quoted” € 5"), ReadBasis::windows1252},
        {"\xf0\xd2\xc9\xd7\xc5\xd4", "", u("Привет"), ReadBasis::detected}, // KOI8-R
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<text::TextReading> r = text::readText(c.bytes, c.declared);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text, c.text);
        EXPECT_EQ(int(r->basis), int(c.basis)) << r->encoding.toStdString();
    }
}

TEST(TextReading, LineEndsAndNulCharacters)
{
    EXPECT_EQ(text::readText("one\r\ntwo\rthree\n\r\nfour\r")->text, u("one\ntwo\nthree\n\nfour\n"));
    // In UTF-16 too, where the CR is two bytes.
    EXPECT_EQ(text::readText(QByteArray("\xFF\xFEt\0\r\0w\0", 8))->text, u("t\nw"));
    // NUL characters in UTF-8 are kept as they come.
    const std::optional<text::TextReading> nul = text::readText(QByteArray("a\0b c d e", 9));
    ASSERT_TRUE(nul.has_value());
    EXPECT_EQ(nul->text, QString::fromUtf16(u"a\u0000b c d e", 9));
    EXPECT_EQ(text::readText(QByteArray())->text, QString());
}

TEST(TextReading, WhatIsNotTextOrIsAGuessIsRefused)
{
    const QByteArray refused[] = {
        QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24), // a picture's head
        QByteArray("caf\xe9\0\0\x01\x02", 8),                                // Latin-1 with binary after it
        "\xc4\xc1",                                                          // "да" in KOI8-R: too short to tell
        "\x81\x9d\x8d",                                                      // bytes Windows-1252 leaves unassigned
    };
    for (const QByteArray& bytes : refused) {
        const std::optional<text::TextReading> r = text::readText(bytes);
        EXPECT_FALSE(r.has_value()) << bytes.toHex().toStdString() << " read as " << r->encoding.toStdString() << ": "
                                    << r->text.toStdString();
    }
    EXPECT_EQ(text::unreadableTextMessage(), u("couldn't read the text: it isn't in an encoding Kestrin recognises "
                                               "(save it as UTF-8 and try again)"));
}

TEST(TextReading, AHeadCutMidCharacterLosesOnlyThatCharacter)
{
    const QString mixed = u("Grüße – 東京");
    QString japanese;
    QByteArray shiftJis;
    for (const test::EncodedFile& f : test::encodedCorpus())
        if (f.name == QLatin1String("japanese.shift_jis.txt")) {
            japanese = f.original->chopped(1); // the line end
            shiftJis = f.bytes.chopped(1);
        }
    const struct {
        const char* encoding;
        QString original;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", mixed, mixed.toUtf8()},
        {"UTF-16LE", mixed, QByteArray(reinterpret_cast<const char*>(mixed.utf16()), mixed.size() * 2)},
        {"Shift_JIS", japanese, shiftJis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        // The last character's last byte is cut off.
        const std::optional<text::TextReading> r = text::readText(c.bytes.chopped(1), {}, true);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->encoding, c.encoding);
        EXPECT_EQ(r->text, c.original.chopped(1));
    }
}

namespace {

// The bytes of `text` in `encoding` by the C library's converter (not ICU,
// which reads them back); none when the encoding can't hold the text.
std::optional<QByteArray> iconvEncode(const QString& text, const char* encoding)
{
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == iconv_t(-1))
        return std::nullopt;
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 4 + 16, '\0');
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = size_t(in.size()), outLeft = size_t(out.size());
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    const size_t flushed = done == size_t(-1) ? done : iconv(cd, nullptr, nullptr, &outp, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || flushed == size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

TEST(TextReading, EveryEncodingThatHoldsASentenceReadsItOrRefuses)
{
    const char* encodings[] = {
        "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-7",   "ISO-8859-9", "ISO-8859-15", "WINDOWS-1250",
        "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "KOI8-R",     "KOI8-U",      "CP866",
        "SHIFT_JIS",    "CP932",        "EUC-JP",       "ISO-2022-JP",  "GB18030",    "GBK",         "EUC-CN",
        "BIG5",         "BIG5-HKSCS",   "EUC-KR",       "CP949",        "UTF-16",     "UTF-16LE",    "UTF-16BE",
        "UTF-32",       "UTF-32LE",     "UTF-32BE",     "UTF-8",
    };
    // What can't be told apart with confidence (a word or two, Latin text in a
    // CJK code page) is refused; nothing is read wrong. (Mac Roman and the DOS
    // pages are left out: ICU doesn't know them, and where their bytes look
    // Western they read as Windows-1252.)
    int tried = 0, held = 0;
    QStringList wrong;
    // The corpus's sentences, and words and short phrases, where the detector has least to go on.
    QList<std::pair<QString, QString>> texts;
    QDir originals(test::testDataDir() + QStringLiteral("/text/encodings/originals"));
    for (const QString& name : originals.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(originals.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        texts.append({name, QString::fromUtf8(file.readAll())});
    }
    // Some single words can't be told apart, and are left out: "İstanbul" in
    // ISO-8859-9 is "Ýstanbul" in Windows-1252, "你好" in UTF-16 is ASCII.
    for (const char* phrase : {"日本語", "こんにちは", "東京タワー", "中文测试", "谢谢你的帮助。", "Привет",
                               "Спасибо большое", "Ελλάδα", "안녕", "안녕하세요", "naïve", "ÄÖÜ", "Ärger über Öl",
                               "été", "Zürich", "Łódź", "Ölçü", "Þingvellir", "Ça va ?"})
        texts.append({u(phrase), u(phrase)});
    for (const auto& [name, original] : texts) {
        for (const char* encoding : encodings) {
            const std::optional<QByteArray> bytes = iconvEncode(original, encoding);
            if (!bytes)
                continue;
            ++tried;
            const std::optional<text::TextReading> r = text::readText(*bytes);
            if (!r)
                continue;
            if (r->text == original)
                ++held;
            else
                wrong << name + QLatin1Char(' ') + QLatin1String(encoding) + QStringLiteral(" read as ")
                             + QLatin1String(r->encoding) + QStringLiteral(": ") + r->text;
        }
    }
    std::printf("encodings tried %d, held %d, refused %d\n", tried, held, tried - held - int(wrong.size()));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    EXPECT_GE(held * 10, tried * 6);
}

// Short strings in every encoding the reader claims: read right or refused,
// never read wrong. Where a string reads as more than one plausible text
// ("Gdańsk" in Windows-1250 is "Gdańsk" in Windows-1252, "你好吗" in GB18030
// is "콱봤찐" in EUC-KR), the likelier by real text in each language is taken
// only when it leads clearly. Bytes that are also well-formed UTF-8 ("你好" in
// UTF-16 without its mark is the ASCII "`O}Y", "谢谢" in GB18030 is "лл") are
// read as UTF-8, which most text is: they are counted apart.
TEST(TextReading, ShortStringsAreReadRightOrRefused)
{
    const char* encodings[] = {
        "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-7",   "ISO-8859-8",
        "ISO-8859-9",   "ISO-8859-13",  "ISO-8859-15",  "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
        "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256", "WINDOWS-1257", "KOI8-R",
        "KOI8-U",       "SHIFT_JIS",    "EUC-JP",       "GB18030",      "GBK",          "BIG5",
        "EUC-KR",       "CP949",        "UTF-16LE",     "UTF-16BE",     "UTF-16",       "UTF-8",
    };
    QFile list(test::testDataDir() + QStringLiteral("/text/short-strings.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList strings;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'#'))
            strings.append(line);
    ASSERT_GE(strings.size(), 40);
    QStringList wrong;
    int allTried = 0, allExact = 0;
    std::printf("%-13s %6s %6s %8s %6s %6s\n", "encoding", "tried", "exact", "refused", "wrong", "utf-8");
    for (const char* encoding : encodings) {
        int tried = 0, exact = 0, refused = 0, misread = 0, utf8 = 0;
        for (const QString& original : strings) {
            const std::optional<QByteArray> bytes = iconvEncode(original, encoding);
            if (!bytes || (*bytes == original.toUtf8() && std::string_view(encoding) != "UTF-8"))
                continue; // not held, or plain ASCII there
            ++tried;
            const std::optional<text::TextReading> r = text::readText(*bytes);
            const bool alsoUtf8 = std::string_view(encoding) != "UTF-8" && QString::fromUtf8(*bytes).toUtf8() == *bytes;
            if (!r) {
                ++refused;
            } else if (r->text == original) {
                ++exact;
            } else if (alsoUtf8 && r->text == QString::fromUtf8(*bytes)) {
                ++utf8;
            } else {
                ++misread;
                wrong << original + QLatin1Char(' ') + QLatin1String(encoding) + QStringLiteral(" read as ")
                             + QLatin1String(r->encoding) + QStringLiteral(": ") + r->text;
            }
        }
        std::printf("%-13s %6d %6d %8d %6d %6d\n", encoding, tried, exact, refused, misread, utf8);
        allTried += tried;
        allExact += exact;
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    // Most are read: a reader that refused every short string would pass the rest.
    EXPECT_GE(allExact * 10, allTried * 8) << allExact << " of " << allTried;
}

TEST(TextReading, ShortWesternTextStaysWesternAndOtherLatinPagesAreKnown)
{
    // ICU's detector takes several of these for ISO-8859-2 or -9 ("Oů est la gare ?").
    const struct {
        const char* text;
        const char* encoding;
    } cases[] = {
        {"Où est la gare ?", "ISO-8859-1"},
        {"naïve café", "ISO-8859-1"},
        {"Mañana", "ISO-8859-1"},
        {"très bien", "ISO-8859-1"},
        {"L'été à Noël", "ISO-8859-1"},
        {"Perché è così", "ISO-8859-1"},
        {"Straße", "ISO-8859-1"},
        {"Ærøskøbing ligger på Ærø", "ISO-8859-1"},
        {"Hvað er að frétta?", "ISO-8859-1"},
        {"¿Dónde está la estación?", "ISO-8859-1"},
        {"Ação e coração", "ISO-8859-1"},
        {"Åsa är här", "ISO-8859-1"},
        {"À bientôt !", "ISO-8859-1"},
        {"É verdade.", "ISO-8859-1"},
        {"Temperature 25°C ±2°, 5 × 3 m², 40 µg", "ISO-8859-1"},
        {"©2024 Kestrin™ — col·lecció, Œuvres, £5…", "WINDOWS-1252"},
        {"Señor Müller’s “quote” costs 5 €…", "WINDOWS-1252"},
        {"„Hallo“, sagte sie – ‚leise‘.", "WINDOWS-1252"},
        {"Don´t forget the café’s «menu» — 5 €", "WINDOWS-1252"},
        // Letters Western text hardly holds (þ for ş, õ for ő) let the detector's Latin page win.
        {"Pijamalı hasta yağız şoföre çabucak güvendi.", "ISO-8859-9"},
        {"Fiecare om are dreptul la viaţă, la libertate.", "ISO-8859-2"},
        {"Árvíztűrő tükörfúrógép. Győr és Szőreg.", "ISO-8859-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QByteArray> bytes = iconvEncode(u(c.text), c.encoding);
        ASSERT_TRUE(bytes.has_value());
        const std::optional<text::TextReading> r = text::readText(*bytes);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text, u(c.text)) << r->encoding.toStdString();
    }
}

TEST(TextReading, LongUtf16WithoutAMarkSurvivesACutPairAndARareCharacter)
{
    // 32767 units, then an emoji whose pair straddles the 64 KiB the reader
    // looks at, and a private-use character further on.
    QString text = QString(32767, u'a');
    text += u("🎉 Grüße ") + QChar(0xE000) + QString(2000, u'b');
    const QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const std::optional<text::TextReading> r = text::readText(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->encoding, "UTF-16LE");
    EXPECT_EQ(r->text, text);
}

TEST(TextReading, ShortTextInItsLanguagesOwnPage)
{
    // The detector scores these at 10 or less; the one page whose reading is
    // what the language writes takes them.
    const struct {
        const char* text;
        const char* encoding;
    } cases[] = {
        {"こんにちは世界", "SHIFT_JIS"},
        {"日本語のテキスト", "EUC-JP"},
        {"你好，世界！", "GB18030"},
        {"这是一个测试。", "GB18030"},
        {"這是一個測試。", "BIG5"},
        {"안녕하세요 세계", "EUC-KR"},
        {"Съешь же ещё этих мягких французских булок", "KOI8-R"},
        {"Съешь же ещё этих мягких французских булок", "WINDOWS-1251"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.encoding);
        const std::optional<QByteArray> bytes = iconvEncode(u(c.text), c.encoding);
        ASSERT_TRUE(bytes.has_value());
        const std::optional<text::TextReading> r = text::readText(*bytes);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text, u(c.text)) << r->encoding.toStdString();
    }
}

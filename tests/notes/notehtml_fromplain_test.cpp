// fromPlainText against its definition by lines (normalise line ends, split,
// trim, one regular expression per kind of line, links found in each): the
// same HTML, to the byte, for the demo library, the fuzzers' seeds and many
// texts made of what the definition treats specially; and the scan that lets
// a line skip the link pattern never skips a line the pattern matches in.
#include "BuildPaths.h"

#include "text/Regex.h"
#include "text/Whitespace.h"
#include "notes/LinkFinder.h"
#include "notes/NoteHTML.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestrin;
using text::Regex;

namespace {

// Two sources of text feed the checks: real ones read from the source tree, and random ones strung
// together from awkward pieces. One test runs each text through the line-by-line converter built
// here and through NoteHTML::fromPlainText, with and without a title line, and counts the
// differences. The other two test the quick hint that tells whether a text may hold a link: its
// byte form must agree with its text form, and it must say yes wherever the full link pattern
// matches. The random generators have fixed seeds, so a failure comes back on the next run.
QString escaped(QString s)
{
    // The ampersand has to go first. Done last, it would escape the entities just written, and "<"
    // would end up as "&amp;lt;".
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

QString escapedWithLinks(const QString& plain)
{
    QString out;
    qsizetype cursor = 0;
    // Links are found in the raw text and each piece is escaped afterwards, because the ranges
    // count raw characters: escaping first would turn one "&" into five characters and shift
    // everything behind it. The cursor relies on the matches coming in order and without overlap.
    for (const LinkFinder::Match& link : LinkFinder::find(plain)) {
        out += escaped(plain.mid(cursor, link.range.location - cursor));
        out += "<a href=\"" + escaped(link.absoluteString()) + "\">" + escaped(link.shown) + "</a>";
        cursor = link.range.end();
    }
    return out + escaped(plain.mid(cursor));
}

// The definition the one-pass writer must keep.
QString fromPlainTextByLines(const QString& plain, bool firstLineIsTitle)
{
    // Both patterns want space and then some text after the marker. A line holding only "- " is
    // trimmed to "-" before it gets here, so it becomes an ordinary paragraph and not an empty
    // item.
    static const Regex bullet(QStringLiteral("^[-*\u2022]\\s+(.+)$"));
    static const Regex numbered(QStringLiteral("^\\d+[.)]\\s+(.+)$"));
    QString normalized = plain;
    // Only the pair is replaced, in a single pass: "\r\r\n" becomes "\r\n", which leaves one "\r"
    // at the end of the line for the trimming to deal with.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString out;
    QString openList;
    // Blank lines ahead of the first content write nothing; later ones each write an empty
    // paragraph.
    bool wroteContent = false;
    bool title = firstLineIsTitle;
    auto closeList = [&] {
        if (!openList.isEmpty())
            out += "</" + openList + ">";
        openList.clear();
    };
    auto listItem = [&](const QString& kind, const QString& item) {
        // Items of the same kind go on in the open list, and a change of kind closes it first: "1.
        // a" followed by "- b" gives an ol with one item, then a ul with one item.
        if (openList != kind) {
            closeList();
            out += "<" + kind + ">";
            openList = kind;
        }
        out += "<li>" + escapedWithLinks(item) + "</li>";
    };
    // Splitting keeps empty parts, so "a\n" gives "a" and "", and the HTML ends in an empty
    // paragraph. An empty text gives one empty part and no HTML at all.
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        const QString line = text::trimHorizontal(raw);
        if (line.isEmpty()) {
            closeList();
            if (wroteContent)
                out += "<div><br></div>";
            continue;
        }
        // Tested before the list patterns, so a first line "- x" becomes the heading "- x", marker
        // included. The flag falls only at a line with content, so blank lines above don't use it
        // up.
        if (title) {
            out += "<div><h1>" + escapedWithLinks(line) + "</h1></div>";
            title = false;
        } else if (const auto m = bullet.find(line)) {
            listItem("ul", m->group(1));
        } else if (const auto m = numbered.find(line)) {
            listItem("ol", m->group(1));
        } else {
            closeList();
            out += "<div>" + escapedWithLinks(line) + "</div>";
        }
        wroteContent = true;
    }
    // A text that ends inside a list has no later line to close it.
    closeList();
    return out;
}

// Texts made of list markers, digits of several scripts, every kind of line
// end and horizontal space, markup characters, addresses whole and cut short,
// and the characters outside ASCII that a case-insensitive [a-z] matches.
QString madeUpText(QRandomGenerator& random)
{
    // The line feed is listed twice, which makes it twice as likely as any other piece. The two
    // lone surrogates can also land side by side and then form one valid character.
    static const QStringList pieces = {
        "- ",
        "-",
        "* ",
        "*\t",
        "\u2022 ",
        "\u2022",
        "1. ",
        "12) ",
        "3.",
        "7)",
        "\u0661. ",
        "\U0001D7D9) ",
        "\u0967.",
        "\n",
        "\n",
        "\r\n",
        "\r",
        "\r\r\n",
        "\u2028",
        "\u2029",
        "\u0085",
        "\u000B",
        "\u000C",
        " ",
        "  ",
        "\t",
        "\u00A0",
        "\u3000",
        "\u2003",
        "\u200B",
        "&",
        "<",
        ">",
        "&amp;",
        "<b>",
        "http://",
        "https://x.org/a_(b)",
        "HTTPS://Y.IO/",
        "www.a.com",
        "example.co.uk",
        "a.b",
        "e.g.",
        "end.",
        ". ",
        "x.\u212Aom",
        "y.\u017Fe",
        "\u017F.com",
        "httpbin.org",
        "ann@example.org",
        "file.txt",
        "://",
        "a:",
        "[",
        "]",
        "(",
        ")",
        ",",
        "'",
        "\"",
        "`",
        "text",
        "Title",
        "milk",
        "\u00E9t\u00E9",
        "\U0001F99C",
        QString(QChar(0xD800)),
        QString(QChar(0xDC00)), // lone surrogates
    };
    QString text;
    // The upper bound is exclusive, so a text has 1 to 47 pieces.
    const int count = random.bounded(1, 48);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

QStringList realTexts()
{
    QStringList texts;
    QFile demo(QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
    // A file that can't be opened is passed over without an error here; the minimum count in the
    // first test is what notices a wrong path.
    if (demo.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& v : QJsonDocument::fromJson(demo.readAll()).object().value("notes").toArray())
            texts.append(v.toObject().value("title").toString() + "\n" + v.toObject().value("text").toString());
    }
    for (const char* folder : {"/tests/fuzz/seeds/fuzz_notehtml_toplaintext", "/tests/fuzz/seeds/fuzz_notehtml_linkify",
                               "/tests/fuzz/seeds/fuzz_linkfinder_find", "/tests/fuzz/seeds/fuzz_redactor_mask"}) {
        QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR) + QLatin1String(folder), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                texts.append(QString::fromUtf8(f.readAll()));
        }
    }
    return texts;
}

} // namespace

TEST(NoteHTMLFromPlainText, WritesWhatItsDefinitionByLinesWrites)
{
    QStringList texts = realTexts();
    // Guards against a moved folder quietly leaving only the random texts.
    ASSERT_GE(texts.size(), 60);
    QRandomGenerator random(20261214);
    for (int i = 0; i < 20000; ++i)
        texts.append(madeUpText(random));
    int differ = 0;
    for (const QString& text : texts) {
        for (const bool title : {true, false}) {
            const QString expected = fromPlainTextByLines(text, title);
            const QString actual = NoteHTML::fromPlainText(text, title);
            // The count goes up only for texts that differ, and only the first five are printed,
            // so a broad break doesn't flood the log while the total stays right.
            if (actual != expected && ++differ <= 5)
                ADD_FAILURE() << "text: " << text.toStdString() << "\nexpected: " << expected.toStdString()
                              << "\nactual:   " << actual.toStdString();
        }
    }
    EXPECT_EQ(differ, 0);
}

// The hint read off a text's UTF-8 is the hint of the text it decodes to,
// bytes that aren't UTF-8 included.
TEST(LinkHint, TheBytesTellWhatTheTextTells)
{
    QList<QByteArray> bytes;
    for (const QString& text : realTexts())
        bytes.append(text.toUtf8());
    QRandomGenerator random(20261217);
    for (int i = 0; i < 20000; ++i)
        bytes.append(madeUpText(random).toUtf8());
    // Adds 4 heads times 11 times 11 pairs, 484 short texts, that vary what stands right after a
    // dot and around ":/". Among the pieces are characters of several bytes and the bytes 80 and
    // FF, which are not valid UTF-8 by themselves.
    const QList<QByteArray> after{"a", "Z", "1", " ", ".", "\xC3\xA9", "\x80", "\xFF", "\xF0\x9F\x8D\x95", "/", ":"};
    for (const QByteArray& head : {QByteArray("see a"), QByteArray("x:/"), QByteArray(":"), QByteArray()})
        for (const QByteArray& one : after)
            for (const QByteArray& two : after)
                bytes.append(head + "." + one + two + ":/" + two);
    int differ = 0;
    // Decoding puts replacement characters where bytes are invalid, and the hint read from the raw
    // bytes has to agree even then. Failures are printed in hex because such bytes may not be
    // printable.
    for (const QByteArray& b : bytes)
        if (LinkFinder::mayHoldLink(QByteArrayView(b)) != LinkFinder::mayHoldLink(QString::fromUtf8(b))
            && ++differ <= 5)
            ADD_FAILURE() << b.toHex().toStdString();
    EXPECT_EQ(differ, 0) << "of " << bytes.size();
}

TEST(NoteHTMLFromPlainText, NoLineTheLinkPatternMatchesIsSkipped)
{
    QStringList texts = realTexts();
    QRandomGenerator random(20261215);
    for (int i = 0; i < 20000; ++i)
        texts.append(madeUpText(random));
    for (const QString& text : texts) {
        // Checked in one direction only. A hint that says yes without a link merely costs a
        // needless pattern run, but a no where the pattern matches would lose the link.
        if (LinkFinder::linkPattern().find(text)) {
            EXPECT_TRUE(LinkFinder::mayHoldLink(text)) << text.toStdString();
        }
    }
}

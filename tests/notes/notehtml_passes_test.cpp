// toPlainText against the regular expressions its passes stand for: the same
// text, to the byte, for the notes the tests and fuzzers keep and for many
// made of the pieces those expressions treat specially; and a note of
// megabytes read back whole.
#include "BuildPaths.h"

#include "text/Regex.h"
#include "notes/NoteHTML.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestrin;
using text::Regex;

namespace {

// The passes as regular expressions: the definition the scans must keep.
QString toPlainTextByExpressions(const QString& html)
{
    // The lazy ".*?" stops at the first closing heading tag that is followed by </div>. The digits
    // of the opening and closing tags need not agree, so <h1>…</h6> counts as a heading as well.
    static const Regex headingInDiv(QStringLiteral(R"re(<div[^>]*>\s*(<h[1-6][^>]*>.*?</h[1-6]>)\s*</div>)re"));
    static const Regex emptyLine(QStringLiteral(R"re(<div[^>]*>\s*<br\s*/?>\s*</div>)re"));
    static const Regex breakBeforeLineEnd(QStringLiteral(R"re(<br\s*/?>\s*</div>)re"));
    static const Regex listItemStart(QStringLiteral(R"re(<li[^>]*>)re"));
    // The ">" must follow the name directly, so </p> ends a line while </pre> and </h7> do not.
    // Those fall to anyTag, which drops them without a line end.
    static const Regex lineEnd(QStringLiteral(R"re(</(div|h[1-6]|p|li)>|<br\s*/?>)re"));
    // At least one character is needed between the brackets, so "<>" stays as text. The class also
    // takes in "<" and line ends: "<<a>" goes as one tag, and an unclosed "<div" swallows
    // everything up to the next ">".
    static const Regex anyTag(QStringLiteral("<[^>]+>"));

    const QString emptyMark = QString(QChar(0x0001));
    QString s = NoteHTML::normalize(html);
    // Must come before the line ends are written: <div><h1>T</h1></div> holds two closing tags
    // that lineEnd matches and would otherwise give two line ends for one title.
    s = headingInDiv.replace(s, QStringLiteral("$1"));
    // Takes the white space around the break along with it. Left to the next pass, "<div>
    // <br></div>" would become "<div> </div>" and read as a space and a line end instead of an
    // empty line.
    s = emptyLine.replace(s, emptyMark);
    // A break just before </div> adds no line of its own: "one<br></div>" has to give one "\n",
    // not one for the <br> and another for the </div>.
    s = breakBeforeLineEnd.replace(s, QStringLiteral("</div>"));
    s = listItemStart.replace(s, QStringLiteral("- "));
    s = lineEnd.replace(s, QStringLiteral("\n"));
    s = anyTag.replace(s, QString());
    // Entities are decoded after the tags are gone. The other way round, "&lt;b&gt;" would turn
    // into <b> and be removed as a tag, losing text the reader sees.
    s = NoteHTML::decodeEntities(s);
    // The marks become line ends before the trimming below, so empty lines at either end of the
    // note are dropped. A U+0001 that reaches this step from the note's own text becomes a line
    // end too, which is why madeUpNote has it among its pieces.
    s.replace(emptyMark, QStringLiteral("\n"));
    qsizetype b = 0, e = s.size();
    // Line ends alone are trimmed, not spaces: "\n x\n" keeps its leading space. The range 0x0A to
    // 0x0D covers line feed, vertical tab, form feed and carriage return.
    const auto lineBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    while (b < e && lineBreak(s[b]))
        ++b;
    // Testing e > b keeps a text of nothing but line ends in bounds: the first loop has already
    // moved b up to e, and the result is empty.
    while (e > b && lineBreak(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Notes made of what the passes look for, in any order: tags whole, cut
// short or unclosed, every kind of white space and line end, entities, and
// text (with a character outside the basic plane).
QString madeUpNote(QRandomGenerator& random)
{
    // Many pieces are near misses, such as <h7>, </pre> and "<br\t/ >". The cut ones matter
    // through their neighbours: "<div" followed by ">" makes a whole tag, and followed by text it
    // reaches to a later ">".
    static const QStringList pieces = {"<div>",
                                       "</div>",
                                       "<div class=\"x\">",
                                       "<div",
                                       "<h1>",
                                       "</h1>",
                                       "<h2 id=a>",
                                       "</h6>",
                                       "<h7>",
                                       "</h3",
                                       "<br>",
                                       "<br/>",
                                       "<br />",
                                       "<br\t/ >",
                                       "<br",
                                       "<li>",
                                       "<li value=2>",
                                       "</li>",
                                       "<ul>",
                                       "</ul>",
                                       "<ol>",
                                       "<p>",
                                       "</p>",
                                       "</pre>",
                                       "<b>",
                                       "</b>",
                                       "<>",
                                       "<",
                                       ">",
                                       "< >",
                                       "<<a>",
                                       "<u>www.a.org</u>",
                                       "<span style=\"font-size: 11px\">",
                                       "<span style=\"font-size: 12.5px\">",
                                       "</span>",
                                       "&amp;",
                                       "&lt;",
                                       "&gt;",
                                       "&nbsp;",
                                       "&#39;",
                                       "&quot;",
                                       "&amp;lt;",
                                       " ",
                                       "  ",
                                       "\t",
                                       "\n",
                                       "\r\n",
                                       "\u000B",
                                       "\u000C",
                                       "\u0085",
                                       "\u00A0",
                                       "\u1680",
                                       "\u2003",
                                       "\u2028",
                                       "\u2029",
                                       "\u202F",
                                       "\u3000",
                                       "\u200B",
                                       "\u0001",
                                       "text",
                                       "Title",
                                       "x",
                                       "\U0001F99C",
                                       "1.",
                                       "- ",
                                       "\u00E9t\u00E9"};
    QString note;
    // The upper bound is exclusive, so a note has 1 to 39 pieces.
    const int count = random.bounded(1, 40);
    for (int i = 0; i < count; ++i)
        note += pieces[random.bounded(int(pieces.size()))];
    return note;
}

} // namespace

TEST(NoteHTMLPasses, ReadLikeTheExpressionsTheyStandFor)
{
    QStringList notes;
    // What the fuzzers start from, and the tests' own notes.
    for (const char* folder :
         {"/tests/fuzz/seeds/fuzz_notehtml_toplaintext", "/tests/fuzz/seeds/fuzz_notehtml_linkify"}) {
        QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR) + QLatin1String(folder), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
            notes.append(QString::fromUtf8(f.readAll()));
        }
    }
    // A seed folder that is missing or empty yields no files and no error from the iterator, so
    // the count is checked before the made-up notes are added.
    ASSERT_GE(notes.size(), 3);
    // The fixed seed makes the same 20000 notes on each run, so a difference can be reproduced.
    QRandomGenerator random(20261213);
    for (int i = 0; i < 20000; ++i)
        notes.append(madeUpNote(random));
    int differ = 0;
    for (const QString& note : notes) {
        const QString expected = toPlainTextByExpressions(note);
        const QString actual = NoteHTML::toPlainText(note);
        // The counter goes up for each note that differs, but the details are printed for the
        // first five, which keeps a broad failure readable.
        if (actual != expected && ++differ <= 5)
            ADD_FAILURE() << "note: " << note.toStdString() << "\nexpected: " << expected.toStdString()
                          << "\nactual:   " << actual.toStdString();
    }
    EXPECT_EQ(differ, 0);
}

TEST(NoteHTMLPasses, ANoteOfMegabytesReadsBackWhole)
{
    QString text = QStringLiteral("Harbour log\n");
    // The size counts UTF-16 units, so the text passes four million characters. The number in each
    // line tells a lost or repeated line apart from its neighbours, and "<", "&" and "é" take the
    // escaping both ways.
    for (int i = 0; text.size() < 4 * 1024 * 1024; ++i)
        text += QStringLiteral("Line %1 of a long note about the ferries, 5 < 6 & \u00E9t\u00E9.\n").arg(i);
    // The text must not end in a line end, since toPlainText drops those and the comparison is
    // exact. The "- " line is written as a list item and must come back with the same marker.
    text += QStringLiteral("- the last item");
    const QString html = NoteHTML::fromPlainText(text, true);
    EXPECT_EQ(NoteHTML::toPlainText(html), text);
}

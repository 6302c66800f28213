// A note's HTML as the note pane draws it: each construct becomes what the
// pane can draw, the note's own markup never passes through (no attribute,
// script, remote picture or unknown link), and a picture is drawn only from a
// file inside the notes folder, no wider than the pane.
#include "app/note/NoteReading.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Gives the tests a fixed look to search for: the colours set directly on the style all differ, so
// a hex value found in the rich text tells which role was drawn. For instance "#eeeeee" can only
// come from codeFill, and "#555555" only from secondary. Changing a value here means changing the
// strings the cases expect.
NoteReading::Style style()
{
    NoteReading::Style s;
    s.text = QColor("#111111");
    s.secondary = QColor("#555555");
    s.link = QColor("#0055cc");
    s.accentText = QColor("#0044aa");
    s.codeFill = QColor("#eeeeee");
    s.calloutFill = QColor("#e0ecff");
    s.markFill = QColor("#ffe88c");
    s.rule = QColor("#cccccc");
    // Tips in blue with a bulb, every other kind in red with a pencil.
    s.callout = [](const QString& kind) {
        // The tip pair repeats calloutFill and accentText, so a tip box alone can't show that the
        // colours came from this function. The "warning" row does: it expects "#ffe0e0" and
        // "#aa0000" and rules out both blues. The match is exact, so "faq" gets the pencil as
        // well.
        return kind == "tip" ? NoteReading::Style::Callout{QColor("#e0ecff"), QColor("#0044aa"), "lightbulb"}
                             : NoteReading::Style::Callout{QColor("#ffe0e0"), QColor("#aa0000"), "pencil"};
    };
    return s;
}

// The text a person reads of the rich text.
QString readText(const QString& rich)
{
    QTextDocument doc;
    doc.setHtml(rich);
    return doc.toPlainText();
}

// One row of the table below, filled by position, so the order of the fields matters. A row may
// stop after hasNot, which leaves reads null.
struct Case {
    // Only a label for failure messages; the test's name comes from the row's index.
    const char* what;
    const char* html;
    // Each piece is looked for on its own and in exact case. Neither their order nor how often
    // they occur is checked.
    std::vector<const char*> has;    // in the rich text
    // Looked for without regard to case, so "<a " also catches "<A ". The space at the end keeps
    // it from matching longer tag names that begin with the same letter.
    std::vector<const char*> hasNot; // nowhere in the rich text
    // Null skips the comparison, while an empty string would demand that nothing is readable.
    const char* reads = nullptr;     // the plain text, when given
};

// Holds no state of its own; the base class hands over the row, so cases can't affect each other.
class NoteReadingCases : public ::testing::TestWithParam<Case> {};

// Runs one row through richText once, then checks the markup for wanted and unwanted pieces and,
// where asked, what is left to read. The checks don't stop at the first failure, so a broken row
// reports everything that is wrong with it.
TEST_P(NoteReadingCases, DrawsWhatThePaneCanAndPassesNothingElse)
{
    const Case& c = GetParam();
    NoteReading::Place place;
    // The same title serves all rows. Two of them open with a "Trip" line, one as a heading and
    // one as a bold div, and must read just "Pack light"; the row that opens with "Packing" must
    // keep its h1. No notes folder is set, so no row here can get a file's picture or sound link.
    place.title = "Trip";
    const QString rich = NoteReading::richText(QString::fromUtf8(c.html), style(), place);
    for (const char* h : c.has)
        EXPECT_TRUE(rich.contains(QString::fromUtf8(h))) << c.what << ": no " << h << " in " << rich.toStdString();
    for (const char* h : c.hasNot)
        EXPECT_FALSE(rich.contains(QString::fromUtf8(h), Qt::CaseInsensitive))
            << c.what << ": " << h << " in " << rich.toStdString();
    if (c.reads) {
        // Blank space at both ends is ignored, but line breaks inside must match exactly. As one
        // side is a std::string, the characters are compared and not the pointers.
        EXPECT_EQ(readText(rich).trimmed().toStdString(), c.reads) << c.what;
    }
}

// Rows are named by index because the labels hold spaces and commas, which test names can't.
// Inserting a row therefore renames those after it. In the folded callout row, a mark is the
// callout's number in the note plus its data-callout-fold sign: the first callout, folded with
// "-", is "1-", and the second is "2+". So "<!--shut 1--->" is "shut 1-" inside an ordinary HTML
// comment, and the shut and open parts are both written out.
INSTANTIATE_TEST_SUITE_P(
    Constructs, NoteReadingCases,
    ::testing::Values(
        Case{"headings keep their level", "<h2>Plan</h2><h3>Day one</h3>", {"<h2 ", "<h3 "}, {}, "Plan\nDay one"},
        Case{"the title line is not drawn twice", "<h1>Trip</h1><p>Pack light</p>", {}, {"<h1"}, "Pack light"},
        Case{"the notes store's title line and the empty line after it",
             "<div><b>Trip</b></div><div><br></div><div>Pack light</div>",
             {},
             {},
             "Pack light"},
        Case{"a first heading that isn't the title stays", "<h1>Packing</h1>", {"<h1 "}, {}, "Packing"},
        // A list of only tasks is lines with their boxes: a list item would
        // draw a bullet before each box.
        Case{"task boxes as boxes, ticked and not",
             "<ul><li class=\"task-list-item\"><input type=\"checkbox\" disabled checked>Book</li>"
             "<li class=\"task-list-item\"><input type=\"checkbox\" disabled>Pack</li></ul>",
             {"\u2611", "\u2610", "Book</div>", "Pack</div>"},
             {"<input", "<li"}},
        Case{"a code block in a monospace block, its markup shown as text",
             "<pre><code class=\"language-js\">if (a &lt; b) { x = \"&lt;b&gt;\"; }</code></pre>",
             {"<pre style=\"font-family: 'monospace'", "bgcolor=\"#eeeeee\"", "&lt;b&gt;", "color: #555555;\">js</p>"},
             {"language-js", "<code"},
             "js\nif (a < b) { x = \"<b>\"; }"},
        // Its lines are kept whole (the pane scrolls the block sideways); in a
        // callout's box a long line wraps.
        Case{"a code block keeps its lines whole",
             "<pre><code>total = a + b</code></pre>",
             {"white-space: pre;"},
             {"pre-wrap"}},
        Case{"a code block in a callout wraps",
             "<div class=\"callout\" data-callout=\"tip\"><p class=\"callout-title\">Tip</p>"
             "<pre><code>total = a + b</code></pre></div>",
             {"white-space: pre-wrap;"},
             {"white-space: pre;"}},
        Case{"an embedded block in a box under its note's name",
             "<div class=\"embed\"><p class=\"embed-source\"><a href=\"kestrin-note:Source#%5Eidea1\">Source</a></p>"
             "<p>The plan rests on one idea.</p></div>",
             {"bgcolor=\"#eeeeee\"", "color: #555555;\"><a href=\"kestrin-note:Source#%5Eidea1\""},
             {"class="},
             "Source\nThe plan rests on one idea."},
        Case{"a sound named, its mark before it, never a link out of the folder",
             "<div class=\"audio\"><p><a href=\"file:///etc/passwd.mp3\">standup.mp3</a></p></div>",
             {"bgcolor=\"#eeeeee\"", "\u266A", "Audio"},
             {"file:", "<a "},
             "\u266A standup.mp3 \u00B7 Audio"},
        Case{"a code block without a language has no label",
             "<pre><code>plain</code></pre>",
             {"<pre style="},
             {"</p>"},
             "plain"},
        Case{"a table with its header and alignment",
             "<table><thead><tr><th align=\"right\">Day</th><th>Place</th></tr></thead>"
             "<tbody><tr><td align=\"right\">1</td><td>Lisbon</td></tr></tbody></table>",
             {"<table border=\"1\"", "<th align=\"right\">", "<td>"},
             {"<thead", "<tbody"}},
        Case{"a callout as a titled box",
             "<div class=\"callout\" data-callout=\"tip\"><p class=\"callout-title\">Tip</p><p>Book early</p></div>",
             {"bgcolor=\"#e0ecff\"", "font-weight: 600; color: #0044aa",
              "src=\"image://symbol/lightbulb?color=%230044aa\""},
             {"data-callout", "class=", "kestrin-callout", "<!--"},
             "\uFFFC Tip\nBook early"},
        Case{"a callout of another kind in its own look",
             "<div class=\"callout\" data-callout=\"warning\"><p class=\"callout-title\">Careful</p></div>",
             {"bgcolor=\"#ffe0e0\"", "color: #aa0000", "image://symbol/pencil"},
             {"#e0ecff", "#0044aa"}},
        // The pane keeps the parts of each state and drops the others.
        Case{"a folded callout: its title a link that folds it, its body marked",
             "<div class=\"callout\" data-callout=\"faq\" data-callout-fold=\"-\"><p class=\"callout-title\">Why</p>"
             "<p>Because</p></div><div class=\"callout\" data-callout=\"tip\" data-callout-fold=\"+\">"
             "<p class=\"callout-title\">Open</p><p>Shown</p></div>",
             {"<a href=\"kestrin-callout:1-\"", "<!--shut 1--->", "image://symbol/chevron.right", "<!--/shut 1--->",
              "<!--open 1---><p style=\"margin-top: 0px; margin-bottom: 8px;\">Because</p><!--/open 1--->",
              "<a href=\"kestrin-callout:2+\"", "<!--open 2+-->", "image://symbol/chevron.down"},
             {"data-callout-fold"}},
        Case{"a quote", "<blockquote><p>Less is more</p></blockquote>", {"<blockquote", "color: #555555"}, {}},
        Case{"a highlight", "<p>Take <mark>passports</mark></p>", {"background-color: #ffe88c"}, {"<mark"}},
        Case{"web and mail links stay links",
             "<p><a href=\"https://example.org/a?b=1&amp;c=2\">site</a> "
             "<a href=\"mailto:ann@example.org\">Ann</a></p>",
             {"href=\"https://example.org/a?b=1&amp;c=2\"", "href=\"mailto:ann@example.org\""},
             {}},
        Case{"a wiki link opens the note it names",
             "<p><a href=\"kestrin-note:Internal%20links\">Internal link</a></p>",
             {"href=\"kestrin-note:Internal%20links\""},
             {},
             "Internal link"},
        Case{"a link to a note file of the folder names that note",
             "<p><a href=\"Other%20note.md\">other</a></p>",
             {"href=\"kestrin-note:Other%20note\""},
             {}},
        Case{"an address written out becomes a link",
             "<div>See https://example.org/tides</div>",
             {"href=\"https://example.org/tides\""},
             {}},
        Case{"scripts, styles and frames are dropped with their content",
             "<p>a</p><script>alert(1)</script><style>p{color:red}</style><iframe src=\"https://x.org\">f</iframe>"
             "<p>b</p>",
             {},
             {"alert", "color:red", "iframe", "x.org"},
             "a\nb"},
        Case{"the note's attributes never pass",
             "<p style=\"color:red\" onclick=\"x()\" class=\"big\">Red</p>"
             "<font color=\"red\" size=\"7\">Big</font>",
             {},
             {"color:red", "onclick", "class=\"big\"", "size=\"7\"", "<font"},
             "Red\nBig"},
        Case{"links the pane must not follow are text",
             "<p><a href=\"javascript:alert(1)\">js</a> <a href=\"file:///etc/passwd\">f</a> "
             "<a href=\"data:text/html,x\">d</a></p>",
             {},
             {"<a ", "javascript", "passwd", "data:"},
             "js f d"},
        Case{"a remote picture is never fetched: its name is shown",
             "<p><img src=\"http://127.0.0.1:9/x.png\" alt=\"plan\"></p>",
             {"[plan]"},
             {"<img", "127.0.0.1"}},
        Case{"escaped markup stays text",
             "<p>&lt;b&gt;Bold&lt;/b&gt; &amp;amp;</p>",
             {"&lt;b&gt;Bold"},
             {"<b>Bold"},
             "<b>Bold</b> &amp;"},
        Case{"broken markup is read without losing text",
             "<p>one <b>two</p><p>three <i>four",
             {},
             {},
             "one two\nthree four"},
        Case{
            "a stray less-than is text", "<p>a < b, 3<4 and c &lt;d&gt;</p>", {"a &lt; b"}, {}, "a < b, 3<4 and c <d>"},
        Case{"a tag never closed is text", "<p>x</p>y <b", {}, {}, "x\ny <b"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

// Works on real files, since the answer depends on what exists and where a path really leads. It
// first asks pictureFile alone about many addresses, then checks the size and address that
// richText writes for the accepted ones.
TEST(NoteReading, PicturesComeOnlyFromFilesInsideTheNotesFolderAtMostAsWideAsThePane)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("vault/Trips/pics")));
    ASSERT_TRUE(QDir().mkpath(dir.file("outside")));
    // Twice as wide as high, so the expected sizes are easy to work out.
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.file("vault/Trips/pics/harbour.png")));
    ASSERT_TRUE(picture.save(dir.file("vault/map.png")));
    ASSERT_TRUE(picture.save(dir.file("outside/secret.png")));
    // The link's name lies in the vault but its target does not. Comparing the written path with
    // the folder would let it through; only following the link shows that it leads outside.
    ASSERT_TRUE(QFile::link(dir.file("outside/secret.png"), dir.file("vault/linked.png")));

    NoteReading::Place place;
    place.notesFolder = dir.file("vault");
    // Relative to the notes folder, unlike notesFolder itself, which is a full path.
    place.noteFolder = "Trips";
    place.width = 500;
    // Must come after the save, as canonicalFilePath gives an empty string for a file that doesn't
    // exist. It also resolves links in the temporary folder's own path, which a plain path would
    // keep, and the comparison would then fail.
    const QString real = QFileInfo(dir.file("vault/Trips/pics/harbour.png")).canonicalFilePath();
    struct Pic {
        QString src;
        QString file; // empty: not drawn
    };
    // A relative address is tried from the note's folder and from the vault's root:
    // "pics/harbour.png" is found under Trips, "map.png" only at the root. Hence two ways to climb
    // out: "../outside/secret.png" reaches the outside file from the root,
    // "../../outside/secret.png" from Trips. Full paths and file addresses are taken too, but only
    // when they end inside the vault.
    const QList<Pic> pics{
        {"pics/harbour.png", real},
        {"pics/harbour%20.png", ""},
        {QUrl::fromLocalFile(real).toString(), real},
        {real, real},
        {"map.png", QFileInfo(dir.file("vault/map.png")).canonicalFilePath()},
        {"../outside/secret.png", ""},
        {"../../outside/secret.png", ""},
        {dir.file("outside/secret.png"), ""},
        {"linked.png", ""},
        {"http://127.0.0.1:9/map.png", ""},
        {"//example.org/map.png", ""},
        {"missing.png", ""},
    };
    // A null QString equals "", so pictureFile may return either for a picture that isn't drawn.
    for (const Pic& p : pics)
        EXPECT_EQ(NoteReading::pictureFile(p.src, place), p.file) << p.src.toStdString();

    // Drawn at the pane's width, its height in proportion.
    const QString rich = NoteReading::richText("<p><img src=\"pics/harbour.png\" alt=\"Harbour\"></p>", style(), place);
    // 800 by 400 scaled to a width of 500 gives a height of 400 * 500 / 800 = 250.
    EXPECT_TRUE(rich.contains("width=\"500\" height=\"250\"")) << rich.toStdString();
    // The address is expected in its fully encoded form, so a temporary path with a space or
    // another special character still matches.
    EXPECT_TRUE(rich.contains(QUrl::fromLocalFile(real).toString(QUrl::FullyEncoded))) << rich.toStdString();
    // Wider than the picture's 800 pixels: the pane's width is an upper limit and never enlarges.
    place.width = 1200;
    EXPECT_TRUE(NoteReading::richText("<img src=\"map.png\">", style(), place).contains("width=\"800\" height=\"400\""))
        << "a narrow picture keeps its own size";
    // Without a notes folder nothing is drawn.
    place.notesFolder.clear();
    // The same markup was drawn just above, so the missing folder is the sole reason it is refused
    // now.
    EXPECT_FALSE(NoteReading::richText("<img src=\"map.png\">", style(), place).contains("<img"));
}

// An empty name means the address is not a link to a note.
TEST(NoteReading, ALinkToANoteNamesIt)
{
    // Escapes are decoded and a heading is cut off: "Trip%20plan%23Day%20one" becomes "Trip
    // plan#Day one", then "Trip plan". The ".md" ending goes but the folder stays. The scheme may
    // be in capitals, while the name keeps its case. "kestrin-notes:x" differs from the scheme by
    // one letter before the colon, so a looser prefix test would wrongly accept it.
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"kestrin-note:Internal%20links", "Internal links"},
        {"kestrin-note:Trip%20plan%23Day%20one", "Trip plan"},
        {"kestrin-note:Folder/Note.md", "Folder/Note"},
        {"KESTRIN-NOTE:Caps", "Caps"},
        {"https://example.org", ""},
        {"note://3", ""},
        {"kestrin-notes:x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteReading::linkedNoteName(c.url).toStdString(), c.name) << c.url;
}

} // namespace

// An embedded sound inside the notes folder is a link to its file, which
// the pane opens in the desktop's player; anything else a file: address
// names is no link.
TEST(NoteReading, ASoundInsideTheNotesFolderIsALinkToItsFile)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("notes/media")));
    QFile sound(dir.file("notes/media/standup.mp3"));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    // Three bytes are enough, as nothing here plays the sound.
    sound.write("ID3");
    sound.close();
    // Exists in the same folder as the sound, so its refusal below can be due only to what kind of
    // file it is, not to its place or to being missing.
    QFile text(dir.file("notes/media/secret.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    NoteReading::Place place;
    place.notesFolder = dir.file("notes");
    // Built from the canonical path and fully encoded, so one string serves both as the href put
    // in and as the href expected back.
    const QString inside = QUrl::fromLocalFile(QFileInfo(dir.file("notes/media/standup.mp3")).canonicalFilePath())
                               .toString(QUrl::FullyEncoded);
    EXPECT_EQ(NoteReading::soundFile(inside, place),
              QFileInfo(dir.file("notes/media/standup.mp3")).canonicalFilePath());
    // The Constructs table has a similar audio block whose link is dropped, leaving the name as
    // text. Here the place has a notes folder that holds the file, so the link stays.
    const QString rich = NoteReading::richText(
        "<div class=\"audio\"><p><a href=\"" + inside + "\">standup.mp3</a></p></div>", style(), place);
    EXPECT_TRUE(rich.contains("<a href=\"" + inside + "\"")) << rich.toStdString();
    // These use a plain paragraph link, not an audio block, so the refusal is shown to cover
    // ordinary links too. The elements must all be QString for the braced list's type to be
    // deduced, hence QStringLiteral for the last one.
    for (const QString& other :
         {QUrl::fromLocalFile(dir.file("notes/media/secret.txt")).toString(),
          QUrl::fromLocalFile(dir.file("elsewhere.mp3")).toString(), QStringLiteral("file:///etc/passwd")}) {
        EXPECT_TRUE(NoteReading::soundFile(other, place).isEmpty()) << other.toStdString();
        const QString r = NoteReading::richText("<p><a href=\"" + other + "\">x</a></p>", style(), place);
        EXPECT_FALSE(r.contains("<a ")) << r.toStdString();
    }
    // Left at its defaults. The address is the one accepted above, which shows that acceptance
    // rests on the folder and not on the address alone.
    NoteReading::Place nowhere;
    EXPECT_TRUE(NoteReading::soundFile(inside, nowhere).isEmpty()) << "no notes folder: no file";
}

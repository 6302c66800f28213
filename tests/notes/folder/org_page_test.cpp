// Logseq's Org-mode pages read as Logseq shows them: each Org construct on a
// small page, rendered as a page of a graph; every .org page of Logseq's
// documentation graph (a copy) read through the real folder library with its
// title and without Org's syntax in what it shows; and the writes an Org page
// takes: its own text edited, nothing made of HTML (which would be Markdown
// in an Org file), bytes compared before and after.
#include "notes/folder/FolderError.h"
#include "notes/folder/FolderReads.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/OrgPage.h"
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/VaultTitle.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::FolderNote;
using folder::NotesFolder;

namespace {

// One Org snippet and what its rendering must hold. Each string in the lists is looked for as a
// plain substring, so a case pins down the parts it names and leaves the rest of the output open.
struct OrgCase {
    const char* name;
    const char* org;
    QStringList plainHas;
    QStringList htmlHas;
    QStringList shownLacks = {}; // in the plain text
    // Compared in full in each case, not just where it is given: a case that leaves it out asserts
    // that the page yields no title property.
    const char* title = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OrgCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const OrgCase& c, std::ostream* os) { *os << c.name; }

// Takes the two steps an Org page goes through, Org text to Logseq-flavoured Markdown and that
// Markdown to HTML and plain text, with no NotesFolder and no file on disk. A wrong result can
// come from either step.
folder::VaultRendering renderOrg(const QString& org)
{
    folder::VaultContext context;
    context.dialect = folder::Dialect::logseq;
    return folder::renderVaultMarkdown(folder::orgAsLogseqMarkdown(org), context);
}

class OrgPageTest : public ::testing::TestWithParam<OrgCase> {};

TEST_P(OrgPageTest, ShowsWhatLogseqShows)
{
    const OrgCase& c = GetParam();
    const folder::VaultRendering r = renderOrg(QString::fromUtf8(c.org));
    // Converted a second time just for the failure messages: seeing the Markdown between the two
    // steps tells whether the conversion or the rendering went wrong.
    const QString md = folder::orgAsLogseqMarkdown(QString::fromUtf8(c.org));
    for (const QString& has : c.plainHas)
        EXPECT_TRUE(r.plain.contains(has)) << "plain lacks [" << has.toStdString() << "]\n"
                                           << r.plain.toStdString() << "\n-- from\n"
                                           << md.toStdString();
    for (const QString& has : c.htmlHas)
        EXPECT_TRUE(r.html.contains(has)) << "html lacks [" << has.toStdString() << "]\n"
                                          << r.html.toStdString() << "\n-- from\n"
                                          << md.toStdString();
    // Looked for in the plain text alone. A string listed here may still stand in the HTML, for
    // instance inside a link's address, without failing the case.
    for (const QString& lacks : c.shownLacks)
        EXPECT_FALSE(r.plain.contains(lacks)) << "shows [" << lacks.toStdString() << "]\n" << r.plain.toStdString();
    EXPECT_EQ(r.titleProperty, QString::fromUtf8(c.title));
}

// The lambda at the end makes each case's name part of its test's name, so names must be unique
// and hold only letters and digits. Nesting follows the stars relative to the headings around
// them: in ADeeperFirstHeadingIsTheTop the page starts at two stars, so "** Hi" is a top item,
// "*** Child" goes under it, and "** Next" is again a top item, with no empty level above them.
INSTANTIATE_TEST_SUITE_P(
    Constructs, OrgPageTest,
    ::testing::Values(
        OrgCase{"HeadingsAreNestedBlocks",
                "* One\n** Two\n*** Three\ntext of three\n* Four\n",
                {"Two", "Three\ntext of three", "Four"},
                {"<li>One<ul>\n<li>Two<ul>\n<li>Three<br>\ntext of three</li>"},
                {"*"}},
        OrgCase{"ADeeperFirstHeadingIsTheTop",
                "** Hi\n*** Child\n** Next\n",
                {"Hi", "Child", "Next"},
                {"<ul>\n<li>Hi<ul>\n<li>Child</li>\n</ul>\n</li>\n<li>Next</li>\n</ul>"}},
        OrgCase{"TitleAndSettingsHidden",
                "#+TITLE: About Us\n#+AUTHOR: Ada\n#+STARTUP: overview\n\n* Welcome\n",
                {"Welcome"},
                {},
                {"AUTHOR", "Ada", "About Us", "#+", "overview"},
                "About Us"},
        OrgCase{"APageDrawerNamesTheTitle",
                ":PROPERTIES:\n:title: Reading list\n:END:\n* Books\n",
                {"Books"},
                {},
                {"PROPERTIES", "Reading list"},
                "Reading list"},
        OrgCase{"PropertiesDrawerAsLogseqShowsIt",
                "* Block\n:PROPERTIES:\n:id: 60a77d61-fc7d-46e7-b34f-c8eb4f54dce2\n:type: Command\n:created_at: "
                "1609250283049\n:END:\nIts text\n",
                {"type: Command", "Its text"},
                {},
                {":PROPERTIES:", ":END:", "60a77d61", "1609250283049", "type::"}},
        OrgCase{"OtherDrawersHidden",
                "* DONE Task\n:LOGBOOK:\nCLOCK: [2020-10-23 Fri 20:36]\n:END:\nafter\n",
                {"after"},
                {},
                {"LOGBOOK", "CLOCK"}},
        OrgCase{"SourceBlockIsCode",
                "* Code\n  #+BEGIN_SRC clojure\n  (prn \"*x* /y/\")\n  ,* a star\n  #+END_SRC\n",
                {},
                {"<code class=\"language-clojure\">(prn &quot;*x* /y/&quot;)\n* a star\n</code>"},
                {"#+BEGIN", "#+END", ",*"}},
        OrgCase{"ExampleBlockIsCode",
                "* E\n#+begin_example\n$$ a_b $$\n#+end_example\n",
                {},
                {"<pre><code>$$ a_b $$\n</code></pre>"},
                {"#+begin"}},
        OrgCase{"QuoteKeepsItsListsAndEmphasis",
                "* Note\n  #+BEGIN_NOTE\n  It supports */formats/* too.\n  - Item 1\n  - Item 2\n  #+END_NOTE\n",
                {"It supports formats too."},
                {"<blockquote>", "<strong><em>formats</em></strong>", "<li>Item 2</li>\n</ul>\n</blockquote>"},
                {"#+BEGIN", "#+END", "NOTE"}},
        OrgCase{"Links",
                "* See [[https://logseq.com/blog][the blog]], [[https://x.org/a b]] and [[Changelog 2020]] or "
                "[[term/alias][Page alias]]\n",
                {"See the blog, https://x.org/a b and Changelog 2020 or Page alias"},
                {"<a href=\"https://logseq.com/blog\">the blog</a>", "<a href=\"https://x.org/a%20b\">",
                 "<a href=\"kestrin-note:Changelog%202020\">Changelog 2020</a>", ">Page alias</a>"},
                {"[["}},
        OrgCase{"APictureLinkShowsItsName",
                "* Shot\n[[https://cdn.example.com/a%20b.png?Expires=1][Screenshot 1.png]]{:height 53, :width 42}\n",
                {"Screenshot 1.png"},
                {},
                {"{:height", "[[", "Expires"}},
        OrgCase{"BlockReferenceWithWords",
                "* Read [[((60ab6f5b-eb43-422b-9e89-0969670af709))][this one]]\n",
                {"Read this one"},
                {},
                {"((", "60ab6f5b"}},
        OrgCase{"Emphasis",
                "* *bold* /italic/ _under_ +strike+ =verbatim= ~code~ ^^mark^^\n",
                {"bold italic under strike verbatim code mark"},
                {"<strong>bold</strong>", "<em>italic</em>", "<del>strike</del>", "<code>verbatim</code>",
                 "<code>code</code>", "<mark>mark</mark>"}},
        OrgCase{"OrgLettersThatAreNoSyntax",
                "* 2*3*4 and a/b/c, snake_case_name, 30+ langs, C++ and ~/x\n",
                {"2*3*4 and a/b/c, snake_case_name, 30+ langs, C++ and ~/x"},
                {}},
        OrgCase{"CodeKeepsItsMarkers",
                "* Type ~**[[Page]]**~ or =a ~ b=\n",
                {"Type **[[Page]]** or a ~ b"},
                {"<code>**[[Page]]**</code>", "<code>a ~ b</code>"}},
        OrgCase{"ListsAndChecks",
                "* List\n- one\n  - nested\n+ two\n1. first\n2) second\n- [X] done\n- [ ] open\n- term :: its "
                "meaning\n",
                {"one", "nested", "two", "first", "second", "[x] done", "[ ] open", "term: its meaning"},
                {"<ol>"},
                {"+ two", "2)", "::"}},
        OrgCase{"Tables",
                "* Keys\n| Name | Shortcut |\n|------+----------|\n| Undo | ~Ctrl-z~ |\n",
                {"Name | Shortcut\nUndo | Ctrl-z"},
                {"<th>Name</th>", "<td><code>Ctrl-z</code></td>"},
                {"---", "+"}},
        OrgCase{"ATableWithoutDivider", "* T\n| y | m |\n| year | month |\n", {"y | m\nyear | month"}, {"<table>"}},
        OrgCase{"MarkersAndDates",
                "* TODO Write it\nSCHEDULED: <2020-10-23 Fri>\n** DONE Read it\n",
                {"Write it", "Read it", "2020-10-23"},
                {}},
        OrgCase{"TagsOfAHeading", "* Plans :work:urgent:\n", {"Plans #work #urgent"}, {}, {":work:"}},
        OrgCase{
            "ANumberedHeadingIsItsText", "* 1. Retry if expired\n** 2. Pull\n", {"1. Retry if expired", "2. Pull"}, {}},
        OrgCase{"ADrawerOnTheHeadingLine",
                "* Intro\n** :PROPERTIES:\n:id: 60acdeba\n:END:\n3. Time tracker\nmore\n",
                {"3. Time tracker\nmore"},
                {},
                {"PROPERTIES", "60acdeba"}},
        OrgCase{"CommentsHidden",
                "* Seen\n# not seen\n#+CAPTION: nor this\nseen too\n#+BEGIN_COMMENT\nhidden\n#+END_COMMENT\n",
                {"Seen\nseen too"},
                {},
                {"not seen", "nor this", "hidden"}},
        OrgCase{"TextBeforeTheFirstHeading",
                "#+TITLE: Page\nsome words first\n* then a block\n",
                {"some words first", "then a block"},
                {},
                {},
                "Page"},
        OrgCase{"MacrosQueriesAndHiccupAsLogseqShowsThem",
                "* {{embed [[Other page]]}}\n* [:div [:code \"~Code~\"] \" -> \" [:code \"Code\"]]\n",
                {"Other page", "~Code~ -> Code"},
                {},
                {"{{", "[:div"}},
        OrgCase{"Footnotes", "* A claim[fn:1]\n[fn:1] Its source.\n", {"A claim[1]"}, {"<sup>[1]</sup>"}, {"fn:"}},
        OrgCase{"CrLfLineEnds", "#+TITLE: Windows\r\n* One\r\n** Two\r\n", {"One", "Two"}, {}, {"\r"}, "Windows"}),
    [](const auto& info) { return std::string(info.param.name); });

// Markers never closed, emphasis and quotes nested thousands deep, drawers
// never ended: read as text, each word kept, in one pass over the page.
TEST(OrgPage, APageOfUnclosedAndDeeplyNestedSyntaxIsReadAsText)
{
    const QString nested =
        QStringLiteral("*/").repeated(5000) + QStringLiteral("deep") + QStringLiteral("/*").repeated(5000);
    // The "x " keeps the 30000 stars away from the start of their line, where stars mark a
    // heading. After them come 3000 lines of openers without closers, the nested word, then 3000
    // quotes and 3000 drawers that never end, and last an ordinary heading that none of these may
    // swallow.
    const QString org = QStringLiteral("* first\n") + QString(30000, u'*').prepend(QStringLiteral("x ")) + u'\n'
                        + QStringLiteral("[[a {{b ((c `d $e ^^f ~g =h\n").repeated(3000) + QStringLiteral("* ") + nested
                        + u'\n' + QStringLiteral("#+BEGIN_QUOTE\n").repeated(3000) + QStringLiteral("quoted\n")
                        + QStringLiteral(":LOGBOOK:\n").repeated(3000) + QStringLiteral("* last\n");
    // No time limit is checked. A reader that searched the rest of the page again for each missing
    // closer would show as a very slow run, not as a failed expectation.
    const folder::VaultRendering r = renderOrg(org);
    EXPECT_TRUE(r.plain.startsWith("- first")) << r.plain.left(80).toStdString();
    EXPECT_TRUE(r.plain.contains("deep"));
    EXPECT_TRUE(r.plain.contains("quoted"));
    // The last heading follows all the unended quotes and drawers. If an unended drawer hid
    // everything to the end of the page, as a closed one hides its content, this line would be
    // missing.
    EXPECT_TRUE(r.plain.endsWith("- last")) << r.plain.right(80).toStdString();
}

using Read = test::FolderRead;

// Reads the notes through the library. It differs from test::readAll, used further down, which
// gives the bytes of one file.
QList<Read> readAll(NotesFolder& f) { return test::readFolder(f, true); }

// Finds a note by its path relative to the folder. The library looks notes up by id, so this takes
// each id from the sync reply and compares the path of the note behind it. Gives null when no
// listed note has that path, which callers must check.
FolderNote* noteAt(NotesFolder& f, const QString& rel)
{
    const QJsonObject reply = QJsonDocument::fromJson(f.changesReply(QString())).object();
    for (const QJsonValue v : reply.value(QStringLiteral("notes")).toArray())
        if (FolderNote* n = f.noteById(v.toObject().value(QStringLiteral("id")).toString()); n && n->rel == rel)
            return n;
    return nullptr;
}

// Org's syntax in what a page shows outside code.
const QRegularExpression& orgSyntax()
{
    // The last alternative finds emphasis left as typed: a marker after a space or line start, at
    // least two characters, and a marker before a space or line end. " *bold* " matches; "2*3*4"
    // doesn't, as no space comes before its first star, and neither does "*x*", with one character
    // inside. The two markers needn't be the same, and underscores aren't looked for. The
    // multiline option lets ^ and $ match at each line, which the heading and emphasis
    // alternatives need.
    static const QRegularExpression re(
        QStringLiteral(":PROPERTIES:|:END:|#\\+[A-Za-z_]+|\\[\\[[^\\]]*\\]\\[|\\]\\]|\\{\\{|\\{:[a-z]|^\\*+ |"
                       "(^|\\s)[*/+~=][^\\s*/+~=][^*/+~=]*[^\\s*/+~=][*/+~=](\\s|$)"),
        QRegularExpression::MultilineOption);
    return re;
}

QString shownOutsideCode(const QString& html)
{
    // The lazy ".*?" stops at the nearest closing tag; a greedy one would also remove the text
    // between two code spans. The dot must match line breaks since code blocks run over several
    // lines. A code tag with attributes is removed only through a pre tag around it.
    static const QRegularExpression code(QStringLiteral("<pre>.*?</pre>|<code>.*?</code>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    // Code has to go before the tags: once the tags are stripped nothing tells code from text, and
    // Org markers quoted as code would count as faults. Entities stay escaped, so a caller looking
    // for "->" must write "-&gt;".
    return QString(html).remove(code).remove(tags);
}

TEST(OrgPages, EveryOrgPageOfLogseqsDocsGraphIsRead)
{
    test::TempDir tmp;
    const QString graph = tmp.file("logseq-docs");
    // The library is opened on a copy, so nothing it might write reaches the shared test data.
    ASSERT_TRUE(test::copyFolder(test::testDataDir() + "/corpora/logseq-docs", graph));
    NotesFolder f(graph, tmp.file("data"));
    const QList<Read> notes = readAll(f);
    QStringList orgFiles;
    // The list of pages comes from the disk and not from the library, so a page the library skips
    // shows up as missing instead of going unnoticed.
    QDirIterator it(graph, {QStringLiteral("*.org")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        orgFiles.append(QDir(graph).relativeFilePath(it.next()));
    orgFiles.sort();
    // Without a fixed count an empty or partly copied graph would pass, as the loop below would
    // have little or nothing to check. The number has to change along with the corpus.
    ASSERT_EQ(orgFiles.size(), 20);

    // Titles written out by hand. Any other page is expected to have the title that its path alone
    // gives, so a page added to the corpus with a differing title of its own needs an entry here.
    const QHash<QString, QString> titles{{"pages/about.org", "About"},
                                         {"pages/Changelog_2020.org", "Changelog 2020"},
                                         {"pages/faq.org", "faq"},
                                         {"pages/Org Mode.org", "Org Mode"},
                                         {"journals/2020_10_08.org", "Oct 8th, 2020"},
                                         {"journals/2020_10_27.org", "Oct 27th, 2020"}};
    // These counts feed the printed summary only. Faults are reported by ADD_FAILURE, which
    // doesn't stop the test, so one run lists the faults of all pages.
    int read = 0, titled = 0, raw = 0;
    for (const QString& rel : orgFiles) {
        const auto n = std::find_if(notes.begin(), notes.end(), [&](const Read& r) { return r.rel == rel; });
        if (n == notes.end()) {
            ADD_FAILURE() << rel.toStdString() << " isn't read";
            continue;
        }
        ++read;
        // A journal without a title is named by its day, as its Markdown journals are.
        const QString title =
            titles.contains(rel) ? titles.value(rel) : folder::vaultTitle(rel, folder::VaultRendering{}, true);
        if (n->title == title)
            ++titled;
        else
            ADD_FAILURE() << rel.toStdString() << " titled " << n->title.toStdString() << ", not "
                          << title.toStdString();
        // "~Code~" is a string of hiccup on the Org Mode page, which Logseq
        // shows as written.
        const QString shown = shownOutsideCode(n->html).remove(QStringLiteral("~Code~ -&gt; Code"));
        // Reports the first leftover of a page, with up to 30 characters before it. The start is
        // held at 0 because QString::mid takes a negative start off the length: for a match at 10,
        // mid(-20, 80) would give 60 characters, not 80.
        if (const auto m = orgSyntax().match(shown); m.hasMatch()) {
            ++raw;
            ADD_FAILURE() << rel.toStdString() << " shows "
                          << shown.mid(qMax<qsizetype>(0, m.capturedStart() - 30), 80).toStdString();
        }
        // Adds one thing to the pattern above: "[[http" finds a link whose opening brackets stayed
        // though its closing ones are gone.
        EXPECT_FALSE(shown.contains(":PROPERTIES:") || shown.contains("#+BEGIN_") || shown.contains("[[http"))
            << rel.toStdString();
    }
    // Has to follow the reading of the folder. For a page that is missing above, this gives the
    // library's reason for leaving it out.
    for (const LeftOutFile& l : f.leftOut())
        EXPECT_FALSE(l.name.endsWith(".org")) << l.name.toStdString() << " left out: " << l.reason.toStdString();
    std::printf("Org pages of the docs graph: %lld, read %d, titled right %d, showing Org syntax %d\n",
                qlonglong(orgFiles.size()), read, titled, raw);

    // What the pages say, where Logseq shows it.
    const auto page = [&](const QString& rel) {
        // A page that wasn't found gives an empty Read, so the expectations below fail with a
        // message instead of dereferencing the end iterator.
        const auto n = std::find_if(notes.begin(), notes.end(), [&](const Read& r) { return r.rel == rel; });
        return n == notes.end() ? Read{} : *n;
    };
    EXPECT_TRUE(page("pages/Changelog_2020.org").plain.contains("year | month | day | week | hour"));
    EXPECT_TRUE(
        page("pages/Changelog_2020.org").html.contains("<code class=\"language-clojure\">(prn &quot;Finally!&quot;)"));
    EXPECT_TRUE(page("pages/about.org").html.contains("<em>local-only</em>"));
    EXPECT_TRUE(page("journals/2020_06_01.org").html.contains("<strong><em>formats</em></strong>"));
    // The text must begin with the first heading's item, so a title, setting or drawer shown ahead
    // of it would fail here.
    EXPECT_TRUE(page("pages/faq.org").plain.startsWith("- Is logseq free?"))
        << page("pages/faq.org").plain.left(80).toStdString();
}

// Outside a graph an .org file is no note, as before: neither read nor named.
TEST(OrgPages, OutsideAGraphAnOrgFileIsNoNote)
{
    test::TempDir tmp;
    // No logseq/config.edn is written here, unlike in the next test. The Markdown file of the same
    // base name shows that the folder itself is read and that only the .org file is passed over.
    test::writeBytes(tmp.file("Notes") + "/Plan.org", "* Plan\n");
    test::writeBytes(tmp.file("Notes") + "/Plan.md", "# Plan\n");
    NotesFolder f(tmp.file("Notes"), tmp.file("data"));
    const QList<Read> notes = readAll(f);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].rel, "Plan.md");
    // The list of left-out files stays empty too: the .org file is ignored silently and not
    // reported as a note that couldn't be read.
    EXPECT_TRUE(f.leftOut().isEmpty());
}

// An Org page takes an edit of its own text, spliced, and appends as Logseq
// appends, a heading at its top level a line; an edit made of HTML is mapped
// on Markdown and is refused by the page's name with every byte kept; a new
// page is never Org.
TEST(OrgPages, WritesNeverPutMarkdownInAnOrgPage)
{
    test::TempDir tmp;
    const QString graph = tmp.file("graph");
    test::writeBytes(graph + "/logseq/config.edn", "{}\n");
    // Holds what a careless rewrite would lose: CRLF line ends, a blank line, a drawer and a
    // described link. The last line has no line end, which matters for the first append below.
    const QByteArray bytes = "#+TITLE: Trip\r\n\r\n* Leave on *Tuesday*\r\n:PROPERTIES:\r\n:id: 60a77d61\r\n:END:\r\n"
                             "** Pack [[https://x.org][the list]]";
    const QString path = graph + "/pages/Trip.org";
    test::writeBytes(path, bytes);
    NotesFolder f(graph, tmp.file("data"));
    FolderNote* n = noteAt(f, "pages/Trip.org");
    ASSERT_TRUE(n);
    const folder::NoteFile read = f.load(*n, true);
    ASSERT_EQ(read.title, "Trip");
    ASSERT_TRUE(read.html.contains("<strong>Tuesday</strong>")) << read.html.toStdString();

    QString edited = read.html;
    edited.replace("Tuesday", "Thursday");
    try {
        f.set(*n, edited);
        ADD_FAILURE() << "an edit made of HTML was written";
    } catch (const folder::FolderError& e) {
        // The whole message is compared, so changing its wording in the library means changing it
        // here. It names the page by its title, "Trip", not by its file.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Trip is an Org-mode page; Kestrin doesn't write Org pages yet. Nothing was changed.");
    }
    EXPECT_EQ(test::readAll(path), bytes);
    EXPECT_EQ(NotesFolder::sourceOf(n->rel, bytes).links, 0);

    // Its own text, edited: only the changed word is written.
    const NotesFolder::Source source = f.source(*n);
    // This edit is in Org's own markup, stars included, so no HTML has to be turned back into
    // text. The revision read with the text is handed back with the edit.
    QString text = source.text;
    text.replace("*Tuesday*", "*Thursday*");
    const folder::NoteFile after = f.setSource(*n, text, QString::fromLatin1(source.revision));
    // Built from the original bytes by the same replacement, so the comparison also covers the
    // line ends, the drawer and the unended last line.
    QByteArray expected = bytes;
    expected.replace("*Tuesday*", "*Thursday*");
    EXPECT_EQ(test::readAll(path), expected);
    EXPECT_TRUE(after.html.contains("<strong>Thursday</strong>"));

    // Appends: the words of HTML (never its Markdown) and typed lines, each a
    // heading at the page's top level, in the page's line ends.
    const folder::NoteFile first =
        f.append(*n, "<div>Buy <b>tickets</b></div><div>and a <a href=\"https://x.org\">map</a></div>");
    // The leading CRLF ends the page's last line, which had no end; without it the new heading
    // would be glued to the link. Each div becomes one heading, and of the bold text and the link
    // only the words "tickets" and "map" remain.
    expected += "\r\n* Buy tickets\r\n* and a map\r\n";
    EXPECT_EQ(test::readAll(path), expected);
    const QByteArray beforeSecond = expected;
    // Typed text goes in by the third argument, with no HTML. The blank line gives no heading and
    // the two leading spaces are dropped, but "*shoes*" keeps its stars, since typed text may hold
    // Org markup. No CRLF is put in front this time because the first append left the file ended.
    const folder::NoteFile appended = f.append(*n, QString(), QStringLiteral("Pack socks\n\n  and *shoes*\n"));
    expected += "* Pack socks\r\n* and *shoes*\r\n";
    EXPECT_EQ(test::readAll(path), expected);
    // Shows the appended lines read back as Org: the typed stars have become emphasis, so the
    // plain text says "shoes" without them.
    EXPECT_TRUE(appended.plain.endsWith("- Buy tickets\n- and a map\n- Pack socks\n- and shoes"))
        << appended.plain.toStdString();
    // Undone, the second append's lines alone go.
    f.set(*n, first.html, true);
    // The HTML given to set is what the first append returned, so its two lines stay and the two
    // of the second go. The earlier set with changed HTML and no third argument was refused; this
    // one, passing true, has to succeed on the same Org page.
    EXPECT_EQ(test::readAll(path), beforeSecond);

    // A new page of the graph is Markdown.
    folder::NoteFile made;
    // The new page goes into the same graph that holds the Org page, and only the ending of its
    // file name is checked.
    const FolderNote& created = f.create(f.topFolder(), "<div>Packing</div>", QStringLiteral("Packing\nsocks"), &made);
    EXPECT_TRUE(created.rel.endsWith(".md")) << created.rel.toStdString();
}

} // namespace

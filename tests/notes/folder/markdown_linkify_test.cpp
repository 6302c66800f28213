// "Make links clickable" on a note's Markdown: bare addresses in prose become
// links, and nothing that only looks like prose to a Markdown reader is
// touched; on real notes the rendering stays as it was but for the links.
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/MarkdownLinkify.h"
#include "notes/folder/MarkdownNote.h"
#include "notes/folder/VaultMarkdown.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <cstdio>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::folder;

namespace {

// One row of the table: source is linkified, and the text after its splices must equal expected
// with exactly that many links. A null expected goes with a links value of 0.
struct LinkCase {
    const char* name;
    const char* source;
    const char* expected; // null: untouched
    int links;
};

const LinkCase kCases[] = {
    {"an address in prose", "See https://example.com/a?b=1 today.\n", "See <https://example.com/a?b=1> today.\n", 1},
    {"a www. address", "Go to www.example.org, then.\n", "Go to [www.example.org](https://www.example.org), then.\n",
     1},
    {"the sentence's punctuation stays out", "(see https://x.com/a). Or http://y.org!\n",
     "(see <https://x.com/a>). Or <http://y.org>!\n", 2},
    {"inside emphasis, a heading, an item, a quote, a cell",
     "# https://a.com\n\n**https://b.com** _www.c.com_\n\n- https://d.com\n\n> https://e.com\n\n| x |\n|---|\n| "
     "https://f.com |\n",
     "# <https://a.com>\n\n**<https://b.com>** _[www.c.com](https://www.c.com)_\n\n- <https://d.com>\n\n> "
     "<https://e.com>\n\n| x |\n|---|\n| <https://f.com> |\n",
     6},
    {"CRLF lines", "One https://x.com\r\nTwo www.y.org\r\n",
     "One <https://x.com>\r\nTwo [www.y.org](https://www.y.org)\r\n", 2},
    {"a code span", "Run `curl https://x.com` now\n", nullptr, 0},
    {"a fence", "```sh\ncurl https://x.com\n```\n~~~\nwww.x.com\n~~~\n", nullptr, 0},
    {"indented code", "Text\n\n    https://x.com\n", nullptr, 0},
    {"an HTML attribute", "<img src=\"https://x.com/a.png\"> <img src=https://x.com/b.png> <a href='https://x.com'>\n",
     nullptr, 0},
    {"an iframe", "<iframe src=\"https://www.youtube.com/embed/x\"></iframe>\n", nullptr, 0},
    {"an HTML block", "<div>\nhttps://x.com\n</div>\n", nullptr, 0},
    {"Logseq's hiccup", "- [:div [:a {:href \"https://x.com\"} \"x\"]]\n- [:span https://y.com]\n", nullptr, 0},
    {"a macro", "{{video https://www.youtube.com/watch?v=x}}\n{{embed https://x.com}}\n", nullptr, 0},
    {"front matter", "---\nurl: https://x.com\nsite: www.x.com\n---\n# T\n", nullptr, 0},
    {"a link", "[site](https://x.com) [https://x.com](https://x.com) [r][1]\n\n[1]: https://y.com\n", nullptr, 0},
    {"an autolink", "<https://x.com> <www.x.com>\n", nullptr, 0},
    {"a wiki link", "[[https://x.com]] [[Page|www.x.com]]\n", nullptr, 0},
    {"embeds", "![[https://x.com/a.png]] ![alt https://x.com](https://x.com/a.png)\n", nullptr, 0},
    {"a property", "url:: https://x.com\n- block\n  source:: www.x.com\n", nullptr, 0},
    {"a comment", "%% https://x.com %%\n%%\nwww.x.com\n%%\n", nullptr, 0},
    {"an org block", "#+BEGIN_SRC sh\ncurl https://x.com\n#+END_SRC\n", nullptr, 0},
    {"cut by markup", "a https://x.com/a*b*c d https://x.com/a\\_b https://x.com/?a=1&amp;b=2\n", nullptr, 0},
    {"inside a word or quotes", "xhttps://x.com =https://x.com \"https://x.com\" 'www.x.com'\n", nullptr, 0},
    {"a bare domain or e-mail", "example.com me@x.com ftp://x.com\n", nullptr, 0},
    {"only the prose one", "`https://a.com` [[b]] https://c.com {{x https://d.com}}\n",
     "`https://a.com` [[b]] <https://c.com> {{x https://d.com}}\n", 1},
};

TEST(MarkdownLinkify, WrapsBareAddressesInProseAndNothingElse)
{
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString source = QString::fromUtf8(c.source);
        const Linkified l = linkifyMarkdown(source);
        EXPECT_EQ(l.links, c.links);
        // For a null expected the source is compared with itself, so a stray splice shows even if
        // the link count is right.
        EXPECT_EQ(spliced(source, l.splices), QString::fromUtf8(c.expected ? c.expected : c.source));
        for (const Splice& s : l.splices)
            EXPECT_EQ(s.from, s.to) << "only insertions";
    }
}

// The rendering as text: the HTML without its links' tags, which are what
// the wrapping changes (a bare address is shown as a link already).
QString withoutLinkTags(QString html)
{
    // The word boundary after the a keeps tags that merely begin with that letter, such as <abbr>,
    // in the text that is compared.
    static const QRegularExpression tags(QStringLiteral("</?a\\b[^>]*>"));
    return html.remove(tags);
}

// Line ends are folded to LF and the front matter is split off before rendering, so the CRLF form
// of a note differs only in what linkifyMarkdown was given, not in what the renderer gets.
QString rendered(const QString& text)
{
    QString lf = text;
    lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return renderVaultMarkdown(splitFrontMatter(lf).body).html;
}

// Every note of both corpora, as written and in CRLF: the rendering after
// differs nowhere but in the links' tags, each address wrapped is a link
// after, and a second pass finds nothing left to wrap.
TEST(MarkdownLinkify, LeavesTheRenderingOfRealNotesAsItWas)
{
    QStringList paths;
    for (const QString& root : {test::testDataDir() + "/vault-corpus", test::testDataDir() + "/corpora/logseq-docs"})
        for (QDirIterator it(root, {"*.md"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            paths.append(it.next());
    // Without a floor on the number of files, an absent or emptied corpus would let the loop below
    // pass with nothing checked.
    ASSERT_GE(paths.size(), 300);
    // Each file counts twice in notes, once as written and once in CRLF; linked counts the forms
    // that had something to wrap, and links adds up the addresses.
    int notes = 0, linked = 0, links = 0, broken = 0;
    QStringList worst;
    for (const QString& path : paths) {
        const QString lf = QString::fromUtf8(test::readAll(path));
        QString crlf = lf;
        crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        for (const QString& source : {lf, crlf}) {
            ++notes;
            const Linkified l = linkifyMarkdown(source);
            if (l.links == 0)
                continue;
            ++linked;
            links += l.links;
            const QString after = spliced(source, l.splices);
            const QString html = rendered(after);
            bool ok = withoutLinkTags(rendered(source)) == withoutLinkTags(html);
            for (qsizetype k = 0; k + 1 < l.splices.size(); k += 2) {
                const Splice& open = l.splices[k];
                const QString address = source.mid(open.from, l.splices[k + 1].from - open.from);
                // The address is escaped as the HTML holds it: ?a=1&b=2 is looked for as
                // ?a=1&amp;b=2. The closing tag right after it means that the link shows the whole
                // address, with nothing cut off or added.
                ok = ok && html.contains(QStringLiteral(">%1</a>").arg(address.toHtmlEscaped()));
            }
            ok = ok && linkifyMarkdown(after).links == 0;
            if (!ok) {
                ++broken;
                // At most eight paths are kept for the printout, relative to the test data folder;
                // the extra 1 drops the slash. A note that breaks in both line-end forms is listed
                // twice.
                if (worst.size() < 8)
                    worst.append(path.mid(test::testDataDir().size() + 1));
            }
        }
    }
    std::printf("make links clickable: %d notes, %d with bare addresses (%d wrapped), rendering broken in %d\n", notes,
                linked, links, broken);
    for (const QString& w : worst)
        std::printf("    %s\n", qPrintable(w));
    // Zero broken notes would mean little if no address had been found, so more than ten linked
    // notes are required too.
    EXPECT_GT(linked, 10);
    EXPECT_EQ(broken, 0);
}

} // namespace

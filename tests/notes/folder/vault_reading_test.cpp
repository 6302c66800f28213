// Real notes read as their editors show them, through the real folder
// library on copies of real folders: Logseq's documentation graph (pages and
// journals nobody here wrote) and notes in the shapes of Obsidian's help
// vault (tests/data/vault-shapes). For each note the figures the reading is
// judged by are counted and printed: an outline shown as code, a property
// shown as its syntax, a wrong title, a raw macro, an Org-mode page neither
// read nor named, and any construct of the editor's syntax left raw in the
// text outside code.
#include "text/HtmlEntities.h"
#include "notes/NoteHTML.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/FolderReads.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/VaultKind.h"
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

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::FolderNote;
using folder::NotesFolder;

namespace {

using Read = test::FolderRead;

QList<Read> readAll(NotesFolder& f) { return test::readFolder(f, false); }

// A line shown as a property's syntax, outside quotes (a quoted line is the
// author's example: Logseq reads properties only where a block starts).
const QRegularExpression& propertyLine()
{
    static const QRegularExpression re(QStringLiteral("^[ \\t]*(- )?[A-Za-z][\\w.-]*:: "),
                                       QRegularExpression::MultilineOption);
    return re;
}

QString outsideQuotes(const QString& html)
{
    static const QRegularExpression quote(QStringLiteral("<blockquote>.*?</blockquote>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return QString(html).remove(quote);
}

// The text a note shows outside code and math: its HTML's words.
QString shownOutsideCode(const QString& html)
{
    static const QRegularExpression code(
        QStringLiteral("<pre>.*?</pre>|<code>.*?</code>|<span class=\"math[^\"]*\">.*?</span>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    return text::decodeEntities(QString(html).remove(code).remove(tags));
}

// Syntax an editor reads that a reader never sees as written.
const QRegularExpression& rawConstruct()
{
    static const QRegularExpression re(
        QStringLiteral(
            "\\{\\{|\\[\\[[^\\]\\s]|%%|\\[\\^\\w|\\^\\[|\\$\\$|\\\\\\||&[A-Za-z]+[0-9]*;|&#x?[0-9a-fA-F]+;"
            "|#\\+(BEGIN|END)_|\\(\\([0-9a-f]{8}-|\\s\\^[A-Za-z0-9-]{4,}$|\\[![a-z]+\\]|!\\[\\[|\\]\\(\\.\\./"
            "|\\[:(a|p|div|span|h[1-6]|code|mark|em|strong)[\\s\\]]|\\{:[a-z]"),
        QRegularExpression::MultilineOption);
    return re;
}

// The code blocks a note's source fences: every <pre> it shows must be one.
int fencesIn(const QString& source)
{
    int fences = 0;
    for (const QStringView line : QStringView(source).split(QLatin1Char('\n'))) {
        QStringView t = line.trimmed();
        if (t.startsWith(QLatin1String("- ")))
            t = t.mid(2).trimmed();
        if (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~")))
            ++fences;
        else if (t.startsWith(QLatin1String("#+BEGIN_SRC"), Qt::CaseInsensitive)
                 || t.startsWith(QLatin1String("#+BEGIN_EXAMPLE"), Qt::CaseInsensitive))
            fences += 2;
    }
    return fences / 2;
}

struct Figures {
    int notes = 0, outlineAsCode = 0, propertyShown = 0, wrongTitle = 0, rawMacro = 0, unreadOrg = 0, raw = 0;
    QStringList examples;

    void note(const QString& rel, const QString& what)
    {
        if (examples.size() < 12)
            examples.append(rel + QStringLiteral(": ") + what);
    }
    void print(const char* corpus) const
    {
        std::printf("%-22s notes %3d | outline as code %d | property shown %d | wrong title %d | raw macro %d | "
                    "unread .org %d | raw construct %d\n",
                    corpus, notes, outlineAsCode, propertyShown, wrongTitle, rawMacro, unreadOrg, raw);
        for (const QString& e : examples)
            std::printf("    %s\n", qPrintable(e));
        std::fflush(stdout);
    }
};

// `expectedTitle` says what each note must be called.
Figures judge(const QString& root, const QList<Read>& notes, const QList<LeftOutFile>& leftOut,
              const std::function<QString(const Read&, const QString& source)>& expectedTitle)
{
    Figures f;
    for (const Read& n : notes) {
        ++f.notes;
        const QString source = QString::fromUtf8(test::readAll(root + QLatin1Char('/') + n.rel));
        const QString shown = shownOutsideCode(n.html);
        if (n.html.count(QLatin1String("<pre>")) > fencesIn(source)) {
            ++f.outlineAsCode;
            f.note(n.rel, QStringLiteral("an outline shown as code"));
        }
        const QString unquoted = shownOutsideCode(outsideQuotes(n.html));
        if (const auto m = propertyLine().match(unquoted); m.hasMatch()) {
            ++f.propertyShown;
            f.note(n.rel, QStringLiteral("property shown: ") + m.captured().trimmed());
        }
        if (shown.contains(QLatin1String("{{"))) {
            ++f.rawMacro;
            f.note(n.rel, QStringLiteral("a raw macro"));
        }
        if (const QString title = expectedTitle(n, source); n.title != title) {
            ++f.wrongTitle;
            f.note(n.rel, QStringLiteral("titled \"%1\", not \"%2\"").arg(n.title, title));
        }
        if (const auto m = rawConstruct().match(shown); m.hasMatch() || propertyLine().match(unquoted).hasMatch()) {
            ++f.raw;
            f.note(n.rel,
                   QStringLiteral("raw: ") + shown.mid(qMax<qsizetype>(0, m.capturedStart() - 20), 60).simplified());
        }
    }
    QDirIterator it(root, {QStringLiteral("*.org")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        const bool named =
            std::any_of(leftOut.begin(), leftOut.end(), [&](const LeftOutFile& l) { return l.name == rel; });
        const bool read = std::any_of(notes.begin(), notes.end(), [&](const Read& r) { return r.rel == rel; });
        if (!named && !read) {
            ++f.unreadOrg;
            f.note(rel, QStringLiteral("an Org-mode page neither read nor named"));
        }
    }
    return f;
}

class VaultReading : public ::testing::Test {
protected:
    test::TempDir tmp;
    QString data() const { return tmp.file("data"); }
};

QString logseqTitle(const Read& n, const QString& source)
{
    // An Org page's title is its #+TITLE.
    static const QRegularExpression title(QStringLiteral("^(?:title::|#\\+TITLE:) *(.+?) *$"),
                                          QRegularExpression::MultilineOption);
    if (const auto m = title.match(source); m.hasMatch() && m.capturedStart() < 400)
        return m.captured(1);
    if (folder::journalDate(n.rel))
        return n.title; // the day, in the locale's words: its own test
    return folder::logseqPageName(QFileInfo(n.rel).completeBaseName());
}

TEST_F(VaultReading, LogseqDocsGraphReadsAsLogseqShowsIt)
{
    const QString graph = tmp.file("logseq-docs");
    ASSERT_TRUE(test::copyFolder(test::testDataDir() + "/corpora/logseq-docs", graph));
    NotesFolder f(graph, data());
    const QList<Read> notes = readAll(f);
    const Figures figures = judge(graph, notes, f.leftOut(), logseqTitle);
    figures.print("Logseq docs graph");
    EXPECT_GE(figures.notes, 300);
    EXPECT_EQ(figures.outlineAsCode, 0);
    EXPECT_EQ(figures.propertyShown, 0);
    EXPECT_EQ(figures.wrongTitle, 0);
    EXPECT_EQ(figures.rawMacro, 0);
    EXPECT_EQ(figures.unreadOrg, 0);
    EXPECT_EQ(figures.raw, 0);

    // What the graph's config.edn hides is left out and named; its Org-mode
    // pages are read.
    const auto named = [&](const QString& name) {
        return std::any_of(f.leftOut().begin(), f.leftOut().end(),
                           [&](const LeftOutFile& l) { return l.name == name; });
    };
    EXPECT_TRUE(named("LICENSE.md"));
    EXPECT_FALSE(named("pages/Changelog_2020.org"));
    EXPECT_FALSE(std::any_of(notes.begin(), notes.end(), [](const Read& r) { return r.rel == "LICENSE.md"; }));
    const auto page = [&](const QString& rel) {
        const auto it = std::find_if(notes.begin(), notes.end(), [&](const Read& r) { return r.rel == rel; });
        return it == notes.end() ? Read{} : *it;
    };
    EXPECT_EQ(page("pages/Changelog_2020.org").title, "Changelog 2020");
    // Tasks: its commands' properties in their boxes, none lost.
    const Read tasks = page("pages/Tasks.md");
    EXPECT_TRUE(tasks.plain.contains("type: Command\n") && tasks.plain.contains("name: A\n")
                && tasks.plain.contains("description: Highest priority"))
        << tasks.plain.toStdString();
    // The graph's own macro, from its config.edn.
    EXPECT_TRUE(page("pages/Macros.md").html.contains("renders as <mark>hi</mark>")
                || page("pages/Macros.md").plain.contains("renders as hi"))
        << page("pages/Macros.md").plain.toStdString();
}

TEST_F(VaultReading, ObsidianShapesReadAsObsidianShowsThem)
{
    const QString vault = tmp.file("vault");
    ASSERT_TRUE(test::copyFolder(test::testDataDir() + "/vault-shapes", vault));
    QFile::remove(vault + "/README.md");
    test::writeBytes(vault + "/.obsidian/app.json", "{}\n");
    NotesFolder f(vault, data());
    const QList<Read> notes = readAll(f);
    const Figures figures = judge(vault, notes, f.leftOut(), [](const Read& n, const QString& source) {
        static const QRegularExpression heading(QStringLiteral("^# (.+)$"), QRegularExpression::MultilineOption);
        const auto m = heading.match(source);
        return m.hasMatch() ? m.captured(1) : QFileInfo(n.rel).completeBaseName();
    });
    figures.print("Obsidian shapes");
    EXPECT_EQ(figures.notes, 8);
    EXPECT_EQ(figures.outlineAsCode, 0);
    EXPECT_EQ(figures.propertyShown, 0);
    EXPECT_EQ(figures.wrongTitle, 0);
    EXPECT_EQ(figures.raw, 0);
    for (const Read& n : notes)
        EXPECT_EQ(n.plain.count(QLatin1String("Tuesday")), 1) << n.rel.toStdString() << "\n" << n.plain.toStdString();

    const auto note = [&](const QString& rel) {
        const auto it = std::find_if(notes.begin(), notes.end(), [&](const Read& r) { return r.rel == rel; });
        return it == notes.end() ? Read{} : *it;
    };
    EXPECT_TRUE(
        note("HTML and entities.md").plain.contains(QStringLiteral("Café on the Straße, ärger → Freude, 3×4 ≠ 11")));
    EXPECT_TRUE(note("Internal links.md").html.contains("<a href=\"kestrin-note:Internal%20links#Embeds\">Embeds</a>"));
    EXPECT_TRUE(note("Rules not front matter.md").plain.startsWith("This paragraph sits between two rules"));
}

TEST_F(VaultReading, APlainFolderKeepsAVaultsSyntaxAsText)
{
    const QString plain = tmp.file("Notes");
    test::writeBytes(plain + "/Sale.md", "# Sale\n\n50%% off and 20%% more.\nratio:: 3\n");
    test::writeBytes(tmp.file("Vault") + "/Sale.md", "# Sale\n\n50%% off and 20%% more.\nratio:: 3\n");
    test::writeBytes(tmp.file("Vault") + "/.obsidian/app.json", "{}\n");
    {
        NotesFolder notes(plain, data());
        const QList<Read> inPlain = readAll(notes);
        ASSERT_EQ(inPlain.size(), 1);
        EXPECT_EQ(inPlain[0].plain, "Sale\n50%% off and 20%% more.\nratio:: 3");
    }
    NotesFolder vault(tmp.file("Vault"), tmp.file("data2"));
    const QList<Read> inVault = readAll(vault);
    ASSERT_EQ(inVault.size(), 1);
    EXPECT_EQ(inVault[0].plain, "Sale\n50 more.");

    // A vault kept in a folder of a plain notes folder is read as one.
    test::writeBytes(plain + "/Work/.obsidian/app.json", "{}\n");
    test::writeBytes(plain + "/Work/Plans/Sale.md", "# Sale\n\n50%% off and 20%% more.\n");
    NotesFolder again(plain, data());
    for (const Read& n : readAll(again))
        EXPECT_EQ(n.plain, n.rel.startsWith("Work/") ? "Sale\n50 more." : "Sale\n50%% off and 20%% more.\nratio:: 3")
            << n.rel.toStdString();
}

// A graph's config.edn: what it hides and its macros, read past comments,
// strings and nesting; a hidden folder hides what is under it.
TEST(VaultKind, ReadsAGraphsConfig)
{
    const folder::VaultKind kind = folder::logseqConfig(R"(
 ;; :hidden ["not/this"] in a comment
 :default-templates {:journals ""}
 :hidden ["/archive/" "README.md" "a \"quoted\" name.md"]
 :macros {"docs" "https://docs.example.org/#/page/$1"
          "Mark" "[:mark \"$1\"]"}
 :feature/enable-block-time? true)");
    EXPECT_EQ(kind.dialect, folder::Dialect::logseq);
    EXPECT_EQ(kind.hidden, (QStringList{"archive", "README.md", "a \"quoted\" name.md"}));
    EXPECT_EQ(kind.macros.value("docs"), "https://docs.example.org/#/page/$1");
    EXPECT_EQ(kind.macros.value("mark"), "[:mark \"$1\"]");
    EXPECT_TRUE(folder::hiddenByGraph(kind, "archive/old.md"));
    EXPECT_TRUE(folder::hiddenByGraph(kind, "README.md"));
    EXPECT_FALSE(folder::hiddenByGraph(kind, "archived.md"));
    EXPECT_FALSE(folder::hiddenByGraph(kind, "pages/README.md"));
    EXPECT_TRUE(folder::logseqConfig("{:hidden [\"x\"").hidden.value(0) == "x");
    EXPECT_TRUE(folder::logseqConfig("not edn at all").hidden.isEmpty());
}

// The same whether the graph is the notes folder or a folder of a plain one.
TEST_F(VaultReading, AGraphLeavesOutWhatItHidesByName)
{
    for (const QString& at : {QString(), QStringLiteral("Logseq/")}) {
        SCOPED_TRACE(at.isEmpty() ? "the graph is the notes folder" : "a graph in a folder of the notes folder");
        const QString notes = tmp.file(at.isEmpty() ? "graph" : "notes");
        const QString graph = notes + "/" + at;
        test::writeBytes(graph + "logseq/config.edn", "{:hidden [\"archive\" \"pages/Draft.md\"]}\n");
        test::writeBytes(graph + "logseq/bak/pages/Kept.md", "- kept, an older copy\n");
        test::writeBytes(graph + "pages/Kept.md", "- kept\n");
        test::writeBytes(graph + "pages/Draft.md", "- a draft\n");
        test::writeBytes(graph + "archive/Old.md", "- old\n");
        test::writeBytes(graph + "journals/2020_05_21.org", "* Thursday\n** [[Changelog]]\n");
        test::writeBytes(graph + "archive/Old.org", "* old\n");
        if (!at.isEmpty())
            test::writeBytes(notes + "/Plan.org", "* not a graph's page\n");
        NotesFolder f(notes, data() + "/" + (at.isEmpty() ? "top" : "nested"));
        QStringList read;
        for (const Read& n : readAll(f))
            read.append(n.rel);
        read.sort();
        EXPECT_EQ(read, (QStringList{at + "journals/2020_05_21.org", at + "pages/Kept.md"}));
        QStringList named;
        for (const LeftOutFile& l : f.leftOut())
            named.append(l.name + " (" + l.reason + ")");
        named.sort();
        EXPECT_EQ(named, (QStringList{at + "archive/ (hidden by the graph's config.edn)",
                                      at + "pages/Draft.md (hidden by the graph's config.edn)"}));
    }
}

// An edit sent as HTML is mapped on the text md4c reads from the file alone.
// Where the folder shows the note otherwise (a graph's property box, "%%" in
// a plain folder), mapping it would change what wasn't asked: it is refused
// and the file keeps every byte.
TEST_F(VaultReading, AnEditOfANoteShownOtherwiseIsRefusedWithNoByteChanged)
{
    struct Case {
        const char* folder;
        const char* marker;
        const char* rel;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"graph", "logseq/config.edn", "pages/Commands.md", "- type:: [[Command]]\n  name:: A\n- Run it on Tuesday\n"},
        {"plain", nullptr, "Sale.md", "# Sale\n\n50%% off and 20%% more on Tuesday.\n"},
    };
    for (const Case& c : cases) {
        const QString root = tmp.file(c.folder);
        if (c.marker)
            test::writeBytes(root + '/' + c.marker, "{}\n");
        test::writeBytes(root + '/' + c.rel, c.bytes);
        NotesFolder f(root, tmp.file(QStringLiteral("data-") + c.folder));
        readAll(f);
        const QJsonObject reply = QJsonDocument::fromJson(f.changesReply(QString())).object();
        FolderNote* n = f.noteById(reply.value("notes").toArray().at(0).toObject().value("id").toString());
        ASSERT_TRUE(n);
        const QString html = f.load(*n, true).html;
        ASSERT_TRUE(html.contains("Tuesday")) << html.toStdString();
        const QString edited = NoteHTML::fromPlainText(
            NoteHTML::toPlainText(html).replace(QLatin1String("Tuesday"), QLatin1String("Thursday")), true);
        EXPECT_THROW(f.set(*n, edited), folder::FolderError) << c.rel;
        EXPECT_EQ(test::readAll(root + '/' + c.rel), c.bytes) << c.rel;
    }
}

} // namespace

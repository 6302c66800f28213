// A notes folder laid out as an Obsidian vault, served in place by the real
// kestrin-notes-host: synced into a real index and searched, written through
// the store as Markdown other editors read, restored byte for byte, refused
// when the file changed on disk after it was read, renamed and deleted
// between syncs, and never read or written outside the folder.
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using test::await;

namespace {

using kestrin::test::readAll;

using kestrin::test::writeBytes;

// Every file and link under `root`, hidden ones too, with its bytes.
QMap<QString, QByteArray> tree(const QString& root)
{
    // A map sorted by relative path, so two snapshots of the same folder compare equal whatever
    // order the directory walk returns the files in.
    QMap<QString, QByteArray> out;
    // Subdirectories is given without FollowSymlinks, so the walk doesn't go through a linked
    // directory: what lies behind Elsewhere isn't counted as the vault's own.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        // A link is recorded by its target, not by the bytes it leads to, so a link that was
        // replaced by a copy of its file shows up as a difference.
        out.insert(QDir(root).relativeFilePath(path),
                   fi.isSymLink() ? "-> " + fi.symLinkTarget().toUtf8() : readAll(path));
    }
    return out;
}

// Holds a wiki link without an alias, one with an alias, and raw HTML that must come out as text
// when the note is rendered.
const QByteArray kWelcome = "# Welcome\n\nThis vault links to [[Projects/Roadmap]] and [[Trip|the trip]].\n"
                            "<img src=x onerror=alert(1)> <b>not bold</b>\n";
// The reviewer word stands in the front matter alone, so finding it in a body means front matter
// leaked. The heading differs from the file name, which shows that the title is taken from the
// heading.
const QByteArray kRoadmap = "---\ntags: [plan]\nreviewer: frontmatter-only-word\n---\n# Roadmap 2027\n\nShip the "
                            "**offline** sync.\n\n- [ ] migrate the database\n- [x] choose a licence\n\n| Quarter | "
                            "Goal |\n|---|---|\n| Q1 | Beta |\n\n![diagram](diagram.png)\n";
const QByteArray kIdeas = "# Ideas\n\nStart small.\n";
// No heading, so the title has to come from the file name, and CRLF line ends, which a write to
// this file must keep.
const QByteArray kTrip = "Packing list for the mountain trip: boots, tent, stove.\r\nSecond line.\r\n";
// The bytes 0xEA, 0xE0 and 0xE8 are each followed here by a plain ASCII character, which is
// invalid UTF-8, so the file reads correctly only if it is decoded as Latin-1.
const QByteArray kPancakes = "Cr\xeapes \xe0 la cr\xe8me\nMix flour, eggs and milk.\n"; // Latin-1

// Gives each test its own temporary directory holding the vault, a sibling folder outside it, the
// index and the host's data. The environment variables are what point the host there, so they are
// set before a test builds its Store.
class NotesFolderTest : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        // The desktop trash lies under XDG_DATA_HOME, so a deleted note lands in this test's
        // directory, where it can be checked, and not in the trash of whoever runs the tests.
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        // Cleared so that a value left in the caller's environment can't reach the host during
        // these tests.
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");

        writeBytes(vault("Welcome.md"), kWelcome);
        writeBytes(vault("Projects/Roadmap.md"), kRoadmap);
        // The length is given because the data has NUL bytes, at which a plain C string would end:
        // 8 bytes of PNG signature, 4 of chunk length and 4 of chunk type make 16.
        writeBytes(vault("Projects/diagram.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        writeBytes(vault("Journal/2026/Dec/Trip.md"), kTrip);
        writeBytes(vault("Recipes/Pancakes.txt"), kPancakes);
        // From here on come files that must not become notes. Each Markdown file among them has a
        // heading of its own, so one that is picked up by mistake appears under a title no test
        // expects.
        writeBytes(vault(".obsidian/workspace.json"), "{\"main\":\"# Hidden\"}");
        writeBytes(vault(".obsidian/plugins/note.md"), "# Plugin readme\n");
        writeBytes(vault(".trash/Old.md"), "# Trashed by Obsidian\n");
        writeBytes(vault("logseq/bak/pages/Roadmap.md"), "# Logseq backup\n");
        // The word marmalade is in no file of the vault, so a hit for it in a body or in the index
        // proves that a link was followed out of the folder.
        writeBytes(outside("secret.md"), "# Outside\n\nThe outside word is marmalade.\n");
        // Both ways out are covered: a link to a single file and, on the next line, a link to a
        // whole directory.
        ASSERT_TRUE(QFile::link(outside("secret.md"), vault("Linked.md")));
        ASSERT_TRUE(QFile::link(outside(), vault("Elsewhere")));
    }
    // The vault belongs to this test alone, so a later test in the same process must not inherit
    // its path.
    void TearDown() override { qunsetenv("KESTRIN_NOTES_FOLDER"); }

    QString vault(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "vault" : "vault/" + rel); }
    QString outside(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "outside" : "outside/" + rel); }
    QString index() const { return tmp.file("index"); }

    // Returns the first note with that title, or nullptr. The pointer refers to an element of the
    // list the store hands out, so tests that go on to write take a copy of the note, or its id,
    // first.
    static const Note* byTitle(const Store& store, const QString& title)
    {
        for (const Note& n : store.notes())
            if (n.title == title)
                return &n;
        return nullptr;
    }
};

TEST_F(NotesFolderTest, AVaultSyncsAsItsNotesAndIsFoundByWordsAndMeaning)
{
    Store store(index());
    await(store.sync(true));

    // Keyed by title, so a file wrongly taken for a note adds a key and the comparison below
    // fails.
    QMap<QString, QString> folders; // title -> folder
    for (const Note& n : store.notes())
        folders.insert(n.title, n.folder);
    // A note at the top of the vault is shown in the folder "Notes", and a nested one under its
    // whole relative path, such as Journal/2026/Dec.
    EXPECT_EQ(
        folders,
        (QMap<QString, QString>{
            {"Welcome", "Notes"}, {"Roadmap 2027", "Projects"}, {"Trip", "Journal/2026/Dec"}, {"Pancakes", "Recipes"}}))
        << "hidden folders, Logseq's backups, the picture and links out of the folder are no notes";

    const Note* roadmap = byTitle(store, "Roadmap 2027");
    ASSERT_NE(roadmap, nullptr);
    EXPECT_FALSE(roadmap->body.contains("frontmatter-only-word")) << "front matter is not shown";
    EXPECT_TRUE(roadmap->body.contains("- [ ] migrate the database\n- [x] choose a licence"));
    // The table's delimiter row is gone and its cells are joined by " | ", so the words of a row
    // stay together on one line of the body.
    EXPECT_TRUE(roadmap->body.contains("Quarter | Goal\nQ1 | Beta"));
    EXPECT_TRUE(roadmap->body.contains("Ship the offline sync."));
    // [[Projects/Roadmap]] has no alias and reads as its target, while [[Trip|the trip]] reads as
    // its alias.
    EXPECT_TRUE(byTitle(store, "Welcome")->body.contains("links to Projects/Roadmap and the trip."))
        << "wiki links read as their words";
    const QString welcomeHtml = await(NotesBridge::read(*byTitle(store, "Welcome"))).html;
    EXPECT_TRUE(welcomeHtml.contains("&lt;img src=x onerror=alert(1)&gt; &lt;b&gt;not bold&lt;/b&gt;"))
        << "raw HTML in the Markdown is text: " << welcomeHtml.toStdString();
    EXPECT_FALSE(welcomeHtml.contains("<img")) << welcomeHtml.toStdString();
    EXPECT_EQ(byTitle(store, "Pancakes")->body, QString::fromUtf8("Crêpes à la crème\nMix flour, eggs and milk."));
    // In the body CRLF becomes a single newline and the last line end is dropped. The file itself
    // keeps its own line ends.
    EXPECT_EQ(byTitle(store, "Trip")->body, "Packing list for the mountain trip: boots, tent, stove.\nSecond line.");

    // The queries below go to the index's database directly, so they hold its lock. It is taken
    // after the last await and kept to the end of the test.
    std::lock_guard guard(store.db()->lock);
    EXPECT_EQ(store.db()->ftsSearch("stove", 10), QStringList{byTitle(store, "Trip")->id});
    EXPECT_EQ(store.db()->ftsSearch("licence", 10), QStringList{roadmap->id});
    EXPECT_TRUE(store.db()->ftsSearch("marmalade", 10).isEmpty()) << "a file outside the folder was read";
    // The question shares hardly a word with the note, so a word search wouldn't do. The limit of
    // 4 is the number of notes in the vault, which means that coming first, not merely being among
    // the hits, is what counts.
    const QList<NotesDB::VectorHit> meaning =
        store.db()->vectorSearch("What should I bring hiking in the mountains?", 4);
    ASSERT_FALSE(meaning.isEmpty());
    EXPECT_EQ(meaning.first().id, byTitle(store, "Trip")->id);
}

TEST_F(NotesFolderTest, WritesAreMarkdownInTheFilesAndRestoreGivesTheBytesBack)
{
    // Added before the first sync so that it is indexed with the rest. It isn't in SetUp because
    // other tests count on exactly four notes.
    writeBytes(vault("Projects/Ideas.md"), kIdeas);
    Store store(index());
    await(store.sync(true));
    const Note roadmap = *byTitle(store, "Roadmap 2027");

    const Note made = await(store.create("Shopping: eggs/milk?", "eggs\nmilk", roadmap.folderId));
    EXPECT_EQ(made.folder, "Projects");
    // The colon, slash and question mark are left out of the file name, but the heading keeps the
    // title as it was given.
    EXPECT_EQ(readAll(vault("Projects/Shopping eggs milk.md")), "# Shopping: eggs/milk?\n\neggs\nmilk\n")
        << "the lines as typed, under the title";
    const Note again = await(store.create("Shopping: eggs/milk?", "bread", roadmap.folderId));
    EXPECT_NE(again.id, made.id);
    // The same title gives the same file name, so the second note gets " 2" added and the first
    // file is left as it was.
    EXPECT_EQ(readAll(vault("Projects/Shopping eggs milk 2.md")), "# Shopping: eggs/milk?\n\nbread\n");

    await(store.append("Call the bank", roadmap));
    // The file already ends with a line end, so the one newline before the text makes a blank line
    // that sets it apart as a paragraph of its own.
    EXPECT_EQ(readAll(vault("Projects/Roadmap.md")), kRoadmap + "\nCall the bank\n")
        << "front matter, the rest of the file and its Markdown kept; the text added at the end";
    EXPECT_TRUE(store.note(roadmap.id)->body.endsWith("Call the bank"));
    await(store.restoreBackup(roadmap));
    EXPECT_EQ(readAll(vault("Projects/Roadmap.md")), kRoadmap);

    // Line ends and encodings stay the file's own.
    const Note trip = *byTitle(store, "Trip");
    await(store.append("Also a map", trip));
    // Both the blank line before the text and the line end after it are CRLF, as in the rest of
    // the file.
    EXPECT_EQ(readAll(vault("Journal/2026/Dec/Trip.md")), kTrip + "\r\nAlso a map\r\n");
    const Note pancakes = *byTitle(store, "Pancakes");
    await(store.append(QString::fromUtf8("Serve with crème fraîche"), pancakes));
    // The new text is encoded as Latin-1 like the file, so è is written as the single byte 0xE8.
    // The literal is split after \xee because the c that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(readAll(vault("Recipes/Pancakes.txt")), kPancakes
                                                          + "\nServe with cr\xe8me fra\xee"
                                                            "che\n");
    await(store.restoreBackup(pancakes));
    EXPECT_EQ(readAll(vault("Recipes/Pancakes.txt")), kPancakes);

    // An edit replaces the body and keeps the front matter.
    const NotesBridge::Snapshot base = await(NotesBridge::read(roadmap));
    EXPECT_FALSE(NoteHTML::isEditable(base.html)) << "checklists and tables are not rewritten as plain text";
    const NotesBridge::Snapshot welcomeBase = await(NotesBridge::read(*byTitle(store, "Welcome")));
    EXPECT_FALSE(NoteHTML::isEditable(welcomeBase.html)) << "its wiki links would be lost as plain text";
    const Note ideas = *byTitle(store, "Ideas");
    const NotesBridge::Snapshot ideasBase = await(NotesBridge::read(ideas));
    ASSERT_TRUE(NoteHTML::isEditable(ideasBase.html));
    // The first line of the new text is the title and the rest is the body. The HTML and time of
    // the read are passed along as the state the edit was based on. The heading mark and the blank
    // line under it, which the plain text doesn't show, stay in the file.
    await(store.replaceBody(ideas, "Ideas\nStart at the roadmap.", ideasBase.html, ideasBase.modified));
    EXPECT_EQ(readAll(vault("Projects/Ideas.md")), "# Ideas\n\nStart at the roadmap.\n");
    await(store.restoreBackup(ideas));
    EXPECT_EQ(readAll(vault("Projects/Ideas.md")), kIdeas);
}

TEST_F(NotesFolderTest, AFileChangedOnDiskAfterTheReadIsNeverOverwritten)
{
    Store store(index());
    await(store.sync(true));
    const Note trip = *byTitle(store, "Trip");
    // This read fixes the version the writes below are checked against, so it has to come before
    // the file is changed.
    await(NotesBridge::read(trip));
    const QByteArray edited = "Packing list, edited in another editor.\n";
    writeBytes(vault("Journal/2026/Dec/Trip.md"), edited);

    // Both operations go straight to the bridge with no new read between them. The set must be
    // refused as well, which shows that a refused append doesn't count as having read the new
    // version.
    for (const char* op : {"append", "set"}) {
        // Stays empty if the write goes through without an exception, and then the check on the
        // message fails.
        QString message;
        try {
            const QString html = NoteHTML::fromPlainText("Kestrin's text", false);
            if (QLatin1String(op) == QLatin1String("set"))
                await(NotesBridge::set(trip, html));
            else
                await(NotesBridge::append(trip, html));
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(message.contains("Journal/2026/Dec/Trip.md changed on disk since Kestrin read it. Nothing was "
                                     "overwritten"))
            << op << ": " << message.toStdString();
        EXPECT_EQ(readAll(vault("Journal/2026/Dec/Trip.md")), edited) << op;
    }
    // Read again, the write goes through.
    await(store.append("Kestrin's text", trip));
    EXPECT_EQ(readAll(vault("Journal/2026/Dec/Trip.md")), edited + "\nKestrin's text\n");
}

TEST_F(NotesFolderTest, UndoKeepsAnotherProgramsEditOrRestoresNothing)
{
    Store store(index());
    await(store.sync(true));
    const Note roadmap = *byTitle(store, "Roadmap 2027");
    const QString path = vault("Projects/Roadmap.md");

    // A tag added in another editor after Kestrin's append stays through undo.
    await(store.append("Call the bank", roadmap));
    // The change is made far from the appended line, so undo can take that line out and leave the
    // tag. A plain copy back of the saved bytes would lose it.
    QByteArray tagged = readAll(path);
    tagged.replace("tags: [plan]", "tags: [plan, q1]");
    writeBytes(path, tagged);
    await(store.restoreBackup(roadmap));
    EXPECT_EQ(readAll(path), QByteArray(kRoadmap).replace("tags: [plan]", "tags: [plan, q1]"));

    // The appended line itself changed since: nothing is restored, and the
    // message says why.
    await(store.append("Second thought", roadmap));
    // Now the line that undo would have to remove is itself different. The file still has the q1
    // tag from the first half, and it must stay exactly as the other program left it.
    QByteArray edited = readAll(path);
    edited.replace("Second thought", "Second thought, edited in Obsidian");
    writeBytes(path, edited);
    QString message;
    try {
        await(store.restoreBackup(roadmap));
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(message.contains("Roadmap 2027 was changed by another program since; nothing was restored"))
        << message.toStdString();
    EXPECT_EQ(readAll(path), edited);
}

TEST_F(NotesFolderTest, ALogseqOutlineGetsBlocksAndANewPageIsAnOutline)
{
    // This file is what makes the folder a Logseq graph, so it is written before the first sync.
    writeBytes(vault("logseq/config.edn"), "{:meta/version 1}\n");
    // The page has a property line, a tab-nested block, CRLF line ends and an empty last bullet.
    // The append has to leave all of it in place and add its blocks after the empty bullet.
    const QByteArray page = "type:: [[FeatureTag]]\r\n\r\n- one\r\n\t- nested\r\n-\r\n";
    writeBytes(vault("pages/Feature.md"), page);
    Store store(index());
    await(store.sync(true));
    const Note feature = *byTitle(store, "Feature");
    // The blank line parts two blocks. The second line belongs to the first block and is indented
    // by two spaces under its bullet, and the item that already has a bullet doesn't get another.
    await(store.append("New block with [[Link|alias]]\nits second line\n\n- an item", feature));
    EXPECT_EQ(readAll(vault("pages/Feature.md")),
              page + "- New block with [[Link|alias]]\r\n  its second line\r\n- an item\r\n");

    const Note made = await(store.create("Reading queue", "Book one\n\nBook two", feature.folderId));
    EXPECT_EQ(made.folder, "pages");
    // On a new page the title becomes a title:: property instead of a heading, and each paragraph
    // of the text becomes a top-level block.
    EXPECT_EQ(readAll(vault("pages/Reading queue.md")), "title:: Reading queue\n- Book one\n- Book two\n");
}

// Typed text reaches the file as it was typed: the HTML the bridge makes of
// it trims lines, writes every bullet as "-" and numbers lists from 1.
TEST_F(NotesFolderTest, TypedTextIsWrittenAsItWasTyped)
{
    Store store(index());
    await(store.sync(true));
    const Note roadmap = *byTitle(store, "Roadmap 2027");
    // Each line would change if it passed through the HTML: other bullet marks, a list starting at
    // 3, two spaces after a number, indented code, trailing spaces and a tab.
    const QString typed = "* starred item\n  + nested plus item\n3. third step\n4.  fourth, two spaces\n"
                          "    indented code line\nline with trailing spaces  \n\t- tab item";
    await(store.append(typed, roadmap));
    EXPECT_EQ(readAll(vault("Projects/Roadmap.md")), kRoadmap + "\n" + typed.toUtf8() + "\n");

    const Note made = await(store.create("  Plan: Q1  ", "1. first\n   * sub point\n\n\n", roadmap.folderId));
    // The spaces around the title and the blank lines at the end of the text are dropped, while
    // the indentation inside the text is kept.
    EXPECT_EQ(readAll(vault("Projects/Plan Q1.md")), "# Plan: Q1\n\n1. first\n   * sub point\n");
    EXPECT_EQ(made.title, "Plan: Q1");

    // In a Logseq graph, typed blocks keep their nesting, in the page's
    // indentation (Logseq's tab where the page nests nothing yet).
    writeBytes(vault("logseq/config.edn"), "{:meta/version 1}\n");
    writeBytes(vault("pages/Outline.md"), "- top\n");
    // Outline.md was written after the first sync, so the store has no note for it until this one.
    await(store.sync(true));
    await(store.append("- first\n  - nested under it\n\t- tab nested", *byTitle(store, "Outline")));
    // The two-space indent becomes a tab and the typed tab stays one, so both items end up one
    // level under "first".
    EXPECT_EQ(readAll(vault("pages/Outline.md")), "- top\n- first\n\t- nested under it\n\t- tab nested\n");
}

TEST_F(NotesFolderTest, AnEditThatCantBePlacedIsRefusedByName)
{
    Store store(index());
    await(store.sync(true));
    writeBytes(vault("List.md"), "# List\n\n- milk\n- eggs\n");
    await(store.sync(true));
    const Note list = *byTitle(store, "List");
    // The edit is based on this read and the file doesn't change afterwards, so the refusal comes
    // from the edit itself and not from another program's write.
    const NotesBridge::Snapshot base = await(NotesBridge::read(list));
    QString message;
    try {
        // The person took the marker off an item: no place in the file says that.
        await(store.replaceBody(list, "List\n- milk\neggs", base.html, base.modified));
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(message.contains("List couldn't be changed in place; nothing was written")) << message.toStdString();
    EXPECT_EQ(readAll(vault("List.md")), "# List\n\n- milk\n- eggs\n");
}

TEST_F(NotesFolderTest, RenamedFilesKeepTheirNoteAndDeletedOnesLeave)
{
    Store store(index());
    await(store.sync(true));
    // The ids are kept as copies because they are what must outlive the moves, while folders and
    // file names change.
    const QString roadmapId = byTitle(store, "Roadmap 2027")->id;
    const QString tripId = byTitle(store, "Trip")->id;
    // Makes a backup before the file moves, so that the test can check that the backup still
    // belongs to the note afterwards.
    await(store.append("Backed up first", *byTitle(store, "Roadmap 2027")));
    ASSERT_TRUE(store.hasBackup(roadmapId));

    // Moved by the file manager (the same file), and copied then removed
    // (the same bytes in a new file).
    QDir().mkpath(vault("Archive/2026"));
    ASSERT_TRUE(QFile::rename(vault("Projects/Roadmap.md"), vault("Archive/2026/Roadmap (old).md")));
    // The copy is a new file, so its content is all that ties it to the old note. The original is
    // removed before the sync, which leaves one file with those bytes.
    ASSERT_TRUE(QFile::copy(vault("Journal/2026/Dec/Trip.md"), vault("Trip to the Alps.md")));
    ASSERT_TRUE(QFile::remove(vault("Journal/2026/Dec/Trip.md")));
    await(store.sync(true));
    ASSERT_TRUE(store.note(roadmapId).has_value());
    EXPECT_EQ(store.note(roadmapId)->folder, "Archive/2026");
    EXPECT_TRUE(store.hasBackup(roadmapId));
    ASSERT_TRUE(store.note(tripId).has_value());
    EXPECT_EQ(store.note(tripId)->folder, "Notes");
    // Still four: neither the moved file nor the copied one was added as a new note beside its old
    // one.
    EXPECT_EQ(store.notes().size(), 4);

    // Written after the move, through the id the index holds.
    await(store.append("After the move", *store.note(roadmapId)));
    // The write has to reach the file at its new path although the note was first indexed under
    // Projects.
    EXPECT_TRUE(readAll(vault("Archive/2026/Roadmap (old).md")).endsWith("\nAfter the move\n"));

    ASSERT_TRUE(QFile::remove(vault("Welcome.md")));
    await(store.sync(true));
    EXPECT_EQ(store.notes().size(), 3);

    // The notes store's own delete puts the file in the desktop's trash.
    QJsonObject request{{"op", "delete"}, {"id", tripId}, {"folderId", store.note(tripId)->folderId}};
    await(NotesBridge::run(request));
    EXPECT_FALSE(QFileInfo::exists(vault("Trip to the Alps.md")));
    // The bytes in the trash are the original ones, CRLF included, through both the copy and the
    // delete.
    EXPECT_EQ(readAll(tmp.file("data/Trash/files/Trip to the Alps.md")), kTrip);
    const QByteArray info = readAll(tmp.file("data/Trash/info/Trip to the Alps.md.trashinfo"));
    // The trash format wants the path percent-encoded with its slashes left alone, so the spaces
    // in the name become %20. Only the start is compared, because the deletion date differs from
    // run to run.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(vault("Trip to the Alps.md"), "/")
                                + "\nDeletionDate="))
        << info.toStdString();
}

TEST_F(NotesFolderTest, NothingOutsideTheFolderIsReadOrWritten)
{
    // Both snapshots are taken before the store exists, so whatever the first sync itself might
    // leave behind is caught too.
    const QMap<QString, QByteArray> outsideBefore = tree(outside());
    QMap<QString, QByteArray> vaultBefore = tree(vault());
    Store store(index());
    await(store.sync(true));
    for (const Note& n : store.notes())
        EXPECT_FALSE(n.body.contains("marmalade")) << n.title.toStdString();
    const Note made = await(store.create("Made here", "text", byTitle(store, "Welcome")->folderId));
    await(store.append("more", made));
    await(store.sync(true));

    EXPECT_EQ(tree(outside()), outsideBefore);
    // The folder holds the person's files and the new note: no state of ours.
    vaultBefore.insert("Made here.md", "# Made here\n\ntext\n\nmore\n");
    // Comparing the whole tree, hidden files included, also catches a leftover temporary file, a
    // stray state file or a link replaced by a plain file.
    EXPECT_EQ(tree(vault()), vaultBefore);
}

// The number of files each bulk read of the host's log read and rendered.
QList<int> renderedByBulkReads(const QString& log)
{
    // A line counts if it has six fields parted by spaces, with "end" second, "bulk" fourth and
    // "rendered=" starting the sixth. That prefix is 9 characters long, so "rendered=2" gives 2.
    // Other lines, the empty one after the last line end among them, are skipped.
    QList<int> out;
    for (const QByteArray& line : readAll(log).split('\n')) {
        const QList<QByteArray> p = line.split(' ');
        if (p.size() == 6 && p[1] == "end" && p[3] == "bulk" && p[5].startsWith("rendered="))
            out.append(p[5].mid(9).toInt());
    }
    return out;
}

TEST_F(NotesFolderTest, ASyncWithNothingChangedReadsFileTimesNotBodies)
{
    // Set before the first sync so that the host's log covers all three of them.
    qputenv("KESTRIN_NOTES_HOST_LOG", tmp.file("host.log").toUtf8());
    Store store(index());
    await(store.sync(true));
    await(store.sync(true));
    writeBytes(vault("Welcome.md"), "# Welcome\n\nChanged in another editor.\n");
    {
        // Saved a minute after it was indexed (the sync tells times apart by more than half a second).
        QFile f(vault("Welcome.md"));
        // ReadWrite opens the file without truncating it, so the text just written stays while its
        // time is moved.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    }
    writeBytes(vault("Projects/New.md"), "# New\n");
    await(store.sync(true));
    qunsetenv("KESTRIN_NOTES_HOST_LOG");
    // One number for each sync: all four notes at first, none when nothing changed, then two, the
    // edited Welcome and the new file.
    EXPECT_EQ(renderedByBulkReads(tmp.file("host.log")), (QList<int>{4, 0, 2}));
    EXPECT_TRUE(store.note(byTitle(store, "Welcome")->id)->body.contains("Changed in another editor."));
    EXPECT_EQ(store.notes().size(), 5);
}

TEST_F(NotesFolderTest, AFolderThatIsGoneFailsTheSyncAndKeepsTheIndex)
{
    Store store(index());
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 4);
    ASSERT_TRUE(QDir(vault()).removeRecursively());
    // Nothing is caught here, so a failed sync must not come out of the await as an exception.
    // What shows the failure was handled is that the index still holds its notes.
    await(store.sync(true));
    EXPECT_EQ(store.notes().size(), 4) << "an unmounted folder is not an empty library";
}

} // namespace

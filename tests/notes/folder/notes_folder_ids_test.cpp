// A note's id follows its file through what other programs do to a vault, as
// the real kestrin-notes-host sees it between syncs of a real index: renames
// and moves keep it, so do an editor's save through a new file, a copy and
// delete, a trip to the trash and back, and the whole vault renamed and chosen
// again; a new file at a path a note left gets a new id, and a write by a kept
// id reaches the note wherever it went, never the file now at its old path.
#include "notes/bridge/NotesBridge.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <iostream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrin;
using test::await;

namespace {

using kestrin::test::readAll;

using kestrin::test::writeBytes;

// What an editor that saves through a new file does (vim, Emacs, gedit).
void saveThroughNewFile(const QString& path, const QByteArray& bytes)
{
    const QString temp = QFileInfo(path).absolutePath() + "/.save.tmp";
    writeBytes(temp, bytes);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

const QByteArray kPlan = "# Plan\n\nShip the offline sync before the spring release; write the migration guide.\n";
const QByteArray kRoadmap = "# Roadmap\n\n- [ ] migrate the database\n- [x] choose a licence\n";
const QByteArray kMeeting = "# Meeting with Dana\n\nBudget approved; hiring two engineers in March.\n";
const QByteArray kTrip = "Packing list for the mountain trip: boots, tent, stove, headlamp.\n";
const QByteArray kJournal = "# Journal\n\nWalked along the river at dawn; the heron was back on its rock.\n";
const QByteArray kDraft = "# Draft\n\nOpening paragraph about tidal energy and coastal grids.\n";
const QByteArray kRecipe = "# Pancakes\n\nMix flour, eggs and milk; rest the batter an hour.\n";
const QByteArray kWelcome = "# Welcome\n\nStart at the roadmap, then read the plan.\n";
const QByteArray kUnrelated =
    "# Car insurance\n\nPolicy renews on the first of June; call the broker about the excess.\n";

class NotesFolderIdsTest : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
    }
    void TearDown() override { qunsetenv("KESTRIN_NOTES_FOLDER"); }

    QString vault(const QString& rel = {}) const
    {
        const QString root = tmp.file(vaultName);
        return rel.isEmpty() ? root : root + '/' + rel;
    }
    QString idAt(const Store& store, const QString& rel) const
    {
        const QString title = QFileInfo(rel).completeBaseName();
        const QByteArray bytes = readAll(vault(rel));
        for (const Note& n : store.notes()) {
            const QString folder = QFileInfo(rel).path() == "." ? "Notes" : QFileInfo(rel).path();
            if (n.folder == folder && (n.title == title || bytes.startsWith("# " + n.title.toUtf8() + "\n")))
                return n.id;
        }
        return {};
    }

    static QString onlyIdIn(const Store& store, const QString& folder)
    {
        QStringList ids;
        for (const Note& n : store.notes())
            if (n.folder == folder)
                ids.append(n.id);
        return ids.size() == 1 ? ids.first() : QString();
    }

    QString vaultName = "vault";
};

struct Row {
    const char* what;
    QString before, after;
    bool kept;
};

void printTable(const QList<Row>& rows)
{
    std::cout << "| what happened | id before | id after | |\n|---|---|---|---|\n";
    for (const Row& r : rows) {
        const auto shortId = [](const QString& id) { return id.section('/', -1).toStdString(); };
        std::cout << "| " << r.what << " | " << shortId(r.before) << " | " << shortId(r.after) << " | "
                  << (r.before == r.after ? "kept" : "new") << " |\n";
    }
}

TEST_F(NotesFolderIdsTest, IdsFollowTheFilesAndNeverPassToAnUnrelatedNote)
{
    writeBytes(vault("Plan.md"), kPlan);
    writeBytes(vault("Projects/Roadmap.md"), kRoadmap);
    writeBytes(vault("Untitled.md"), kMeeting);
    writeBytes(vault("Trip.md"), kTrip);
    writeBytes(vault("Journal.md"), kJournal);
    writeBytes(vault("Draft.md"), kDraft);
    writeBytes(vault("Recipes/Pancakes.md"), kRecipe);
    writeBytes(vault("Welcome.md"), kWelcome);

    Store store(tmp.file("index"));
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 8);
    QMap<QString, QString> id; // by the file's first path
    for (const char* rel : {"Plan.md", "Projects/Roadmap.md", "Untitled.md", "Trip.md", "Journal.md", "Draft.md",
                            "Recipes/Pancakes.md", "Welcome.md"}) {
        id[rel] = idAt(store, rel);
        ASSERT_FALSE(id[rel].isEmpty()) << rel;
    }
    const Note meeting = *store.note(id["Untitled.md"]);
    const Note roadmap = *store.note(id["Projects/Roadmap.md"]);

    // What other programs do between two syncs.
    ASSERT_TRUE(QFile::rename(vault("Plan.md"), vault("Plan (final).md")));
    QDir().mkpath(vault("Archive/2026"));
    ASSERT_TRUE(QFile::rename(vault("Projects/Roadmap.md"), vault("Archive/2026/Roadmap.md")));
    // Obsidian: the new note's title typed, the file renamed; then another new note.
    ASSERT_TRUE(QFile::rename(vault("Untitled.md"), vault("Meeting with Dana.md")));
    writeBytes(vault("Untitled.md"), "");
    QDir().mkpath(vault("Trips"));
    ASSERT_TRUE(QFile::copy(vault("Trip.md"), vault("Trips/Alps.md")));
    ASSERT_TRUE(QFile::remove(vault("Trip.md")));
    saveThroughNewFile(vault("Journal.md"), QByteArray(kJournal).replace("dawn", "dusk"));
    ASSERT_TRUE(QFile::remove(vault("Draft.md")));
    writeBytes(vault("Draft.md"), kUnrelated);
    ASSERT_TRUE(QFile::remove(vault("Recipes/Pancakes.md")));
    // Kestrin's own delete, into the desktop's trash.
    await(NotesBridge::run(
        QJsonObject{{"op", "delete"}, {"id", id["Welcome.md"]}, {"folderId", store.note(id["Welcome.md"])->folderId}}));
    ASSERT_FALSE(QFileInfo::exists(vault("Welcome.md")));

    // Writes by the ids kept from before, with no sync in between.
    const QByteArray untitledBefore = readAll(vault("Untitled.md"));
    await(store.append("Follow up with Dana on Friday", meeting));
    EXPECT_EQ(readAll(vault("Meeting with Dana.md")), kMeeting + "\nFollow up with Dana on Friday\n");
    EXPECT_EQ(readAll(vault("Untitled.md")), untitledBefore) << "the new note at the old path was written";
    await(store.append("Moved to the archive", roadmap));
    EXPECT_EQ(readAll(vault("Archive/2026/Roadmap.md")), kRoadmap + "\nMoved to the archive\n");

    await(store.sync(true));
    // Another program's new file at the path a note left a sync ago, and the
    // deleted note put back from the trash by the file manager.
    writeBytes(vault("Recipes/Pancakes.md"), kUnrelated);
    ASSERT_TRUE(QFile::rename(tmp.file("data/Trash/files/Welcome.md"), vault("Welcome.md")));
    ASSERT_TRUE(QFile::remove(tmp.file("data/Trash/info/Welcome.md.trashinfo")));
    await(store.sync(true));

    QList<Row> rows{
        {"renamed in place (Plan.md -> Plan (final).md)", id["Plan.md"], idAt(store, "Plan (final).md"), true},
        {"moved to another subfolder (Projects/ -> Archive/2026/)", id["Projects/Roadmap.md"],
         idAt(store, "Archive/2026/Roadmap.md"), true},
        {"Obsidian's rename of Untitled.md: the renamed note", id["Untitled.md"], idAt(store, "Meeting with Dana.md"),
         true},
        {"Obsidian's rename of Untitled.md: the new Untitled.md", id["Untitled.md"], idAt(store, "Untitled.md"), false},
        // Found by its folder, the only note there: the index keeps a title from
        // the file's old name when the copy kept its modified time.
        {"copied elsewhere and the original deleted (same bytes)", id["Trip.md"], onlyIdIn(store, "Trips"), true},
        {"saved by an editor through a new file, one word changed", id["Journal.md"], idAt(store, "Journal.md"), true},
        {"deleted and an unrelated file made at its path at once", id["Draft.md"], idAt(store, "Draft.md"), false},
        {"an unrelated new file at a path a note left a sync ago", id["Recipes/Pancakes.md"],
         idAt(store, "Recipes/Pancakes.md"), false},
        {"deleted to the trash, put back by the file manager", id["Welcome.md"], idAt(store, "Welcome.md"), true},
    };

    // The vault's folder renamed, and chosen again at its new path.
    const QMap<QString, QString> beforeRename = [&] {
        QMap<QString, QString> out;
        for (const Note& n : store.notes())
            out.insert(n.id, n.title);
        return out;
    }();
    ASSERT_TRUE(QDir().rename(vault(), tmp.file("Vault 2027")));
    vaultName = "Vault 2027";
    qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
    await(store.sync(true));
    QMap<QString, QString> afterRename;
    for (const Note& n : store.notes())
        afterRename.insert(n.id, n.title);
    EXPECT_EQ(afterRename, beforeRename) << "the vault renamed and chosen again keeps every id";
    rows.append({"the vault's folder renamed and chosen again (Plan (final).md)", id["Plan.md"],
                 idAt(store, "Plan (final).md"), true});

    printTable(rows);
    for (const Row& r : rows) {
        EXPECT_FALSE(r.after.isEmpty()) << r.what;
        EXPECT_EQ(r.before == r.after, r.kept) << r.what;
    }
    QSet<QString> ids;
    for (const Note& n : store.notes()) {
        EXPECT_FALSE(ids.contains(n.id)) << "one id for two notes: " << n.id.toStdString();
        ids.insert(n.id);
    }
}

// A copy of a vault chosen while the vault is still where it was is another
// library: none of its notes takes an id of the original's.
TEST_F(NotesFolderIdsTest, ACopyOfAVaultChosenBesideItGetsIdsOfItsOwn)
{
    writeBytes(vault("Plan.md"), kPlan);
    writeBytes(vault("Trips/Alps.md"), kTrip);
    Store store(tmp.file("index"));
    await(store.sync(true));
    QSet<QString> original;
    for (const Note& n : store.notes())
        original.insert(n.id);
    ASSERT_EQ(original.size(), 2);

    ASSERT_EQ(test::runProgram("cp", {"-a", vault(), tmp.file("vault copy")}).exitCode, 0);
    vaultName = "vault copy";
    qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
    await(store.sync(true));
    ASSERT_EQ(store.notes().size(), 2);
    for (const Note& n : store.notes())
        EXPECT_FALSE(original.contains(n.id)) << n.title.toStdString();
}

// Moved to another disk (copied, then the original removed): the files are
// new ones, but most are at the same paths with the same sizes, and nothing
// is at the old path any more.
TEST_F(NotesFolderIdsTest, AVaultMovedToAnotherFileSystemKeepsItsIds)
{
    writeBytes(vault("Plan.md"), kPlan);
    writeBytes(vault("Trips/Alps.md"), kTrip);
    writeBytes(vault("Journal.md"), kJournal);
    Store store(tmp.file("index"));
    await(store.sync(true));
    QMap<QString, QString> before;
    for (const Note& n : store.notes())
        before.insert(n.id, n.title);
    ASSERT_EQ(before.size(), 3);

    ASSERT_EQ(test::runProgram("cp", {"-r", vault(), tmp.file("moved vault")}).exitCode, 0);
    ASSERT_TRUE(QDir(vault()).removeRecursively());
    vaultName = "moved vault";
    qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
    await(store.sync(true));
    QMap<QString, QString> after;
    for (const Note& n : store.notes())
        after.insert(n.id, n.title);
    EXPECT_EQ(after, before);
}

// What a write killed before its rename left beside a note is removed by the
// next run; hidden files of others stay.
TEST_F(NotesFolderIdsTest, TemporaryFilesAKilledWriteLeftAreRemoved)
{
    writeBytes(vault("Projects/Plan.md"), kPlan);
    writeBytes(vault("Projects/.Plan.md.kestrin-0a1b2c3d4e5f"), "half a write");
    writeBytes(vault(".New note.md.kestrin-ffffffffffff"), "half a create");
    writeBytes(vault("Projects/.Plan.md.swp"), "vim's");
    writeBytes(vault(".Plan.md.kestrin-notours"), "someone else's");
    writeBytes(vault(".obsidian/.x.md.kestrin-0a1b2c3d4e5f"), "inside a hidden folder");
    Store store(tmp.file("index"));
    await(store.sync(true));
    EXPECT_FALSE(QFileInfo::exists(vault("Projects/.Plan.md.kestrin-0a1b2c3d4e5f")));
    EXPECT_FALSE(QFileInfo::exists(vault(".New note.md.kestrin-ffffffffffff")));
    EXPECT_EQ(readAll(vault("Projects/.Plan.md.swp")), "vim's");
    EXPECT_EQ(readAll(vault(".Plan.md.kestrin-notours")), "someone else's");
    EXPECT_EQ(readAll(vault(".obsidian/.x.md.kestrin-0a1b2c3d4e5f")), "inside a hidden folder");
    EXPECT_EQ(readAll(vault("Projects/Plan.md")), kPlan);
    EXPECT_EQ(store.notes().size(), 1);
}

// A scan finds a note at its path without spelling the path out, and reads
// a file saved in its place by the name's own bytes: names and folders beyond
// ASCII, and a name that isn't UTF-8 (which got a new id), each keep their
// note when the file is saved through a new one (no inode to go by), in a
// sync that scans because another note was edited.
TEST_F(NotesFolderIdsTest, FilesSavedInPlaceUnderNamesBeyondAsciiKeepTheirIds)
{
    struct Case {
        QByteArray rel; // as the file system spells it
        QByteArray title;
    };
    const QList<Case> cases{
        {"Caf\xC3\xA9.md", "Menu"},
        {"\xC3\x89t\xC3\xA9/Stra\xC3\x9F"
         "e.md",
         "Street"},
        {"\xC3\x89t\xC3\xA9/Plan.md", "Summer plan"},
        {"Caf\xE9 latin.md", "Latin name"},
        {"Notes/\xE6\x97\xA5\xE8\xAE\xB0.md", "Diary"},
    };
    const QByteArray root = QFile::encodeName(vault());
    const auto bodyOf = [](const Case& c, const char* words) {
        return "# " + c.title + "\n\n" + words + " about " + c.title.toLower() + ".\n";
    };
    for (const Case& c : cases) {
        const QByteArray path = root + '/' + c.rel;
        QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << c.rel.constData();
        const QByteArray bytes = bodyOf(c, "First words");
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    writeBytes(vault("Projects/Edited.md"), kPlan);

    Store store(tmp.file("index"));
    await(store.sync(true));
    // "title: id" lines, sorted.
    const auto idsByTitle = [&] {
        QStringList ids;
        for (const Note& n : store.notes())
            ids.append(n.title + ": " + n.id.section('/', -1));
        ids.sort();
        return ids.join('\n').toStdString();
    };
    const std::string before = idsByTitle();
    ASSERT_EQ(store.notes().size(), cases.size() + 1);

    for (const Case& c : cases) {
        const QByteArray path = root + '/' + c.rel;
        const QByteArray temp = root + "/.save.tmp";
        writeBytes(QFile::decodeName(temp), bodyOf(c, "Second words, a new file"));
        ASSERT_EQ(::rename(temp.constData(), path.constData()), 0) << c.rel.constData();
    }
    QFile edited(vault("Projects/Edited.md"));
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write("\nOne more line.\n");
    edited.close();
    await(store.sync(true));

    EXPECT_EQ(idsByTitle(), before);
    EXPECT_EQ(store.notes().size(), cases.size() + 1);
    // The temporary folder's removal can't name a file whose name isn't UTF-8.
    for (const Case& c : cases)
        ::unlink((root + '/' + c.rel).constData());
}

} // namespace

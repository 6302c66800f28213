// A sync with nothing changed is answered from a walk and the records of the
// last reply alone: for every kind of path a walk meets (nested, names that
// aren't UTF-8, names beyond the basic plane, the same name in many folders)
// the walk's files are the records, and any change to a file's path, identity,
// size or times sends the sync to the whole reply. Folders unchanged since
// their listings were kept are walked from those, and any change still shows.
#include "notes/folder/FolderListings.h"
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrin;
using folder::NotesFolder;

namespace {

void note(const QString& vault, const QString& rel, const QByteArray& bytes = "# A note\n\nWords.\n")
{
    test::writeBytes(vault + '/' + rel, bytes);
}

// A file whose name is these bytes, as another program may leave one.
void rawNote(const QString& vault, const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(vault) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const char text[] = "# Caf\xc3\xa9\n";
    ASSERT_EQ(::write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(fd);
}

// The token of the whole reply a first read gets.
QString firstRead(const QString& vault, const QString& data)
{
    NotesFolder f(vault, data);
    const QJsonObject reply = QJsonDocument::fromJson(f.changesReply(QString())).object();
    f.save(); // as the host does after every reply
    return reply.value("token").toString();
}

struct Layout {
    const char* name;
    std::function<void(const QString& vault)> make;
    qsizetype notes;
};

const Layout kLayouts[] = {
    {"notes at the top and nested deep",
     [](const QString& v) {
         note(v, "Top.md");
         note(v, "a/b/c/Deep.md");
         note(v, "a/Middle.txt");
     },
     3},
    {"the same name in many folders",
     [](const QString& v) {
         for (int i = 0; i < 30; ++i)
             note(v, QStringLiteral("F%1/Same.md").arg(i));
     },
     30},
    {"names that aren't UTF-8, at the top and in a folder",
     [](const QString& v) {
         rawNote(v, "caf\xe9.md");
         ASSERT_TRUE(QDir().mkpath(v + "/Old"));
         rawNote(v, "Old/na\xefve.md");
     },
     2},
    {"names beyond the basic plane and accents",
     [](const QString& v) {
         note(v, QStringLiteral("Reise \U0001F30D/Gr\u00fc\u00dfe.md"));
         note(v, QStringLiteral("\u00c9t\u00e9.markdown"));
     },
     2},
    {"an empty folder", [](const QString&) {}, 0},
};

TEST(NotesFolderUnchanged, AFolderWithNothingChangedIsAnsweredFromItsWalk)
{
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault"), data = tmp.file("data");
        ASSERT_TRUE(QDir().mkpath(vault));
        c.make(vault);
        const QString token = firstRead(vault, data);
        ASSERT_FALSE(token.isEmpty());

        const std::optional<QByteArray> reply = NotesFolder::unchangedReply(vault, data, token);
        ASSERT_TRUE(reply.has_value()) << "the whole reply was needed for a folder that didn't change";
        const QJsonObject o = QJsonDocument::fromJson(*reply).object();
        EXPECT_EQ(o.value("token").toString(), token);
        EXPECT_EQ(o.value("full").toBool(true), false);
        EXPECT_EQ(o.value("count").toInteger(-1), c.notes);
        EXPECT_TRUE(o.value("notes").toArray().isEmpty());
        EXPECT_TRUE(o.value("removed").toArray().isEmpty());
    }
}

struct Change {
    const char* name;
    std::function<void(const QString& vault)> make;
};

const Change kChanges[] = {
    {"a note added", [](const QString& v) { note(v, "Projects/New.md"); }},
    {"a note removed", [](const QString& v) { ASSERT_TRUE(QFile::remove(v + "/Projects/Plan.md")); }},
    {"a note renamed in its folder",
     [](const QString& v) { ASSERT_TRUE(QFile::rename(v + "/Projects/Plan.md", v + "/Projects/Plans.md")); }},
    {"a note moved to another folder",
     [](const QString& v) { ASSERT_TRUE(QFile::rename(v + "/Projects/Plan.md", v + "/Archive/Plan.md")); }},
    {"two notes swapped their paths",
     [](const QString& v) {
         ASSERT_TRUE(QFile::rename(v + "/Projects/Plan.md", v + "/Swap.md"));
         ASSERT_TRUE(QFile::rename(v + "/Archive/Old.md", v + "/Projects/Plan.md"));
         ASSERT_TRUE(QFile::rename(v + "/Swap.md", v + "/Archive/Old.md"));
     }},
    {"a note rewritten with the same size",
     [](const QString& v) { note(v, "Archive/Old.md", "# B note\n\nWords.\n"); }},
    {"a folder renamed", [](const QString& v) { ASSERT_TRUE(QDir().rename(v + "/Archive", v + "/Attic")); }},
};

TEST(NotesFolderUnchanged, AnyChangeToAFileSendsTheSyncToTheWholeReply)
{
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault"), data = tmp.file("data");
        note(vault, "Top.md");
        note(vault, "Projects/Plan.md", "# Plan\n\nShip it.\n");
        note(vault, "Archive/Old.md", "# A note\n\nWords.\n");
        const QString token = firstRead(vault, data);
        ASSERT_TRUE(NotesFolder::unchangedReply(vault, data, token).has_value());
        c.make(vault);
        EXPECT_FALSE(NotesFolder::unchangedReply(vault, data, token).has_value());
        // The whole reply that follows takes the held walk over and says what changed.
        NotesFolder f(vault, data);
        const QJsonObject o = QJsonDocument::fromJson(f.changesReply(token)).object();
        EXPECT_NE(o.value("token").toString(), token);
    }
}

// Listings kept for folders changed more than this before a walk: the
// tests' folders are a few milliseconds old.
class KeptListings {
public:
    KeptListings() { folder::FolderListings::setMarginForTesting(1); }
    ~KeptListings() { folder::FolderListings::setMarginForTesting(0); }
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;
    // Lets the folders just made age past the margin.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

QString listingsFile(const QString& vault, const QString& data)
{
    const QString root = QFileInfo(vault).canonicalFilePath();
    return NotesFolder::stateFolder(data, root) + "/listings.bin";
}

folder::FolderListings keptListings(const QString& vault, const QString& data)
{
    return folder::FolderListings::read(listingsFile(vault, data), QFileInfo(vault).canonicalFilePath());
}

void deepVault(const QString& v)
{
    note(v, "Top.md");
    note(v, "Projects/Plan.md", "# Plan\n\nShip it.\n");
    note(v, "a/b/Mid.md");
    note(v, "a/b/c/Deep.md", "# Deep\n\nDown here.\n");
}

const Change kDeepChanges[] = {
    {"a note added deep down", [](const QString& v) { note(v, "a/b/c/New.md"); }},
    {"a note added at the top", [](const QString& v) { note(v, "New.md"); }},
    {"a note removed deep down", [](const QString& v) { ASSERT_TRUE(QFile::remove(v + "/a/b/c/Deep.md")); }},
    {"a note renamed deep down",
     [](const QString& v) { ASSERT_TRUE(QFile::rename(v + "/a/b/c/Deep.md", v + "/a/b/c/Deeper.md")); }},
    {"a note rewritten in place with the same size deep down",
     [](const QString& v) { note(v, "a/b/c/Deep.md", "# Deep\n\nDown there\n"); }},
    {"a note saved by a rename over it, as editors save",
     [](const QString& v) {
         note(v, "a/b/.Mid.md.swp", "# Mid\n\nSaved again.\n");
         ASSERT_EQ(::rename(QFile::encodeName(v + "/a/b/.Mid.md.swp").constData(),
                            QFile::encodeName(v + "/a/b/Mid.md").constData()),
                   0);
     }},
    {"a folder with a note added under a kept one", [](const QString& v) { note(v, "a/b/c/d/New.md"); }},
    {"a folder removed", [](const QString& v) { ASSERT_TRUE(QDir(v + "/a/b/c").removeRecursively()); }},
    {"a folder renamed", [](const QString& v) { ASSERT_TRUE(QDir().rename(v + "/a/b", v + "/a/B")); }},
    {"a folder moved under another",
     [](const QString& v) { ASSERT_TRUE(QDir().rename(v + "/a/b/c", v + "/Projects/c")); }},
};

// The notes a whole first read of the folder as it is now finds.
qint64 notesNow(const QString& vault)
{
    test::TempDir fresh;
    NotesFolder f(vault, fresh.file("data"));
    return QJsonDocument::fromJson(f.changesReply(QString())).object().value("count").toInteger(-1);
}

TEST(NotesFolderUnchanged, FoldersWalkedFromTheirKeptListingsStillShowEveryChange)
{
    KeptListings keeping;
    for (const Change& c : kDeepChanges) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault"), data = tmp.file("data");
        deepVault(vault);
        KeptListings::settle();
        const QString token = firstRead(vault, data);
        // Every folder's listing kept: the top, Projects, a, a/b, a/b/c.
        ASSERT_EQ(keptListings(vault, data).size(), 5);
        ASSERT_TRUE(NotesFolder::unchangedReply(vault, data, token).has_value());
        c.make(vault);
        EXPECT_FALSE(NotesFolder::unchangedReply(vault, data, token).has_value());
        QJsonObject o;
        {
            NotesFolder f(vault, data); // holds the state's lock while it lives
            o = QJsonDocument::fromJson(f.changesReply(token)).object();
            f.save();
        }
        EXPECT_NE(o.value("token").toString(), token);
        EXPECT_EQ(o.value("count").toInteger(-1), notesNow(vault));
        // And nothing more once the change is told.
        EXPECT_TRUE(NotesFolder::unchangedReply(vault, data, o.value("token").toString()).has_value());
    }
}

// A folder as its kept listing has it is not read again: an entry put in
// the listing alone is looked for (and not found); once the folder
// changes, it is read again and the entry is gone.
TEST(NotesFolderUnchanged, AFolderUnchangedSinceItsListingWasKeptIsNotReadAgain)
{
    KeptListings keeping;
    test::TempDir tmp;
    const QString vault = tmp.file("vault"), data = tmp.file("data");
    deepVault(vault);
    KeptListings::settle();
    const QString token = firstRead(vault, data);
    folder::FolderListings listings = keptListings(vault, data);
    const folder::Listing* top = listings.find(QByteArray());
    ASSERT_NE(top, nullptr);
    folder::Listing withGhost = *top;
    folder::FolderListings::append(withGhost.entries, DT_REG, "Ghost.md");
    listings.put(QByteArray(), withGhost);
    ASSERT_TRUE(listings.write(listingsFile(vault, data), QFileInfo(vault).canonicalFilePath()));

    const std::optional<QByteArray> reply = NotesFolder::unchangedReply(vault, data, token);
    ASSERT_TRUE(reply.has_value());
    const QJsonArray leftOut = QJsonDocument::fromJson(*reply).object().value("leftOut").toArray();
    ASSERT_EQ(leftOut.size(), 1);
    EXPECT_TRUE(QJsonDocument(leftOut[0].toObject()).toJson().contains("Ghost.md"));

    note(vault, "Another.md");
    EXPECT_FALSE(NotesFolder::unchangedReply(vault, data, token).has_value());
    NotesFolder f(vault, data);
    const QJsonObject o = QJsonDocument::fromJson(f.changesReply(token)).object();
    EXPECT_TRUE(o.value("leftOut").toArray().isEmpty());
    EXPECT_EQ(o.value("count").toInteger(-1), 5);
}

// A folder changed just before a walk is read again by the next one: a
// change in the same tick of the file system's clock would leave its
// times as they were. Kept listings that aren't whole, or name anything
// but an entry of their folder, are not used.
TEST(NotesFolderUnchanged, ListingsOfFoldersJustChangedOrNotWholeAreNotUsed)
{
    test::TempDir tmp;
    const QString vault = tmp.file("vault"), data = tmp.file("data");
    deepVault(vault);
    const QString token = firstRead(vault, data);
    EXPECT_EQ(keptListings(vault, data).size(), 0); // every folder was made a moment ago

    KeptListings keeping;
    KeptListings::settle();
    ASSERT_TRUE(NotesFolder::unchangedReply(vault, data, token).has_value());
    const QString file = listingsFile(vault, data);
    const QString root = QFileInfo(vault).canonicalFilePath();
    ASSERT_EQ(folder::FolderListings::read(file, root).size(), 5);
    const QByteArray whole = test::readAll(file);

    folder::FolderListings escaping = folder::FolderListings::read(file, root);
    folder::Listing outside = *escaping.find(QByteArray());
    folder::FolderListings::append(outside.entries, DT_REG, "../outside.md");
    escaping.put(QByteArray(), outside);
    ASSERT_TRUE(escaping.write(file, root));
    const QByteArray escapingBytes = test::readAll(file);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut short", whole.left(whole.size() - 3)},
        {"with bytes after its end", whole + "x"},
        {"another file's", "KNF2" + whole.mid(4)},
        {"naming a path out of its folder", escapingBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(file, c.bytes);
        EXPECT_EQ(folder::FolderListings::read(file, root).size(), 0);
        const std::optional<QByteArray> reply = NotesFolder::unchangedReply(vault, data, token);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(QJsonDocument::fromJson(*reply).object().value("leftOut").toArray().isEmpty());
        // Written again whole by the walk that could not use it.
        EXPECT_EQ(folder::FolderListings::read(file, root).size(), 5);
    }
}

} // namespace

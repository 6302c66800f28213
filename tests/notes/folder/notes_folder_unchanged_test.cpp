// A sync with nothing changed is answered from a walk and the records of the
// last reply alone: for every kind of path a walk meets (nested, names that
// aren't UTF-8, names beyond the basic plane, the same name in many folders)
// the walk's files are the records, and any change to a file's path, identity,
// size or times sends the sync to the whole reply.
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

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

} // namespace

// What Kestrin keeps of a person's notes is the owner's alone: after a
// session of syncs and writes every file it wrote under the data, cache and
// configuration folders is 0600 and every folder 0700, whatever the umask
// and whatever mode a file it replaced had; the notes themselves keep the
// mode the person's umask gives a new file.
#include "cmd_world.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;
using kestrin::test::writeBytes;

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Every file and folder under `root` that isn't 0600 (files) or 0700
// (folders), as "0644 folders/…/state.bin"; `root` itself included.
QStringList notPrivate(const QString& root)
{
    QStringList found;
    const auto check = [&found, &root](const QString& path) {
        const QFileInfo info(path);
        const unsigned want = info.isDir() ? 0700u : 0600u;
        if (const unsigned mode = modeOf(path); mode != want)
            found.append(QString::number(mode, 8).rightJustified(4, '0') + ' ' + QDir(root).relativeFilePath(path));
    };
    check(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return found;
}

// The umask of this test for as long as it runs.
class Umask {
public:
    explicit Umask(mode_t mask) : was_(::umask(mask)) {}
    ~Umask() { ::umask(was_); }

private:
    mode_t was_;
};

} // namespace

TEST(FileModes, EveryFileKestrinKeepsIsTheOwnersAlone)
{
    const Umask open(022);
    HostWorld w;
    // What the notes host keeps of the folder goes to the data folder, as in
    // a person's session, not beside a store of the test's.
    w.environment().remove("KESTRIN_NOTES_HOST_STORE");
    w.environment().remove("KESTRIN_NOTES_HOST_LOG");
    w.environment().insert("XDG_CACHE_HOME", w.scratch("cache"));
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
    writeBytes(vault + "/Work/Plan.md", "# Plan\n\nship it\n");
    writeBytes(vault + "/Photo.md", QByteArray(64, '\0'));
    ASSERT_EQ(w.run({"config", "notes-folder", vault}).status, 0);
    w.writePolicy(true, true, {});
    ASSERT_EQ(::chmod(QFile::encodeName(w.policyPath()).constData(), 0600), 0);
    for (const QStringList& words :
         {QStringList{"sync"}, QStringList{"search", "--local", "passport"}, QStringList{"recent"},
          QStringList{"create", "--title", "Idea", "--body", "first"}, QStringList{"sync"}}) {
        const ToolResult r = w.run(words);
        ASSERT_EQ(r.status, 0) << words.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    const QString inbox =
        w.run({"search", "--local", "--json", "passport"}).out.section("\"id\": \"", 1).section('"', 0, 0);
    ASSERT_FALSE(inbox.isEmpty());
    // Twice: the second write replaces the kept versions and state written
    // by the first, which a replacement must not widen.
    for (const char* text : {"more", "and more"}) {
        const ToolResult r = w.run({"append", inbox, "--text", text});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    ASSERT_EQ(w.run({"sync"}).status, 0);

    // The session wrote what it keeps of the folder (ids, bodies, what was
    // served, the versions undo restores, the writes' record), the index and
    // the caches of dates.
    QStringList written;
    QDirIterator it(w.dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(QFileInfo(it.next()).fileName());
    for (const char* name : {"state.bin", "bodies.bin", "served.bin", "writes.json", "left-out.json", "notes.sqlite"})
        EXPECT_TRUE(written.contains(name)) << name << " in " << written.join(' ').toStdString();
    EXPECT_TRUE(std::any_of(written.cbegin(), written.cend(), [](const QString& n) { return n.endsWith(".wrote"); }))
        << "a version kept for undo";
    EXPECT_FALSE(QDir(w.scratch("cache/Kestrin")).entryList(QDir::Files).isEmpty());

    for (const QString& root : {w.dataDir(), w.configDir() + "/Kestrin", w.scratch("cache/Kestrin")})
        EXPECT_EQ(notPrivate(root), QStringList()) << root.toStdString();
    // A note is the person's file: a new one gets what their umask gives.
    EXPECT_EQ(modeOf(vault + "/Idea.md"), 0644u);
    EXPECT_EQ(modeOf(vault + "/Inbox.md"), 0644u);
}

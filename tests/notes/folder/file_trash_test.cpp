// Deleting a note's file into the trash of the file's own mount, as the
// freedesktop trash lays it out, on real mounts: a second file system (a
// tmpfs) and a bind mount of a folder of this one, made in a mount namespace
// of the test's own (unshare), where a rename can't cross from the mount into
// the home trash. A trash folder that isn't a real folder of ours is never
// used, and a move that can't be made leaves the file where it was and no
// trash folder behind.
#include "notes/folder/FileTrash.h"
#include "notes/folder/FolderError.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;

namespace {

using kestrin::test::readAll;

using kestrin::test::writeBytes;

// Every file, folder and link under `root`, hidden ones too: what a failed
// move must leave as it was.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        out.insert(QDir(root).relativeFilePath(path), fi.isSymLink() ? "-> " + fi.symLinkTarget().toUtf8()
                                                      : fi.isDir()   ? QByteArray("/")
                                                                     : readAll(path));
    }
    return out;
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QString moveOrMessage(const QString& path)
{
    try {
        folder::moveToTrash(path);
        return {};
    } catch (const folder::FolderError& e) {
        return e.message();
    }
}

// The half that runs in a mount namespace of its own (as root of a user
// namespace where the test isn't root), where it may mount.
class FileTrashMountsChild : public ::testing::Test {
protected:
    QString work = qEnvironmentVariable("KESTRIN_TRASH_TEST_DIR");
    QString uid = QString::number(::getuid());

    void SetUp() override
    {
        ASSERT_FALSE(work.isEmpty());
        qputenv("XDG_DATA_HOME", (work + "/home/.local/share").toUtf8());
    }
    // A fresh tmpfs at work/<name>: a file system of its own.
    QString tmpfs(const QString& name)
    {
        const QString at = work + '/' + name;
        QDir().mkpath(at);
        EXPECT_EQ(::mount("none", QFile::encodeName(at).constData(), "tmpfs", 0, "mode=0755"), 0)
            << std::strerror(errno);
        return at;
    }
    QString bind(const QString& from, const QString& name)
    {
        const QString at = work + '/' + name;
        QDir().mkpath(at);
        EXPECT_EQ(
            ::mount(QFile::encodeName(from).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND, nullptr),
            0)
            << std::strerror(errno);
        return at;
    }
    QString homeTrash() const { return work + "/home/.local/share/Trash"; }
};

TEST_F(FileTrashMountsChild, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    const QString top = tmpfs("usb");
    writeBytes(top + "/Vault/Projects/Plan.md", "# Plan\n");
    const ino_t inode = inodeOf(top + "/Vault/Projects/Plan.md");

    const QString where = folder::moveToTrash(top + "/Vault/Projects/Plan.md");
    EXPECT_EQ(where, top + "/.Trash-" + uid + "/files/Plan.md");
    EXPECT_FALSE(QFileInfo::exists(top + "/Vault/Projects/Plan.md"));
    EXPECT_EQ(readAll(where), "# Plan\n");
    EXPECT_EQ(inodeOf(where), inode) << "renamed, not copied";
    const QByteArray info = readAll(top + "/.Trash-" + uid + "/info/Plan.md.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=Vault/Projects/Plan.md\nDeletionDate=")) << info.toStdString();
    for (const char* dir : {"", "/files", "/info"})
        EXPECT_EQ(modeOf(top + "/.Trash-" + uid + dir), 0700u) << dir;
    EXPECT_FALSE(QFileInfo::exists(homeTrash()));

    // A second file of the same name takes a name of its own.
    writeBytes(top + "/Vault/Plan.md", "# Another plan\n");
    EXPECT_EQ(folder::moveToTrash(top + "/Vault/Plan.md"), top + "/.Trash-" + uid + "/files/Plan 2.md");
    EXPECT_TRUE(readAll(top + "/.Trash-" + uid + "/info/Plan 2.md.trashinfo").contains("\nPath=Vault/Plan.md\n"));
}

TEST_F(FileTrashMountsChild, AFileInABindMountGoesToTheTrashAtTheTopOfTheBindMount)
{
    // The same file system as the home trash, but a rename can't leave the
    // bind mount ("Invalid cross-device link").
    writeBytes(work + "/real/Vault/Trip.md", "Packing list\n");
    const QStringList rootBefore = QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString top = bind(work + "/real", "bound");
    const QString where = folder::moveToTrash(top + "/Vault/Trip.md");
    EXPECT_EQ(where, top + "/.Trash-" + uid + "/files/Trip.md");
    EXPECT_EQ(readAll(work + "/real/.Trash-" + uid + "/files/Trip.md"), "Packing list\n");
    EXPECT_TRUE(readAll(top + "/.Trash-" + uid + "/info/Trip.md.trashinfo").contains("\nPath=Vault/Trip.md\n"));
    EXPECT_FALSE(QFileInfo::exists(homeTrash() + "/files/Trip.md"));
    EXPECT_EQ(QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rootBefore)
        << "no trash made at the top of the file system";
}

// A person's own home trash may be a link they made to a folder of theirs.
TEST_F(FileTrashMountsChild, AHomeTrashThatIsALinkOfThePersonsOwnIsFollowed)
{
    QDir().mkpath(work + "/kept trash");
    QDir().mkpath(work + "/home/.local/share");
    ASSERT_TRUE(QFile::link(work + "/kept trash", homeTrash()));
    writeBytes(work + "/plain/Note.md", "# Note\n");
    const QString where = folder::moveToTrash(work + "/plain/Note.md");
    EXPECT_EQ(where, homeTrash() + "/files/Note.md");
    EXPECT_EQ(readAll(work + "/kept trash/files/Note.md"), "# Note\n");
    EXPECT_TRUE(
        readAll(work + "/kept trash/info/Note.md.trashinfo").contains("\nPath=" + work.toUtf8() + "/plain/Note.md\n"));
}

TEST_F(FileTrashMountsChild, TheSharedTrashIsUsedOnlyWhenItIsARealStickyFolder)
{
    struct Shared {
        const char* what;
        std::function<void(const QString&)> make;
        bool used;
    };
    const QList<Shared> cases{
        {"sticky, as an administrator makes it",
         [](const QString& top) {
             QDir().mkpath(top + "/.Trash");
             ::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777);
         },
         true},
        {"not sticky",
         [](const QString& top) {
             QDir().mkpath(top + "/.Trash");
             ::chmod(QFile::encodeName(top + "/.Trash").constData(), 0777);
         },
         false},
        {"a link to a sticky folder",
         [](const QString& top) {
             QDir().mkpath(top + "/sticky");
             ::chmod(QFile::encodeName(top + "/sticky").constData(), 01777);
             QFile::link(top + "/sticky", top + "/.Trash");
         },
         false},
    };
    int n = 0;
    for (const Shared& c : cases) {
        const QString top = tmpfs(QStringLiteral("shared%1").arg(++n));
        c.make(top);
        writeBytes(top + "/Note.md", "text\n");
        const QString where = folder::moveToTrash(top + "/Note.md");
        EXPECT_EQ(where, c.used ? top + "/.Trash/" + uid + "/files/Note.md" : top + "/.Trash-" + uid + "/files/Note.md")
            << c.what;
        EXPECT_EQ(readAll(where), "text\n") << c.what;
        if (c.used) {
            EXPECT_EQ(modeOf(top + "/.Trash/" + uid), 0700u);
        }
        EXPECT_FALSE(QFileInfo::exists(top + "/sticky/" + uid)) << c.what;
    }
}

TEST_F(FileTrashMountsChild, ATrashThatIsNoFolderOfOursIsRefusedAndTheFileStays)
{
    struct Planted {
        const char* what;
        std::function<void(const QString& top, const QString& elsewhere)> plant;
    };
    const QString uidName = ".Trash-" + uid;
    const QList<Planted> cases{
        {"a link to another folder",
         [&](const QString& top, const QString& elsewhere) { QFile::link(elsewhere, top + '/' + uidName); }},
        {"a link inside it",
         [&](const QString& top, const QString& elsewhere) {
             QDir().mkpath(top + '/' + uidName);
             QFile::link(elsewhere, top + '/' + uidName + "/files");
         }},
        {"a file", [&](const QString& top, const QString&) { writeBytes(top + '/' + uidName, "not a folder"); }},
    };
    int n = 0;
    for (const Planted& c : cases) {
        const QString top = tmpfs(QStringLiteral("planted%1").arg(++n));
        const QString elsewhere = work + QStringLiteral("/elsewhere%1").arg(n);
        QDir().mkpath(elsewhere);
        c.plant(top, elsewhere);
        writeBytes(top + "/Vault/Note.md", "# Note\n");
        const QMap<QString, QByteArray> before = tree(top);

        const QString message = moveOrMessage(top + "/Vault/Note.md");
        EXPECT_TRUE(message.startsWith("couldn't move " + top + "/Vault/Note.md to the trash"))
            << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.endsWith("It was left where it is.")) << message.toStdString();
        EXPECT_EQ(tree(top), before) << c.what;
        EXPECT_TRUE(tree(elsewhere).isEmpty()) << c.what;
    }
}

TEST_F(FileTrashMountsChild, AMoveThatCantBeMadeLeavesTheFileAndNoTrashFolder)
{
    // A file that is a mount point of its own can't be renamed: the trash
    // made for it beside it goes again.
    const QString top = tmpfs("files");
    writeBytes(top + "/Vault/Mounted.md", "# Mounted\n");
    writeBytes(work + "/source.md", "# Source\n");
    ASSERT_EQ(::mount(QFile::encodeName(work + "/source.md").constData(),
                      QFile::encodeName(top + "/Vault/Mounted.md").constData(), nullptr, MS_BIND, nullptr),
              0);
    const QMap<QString, QByteArray> before = tree(top);
    const QString message = moveOrMessage(top + "/Vault/Mounted.md");
    EXPECT_TRUE(message.endsWith("It was left where it is.")) << message.toStdString();
    EXPECT_EQ(tree(top), before);

    // A read-only file system: refused, nothing made.
    const QString ro = tmpfs("readonly");
    writeBytes(ro + "/Note.md", "# Note\n");
    ASSERT_EQ(::mount("none", QFile::encodeName(ro).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const QString refused = moveOrMessage(ro + "/Note.md");
    EXPECT_TRUE(refused.contains("Read-only file system")) << refused.toStdString();
    EXPECT_EQ(tree(ro), (QMap<QString, QByteArray>{{"Note.md", "# Note\n"}}));
}

TEST(FileTrashTest, EachMountsFilesGoToTheTrashOfTheirOwnMount)
{
    // The child needs only a mount namespace in which it may mount. Root has
    // that alone (a chroot refuses root a user namespace); anyone else gets it
    // as root of a user namespace, which root tries too where a container
    // refuses it a mount namespace. Refused both ways, the test fails.
    const QStringList userAndMount{"--user", "--map-root-user", "--mount"};
    const QList<QStringList> ways =
        ::geteuid() == 0 ? QList<QStringList>{{"--mount"}, userAndMount} : QList<QStringList>{userAndMount};
    test::TempDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_TRASH_TEST_DIR", tmp.file("work"));
    QDir().mkpath(tmp.file("work"));
    test::ProcessResult r;
    std::string refusals;
    for (const QStringList& way : ways) {
        r = test::runProgram("unshare",
                             way
                                 + QStringList{QCoreApplication::applicationFilePath(),
                                               "--gtest_filter=FileTrashMountsChild.*", "--gtest_brief=0"},
                             env, {}, 120000);
        // unshare's own refusal: the child never started.
        if (r.exitCode == 0 || !r.err.startsWith("unshare: ") || r.out.contains("[==========]"))
            break;
        refusals += "unshare " + way.join(' ').toStdString() + ": " + r.err.trimmed().toStdString() + "\n";
    }
    const std::string out = refusals + (r.out + r.err).toStdString();
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_FALSE(r.crashed) << out;
    EXPECT_NE(out.find("[  PASSED  ] 6 tests"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

} // namespace

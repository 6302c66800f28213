// Unpacking release archives safely, staging what they hold, and the
// installer script replacing a prefix and starting the new version.
#include "update/AppManifest.h"
#include "update/UpdateArchive.h"
#include "update/UpdateError.h"
#include "update/UpdateInstaller.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// Replaces what a file held, and gives back the path so that a call can stand as an argument.
// QFile makes no folders, so the path's folder must be there already. Where the path is a link,
// the bytes go to the link's target.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A file that is missing or can't be opened reads as an empty string, so a caller can poll for a
// file that isn't there yet.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Turns the outcome of `stage` into one string, "ok" or the message of the UpdateError, so that a
// check is a single comparison. The archive is written to `release.tar.gz` in the staging parent,
// where the next call with the same parent overwrites it.
QString stageMessage(const QByteArray& archive, const QString& current, const QString& expected,
                     const QString& stagingParent)
{
    const QString path = writeFile(stagingParent + QStringLiteral("/release.tar.gz"), archive);
    try {
        // The result is dropped but its folder isn't removed, so a download that passes leaves a
        // staging folder in the parent.
        UpdateInstaller::stage(path, current, expected, AppManifest::ownIdentifier(), stagingParent);
        return QStringLiteral("ok");
    } catch (const UpdateError& e) {
        return e.message();
    }
}

// Takes the name from the installer's own constant, so the tests run the same script the installer
// names.
QString scriptPath() { return test::programPath(QLatin1String(UpdateInstaller::kScriptName)); }

} // namespace

// Unpacks one archive per case, each with a single kind of entry that would reach out of the
// target, and expects a refusal with nothing written at the places such an entry would land.
TEST(UpdateArchive, RefusesWhatReachesOutside)
{
    struct Case {
        const char* name;
        std::function<void(test::ArchiveBuilder&)> build;
    };
    const Case cases[] = {
        {"dot-dot path", [](test::ArchiveBuilder& b) { b.file("p/../../escaped", "x"); }},
        {"absolute path", [](test::ArchiveBuilder& b) { b.file("/tmp/kestrin-escaped-abs", "x"); }},
        {"absolute link", [](test::ArchiveBuilder& b) { b.symlink("p/etc", "/etc"); }},
        {"link climbing out", [](test::ArchiveBuilder& b) { b.symlink("p/up", "../../outside"); }},
        {"device file", [](test::ArchiveBuilder& b) { b.device("p/null"); }},
        {"chain of links",
         [](test::ArchiveBuilder& b) {
             // A link whose text looks harmless: `d1/l1/..` cancels out to `d1` when read as a
             // string. On disk `d1/l1` leads to the top of the target, and the `..` after it is
             // the folder above. A check of each link's text by itself would let this through.
             b.folder("d1");
             b.symlink("d1/l1", "..");
             b.symlink("l2", "d1/l1/..");
         }},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        const QString outsideMarker = tmp.file("escaped");
        test::ArchiveBuilder b;
        // An ordinary folder and file come first, so the refusal is met in the middle of an
        // archive that is otherwise sound.
        b.folder("p");
        b.file("p/ok.txt", "fine");
        c.build(b);
        const QString archive = writeFile(tmp.file("a.tar.gz"), b.finish());
        // The target lies two folders below the scratch folder, so an entry that climbs one or two
        // levels still lands where the test can look for it.
        QDir().mkpath(tmp.file("stage/in"));
        const UpdateArchive::Result r = UpdateArchive::unpack(archive, tmp.file("stage/in"));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(QFileInfo::exists(outsideMarker)) << c.name;
        // This is where the dot-dot case would land: from `stage/in`, `p/..` is `in` again, and
        // the second `..` is `stage`.
        EXPECT_FALSE(QFileInfo::exists(tmp.file("stage/escaped"))) << c.name;
    }
    // The absolute path is the same for all cases and lies outside their scratch folders, so one
    // look after the loop is enough.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kestrin-escaped-abs")));
}

// The other side of the refusals above: links that stay inside the prefix must come through as
// links, and the program must keep its executable bit.
TEST(UpdateArchive, UnpacksAPrefixWithItsInnerLinks)
{
    test::TempDir tmp;
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive(QStringLiteral("2.0")));
    QDir().mkpath(tmp.file("out"));
    const UpdateArchive::Result r = UpdateArchive::unpack(archive, tmp.file("out"));
    ASSERT_TRUE(r.ok) << qPrintable(r.problem);
    EXPECT_TRUE(QFileInfo(tmp.file("out/kestrin-2.0/lib/kestrin/Kestrin")).isExecutable());
    EXPECT_TRUE(QFileInfo(tmp.file("out/kestrin-2.0/bin/kestrin")).isSymLink());
}

// Goes through the refusals of `stage` by their exact messages. The calls share one staging
// parent, so that the count of folders at the end covers them all.
TEST(UpdateInstaller, StagingChecks)
{
    test::TempDir tmp;
    const QString parent = tmp.path();
    EXPECT_EQ(stageMessage(test::releaseArchive("2.0"), "1.0", "2.0", parent), "ok");
    // The version must be the promised one to the letter: 1.3.0 isn't accepted for 1.3.
    EXPECT_EQ(stageMessage(test::releaseArchive("1.3.0"), "1.0", "1.3", parent),
              "The download is version 1.3.0, not the 1.3 it promised, so it was not installed.");
    // Here the promise is kept, 1.0 for 1.0, so the refusal comes from the comparison with the
    // installed version.
    EXPECT_EQ(stageMessage(test::releaseArchive("1.0"), "1.0", "1.0", parent),
              "The download isn't newer than the version you have.");
    EXPECT_EQ(stageMessage(test::releaseArchive("2.0", "org.other.App"), "1.0", "2.0", parent),
              "The download is a different app, so it was not installed.");
    EXPECT_EQ(stageMessage("not an archive at all", "1.0", "2.0", parent), "The download couldn't be unpacked.");

    {
        test::ArchiveBuilder deep;
        deep.tree(
            [&] {
                // The prefix is made three folders down and `tmp/deep` is what gets packed, so the
                // app ends up at `top/a/b/prefix` in the archive. The app has to be nearer the top
                // than that to be found.
                const QString p = tmp.file("deep/a/b/prefix");
                test::makePrefix(p, "2.0");
                return tmp.file("deep");
            }(),
            "top");
        EXPECT_EQ(stageMessage(deep.finish(), "1.0", "2.0", parent), "The download doesn't contain the app.");
    }
    {
        const QString p = tmp.file("noprogram");
        // The last argument leaves the program out. The manifest can still be read, so the message
        // is about an incomplete app and not about missing information.
        test::makePrefix(p, "2.0", AppManifest::ownIdentifier(), false);
        test::ArchiveBuilder b;
        b.tree(p, "kestrin-2.0");
        EXPECT_EQ(stageMessage(b.finish(), "1.0", "2.0", parent), "The downloaded app is incomplete.");
    }
    {
        // The manifest has the right identifier but neither version nor program.
        test::ArchiveBuilder b;
        b.file("kestrin-2.0/share/kestrin/manifest.json", R"({"identifier": "app.kestrin.Kestrin"})");
        EXPECT_EQ(stageMessage(b.finish(), "1.0", "2.0", parent), "The downloaded app is missing its information.");
    }

    // The tree must be exactly the files its manifest lists, all in
    // Kestrin's own places.
    struct Case {
        const char* name;
        std::function<void(const QString& tree)> spoil;
        QString message;
    };
    // Shared by the cases where the list is acceptable and the tree differs from it. Where the
    // list itself can't be accepted, the message is the one about missing information.
    const QString mismatch = "The download doesn't match its own list of files, so it was not installed.";
    const Case cases[] = {
        {"a file it doesn't list", [](const QString& t) { writeFile(t + "/share/kestrin/extra", "x"); }, mismatch},
        {"a listed file changed", [](const QString& t) { writeFile(t + "/share/kestrin/version.txt", "3.0\n"); },
         mismatch},
        {"a listed file missing", [](const QString& t) { QFile::remove(t + "/share/kestrin/only-2.0"); }, mismatch},
        {"a link pointing elsewhere",
         [](const QString& t) {
             // The target is a program that exists in the tree, so the link works. It is refused
             // because the list holds `../lib/kestrin/kestrin`, and a link is compared by where it
             // points. The old link goes first since QFile::link doesn't replace one.
             QFile::remove(t + "/bin/kestrin");
             QFile::link("../lib/kestrin/Kestrin", t + "/bin/kestrin");
         },
         mismatch},
        {"a file outside Kestrin's places",
         [](const QString& t) {
             writeFile(t + "/bin/ls", "#!/bin/sh\n");
             // Lists the tree again, so `bin/ls` is in the manifest and matches it. What is left
             // to refuse is the place: `bin` is shared with other programs, and being listed
             // doesn't make a file there Kestrin's.
             test::listFiles(t);
         },
         "The downloaded app is missing its information."},
        {"another program's desktop entry",
         [](const QString& t) {
             writeFile(t + "/share/applications/other.desktop", "[Desktop Entry]\n");
             // Again the list matches the tree. Kestrin has a file in `share/applications`, but
             // that doesn't make the whole folder its own.
             test::listFiles(t);
         },
         "The downloaded app is missing its information."},
        {"a manifest without its list",
         [](const QString& t) {
             // Identifier, version and program are all there, so the missing list alone causes the
             // refusal.
             writeFile(t + "/share/kestrin/manifest.json",
                       R"({"identifier": "app.kestrin.Kestrin", "version": "2.0", "program": "lib/kestrin/Kestrin"})");
         },
         "The downloaded app is missing its information."},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const QString tree = dir.file("kestrin-2.0");
        test::makePrefix(tree, "2.0");
        // Runs after the manifest was written and before the tree is packed, so a change here
        // isn't in the list unless the case calls `listFiles` itself.
        c.spoil(tree);
        test::ArchiveBuilder b;
        b.tree(tree, "kestrin-2.0");
        EXPECT_EQ(stageMessage(b.finish(), "1.0", "2.0", parent), c.message) << c.name;
    }
    // A refused download leaves no staging folder behind.
    EXPECT_TRUE(QDir(parent).entryList({"kestrin-update-*"}, QDir::Dirs).size() == 1); // the one that passed
}

// The staging folder holds what is about to be installed, so other accounts must be able neither
// to change nor to read it.
TEST(UpdateInstaller, StagingFolderIsPrivate)
{
    test::TempDir tmp;
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("parent"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(staged.directory).constData(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field, and 0700 leaves the
    // owner as the one who can list, enter or write.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Other tests look for leftover folders by this beginning, so a changed name would make their
    // checks pass without finding anything.
    EXPECT_TRUE(QFileInfo(staged.directory).fileName().startsWith("kestrin-update-"));
    EXPECT_EQ(staged.version, "2.0");
    // Taken from the release's manifest and relative to the prefix.
    EXPECT_EQ(staged.program, "lib/kestrin/Kestrin");
}

// A whole update from end to end: the archive is staged, `install` starts the script and returns,
// the script swaps the files and starts the new program, and that program writes `relaunched` with
// its version.
TEST(UpdateInstallerScript, ReplacesThePrefixAndStartsTheNewVersion)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    // Lies in Kestrin's own folder but isn't in its manifest, so the update must leave it alone.
    writeFile(prefix + "/share/kestrin/not-listed", "a file Kestrin didn't install");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));
    const QString log = tmp.file("logs/update.log");

    // Process id 0 means there is no application to wait for, and `true` asks for the new version
    // to be started afterwards.
    UpdateInstaller::install(staged, prefix, 0, true, log, scriptPath());

    // The new version wrote its mark: it runs.
    ASSERT_TRUE(test::waitUntil([&] { return readFile(prefix + "/relaunched").trimmed() == "2.0"; }, 60000))
        << qPrintable(readFile(log));
    // From here on nothing waits any more. The checks rely on the script having swapped the files,
    // removed the staging folder and written its last log line before it started the new version.
    EXPECT_EQ(AppManifest::read(prefix)->version, "2.0");
    EXPECT_FALSE(QFileInfo::exists(prefix + "/share/kestrin/only-1.0")); // no longer listed: removed
    EXPECT_TRUE(QFileInfo::exists(prefix + "/share/kestrin/only-2.0"));
    EXPECT_EQ(readFile(prefix + "/share/kestrin/not-listed"), "a file Kestrin didn't install");
    // Compares the prefix with the new manifest, so a file left over in its old state would show
    // up here.
    EXPECT_EQ(test::installProblems(prefix).toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(staged.directory));
    const QString text = readFile(log);
    EXPECT_TRUE(text.contains(" update: " + staged.app + " -> " + prefix + " (replacing " + prefix + ")"))
        << qPrintable(text);
    EXPECT_TRUE(text.contains("updated\n"));
}

// Calls the script directly with arguments and plans it must turn down, and checks after each that
// the 1.0 prefix is still in place.
TEST(UpdateInstallerScript, BadArgumentsTouchNothing)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString log = tmp.file("update.log");
    // In turn: a folder for the new version that doesn't exist, an empty prefix, and a last
    // argument that climbs out of the prefix to a shell.
    const QList<QStringList> cases = {
        {"0", tmp.file("missing-new"), prefix, "0", tmp.file("stage"), log, prefix},
        {"0", tmp.path(), "", "0", tmp.file("stage"), log, ""},
        {"0", tmp.path(), prefix, "0", tmp.file("stage"), log, prefix, "../../bin/sh"},
    };
    for (const QStringList& args : cases) {
        // Run in the foreground and not through `install`, which gives back a process id and no
        // exit code.
        const test::ProcessResult r = test::runProgram("/bin/sh", QStringList{scriptPath()} + args);
        EXPECT_EQ(r.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_EQ(AppManifest::read(prefix)->version, "1.0");
    }
    EXPECT_TRUE(readFile(log).contains("bad arguments"));

    // A plan naming anything outside the prefix, or no plan line at all.
    for (const QByteArray& plan : {QByteArray("put ../../etc/passwd\n"), QByteArray("put /etc/passwd\n"),
                                   QByteArray("put share/kestrin/../../../x\n"), QByteArray("rm -rf share\n")}) {
        // The arguments are good this time, so the script gets as far as reading `plan` in the
        // staging folder. The third plan starts in Kestrin's own folder, but two of its `..` undo
        // `share/kestrin` and the third leaves the prefix. The last one starts with no known word.
        QDir().mkpath(tmp.file("planned"));
        writeFile(tmp.file("planned/plan"), plan);
        const test::ProcessResult r =
            test::runProgram("/bin/sh", {scriptPath(), "0", tmp.path(), prefix, "0", tmp.file("planned"), log, prefix});
        EXPECT_EQ(r.exitCode, 2) << plan.constData();
        EXPECT_EQ(AppManifest::read(prefix)->version, "1.0");
        // Looks at the files as well as the version, since a plan carried out in part could leave
        // the manifest as it was.
        EXPECT_EQ(test::installProblems(prefix).toStdString(), "");
    }
    EXPECT_TRUE(readFile(log).contains("bad plan"));
    // No log at all still ends the same way.
    EXPECT_EQ(test::runProgram("/bin/sh", {scriptPath()}).exitCode, 2);
}

// The files of a running program mustn't be swapped under it, so the script is given a live
// process and must leave the prefix alone until that process ends.
TEST(UpdateInstallerScript, WaitsForTheApplicationToExit)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));

    // Stands in for the running application. It sleeps far longer than the second and a half after
    // which the prefix is looked at.
    QProcess app;
    app.start("/bin/sleep", {"30"});
    ASSERT_TRUE(app.waitForStarted());
    // `install` returns while the script waits, which lets the test look at the prefix in between.
    UpdateInstaller::install(staged, prefix, app.processId(), false, tmp.file("update.log"), scriptPath());
    QThread::msleep(1500);
    EXPECT_EQ(AppManifest::read(prefix)->version, "1.0"); // still waiting
    app.kill();
    // Reaps the killed process. Until then it stays behind as a zombie whose id still exists, and
    // the script could go on waiting for it.
    app.waitForFinished();
    // While the files are being swapped a read may find no usable manifest, so the result is
    // tested before it is used.
    ASSERT_TRUE(test::waitUntil(
        [&] { return AppManifest::read(prefix) && AppManifest::read(prefix)->version == "2.0"; }, 60000));
    EXPECT_FALSE(QFileInfo::exists(prefix + "/relaunched")); // relaunch off
}

// A copy in a place this account can't write: refused before anything is
// written. Root writes anywhere, so as root the install is tried by nobody,
// in a child process, on a prefix root owns (as /usr/local is).
TEST(UpdateInstaller, UnwritablePlaceIsRefusedBeforeAnythingIsWritten)
{
    test::TempDir tmp;
    const bool root = ::geteuid() == 0;
    const QString prefix = tmp.file("ro/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));
    // Gives a number and not a test failure because it may run in a forked child, whose exit
    // status is all that reaches the test: 0 for the right refusal, 2 for another one, 3 when
    // nothing was refused.
    const auto tryInstall = [&] {
        try {
            UpdateInstaller::install(staged, prefix, 0, false, tmp.file("update.log"), scriptPath());
            return 3;
        } catch (const UpdateError& e) {
            return e.message().startsWith("This copy of the app is somewhere you can't write to") ? 0 : 2;
        }
    };
    if (root) {
        // What nobody must read to get as far as the check.
        for (const QString& folder : {tmp.path(), staged.directory, tmp.file("tmp")})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        // Giving up root can't be undone, so a child does it and the test process keeps its rights
        // for the checks and the clean-up.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The groups go before the user id, because a process that is no longer root may not
        // change them. `_exit` skips destructors and exit handlers, so the child neither removes
        // the scratch folder its parent still uses nor goes on to the other tests.
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(4);
            ::_exit(tryInstall());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only for a child that ended by itself, so a crash is
        // ruled out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: installed, 2: another refusal, 4: couldn't become nobody";
    } else {
        // One folder that can't be written is enough for the refusal, though the rest of the
        // prefix can be. The right is given back afterwards so that the scratch folder can be
        // emptied.
        QFile::setPermissions(prefix + "/share/kestrin", QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(tryInstall(), 0);
        QFile::setPermissions(prefix + "/share/kestrin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script's copy and the plan go into the staging folder when an install goes ahead, so
    // their absence shows the refusal came before that.
    EXPECT_FALSE(QFileInfo::exists(staged.directory + "/install.sh"));
    EXPECT_FALSE(QFileInfo::exists(staged.directory + "/plan"));
    EXPECT_EQ(AppManifest::read(prefix)->version, "1.0");
}

// Each limit is tried by itself, with the others left at their defaults, and one archive that
// stays within the cap must still unpack.
TEST(UpdateArchive, CapsWhatItUnpacks)
{
    struct Case {
        const char* name;
        UpdateArchive::Limits limits;
        std::function<void(test::ArchiveBuilder&)> build;
        bool ok;
    };
    UpdateArchive::Limits oneMiB;
    oneMiB.maxBytes = 1 << 20;
    UpdateArchive::Limits tenEntries;
    tenEntries.maxEntries = 10;
    UpdateArchive::Limits noRoom;
    // About 4.6 * 10^18 bytes, more than a disk has free, so even a 4 KiB file is too much. Half
    // of the largest value still leaves room to add sizes to it without overflow.
    noRoom.keepFree = std::numeric_limits<qint64>::max() / 2; // the disk is "full"
    const Case cases[] = {
        {"one entry over the cap", oneMiB, [](test::ArchiveBuilder& b) { b.zeros("p/big", 2 << 20); }, false},
        {"entries adding up over the cap", oneMiB,
         [](test::ArchiveBuilder& b) {
             // Three parts of 400 KiB make 1200 KiB against a cap of 1024. Each part would fit by
             // itself, so the sizes have to be added up across entries.
             for (int i = 0; i < 3; ++i)
                 b.zeros(QString("p/part%1").arg(i), 400 << 10);
         },
         false},
        {"too many entries", tenEntries,
         [](test::ArchiveBuilder& b) {
             // Twenty files of one byte are far below any cap on size, so the number of entries is
             // what refuses them.
             for (int i = 0; i < 20; ++i)
                 b.file(QString("p/f%1").arg(i), "x");
         },
         false},
        {"no room left on the disk", noRoom, [](test::ArchiveBuilder& b) { b.zeros("p/some", 4096); }, false},
        {"within every cap", oneMiB,
         [](test::ArchiveBuilder& b) {
             // Two parts make 800 KiB, which is under the 1024 KiB cap.
             for (int i = 0; i < 2; ++i)
                 b.zeros(QString("p/part%1").arg(i), 400 << 10);
         },
         true},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        test::ArchiveBuilder b;
        b.folder("p");
        c.build(b);
        const QString archive = writeFile(tmp.file("a.tar.gz"), b.finish());
        QDir().mkpath(tmp.file("out"));
        const UpdateArchive::Result r = UpdateArchive::unpack(archive, tmp.file("out"), c.limits);
        EXPECT_EQ(r.ok, c.ok) << c.name << " " << qPrintable(r.problem);
        // Refused before the cap was passed on disk.
        qint64 written = 0;
        // Adds up what is on disk after the call, files left by a refused archive included. An
        // unpacker that wrote everything first and compared afterwards would go over the cap here.
        QDirIterator it(tmp.file("out"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written += QFileInfo(it.next()).size();
        EXPECT_LE(written, c.limits.maxBytes) << c.name;
    }
}

// A signed 2 MB archive that would unpack to 2 GiB is refused while
// unpacking, and its staging folder goes with it.
TEST(UpdateInstaller, AnArchiveThatUnpacksToGigabytesIsRefused)
{
    test::TempDir tmp;
    const QString tree = tmp.file("kestrin-2.0");
    // A complete release, so that nothing but the size of the added file can be the reason for the
    // refusal.
    test::makePrefix(tree, "2.0");
    test::ArchiveBuilder b;
    b.tree(tree, "kestrin-2.0");
    // Zeros compress to next to nothing, which keeps the archive small. The shift is made in 64
    // bits because 2 << 30 is 2147483648, one more than an int holds.
    b.zeros("kestrin-2.0/share/kestrin/huge", qint64(2) << 30);
    const QByteArray archive = b.finish();
    EXPECT_LT(archive.size(), 16 << 20);
    QDir().mkpath(tmp.file("parent"));
    // The message for the person is the general one. The reason, that it is too large, is in the
    // result of `unpack`, so that is asked separately below.
    EXPECT_EQ(stageMessage(archive, "1.0", "2.0", tmp.file("parent")), "The download couldn't be unpacked.");
    // Refused for its size, the way the default cap does it too.
    QDir().mkpath(tmp.file("out"));
    // The same archive, which `stageMessage` left in the parent. No limits are passed, so the
    // default ones must catch it.
    const UpdateArchive::Result r = UpdateArchive::unpack(tmp.file("parent/release.tar.gz"), tmp.file("out"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.problem.startsWith("too large to unpack: ")) << qPrintable(r.problem);
    EXPECT_TRUE(QDir(tmp.file("parent")).entryList({"kestrin-update-*"}, QDir::Dirs).isEmpty());
}

// Checks the plan without running it: which paths it names, in which order, what it says they hold
// now, and what makes it refuse.
TEST(UpdateInstaller, PlanWritesAndRemovesOnlyKestrinsFiles)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("usr/local");
    test::makePrefix(prefix, "1.0");
    test::addForeignFiles(prefix);
    const QString next = tmp.file("next");
    test::makePrefix(next, "2.0");
    // A folder that 1.0 doesn't have, so the plan has to make it.
    QDir().mkpath(next + "/lib/kestrin/plugins");
    writeFile(next + "/lib/kestrin/plugins/new.so", "new in 2.0");
    // The file was added after the manifest was written, so the list is made again to include it.
    test::listFiles(next);

    // Each line with the kind and path only; what a path holds is checked below.
    QStringList plan;
    // Keeps the first two fields: `put bin/kestrin link:2e2e` becomes `put bin/kestrin`.
    for (const QString& line : UpdateInstaller::plan(next, prefix))
        plan.append(line.section(' ', 0, 1));
    // The order is part of the check. The folder comes before the file that goes into it, the
    // manifest is the last file put, so that the prefix calls itself 2.0 once the rest is there,
    // and the removal of the old file follows. The foreign files appear nowhere.
    EXPECT_EQ(plan.join('\n'), QStringList({"dir lib/kestrin/plugins", "put bin/kestrin", "put lib/kestrin/Kestrin",
                                            "put lib/kestrin/kestrin", "put lib/kestrin/kestrin-update.sh",
                                            "put lib/kestrin/plugins/new.so", "put share/applications/kestrin.desktop",
                                            "put share/icons/hicolor/48x48/apps/kestrin.png",
                                            "put share/kestrin/only-2.0", "put share/kestrin/version.txt",
                                            "put share/kestrin/manifest.json", "drop share/kestrin/only-1.0"})
                                   .join('\n'));

    // What each path holds as planned, which the script checks again.
    const QStringList full = UpdateInstaller::plan(next, prefix);
    // The target of the link is written in hex, so no character in it can be taken for the end of
    // a field or line.
    EXPECT_TRUE(full.contains("put bin/kestrin link:" + QByteArray("../lib/kestrin/kestrin").toHex()));
    // The digest is that of the file now in the old prefix, not of the one that will replace it.
    // It lets the script see whether the file changed after planning.
    EXPECT_TRUE(full.contains("put share/kestrin/version.txt sha256:"
                              + AppManifest::fileDigest(prefix + "/share/kestrin/version.txt")));
    // No third field, which tells the script that nothing was at this path when the plan was made.
    EXPECT_TRUE(full.contains("put lib/kestrin/plugins/new.so")) << "nothing there yet";
    EXPECT_TRUE(full.contains("drop share/kestrin/only-1.0 sha256:"
                              + AppManifest::fileDigest(prefix + "/share/kestrin/only-1.0")));

    // An install made before files were listed: its own folders and files.
    const QString legacy = tmp.file("legacy");
    test::makePrefix(legacy, "1.0");
    // Replaces the manifest with one that has no list of files. The plan must find by itself that
    // `only-1.0` belongs to the old version.
    writeFile(legacy + "/share/kestrin/manifest.json",
              R"({"identifier": "app.kestrin.Kestrin", "version": "1.0", "program": "lib/kestrin/Kestrin"})");
    writeFile(legacy + "/share/other/keep", "foreign");
    EXPECT_TRUE(UpdateInstaller::plan(next, legacy).join('\n').contains("drop share/kestrin/only-1.0 sha256:"));

    // Something Kestrin didn't install where the new release puts a file.
    struct Case {
        const char* name;
        QString path;
        bool folder;
    };
    // None of these paths is in the manifest of 1.0, so whatever is there isn't Kestrin's. The
    // last one blocks a folder the new release needs, not a file.
    const Case inTheWay[] = {
        {"a foreign file", "share/kestrin/only-2.0", false},
        {"a foreign folder", "share/kestrin/only-2.0", true},
        {"a file where a folder goes", "lib/kestrin/plugins", false},
    };
    for (const Case& c : inTheWay) {
        test::TempDir dir;
        const QString p = dir.file("prefix");
        test::makePrefix(p, "1.0");
        if (c.folder)
            QDir().mkpath(p + "/" + c.path);
        else
            writeFile(p + "/" + c.path, "someone else's");
        try {
            UpdateInstaller::plan(next, p);
            // Reached when `plan` returned, which means it would have overwritten something that
            // isn't Kestrin's.
            ADD_FAILURE() << c.name;
        } catch (const UpdateError& e) {
            EXPECT_EQ(e.message(), "A file that Kestrin didn't install is in the way (" + c.path
                                       + "), so the update was not installed. Move it away and try again.")
                << c.name;
        }
    }
}

// A data folder among the installed files could be changed or removed by an update, so `install`
// must turn it down before it starts the script.
TEST(UpdateInstaller, RefusesWhenTheUserDataIsAmongItsFiles)
{
    struct Case {
        const char* name;
        QString data; // relative to the scratch folder
        bool refused;
    };
    // The third path differs from Kestrin's own folder in one capital letter: `share/Kestrin`
    // beside `share/kestrin`. These are two folders, so the comparison has to mind the case.
    const Case cases[] = {
        {"data in share/kestrin", "prefix/share/kestrin/data", true},
        {"data is lib/kestrin", "prefix/lib/kestrin", true},
        {"data beside Kestrin's files, as under ~/.local", "prefix/share/Kestrin", false},
        {"data elsewhere", "home/.local/share/Kestrin", false},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        const QString prefix = tmp.file("prefix");
        test::makePrefix(prefix, "1.0");
        const QString data = tmp.file(c.data);
        QDir().mkpath(data);
        // No files are named as Kestrin's own, so the snapshot covers the whole prefix, the
        // program included.
        const auto before = test::foreignSnapshot(prefix, {});
        const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
        const UpdateInstaller::Staged staged =
            UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("staging"));
        if (!c.refused) {
            // An empty answer means no data folder is in the way. The question alone is put here,
            // without running an install.
            EXPECT_EQ(UpdateInstaller::dataFolderInside(prefix, {data}), "") << c.name;
            continue;
        }
        try {
            UpdateInstaller::install(staged, prefix, 0, false, tmp.file("logs/update.log"), scriptPath(), {data});
            ADD_FAILURE() << c.name;
        } catch (const UpdateError& e) {
            EXPECT_TRUE(e.message().startsWith("Your data in " + data + " is inside Kestrin's installed files at "))
                << qPrintable(e.message());
        }
        // The plan is written before the script starts, so without it the script can't have run.
        EXPECT_FALSE(QFileInfo::exists(staged.directory + "/plan")) << c.name;
        EXPECT_EQ(test::snapshotDiff(before, test::foreignSnapshot(prefix, {})).toStdString(), "") << c.name;
    }
}

namespace {

// Whether the process has ended (a zombie nobody reaps counts as ended).
bool gone(qint64 pid)
{
    // Signal 0 is not delivered; it asks whether the process exists.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie still answers the signal, so its state is read from /proc. If the file is gone by
    // now, the process ended between the two looks.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The line reads `4242 (sh) Z 1 ...`. The name in brackets may itself hold spaces or brackets,
    // so the last closing one is looked for. Here it is at index 8, and the state letter is two
    // further on, at 10.
    const qsizetype close = line.lastIndexOf(')');
    // An empty line has no bracket and counts as still running, so a caller that polls looks
    // again.
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// The first line of the journal is the phase the update was in. "none" stands for no journal,
// which is also what a prefix shows when no update was begun.
QString journalPhase(const QString& prefix)
{
    QFile f(prefix + "/share/kestrin/update.journal");
    if (!f.open(QIODevice::ReadOnly))
        return "none";
    return QString::fromUtf8(f.readLine()).trimmed();
}

} // namespace

// A 1.0 prefix with other programs' files beside it, and the shipped script
// started on a staged 2.0 with one test switch (`variable`) set to `step`.
struct ScriptRun {
    // Comes first because `prefix` and `log` are made from it, and so it is also destroyed last,
    // after the destructor has waited for the script.
    test::TempDir tmp;
    QString prefix;
    // The files beside Kestrin's and their contents, taken before the script starts, to compare
    // with afterwards.
    QMap<QString, QByteArray> foreign;
    QString log;
    qint64 pid = 0;

    ScriptRun(const char* prefixName, const char* variable, int step)
        : prefix(tmp.file(QString::fromLatin1(prefixName))), log(tmp.file("update.log"))
    {
        test::makePrefix(prefix, "1.0");
        test::addForeignFiles(prefix);
        // What counts as Kestrin's own is taken from the 1.0 prefix, before the update can change
        // its manifest.
        foreign = test::foreignSnapshot(prefix, test::ownFiles(prefix));
        const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
        const UpdateInstaller::Staged staged =
            UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("staging"));
        // The script inherits the switch when it is started. The setting ends with the
        // constructor, so programs started later in the test run without it.
        test::ScopedEnv env;
        env.set(variable, QByteArray::number(step));
        pid = UpdateInstaller::install(staged, prefix, 0, false, log, scriptPath());
    }
    // Its folder goes only once the script has ended.
    ~ScriptRun()
    {
        // Waits for the process and not for the log, since a killed script writes no last line.
        if (pid > 0)
            test::waitUntil([&] { return gone(pid); }, 60000);
    }
};

// How many numbered steps the script takes over a whole update of a 1.0
// prefix to 2.0: the journal, each folder and file prepared, the swap, each
// file moved, the clean-up and the old files' removal.
int stepsOfAnUpdate()
{
    test::TempDir tmp;
    const QString prefix = tmp.file("prefix");
    test::makePrefix(prefix, "1.0");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("staging"));
    // The plan names the files and folders but not the steps, so the steps are counted from its
    // lines.
    const QStringList plan = UpdateInstaller::plan(staged.app, prefix);
    const auto count = [&](const char* kind) {
        // Anchored at the start of the line and ended by a space, so a path that contains the word
        // isn't counted.
        return int(plan.filter(QRegularExpression(QStringLiteral("^%1 ").arg(QLatin1String(kind)))).size());
    };
    // A file takes two steps, one to prepare it and one to move it into place, and a folder takes
    // one. The 4 are the journal, the swap, the clean-up and the removal of old files. One folder
    // and three files make 1 + 6 + 4 = 11.
    return count("dir") + 2 * count("put") + 4;
}

// The runs of the script, one per step, made a batch at a time: each has a
// prefix of its own, so a batch runs side by side and is looked at in step
// order afterwards. The script is hundreds of short processes, so the more
// runs share the wait for the processor, the sooner all have ended.
class StepRuns {
public:
    // Starts nothing yet; the scripts are started by the first call of `at` or `from`.
    StepRuns(const char* prefixName, const char* variable, int batch)
        : prefixName_(prefixName), variable_(variable), batch_(batch)
    {
    }

    // Gives the run of a step, and starts a new batch from that step when it isn't in the current
    // one. This ends the old batch, so references and pointers into it are no longer valid. The
    // step must be below 100, as in the loops that call this; past that the batch would be empty.
    const ScriptRun& at(int step)
    {
        if (step < first_ || step >= first_ + int(runs_.size())) {
            // The destructors wait for the scripts of the old batch, so two batches don't run at
            // the same time.
            runs_.clear();
            first_ = step;
            // With a batch of 30, `at(1)` starts steps 1 to 30 and `at(31)` the next 30, stopping
            // before 100.
            for (int s = step; s < step + batch_ && s < 100; ++s)
                runs_.push_back(std::make_unique<ScriptRun>(prefixName_, variable_, s));
        }
        return *runs_[std::size_t(step - first_)];
    }
    // The runs of the batch `step` is in, from `step` on.
    std::vector<const ScriptRun*> from(int step)
    {
        // Called for its effect: it makes sure the batch that holds `step` is started.
        at(step);
        // Plain pointers, owned by `runs_` and valid until another batch is started.
        std::vector<const ScriptRun*> rest;
        for (std::size_t i = std::size_t(step - first_); i < runs_.size(); ++i)
            rest.push_back(runs_[i].get());
        return rest;
    }

private:
    const char* prefixName_;
    const char* variable_;
    int batch_;
    // The step that `runs_[0]` belongs to, so a run's index is its step less this.
    int first_ = 0;
    // Held by pointer, so a run stays at its address while the vector grows.
    std::vector<std::unique_ptr<ScriptRun>> runs_;
};

// A program started for a result, one of several running side by side.
struct Start {
    QString program;
    QProcessEnvironment env;
};

// Runs the programs side by side, each to its end, and gives their results
// in the same order.
std::vector<test::ProcessResult> runSideBySide(const std::vector<Start>& starts)
{
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> started;
    for (const Start& s : starts) {
        auto& p = *started.emplace_back(std::make_unique<QProcess>());
        p.setProcessEnvironment(s.env);
        p.start(s.program, {});
        // Closes the program's standard input, so one that reads from it gets an end of file and
        // doesn't wait.
        p.closeWriteChannel();
    }
    std::vector<test::ProcessResult> results;
    // Waits for one after another, but all were started before the first wait, so the time taken
    // is about that of the slowest and not the sum.
    for (const auto& p : started) {
        test::ProcessResult r;
        if (!p->waitForFinished(60000)) {
            // A program that is still running after a minute is killed and counted as crashed, so
            // the others still get their results.
            p->kill();
            p->waitForFinished(5000);
            r.crashed = true;
        }
        r.out = p->readAllStandardOutput();
        r.err = p->readAllStandardError();
        // Keeps the mark of a timeout and adds a program that crashed by itself.
        r.crashed = r.crashed || p->exitStatus() == QProcess::CrashExit;
        r.exitCode = p->exitCode();
        results.push_back(std::move(r));
    }
    return results;
}

// The installer killed at every step of the swap, one run per step: the next
// start of a program finishes or rolls back the update, so one whole version
// runs, the manifest lists exactly its files, and no foreign file changed.
TEST(UpdateInstallerScript, KilledAtEachStepTheNextStartRunsOneWholeVersion)
{
    struct Row {
        int step;
        QString phase;
        QString runs;
    };
    // Kept for the checks after the loop, which look at all steps together.
    QList<Row> rows;
    bool completed = false;
    // Every step and the first one past the last, in one batch.
    StepRuns runs("home/.local", "KESTRIN_UPDATE_KILL_AT", stepsOfAnUpdate() + 1);
    for (int step = 1; step < 100 && !completed;) {
        // The scripts of the batch end, then each prefix starts again: the
        // tool, as any start of either program, twice, side by side with the
        // other prefixes' starts.
        const std::vector<const ScriptRun*> batch = runs.from(step);
        // Noted before the programs start, because that start repairs the prefix and with it the
        // journal goes.
        QStringList phases;
        std::vector<Start> starts;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const ScriptRun& run = *batch[i];
            // Without a process id there is no script to wait for, and the checks below would look
            // at an untouched prefix.
            ASSERT_GT(run.pid, 0);
            ASSERT_TRUE(test::waitUntil([&] { return gone(run.pid); }, 60000)) << step + int(i);
            // A log that says "updated" means the script ran to its end and the kill step was past
            // its last one.
            phases.append(readFile(run.log).contains("updated\n") ? "done" : journalPhase(run.prefix));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KESTRIN_TEST_UPDATE_LOG", run.log);
            starts.push_back({run.prefix + "/bin/kestrin", env});
        }
        // The first start finds the interrupted update and deals with it. The second one shows
        // what is left in place, so the version is read from that one.
        const std::vector<test::ProcessResult> first = runSideBySide(starts);
        const std::vector<test::ProcessResult> again = runSideBySide(starts);

        // The step is advanced here, since the outer loop has no increment of its own. It stops
        // after the first run that reached the end, and later ones in the batch aren't looked at.
        for (std::size_t i = 0; i < batch.size() && !completed; ++i, ++step) {
            const QString& prefix = batch[i]->prefix;
            const QString& log = batch[i]->log;
            const auto& foreign = batch[i]->foreign;
            const QString& phase = phases[qsizetype(i)];
            completed = phase == "done";
            ASSERT_EQ(first[i].exitCode, 0) << step << first[i].err.constData();
            // Drops the first word of the output, the program's name, and keeps the version.
            const QString runs = QString::fromUtf8(again[i].out).trimmed().section(' ', 1);
            EXPECT_TRUE(runs == "1.0" || runs == "2.0") << step << " " << qPrintable(runs);
            // The program and the manifest must name the same version; a mix of the two releases
            // would differ here or in the check of the files below.
            EXPECT_EQ(AppManifest::read(prefix)->version, runs) << step;
            EXPECT_EQ(test::installProblems(prefix).toStdString(), "") << step << " " << qPrintable(readFile(log));
            // This file belongs to 1.0 alone, so it must be there exactly when 1.0 runs.
            EXPECT_EQ(QFileInfo::exists(prefix + "/share/kestrin/only-1.0"), runs == "1.0") << step;
            // Which files are Kestrin's is asked again, since after a finished update the manifest
            // is that of 2.0.
            EXPECT_EQ(test::snapshotDiff(foreign, test::foreignSnapshot(prefix, test::ownFiles(prefix))).toStdString(),
                      "")
                << step;
            rows.append({step, phase, runs});
        }
    }
    // Shows that the loop went past the last step. Had it stopped at the limit of 100, steps would
    // be left untried.
    ASSERT_TRUE(completed);
    // Killed while preparing: the old version; from the swap on: the new one.
    int v1 = 0;
    int v2 = 0;
    for (const Row& r : rows) {
        std::printf("kill at step %2d (%s): next start runs %s\n", r.step, qPrintable(r.phase), qPrintable(r.runs));
        // The phase decides the way back or forward: before the swap the old files are all in
        // place and 1.0 stays, and from the swap on the new ones are ready and 2.0 is finished.
        EXPECT_EQ(r.runs, r.phase == "prepare" || r.phase == "none" ? "1.0" : "2.0") << r.step;
        (r.runs == "1.0" ? v1 : v2)++;
    }
    std::printf("%lld steps: %d rolled back to 1.0, %d finished at 2.0\n", qlonglong(rows.size()), v1, v2);
    // Both outcomes must come up several times, or the kills would all have fallen on one side of
    // the swap.
    EXPECT_GT(v1, 5);
    EXPECT_GT(v2, 5);
}

// A step that fails (a file that can't be written, a full disk), at each
// step in turn: the script itself puts the old version back, whole.
TEST(UpdateInstallerScript, AFailedStepLeavesTheOldVersionWhole)
{
    int failures = 0;
    bool completed = false;
    // Every step and those past the last that the loop looks at, in one batch.
    StepRuns runs("usr/local", "KESTRIN_UPDATE_FAIL_AT", std::max(stepsOfAnUpdate() + 1, 31));
    // No program is started here after the failure, unlike in the test with the kills: the script
    // is still alive and has to put things back by itself.
    for (int step = 1; step < 100 && !completed; ++step) {
        const ScriptRun& run = runs.at(step);
        const QString& prefix = run.prefix;
        const QString& log = run.log;
        const auto& foreign = run.foreign;
        const qint64 pid = run.pid;
        ASSERT_TRUE(test::waitUntil([&] { return gone(pid); }, 60000)) << step;
        const QString text = readFile(log);
        // The log names the step that failed. Where it doesn't, nothing was rolled back and there
        // is nothing to check.
        if (!text.contains(QString("step %1 failed").arg(step))) {
            // A step between phases, which only stops, or past the last.
            completed = text.contains("updated\n") && step > 30;
            continue;
        }
        ++failures;
        EXPECT_EQ(AppManifest::read(prefix)->version, "1.0") << step;
        EXPECT_EQ(test::installProblems(prefix).toStdString(), "") << step << qPrintable(text);
        EXPECT_TRUE(QFileInfo::exists(prefix + "/share/kestrin/only-1.0")) << step;
        // A file of the new release that was already moved into place must be taken out again.
        EXPECT_FALSE(QFileInfo::exists(prefix + "/share/kestrin/only-2.0")) << step;
        EXPECT_EQ(test::snapshotDiff(foreign, test::foreignSnapshot(prefix, test::ownFiles(prefix))).toStdString(), "")
            << step;
    }
    EXPECT_TRUE(completed);
    std::printf("%d failed steps, each rolled back to 1.0\n", failures);
    // Had the switch had no effect, the loop would end with no failure at all and prove nothing.
    EXPECT_GT(failures, 10);
}

// Files at Kestrin's own paths that aren't as Kestrin installed them: another
// program's, the person's changes, a link rewritten. A file is replaced or
// removed only while it holds what the manifest lists; a changed resource is
// kept beside the new one; anything else stops the update before anything is
// touched, naming the path. Each case runs the whole update.
TEST(UpdateInstallerScript, ForeignAndChangedFilesAtKestrinsPathsSurvive)
{
    // `refused` is an error from `install` before the script starts. `rolledBack` means the script
    // had started, found a change and left 1.0 in place.
    enum class Outcome { refused, updated, rolledBack };
    struct Case {
        const char* name;
        std::function<void(const QString& prefix)> spoil;
        Outcome outcome;
        QString path;               // the path named, or kept
        QString keptAt;             // where the person's bytes are afterwards
        bool afterPlanning = false; // spoiled while the script waits for the app
    };
    const QByteArray mine = "the person's own text\n";
    // Makes the change for one path: it puts the person's text there. The path is captured by
    // value because the parameter is gone by the time the change is made.
    const auto over = [&](const char* relative) {
        return [&, relative](const QString& prefix) {
            // Removed first, so that the text takes the place of whatever is there and doesn't
            // pass through a link into its target.
            QFile::remove(prefix + "/" + relative);
            writeFile(prefix + "/" + relative, mine);
        };
    };
    const Case cases[] = {
        {"nothing changed", [](const QString&) {}, Outcome::updated, {}, {}},
        {"another program's bin/kestrin (pip --user)",
         [&](const QString& p) {
             // `bin/kestrin` is a link to Kestrin's launcher. Writing without removing it would
             // change the launcher and leave the link as it was.
             QFile::remove(p + "/bin/kestrin");
             writeFile(p + "/bin/kestrin", "#!/usr/bin/python3\nfrom other.cli import main\nmain()\n");
         },
         Outcome::refused,
         "bin/kestrin",
         {}},
        {"bin/kestrin linked to another program (pipx)",
         [](const QString& p) {
             QFile::remove(p + "/bin/kestrin");
             QFile::link("../share/pipx/venvs/kestrin/bin/kestrin", p + "/bin/kestrin");
         },
         Outcome::refused,
         "bin/kestrin",
         {}},
        {"bin/kestrin made absolute, same program",
         [](const QString& p) {
             // The text of the link differs from the manifest's, but it leads to the same program,
             // so it still counts as Kestrin's.
             QFile::remove(p + "/bin/kestrin");
             QFile::link(p + "/lib/kestrin/kestrin", p + "/bin/kestrin");
         },
         Outcome::updated,
         {},
         {}},
        {"the person's text over a program", over("lib/kestrin/Kestrin"), Outcome::refused, "lib/kestrin/Kestrin", {}},
        {"the person's text over the desktop entry",
         over("share/applications/kestrin.desktop"),
         Outcome::refused,
         "share/applications/kestrin.desktop",
         {}},
        {"the person's text over an icon",
         over("share/icons/hicolor/48x48/apps/kestrin.png"),
         Outcome::refused,
         "share/icons/hicolor/48x48/apps/kestrin.png",
         {}},
        {"a foreign file where only the new release puts one",
         over("share/kestrin/only-2.0"),
         Outcome::refused,
         "share/kestrin/only-2.0",
         {}},
        {"a changed resource both releases ship", over("share/kestrin/version.txt"), Outcome::updated,
         "share/kestrin/version.txt", "share/kestrin/version.txt.yours"},
        {"a changed resource the new release drops", over("share/kestrin/only-1.0"), Outcome::updated,
         "share/kestrin/only-1.0", "share/kestrin/only-1.0"},
        {"a resource changed after the update was planned", over("share/kestrin/version.txt"), Outcome::rolledBack,
         "share/kestrin/version.txt", "share/kestrin/version.txt", true},
        {"bin/kestrin linked to another program after the update was planned",
         [](const QString& p) {
             // The plan holds the target the link had when it was made. The script compares again
             // before it replaces the link and finds another one.
             QFile::remove(p + "/bin/kestrin");
             QFile::link("../share/pipx/venvs/kestrin/bin/kestrin", p + "/bin/kestrin");
         },
         Outcome::rolledBack,
         "bin/kestrin",
         {},
         true},
    };
    std::printf("%-52s %-12s %s\n", "case", "outcome", "the person's bytes");
    for (const Case& c : cases) {
        test::TempDir tmp;
        const QString prefix = tmp.file("home/.local");
        test::makePrefix(prefix, "1.0");
        test::addForeignFiles(prefix);
        if (!c.afterPlanning)
            c.spoil(prefix);
        // Taken after the early changes, so it holds the person's bytes. For a case that changes
        // something after planning, it shows the prefix before that change.
        const auto before = test::foreignSnapshot(prefix, {});
        const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
        const UpdateInstaller::Staged staged =
            UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("staging"));
        const QString log = tmp.file("update.log");
        // Keeps the script waiting. The plan is made inside `install`, so the time until this
        // process ends is when a change falls between planning and swapping.
        QProcess app;
        app.start("/bin/sleep", {"30"});
        ASSERT_TRUE(app.waitForStarted());
        QString refusal;
        qint64 pid = 0;
        QStringList kept;
        try {
            // The last argument receives a line for each changed file that will be kept under
            // another name.
            pid = UpdateInstaller::install(staged, prefix, app.processId(), false, log, scriptPath(), {}, &kept);
        } catch (const UpdateError& e) {
            refusal = e.message();
        }
        if (c.afterPlanning)
            c.spoil(prefix);
        app.kill();
        app.waitForFinished();
        // Still 0 after a refusal, when no script was started.
        if (pid > 0) {
            ASSERT_TRUE(test::waitUntil([&] { return gone(pid); }, 60000)) << c.name;
        }
        const QString text = readFile(log);

        if (c.outcome == Outcome::refused) {
            EXPECT_TRUE(refusal.contains("(" + c.path + ")")) << c.name << ": " << qPrintable(refusal);
            // Compares the whole prefix and not just the foreign files: a refusal must not touch
            // Kestrin's own files either.
            EXPECT_EQ(test::snapshotDiff(before, test::foreignSnapshot(prefix, {})).toStdString(), "") << c.name;
        } else {
            EXPECT_EQ(refusal, "") << c.name;
            EXPECT_EQ(AppManifest::read(prefix)->version, c.outcome == Outcome::updated ? "2.0" : "1.0") << c.name;
            // Whole, but for the person's own change where the old version stayed.
            // (A link is checked below: its target is not among what installProblems reads.)
            const bool link = c.path == "bin/kestrin";
            // After a rollback the person's changed file is still there, and it is the one
            // difference from the 1.0 manifest. Any other would make the text differ.
            const QString problems = c.outcome == Outcome::updated || link ? "" : c.path + " differs from the manifest";
            EXPECT_EQ(test::installProblems(prefix), problems) << c.name << qPrintable(text);
        }
        if (!c.keptAt.isEmpty()) {
            EXPECT_EQ(readFile(prefix + "/" + c.keptAt).toUtf8(), mine) << c.name;
            EXPECT_TRUE(text.contains(c.path)) << c.name << qPrintable(text);
        }
        if (c.keptAt.endsWith(".yours")) {
            // The person is told before the script has done it, so the name promised here must be
            // the one the script uses, which the check of the bytes above confirms.
            EXPECT_EQ(kept, QStringList{"Your changed " + c.path + " was kept as " + c.keptAt + "."}) << c.name;
        }
        if (c.outcome == Outcome::rolledBack) {
            EXPECT_TRUE(text.contains(c.path + " changed since the update was planned")) << qPrintable(text);
            if (c.path == "bin/kestrin") {
                // QFile gives the target as a full path, so the relative link is compared in its
                // resolved form: `..` from `bin` is the prefix.
                EXPECT_EQ(QFile::symLinkTarget(prefix + "/bin/kestrin"),
                          QDir::cleanPath(prefix + "/share/pipx/venvs/kestrin/bin/kestrin"))
                    << "the other program's link stays";
            }
        }
        // Other programs' files and the user's data, whatever the outcome.
        for (const char* foreign : {"bin/other-tool", "share/kestrin/user-notes.txt", "share/Kestrin/index.key"}) {
            EXPECT_TRUE(before.value(foreign) == test::foreignSnapshot(prefix, {}).value(foreign)) << c.name;
        }
        const char* outcome = c.outcome == Outcome::refused   ? "refused"
                              : c.outcome == Outcome::updated ? "updated to 2.0"
                                                              : "kept 1.0";
        std::printf("%-52s %-14s %s\n", c.name, outcome,
                    c.keptAt.isEmpty() ? (c.path.isEmpty() ? "-" : "untouched") : qPrintable("at " + c.keptAt));
    }
}

namespace {

// An installed copy of the real tool (the launcher and its library), with
// two small resources, one only this version has, and its manifest.
void makeToolPrefix(const QString& dir, const QString& version)
{
    for (const char* folder : {"/lib/kestrin", "/bin", "/share/kestrin"})
        QDir().mkpath(dir + folder);
    for (const char* name : {"kestrin", "kestrin-tool.so", "kestrin-update.sh"}) {
        // Copies the real program files. QFile::copy doesn't overwrite, so the folder has to be a
        // new one. A failed assertion ends this helper and not the test that called it.
        ASSERT_TRUE(QFile::copy(test::programPath(name), dir + "/lib/kestrin/" + name)) << name;
        // Mode 0755, so that another account can read and run the programs.
        QFile::setPermissions(dir + "/lib/kestrin/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                                | QFile::ExeOther);
    }
    writeFile(dir + "/share/kestrin/manifest.json",
              QString(R"({"identifier": "app.kestrin.Kestrin", "version": "%1", "program": "lib/kestrin/kestrin"})")
                  .arg(version)
                  .toUtf8());
    writeFile(dir + "/share/kestrin/version.txt", version.toUtf8());
    // A file that the other version doesn't have, so an update has one to add and one to remove.
    writeFile(dir + "/share/kestrin/only-" + version, version.toUtf8());
    QFile::link("../lib/kestrin/kestrin", dir + "/bin/kestrin");
    // Comes last, since it records what is in the tree at this moment; a file added later wouldn't
    // be in the manifest.
    test::listFiles(dir);
}

// Every folder under `dir` (and `dir`) writable by its owner or not.
void setFoldersWritable(const QString& dir, bool writable)
{
    QStringList folders{dir};
    // All folders are gathered before any mode is changed, hidden ones included. Files keep
    // theirs: replacing or removing a file takes the right to write in its folder, not in the
    // file.
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    for (const QString& f : folders)
        ::chmod(QFile::encodeName(f).constData(), writable ? 0755 : 0555);
}

} // namespace

// An update of a prefix only its owner may write (root's /usr/local), cut
// short while the owner ran it. Another account's start can't finish it: it
// changes nothing, logs exactly that, says so once on standard error and
// runs the whole version in place, or stops when the files are half swapped.
// A damaged journal is told the same way. The owner's next start finishes or
// rolls it back. As root (CI) the other account is nobody; otherwise the
// prefix is made unwritable for this one.
TEST(UpdateRecovery, AnUpdateThisAccountCantFinishIsToldAsItIs)
{
    const bool root = ::geteuid() == 0;
    // The three places where the owner's update is stopped: with the old version still whole, with
    // the two mixed, and with the new one whole but not tidied up.
    enum class Cut { prepare, halfSwapped, clean };
    struct Case {
        const char* name;
        Cut cut;
        bool damagedJournal;
        QString whole;      // the version the other account is told runs; empty: none
        QString afterwards; // the version once the owner starts again
    };
    // Half swapped, no whole version is there to run, so `whole` is empty. The owner's next start
    // then goes forward to 1.2.4, while a cut during preparation goes back to 1.2.3. Cases with a
    // damaged journal have no `afterwards` because that start isn't tried for them.
    const Case cases[] = {
        {"cut short while preparing", Cut::prepare, false, "1.2.3", "1.2.3"},
        {"cut short half swapped", Cut::halfSwapped, false, "", "1.2.4"},
        {"cut short while cleaning up", Cut::clean, false, "1.2.4", "1.2.4"},
        {"damaged journal, old version in place", Cut::prepare, true, "1.2.3", ""},
        {"damaged journal, half swapped", Cut::halfSwapped, true, "", ""},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        const QString prefix = tmp.file("usr/local");
        makeToolPrefix(prefix, "1.2.3");
        makeToolPrefix(tmp.file("next"), "1.2.4");
        QDir().mkpath(tmp.file("staging"));
        // Filled in by hand from a prefix already on disk, without an archive: the app's folder,
        // its version, the staging folder and the program.
        const UpdateInstaller::Staged staged{tmp.file("next"), "1.2.4", tmp.file("staging"), "lib/kestrin/kestrin"};
        const QStringList plan = UpdateInstaller::plan(staged.app, prefix);
        const int dirs = int(plan.filter(QRegularExpression("^dir ")).size());
        // Together with the folders this gives the step to stop at. With no new folder and 7
        // files, the journal is step 1, preparing takes 2 to 8, the swap is 9, the moves are 10 to
        // 16 and the clean-up is 17. Half swapped is then 1 + 0 + 14 = 15, one before the
        // manifest's move, and cleaning up is 3 + 0 + 14 = 17.
        const int puts = int(plan.filter(QRegularExpression("^put ")).size());
        // Steps: the journal, each folder and file prepared, the swap, each
        // file swapped, the clean-up.
        // Half swapped: all but the manifest, which goes last.
        const int step = c.cut == Cut::prepare       ? 2
                         : c.cut == Cut::halfSwapped ? 1 + dirs + 2 * puts
                                                     : 3 + dirs + 2 * puts;
        {
            test::ScopedEnv env;
            env.set("KESTRIN_UPDATE_KILL_AT", QByteArray::number(step));
            const qint64 pid = UpdateInstaller::install(staged, prefix, 0, false, tmp.file("owner.log"), scriptPath());
            ASSERT_TRUE(test::waitUntil([&] { return gone(pid); }, 60000)) << c.name;
        }
        // Without a journal left behind there would be no interrupted update to come upon, and the
        // rest of the case would test an ordinary start.
        ASSERT_TRUE(QFileInfo::exists(prefix + "/share/kestrin/update.journal")) << c.name;
        if (c.damagedJournal) {
            const QString path = prefix + "/share/kestrin/update.journal";
            const QString text = readFile(path);
            // Replaces the first line, which names the phase, with two letters and the first byte
            // of an unfinished UTF-8 character. The other lines stay as they were.
            writeFile(path, "sw\xc3" + text.mid(text.indexOf('\n')).toUtf8());
        }

        // The other account, with a home of its own.
        const QString home = tmp.file("other-home");
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All four point into the scratch folder, so the tool neither reads nor writes the real
        // settings and data of whoever runs the tests.
        for (const auto& [name, value] : {std::pair{"HOME", home},
                                          {"XDG_DATA_HOME", home + "/.local/share"},
                                          {"XDG_CONFIG_HOME", home + "/.config"},
                                          {"XDG_CACHE_HOME", home + "/.cache"}})
            env.insert(name, value);
        QString program = prefix + "/bin/kestrin";
        QStringList args{"--version"};
        if (c.damagedJournal) {
            // The owner itself can't tell what the damaged journal was doing.
        } else if (root) {
            // The home was made by root, so it is handed to nobody; otherwise the log that is read
            // below couldn't be written.
            ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
            // The program's path goes into the arguments before `program` is replaced with the
            // command that changes the account.
            args = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + args;
            program = "setpriv";
        } else {
            setFoldersWritable(prefix, false);
        }
        // Taken after the folders' modes were set and just before the start, with no files named
        // as Kestrin's own, so it covers the whole prefix.
        const auto before = test::foreignSnapshot(prefix, {});
        const test::ProcessResult other = test::runProgram(program, args, env);
        // With no log it may write (a home it can't write), the recovery's
        // lines still stay out of the tool's output, which agents read.
        QProcessEnvironment homeless = env;
        // A plain file where the home's parent folder should be. No folder can be made below a
        // file, whatever the account's rights, so this works for root too.
        writeFile(tmp.file("a-file"), "not a folder");
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            homeless.insert(name, tmp.file("a-file/home"));
        const test::ProcessResult noLog = test::runProgram(program, args, homeless);
        // Given back before the checks, since the owner's start has to write there and so has the
        // clean-up of the scratch folder.
        setFoldersWritable(prefix, true);

        const QString where = prefix;
        // One of four texts, by whether the journal is damaged and whether a whole version is
        // there. The two without a whole version begin with the program's name, as an error that
        // ends it does.
        const QString notice =
            c.damagedJournal
                ? (c.whole.isEmpty() ? "kestrin: An update of Kestrin in " + where
                                           + " was cut short and its journal is damaged, so Kestrin's files there are "
                                             "half updated. Reinstall Kestrin.\n"
                                     : "An update of Kestrin in " + where
                                           + " was cut short and its journal is damaged, so it can't be finished. "
                                             "Version "
                                           + c.whole
                                           + " is whole and runs meanwhile; reinstall Kestrin "
                                             "to clear this.\n")
                : (c.whole.isEmpty() ? "kestrin: An update of Kestrin in " + where
                                           + " was cut short half way, and this account can't write there to finish "
                                             "it. Ask your administrator to start Kestrin once, or reinstall Kestrin.\n"
                                     : "An update of Kestrin in " + where
                                           + " was cut short, and this account can't write there to finish it. "
                                             "Version "
                                           + c.whole
                                           + " is whole and runs meanwhile; ask your "
                                             "administrator to start Kestrin once.\n");
        // Compared in full, so a notice that was printed twice or had a log line beside it would
        // fail.
        EXPECT_EQ(QString::fromUtf8(other.err), notice) << c.name;
        EXPECT_EQ(other.exitCode, c.whole.isEmpty() ? 1 : 0) << c.name;
        // The version printed is the one built into the tool, and both prefixes hold copies of the
        // same tool. So it says 1.2.3 even where the files in place are those of 1.2.4.
        EXPECT_EQ(QString::fromUtf8(other.out), c.whole.isEmpty() ? "" : "kestrin 1.2.3\n") << c.name;
        EXPECT_EQ(noLog.out, other.out) << c.name;
        EXPECT_EQ(noLog.err, other.err) << c.name;
        EXPECT_EQ(test::snapshotDiff(before, test::foreignSnapshot(prefix, {})).toStdString(), "") << c.name;
        // Below the data folder given to the other account, so this also shows that its lines
        // didn't go to the owner's log.
        const QString log = readFile(home + "/.local/share/Kestrin/update.log");
        EXPECT_TRUE(log.contains(c.damagedJournal ? "is damaged, so the interrupted update was left as it is"
                                                  : "can't write to " + prefix
                                                        + ", so the interrupted update was left "
                                                          "as it is"))
            << c.name << qPrintable(log);
        // Words that would claim a repair. Nothing was repaired by this start, so neither may be
        // in its log.
        for (const char* untrue : {"rolled", "finished"})
            EXPECT_FALSE(log.contains(untrue)) << c.name << qPrintable(log);
        std::printf("%-40s a start that can't finish it: exit %d, told %s\n", c.name, other.exitCode,
                    c.whole.isEmpty() ? "no whole version" : qPrintable("version " + c.whole + " runs"));
        // Such an update stays as it is until Kestrin is installed again, so there is no later
        // start to check.
        if (c.damagedJournal)
            continue;

        // The owner's next start finishes or rolls it back, and says nothing.
        env.insert("HOME", tmp.file("owner-home"));
        env.insert("XDG_DATA_HOME", tmp.file("owner-home/.local/share"));
        // Run directly, without the change of account and with the folders writable again. This
        // single start has to do the repair and still answer as usual.
        const test::ProcessResult owner = test::runProgram(prefix + "/bin/kestrin", {"--version"}, env);
        EXPECT_EQ(owner.exitCode, 0) << c.name;
        EXPECT_EQ(owner.err, "") << c.name;
        EXPECT_EQ(AppManifest::read(prefix)->version, c.afterwards) << c.name;
        EXPECT_EQ(test::installProblems(prefix).toStdString(), "") << c.name;
    }
}

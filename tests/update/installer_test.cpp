// Unpacking release archives safely, staging what they hold, and the
// installer script replacing a prefix and starting the new version.
#include "support/TestSupport.h"
#include "update/AppManifest.h"
#include "update/UpdateArchive.h"
#include "update/UpdateError.h"
#include "support/UpdateFixtures.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrin;

namespace {

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QString readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

QString stageMessage(const QByteArray& archive, const QString& current, const QString& expected,
                     const QString& stagingParent)
{
    const QString path = writeFile(stagingParent + QStringLiteral("/release.tar.gz"), archive);
    try {
        UpdateInstaller::stage(path, current, expected, AppManifest::ownIdentifier(), stagingParent);
        return QStringLiteral("ok");
    } catch (const UpdateError& e) {
        return e.message();
    }
}

QString scriptPath()
{
    return test::programPath(QLatin1String(UpdateInstaller::kScriptName));
}

} // namespace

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
        {"chain of links", [](test::ArchiveBuilder& b) {
             b.folder("d1");
             b.symlink("d1/l1", "..");
             b.symlink("l2", "d1/l1/..");
         }},
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        const QString outsideMarker = tmp.file("escaped");
        test::ArchiveBuilder b;
        b.folder("p");
        b.file("p/ok.txt", "fine");
        c.build(b);
        const QString archive = writeFile(tmp.file("a.tar.gz"), b.finish());
        QDir().mkpath(tmp.file("stage/in"));
        const UpdateArchive::Result r = UpdateArchive::unpack(archive, tmp.file("stage/in"));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(QFileInfo::exists(outsideMarker)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(tmp.file("stage/escaped"))) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/kestrin-escaped-abs")));
}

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

TEST(UpdateInstaller, StagingChecks)
{
    test::TempDir tmp;
    const QString parent = tmp.path();
    EXPECT_EQ(stageMessage(test::releaseArchive("2.0"), "1.0", "2.0", parent), "ok");
    EXPECT_EQ(stageMessage(test::releaseArchive("1.3.0"), "1.0", "1.3", parent),
              "The download is version 1.3.0, not the 1.3 it promised, so it was not installed.");
    EXPECT_EQ(stageMessage(test::releaseArchive("1.0"), "1.0", "1.0", parent),
              "The download isn't newer than the version you have.");
    EXPECT_EQ(stageMessage(test::releaseArchive("2.0", "org.other.App"), "1.0", "2.0", parent),
              "The download is a different app, so it was not installed.");
    EXPECT_EQ(stageMessage("not an archive at all", "1.0", "2.0", parent), "The download couldn't be unpacked.");

    {
        test::ArchiveBuilder deep;
        deep.tree([&] {
            const QString p = tmp.file("deep/a/b/prefix");
            test::makePrefix(p, "2.0");
            return tmp.file("deep");
        }(), "top");
        EXPECT_EQ(stageMessage(deep.finish(), "1.0", "2.0", parent), "The download doesn't contain the app.");
    }
    {
        const QString p = tmp.file("noprogram");
        test::makePrefix(p, "2.0", AppManifest::ownIdentifier(), false);
        test::ArchiveBuilder b;
        b.tree(p, "kestrin-2.0");
        EXPECT_EQ(stageMessage(b.finish(), "1.0", "2.0", parent), "The downloaded app is incomplete.");
    }
    {
        test::ArchiveBuilder b;
        b.file("kestrin-2.0/share/kestrin/manifest.json", R"({"identifier": "app.kestrin.Kestrin"})");
        EXPECT_EQ(stageMessage(b.finish(), "1.0", "2.0", parent), "The downloaded app is missing its information.");
    }
}

TEST(UpdateInstaller, StagingFolderIsPrivate)
{
    test::TempDir tmp;
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("parent"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(staged.directory).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(staged.directory).fileName().startsWith("kestrin-update-"));
    EXPECT_EQ(staged.version, "2.0");
    EXPECT_EQ(staged.program, "lib/kestrin/Kestrin");
}

TEST(UpdateInstallerScript, ReplacesThePrefixAndStartsTheNewVersion)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    writeFile(prefix + "/share/kestrin/old-only", "v1");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));
    const QString log = tmp.file("logs/update.log");

    UpdateInstaller::install(staged, prefix, 0, true, log, scriptPath());

    // The new version wrote its mark: it runs.
    ASSERT_TRUE(test::waitUntil([&] { return readFile(prefix + "/relaunched").trimmed() == "2.0"; }, 20000))
        << qPrintable(readFile(log));
    EXPECT_EQ(AppManifest::read(prefix)->version, "2.0");
    EXPECT_FALSE(QFileInfo::exists(prefix + "/share/kestrin/old-only"));
    EXPECT_FALSE(QFileInfo::exists(prefix + ".updating-old"));
    EXPECT_FALSE(QFileInfo::exists(staged.directory));
    const QString text = readFile(log);
    EXPECT_TRUE(text.contains(" update: " + staged.app + " -> " + prefix + " (replacing " + prefix + ")")) << qPrintable(text);
    EXPECT_TRUE(text.contains("updated\n"));
}

TEST(UpdateInstallerScript, BadArgumentsTouchNothing)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString log = tmp.file("update.log");
    const QList<QStringList> cases = {
        {"0", tmp.file("missing-new"), prefix, "0", tmp.file("stage"), log, prefix},
        {"0", tmp.path(), "", "0", tmp.file("stage"), log, ""},
        {"0", tmp.path(), prefix, "0", tmp.file("stage"), log, prefix, "../../bin/sh"},
    };
    for (const QStringList& args : cases) {
        const test::ProcessResult r = test::runProgram("/bin/sh", QStringList{scriptPath()} + args);
        EXPECT_EQ(r.exitCode, 2) << qPrintable(args.join(' '));
        EXPECT_EQ(AppManifest::read(prefix)->version, "1.0");
    }
    EXPECT_TRUE(readFile(log).contains("bad arguments"));
    // No log at all still ends the same way.
    EXPECT_EQ(test::runProgram("/bin/sh", {scriptPath()}).exitCode, 2);
}

TEST(UpdateInstallerScript, WaitsForTheApplicationToExit)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));

    QProcess app;
    app.start("/bin/sleep", {"30"});
    ASSERT_TRUE(app.waitForStarted());
    UpdateInstaller::install(staged, prefix, app.processId(), false, tmp.file("update.log"), scriptPath());
    QThread::msleep(1500);
    EXPECT_EQ(AppManifest::read(prefix)->version, "1.0"); // still waiting
    app.kill();
    app.waitForFinished();
    ASSERT_TRUE(test::waitUntil([&] { return AppManifest::read(prefix) && AppManifest::read(prefix)->version == "2.0"; },
                                20000));
    EXPECT_FALSE(QFileInfo::exists(prefix + "/relaunched")); // relaunch off
}

TEST(UpdateInstaller, UnwritablePlaceIsRefusedBeforeAnythingIsWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    test::TempDir tmp;
    const QString prefix = tmp.file("ro/kestrin");
    test::makePrefix(prefix, "1.0");
    const QString archive = writeFile(tmp.file("a.tar.gz"), test::releaseArchive("2.0"));
    const UpdateInstaller::Staged staged =
        UpdateInstaller::stage(archive, "1.0", "2.0", AppManifest::ownIdentifier(), tmp.file("tmp"));
    QFile::setPermissions(tmp.file("ro"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_THROW(UpdateInstaller::install(staged, prefix, 0, false, tmp.file("update.log"), scriptPath()), UpdateError);
    QFile::setPermissions(tmp.file("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(QFileInfo::exists(staged.directory + "/install.sh"));
}

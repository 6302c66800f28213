// The installed identity: `cmake --install` of this build into a prefix
// lays out the programs, the tool's link, the resources, the desktop
// entry and the icons, and the installed programs run from there using the
// installed resources, not the build tree's.
#include "BuildPaths.h"
#include "PreparedInstall.h"

#include "base/Settings.h"
#include "update/AppManifest.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateSigning.h"
#include "update/Updater.h"
#include "support/Await.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Width and height from a PNG's header; {-1, -1} when it is no PNG.
std::pair<int, int> pngSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    // Twenty-four bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height.
    const QByteArray head = f.read(24);
    // The header chunk must come first in a PNG, so its type is looked for at 8 + 4 = 12. A
    // shorter file is turned down here, which keeps the reads below within the buffer.
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {-1, -1};
    // PNG stores its numbers with the high byte first; width starts at byte 16 and height at byte
    // 20.
    return {int(qFromBigEndian<quint32>(head.constData() + 16)), int(qFromBigEndian<quint32>(head.constData() + 20))};
}

// An environment for running installed programs without touching the home, settings or data of
// whoever runs the tests. The folders lie in the given temporary home, so that object must outlive
// the programs started with it.
QProcessEnvironment isolated(const test::TempDir& home)
{
    // The rest, such as PATH, is inherited; only what matters here is replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("KESTRIN_DATA_DIR", home.file("kestrin"));
    // Qt's offscreen platform draws without a display server, so the application can run on a
    // machine that has none.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A value set in the caller's own environment must not reach the installed programs.
    env.remove("KESTRIN_NOTES_HOST");
    // Nothing installed may reach out: every service is a closed loopback port.
    env.insert("KESTRIN_FONTS_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_LINKS_LOOPBACK_ONLY", "1");
    return env;
}

// The build installed once and shared (PreparedInstall.h): the tests here
// only look at it, run its programs, or copy it before changing anything.
class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first call in a process makes or finds the install, and later ones return the same
        // result. A fatal failure in SetUp skips the test body, so the tests can rely on a prefix,
        // and the install's own output tells why there is none.
        ASSERT_FALSE(test::preparedInstall().prefix.isEmpty()) << test::preparedInstall().failure.toStdString();
    }

    static QString installed() { return test::preparedInstall().prefix; }
    // Turns a path relative to the prefix into a full one. It points into the shared install, so
    // nothing may be written through it.
    static QString at(const QString& relative) { return installed() + QLatin1Char('/') + relative; }
};

} // namespace

TEST_F(Installed, LaysOutProgramsResourcesEntryAndIcons)
{
    // Two of these names differ only in the case of one letter and are separate programs, so the
    // prefix needs a file system that tells them apart.
    for (const char* program : {"lib/kestrin/Kestrin", "lib/kestrin/kestrin", "lib/kestrin/kestrin-notes-host"}) {
        const QFileInfo info(at(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    const QFileInfo link(at("bin/kestrin"));
    EXPECT_TRUE(link.isSymLink());
    // Qt reports a link's target as an absolute path, so this holds whether the link's own text is
    // relative or absolute.
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(at("lib/kestrin/kestrin")).absoluteFilePath());
    EXPECT_EQ(QFile::symLinkTarget(at("bin/kestrin")), QDir::cleanPath(at("lib/kestrin/kestrin")));
    EXPECT_TRUE(QFileInfo(at("share/kestrin/demo-notes.json")).isFile());
    EXPECT_TRUE(QFileInfo(at("share/kestrin/sentence-model/model.json")).isFile());
    EXPECT_TRUE(QFileInfo(at("share/kestrin/sentence-model/vocab.json")).isFile());
    EXPECT_FALSE(QFileInfo::exists(at("lib/kestrin/mock-openrouter"))) << "test programs stay in the build";

    QFile entry(at("share/applications/kestrin.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Name=Kestrin"));
    // The entry holds the program's full path in this prefix. That is why the shared install is
    // made where it stays and is not moved afterwards.
    EXPECT_TRUE(lines.contains("Exec=" + QDir::cleanPath(at("lib/kestrin/Kestrin")))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Icon=kestrin"));

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString png = at(QStringLiteral("share/icons/hicolor/%1x%1/apps/kestrin.png").arg(size));
        // The size comes from the image's own header, so an icon put in the wrong folder fails
        // even though its file exists.
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png.toStdString();
    }
    EXPECT_TRUE(QFileInfo(at("share/icons/hicolor/scalable/apps/kestrin.svg")).isFile());
}

TEST_F(Installed, TheToolRunsThroughItsLinkOnTheInstalledResources)
{
    test::TempDir home;
    const QProcessEnvironment env = isolated(home);
    // Started through the link in bin, the tool has to work out its place from the link's target
    // and not from the path it was called by.
    const auto version = test::runProgram(at("bin/kestrin"), {"-v"}, env);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, "kestrin " KESTRIN_VERSION "\n");

    // The sync fills the data folder in the temporary home. The next command runs with --no-sync
    // and the same environment, so what it prints comes from what this one stored.
    const auto sync = test::runProgram(at("bin/kestrin"), {"--demo", "sync"}, env, {}, 120000);
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_TRUE(sync.out.startsWith("Synced ")) << sync.out.toStdString();
    const auto found = test::runProgram(at("bin/kestrin"), {"--demo", "--no-sync", "recent", "--limit", "1"}, env);
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_FALSE(found.out.trimmed().isEmpty());

    // The tool names the files it was installed as, where they are.
    const auto uninstall = test::runProgram(at("bin/kestrin"), {"uninstall"}, env);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
    // The prefix ends in a slash here because the expected text puts %1 directly before each
    // relative path; a single arg call fills in every %1.
    const QString prefix = QDir::cleanPath(installed()) + "/";
    const QString expected = QStringLiteral("(listed with their digests in %1share/kestrin/manifest.json), or remove "
                                            "the package that installed them:\n"
                                            "       %1lib/kestrin  %1share/kestrin  %1bin/kestrin\n"
                                            "       %1share/applications/kestrin.desktop  "
                                            "%1share/icons/hicolor/*/apps/kestrin.*\n")
                                 .arg(prefix);
    EXPECT_TRUE(QString::fromUtf8(uninstall.out).contains(expected)) << uninstall.out.toStdString();
}

TEST_F(Installed, TheApplicationDrawsItsSnapshotFromThere)
{
    test::TempDir home;
    const QString out = home.file("installed.png");
    const auto r =
        test::runProgram(at("lib/kestrin/Kestrin"), {"--demo", "--snapshot", out, "--size", "640x420", "--wait", "1"},
                         isolated(home), {}, 120000);
    // A crash is ruled out first, since the exit code means nothing after one.
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("snapshot: preset=")) << r.out.toStdString();
    // The picture has exactly the size asked for, so no display scaling has crept in.
    EXPECT_EQ(pngSize(out), std::make_pair(640, 420));
}

TEST_F(Installed, TheManifestListsEveryInstalledFileWithItsDigest)
{
    const std::optional<AppManifest> manifest = AppManifest::read(installed());
    // The list of files is optional in itself: a manifest can be read and still have none, so both
    // are checked before the loop.
    ASSERT_TRUE(manifest && manifest->files);
    EXPECT_EQ(manifest->version, KESTRIN_VERSION);
    QStringList listed;
    for (const AppManifest::File& f : *manifest->files) {
        listed.append(f.path);
        // Each path the install lists must also be one the manifest code accepts as Kestrin's own;
        // otherwise the two would disagree about which files belong to the program.
        EXPECT_TRUE(AppManifest::isOwnPath(f.path)) << qPrintable(f.path);
        if (f.isLink()) {
            // The manifest holds the link's text, which is read from the folder the link lies in.
            // For bin/kestrin that folder is bin, and the joined path is cleaned to match the form
            // Qt returns.
            EXPECT_EQ(QFile::symLinkTarget(at(f.path)),
                      QDir::cleanPath(QFileInfo(at(f.path)).absolutePath() + "/" + f.link));
        } else {
            EXPECT_EQ(AppManifest::fileDigest(at(f.path)), f.sha256) << qPrintable(f.path);
        }
    }
    // The loop above would pass on an empty list, so a few files of each kind are asked for by
    // name.
    for (const char* path : {"lib/kestrin/Kestrin", "lib/kestrin/kestrin", "lib/kestrin/kestrin-update.sh",
                             "bin/kestrin", "share/applications/kestrin.desktop", "share/kestrin/demo-notes.json",
                             "share/kestrin/sentence-model/model.json", "share/icons/hicolor/48x48/apps/kestrin.png"})
        EXPECT_TRUE(listed.contains(path)) << path;
    // Exactly what the install wrote: nothing else lies in the prefix.
    EXPECT_EQ(test::installProblems(installed()), "");
    // Whatever is not among the install's own files shows up here. Only folders may be left over,
    // because the manifest lists files and links but not the folders that hold them.
    const auto rest = test::foreignSnapshot(installed(), test::ownFiles(installed()));
    for (auto it = rest.begin(); it != rest.end(); ++it)
        EXPECT_TRUE(it.value().endsWith(" folder")) << qPrintable(it.key()) << " is not listed";
}

TEST(InstallGuard, RefusesAPrefixWhoseOwnFilesWouldHoldTheUserData)
{
    struct Case {
        const char* name;
        QString dataDir; // relative to the prefix
        bool refused;
    };
    // The first folder lies inside one that belongs to the install, so replacing the program would
    // touch the data. The second differs from the program's folder only in the case of one letter
    // and lies beside it, which must be allowed.
    const Case cases[] = {
        {"data inside share/kestrin", "share/kestrin/data", true},
        {"data beside it, as in ~/.local", "share/Kestrin", false},
    };
    for (const Case& c : cases) {
        test::TempDir prefix;
        QDir().mkpath(prefix.file(c.dataDir));
        QFile mark(prefix.file(c.dataDir + "/index.sqlite"));
        mark.open(QIODevice::WriteOnly);
        // Known bytes, so that the check at the end can tell a file left alone from one made anew.
        mark.write("the user's index");
        mark.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The install rules learn where the user's data is from this variable, so it has to be in
        // the environment of the cmake run itself.
        env.insert("KESTRIN_DATA_DIR", prefix.file(c.dataDir));
        const test::ProcessResult r = test::runProgram(
            QStringLiteral(KESTRIN_CMAKE_COMMAND),
            {"--install", QStringLiteral(KESTRIN_BINARY_DIR), "--prefix", prefix.path(), "--strip"}, env, {}, 300000);
        // One comparison covers both directions: a refusal must give a failing exit code, and an
        // allowed install must succeed.
        EXPECT_EQ(r.exitCode != 0, c.refused) << c.name << r.err.constData();
        if (c.refused) {
            EXPECT_TRUE(r.err.contains("Kestrin was not installed: your data in")) << r.err.constData();
            EXPECT_FALSE(QFileInfo::exists(prefix.file("lib/kestrin"))) << "refused before anything was written";
        }
        QFile check(prefix.file(c.dataDir + "/index.sqlite"));
        // Read back in both cases, since an install that goes ahead must leave the data alone just
        // as one that refuses.
        ASSERT_TRUE(check.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(check.readAll(), "the user's index") << c.name;
    }
}

namespace {

void copyTree(const QString& from, const QString& to)
{
    // cp makes the last folder of the path but not those above it. The target itself must not
    // exist yet, or cp would put the copy inside it under the old name.
    QDir().mkpath(QFileInfo(to).absolutePath());
    // With -a, links stay links and modes and times are kept, so a relative link in the copy leads
    // to the copy's own files.
    const test::ProcessResult r = test::runProgram("/bin/cp", {"-a", from, to});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
}

bool gone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A child that
    // has ended but has not been waited for still answers, so a success needs the closer look
    // below.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // The process may end between the two checks, and then its entry in /proc is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one in the line marks its end.
    const qsizetype close = line.lastIndexOf(')');
    // The state letter follows after one space, hence two places on; Z is a process that has ended
    // and waits to be collected.
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// The next release, made from this install: another version, a changed
// resource, a new file and an icon size it no longer ships.
QByteArray makeNextRelease(const QString& installed, const QString& scratch)
{
    // The folder's name matters: the archive is packed below with the same name as its top folder.
    const QString tree = scratch + "/kestrin-99.0";
    copyTree(installed, tree);
    QFile manifest(tree + "/share/kestrin/manifest.json");
    manifest.open(QIODevice::ReadOnly);
    QJsonObject o = QJsonDocument::fromJson(manifest.readAll()).object();
    manifest.close();
    o.insert("version", "99.0");
    // Truncated, because the new text may be shorter than the old and would otherwise leave a tail
    // behind it.
    manifest.open(QIODevice::WriteOnly | QIODevice::Truncate);
    manifest.write(QJsonDocument(o).toJson());
    manifest.close();
    QFile added(tree + "/share/kestrin/release-notes.txt");
    added.open(QIODevice::WriteOnly);
    added.write("99.0\n");
    added.close();
    // Taking away a file lets the tests see that an update also removes what the new release no
    // longer has.
    QFile::remove(tree + "/share/icons/hicolor/16x16/apps/kestrin.png");
    // This has to follow the last change to the tree, so that the listing agrees with the files
    // that are packed.
    test::listFiles(tree);
    test::ArchiveBuilder b;
    b.tree(tree, "kestrin-99.0");
    return b.finish();
}

// The same release for every test: made once for the prepared install.
QByteArray nextRelease()
{
    // The bytes are kept on disk beside the prepared install, so tests in other processes find
    // them too. The file is looked up by name alone within that install's folder, so a change to
    // makeNextRelease shows only once the kept file is gone. An empty result means that the
    // install or the making failed, and callers check for it.
    return test::preparedBeside(QStringLiteral("kestrin-99.0.tar.gz"), [] {
        test::TempDir scratch;
        return makeNextRelease(test::preparedInstall().prefix, scratch.path());
    });
}

// Moves only the home and the XDG folders. Unlike isolated(), it leaves Kestrin's own variables as
// inherited, which is enough for the starts below that just ask for the version.
QProcessEnvironment toolEnvironment(const test::TempDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    return env;
}

} // namespace

// A real update of this install, in a prefix it shares with other programs
// and the user's data, through the updater and the installed script.
TEST_F(Installed, ARealUpdateInASharedPrefixReplacesOnlyKestrinsFiles)
{
    test::TempDir tmp;
    const QString prefix = tmp.file("home/.local");
    // The update works on this copy; the shared install must stay as it was for the other tests.
    copyTree(installed(), prefix);
    const QStringList data = test::addForeignFiles(prefix);
    // Taken before the update and compared with a second snapshot after it. The program's own
    // files are left out, so any difference means that something of another program or of the user
    // was touched.
    const auto foreign = test::foreignSnapshot(prefix, test::ownFiles(prefix));
    const QByteArray archive = nextRelease();
    ASSERT_FALSE(archive.isEmpty());

    test::PageServer web;
    test::KeyPair key;
    // Digest and signature are made from the same bytes the server hands out, so the updater's
    // checks on the download can succeed.
    const QJsonObject feed{{"version", "99.0"},
                           {"url", web.url("127.0.0.1", "/a.tar.gz").toString()},
                           {"sha256", UpdateSigning::sha256Hex(archive)},
                           {"signature", key.sign(archive)}};
    web.page("127.0.0.1", "/feed.json",
             test::PageServer::reply(200, "application/json", QJsonDocument(feed).toJson().toStdString()));
    web.page(
        "127.0.0.1", "/a.tar.gz",
        test::PageServer::reply(200, "application/gzip", std::string(archive.constData(), size_t(archive.size()))));

    Settings settings(tmp.file("settings.json"));
    Updater::Host host;
    host.appRoot = prefix;
    // The version running now; the feed offers 99.0, which is higher and so counts as an update.
    host.version = KESTRIN_VERSION;
    host.identifier = AppManifest::ownIdentifier();
    // The same public key is given here and to the updater below, and the archive is signed with
    // its private half.
    host.builtInKey = key.publicKey();
    host.releaseBuild = true;
    host.stagingParent = tmp.file("staging");
    host.logPath = tmp.file("logs/update.log");
    // The script comes from the copied prefix, so this runs the one that was installed and not the
    // one in the source tree.
    host.installerScript = prefix + "/lib/kestrin/kestrin-update.sh";
    // A fixed system version keeps the result from depending on the machine the test runs on.
    host.system = {6, 1, 0};
    host.dataFolders = data;
    Updater updater(web.url("127.0.0.1", "/feed.json"), key.publicKey(), settings, host, false);
    updater.relaunch = false;
    // The updater would end the program so that its files can be replaced. Here that program is
    // the test itself, which must live on to watch the script.
    updater.terminate = [] {};
    test::await(updater.checkForUpdates(true));
    ASSERT_EQ(updater.state(), Updater::State::available) << qPrintable(updater.statusText());
    test::await(updater.installUpdate());
    // The state is still installing at this point because the script works in a process of its
    // own; its end can only be read from the log.
    ASSERT_EQ(updater.state(), Updater::State::installing) << qPrintable(updater.statusText());

    auto readLog = [&] {
        QFile f(host.logPath);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    };
    // The log is read afresh on each try until the closing word appears, for up to two minutes.
    ASSERT_TRUE(test::waitUntil([&] { return readLog().contains("updated\n"); }, 120000)) << qPrintable(readLog());
    EXPECT_EQ(AppManifest::read(prefix)->version, "99.0");
    EXPECT_EQ(test::installProblems(prefix).toStdString(), "");
    // The own files are asked for again, because the new release has a file more and an icon less
    // than the old one.
    EXPECT_EQ(test::snapshotDiff(foreign, test::foreignSnapshot(prefix, test::ownFiles(prefix))).toStdString(), "");
    EXPECT_TRUE(QFileInfo::exists(prefix + "/share/kestrin/release-notes.txt"));
    EXPECT_FALSE(QFileInfo::exists(prefix + "/share/icons/hicolor/16x16/apps/kestrin.png"));
    test::TempDir home;
    const auto version = test::runProgram(prefix + "/bin/kestrin", {"-v"}, toolEnvironment(home));
    EXPECT_EQ(version.exitCode, 0) << version.err.constData();
    // The next release was made by copying this install and changing its manifest and resources,
    // so its program still reports the version it was built with. The manifest check above is what
    // shows the update.
    EXPECT_EQ(version.out, "kestrin " KESTRIN_VERSION "\n");
}

// The installed script killed at steps through each phase of a real update:
// the next start of the installed tool finishes or rolls it back and runs.
TEST_F(Installed, KilledMidUpdateTheNextStartOfTheToolRunsOneWholeVersion)
{
    const QByteArray archive = nextRelease();
    ASSERT_FALSE(archive.isEmpty());
    // One prefix per step, each with the release staged beside it.
    struct Run {
        // Each run has its own temporary folder holding prefix, staging area and log, so the three
        // can work at the same time without meeting.
        test::TempDir tmp;
        QString prefix;
        QMap<QString, QByteArray> foreign;
        UpdateInstaller::Staged staged;
        qint64 pid = 0;
    };
    std::vector<std::unique_ptr<Run>> runs;
    // Three runs, one for each entry of the steps list further down; the two counts must stay
    // equal.
    for (int i = 0; i < 3; ++i) {
        auto& run = *runs.emplace_back(std::make_unique<Run>());
        run.prefix = run.tmp.file("usr/local");
        copyTree(installed(), run.prefix);
        test::addForeignFiles(run.prefix);
        run.foreign = test::foreignSnapshot(run.prefix, test::ownFiles(run.prefix));
        QFile a(run.tmp.file("a.tar.gz"));
        a.open(QIODevice::WriteOnly);
        a.write(archive);
        a.close();
    }
    // Staged side by side: each unpacks and checks the whole release.
    QtConcurrent::blockingMap(runs, [](std::unique_ptr<Run>& run) {
        // Each call writes only to its own run, so no lock is needed, and blockingMap returns once
        // the last is done.
        run->staged = UpdateInstaller::stage(run->tmp.file("a.tar.gz"), KESTRIN_VERSION, "99.0",
                                             AppManifest::ownIdentifier(), run->tmp.file("staging"));
    });
    // The prefixes are copies of one install and the staged releases come from one archive, so the
    // plan of the first run holds for the others.
    const QStringList plan = UpdateInstaller::plan(runs.front()->staged.app, runs.front()->prefix);
    // Counts the entries that make a folder or write a file, the work done before the swap.
    const int made = int(plan.filter(QRegularExpression("^(dir|put) ")).size());
    // Only files are moved during the swap. With 2 folders and 10 files, say, made is 12 and puts
    // is 10, so the steps below are 13, the last of preparing; 14, where the swap begins; and 19,
    // halfway through the moves.
    const int puts = int(plan.filter(QRegularExpression("^put ")).size());
    // Steps: 1 the journal, 2..made+1 preparing, made+2 the swap begins,
    // then one per file moved, the clean-up begins, old files removed.
    // Each side of each phase's edge (the table over a small install covers
    // every step; the whole update is the test above).
    const QList<int> steps = {made + 1, made + 2, made + 2 + puts / 2};
    // Their scripts side by side; each looked at in turn.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = *runs[i];
        test::ScopedEnv env;
        // The script inherits the variable when it is started, and the step differs for each run.
        // It is set only for this round of the loop, so later starts of the tool are not killed as
        // well.
        env.set("KESTRIN_UPDATE_KILL_AT", QByteArray::number(steps[qsizetype(i)]));
        run.pid = UpdateInstaller::install(run.staged, run.prefix, 0, false, run.tmp.file("update.log"),
                                           run.prefix + "/lib/kestrin/kestrin-update.sh");
    }
    // A run's folder goes only once its script has ended.
    auto allGone = [&] {
        // Goes through the scripts one after another, each with its own limit, so that no
        // temporary folder is removed while a script may still be writing to it.
        for (const auto& run : runs)
            test::waitUntil([&] { return gone(run->pid); }, 120000);
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const qint64 pid = runs[i]->pid;
        if (!test::waitUntil([&] { return gone(pid); }, 120000)) {
            // FAIL leaves the test and with it destroys the runs, so the other scripts are waited
            // for first.
            allGone();
            FAIL() << steps[qsizetype(i)];
        }
    }
    // The next start of each prefix's tool, side by side.
    std::vector<std::unique_ptr<test::TempDir>> homes;
    std::vector<std::unique_ptr<QProcess>> starts;
    for (const auto& run : runs) {
        // The homes must last as long as the processes that use them. They are kept in a vector
        // declared before that of the processes, so they are destroyed after them.
        const auto& home = homes.emplace_back(std::make_unique<test::TempDir>());
        auto& p = *starts.emplace_back(std::make_unique<QProcess>());
        p.setProcessEnvironment(toolEnvironment(*home));
        p.start(run->prefix + "/bin/kestrin", {"-v"});
        // With its input closed, a tool that reads from it gets the end of the file and does not
        // wait.
        p.closeWriteChannel();
    }
    QStringList figures;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int step = steps[qsizetype(i)];
        const QString& prefix = runs[i]->prefix;
        const auto& foreign = runs[i]->foreign;
        QProcess& start = *starts[i];
        // The processes run side by side and only the waiting is in turn; what the others print is
        // kept until it is read.
        ASSERT_TRUE(start.waitForFinished(120000)) << step;
        EXPECT_EQ(start.exitCode(), 0) << step << start.readAllStandardError().constData();
        // The text is the same whichever version won, since both carry the same program. The point
        // is that the tool runs after the broken update; the manifest below tells which version is
        // in place.
        EXPECT_EQ(start.readAllStandardOutput(), "kestrin " KESTRIN_VERSION "\n") << step;
        const QString version = AppManifest::read(prefix)->version;
        EXPECT_TRUE(version == KESTRIN_VERSION || version == "99.0") << step;
        // The swap is the dividing line: a script killed up to step made + 1 is rolled back to the
        // old version, one killed from made + 2 on is carried through to 99.0.
        EXPECT_EQ(version, step <= made + 1 ? QString(KESTRIN_VERSION) : QString("99.0")) << step;
        // Whichever version it is, it must be whole, with nothing of the other mixed in.
        EXPECT_EQ(test::installProblems(prefix).toStdString(), "") << step;
        EXPECT_EQ(test::snapshotDiff(foreign, test::foreignSnapshot(prefix, test::ownFiles(prefix))).toStdString(), "")
            << step;
        figures.append(QString("%1→%2").arg(step).arg(version));
    }
    allGone();
    // Printed on success too, so that the log shows which steps were tried and how each one ended.
    std::printf("real install, %d files to write: %s\n", made, qPrintable(figures.join(", ")));
}

namespace {

// The Exec value's first argument read back as the desktop entry
// specification says a launcher reads it: the string escapes first, then
// the quoting, then %% as %. None when it is written against the rules.
std::optional<QString> execProgram(const QString& value)
{
    // First pass, undoing the escapes that hold for any string in a desktop entry. It has to
    // finish before the quotes are looked at, because a backslash meant for the quoting is itself
    // written doubled.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        // The index moves on to the escaped character; a backslash at the very end has none and
        // breaks the rules.
        if (++i == value.size())
            return std::nullopt;
        const QChar c = value[i];
        // Four letters stand for white space and any other character stands for itself, so two
        // backslashes become one.
        text += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c == 'r' ? QChar('\r') : c;
    }
    // Second pass, the quoting. A value written as "/opt/\\$HOME/x" reaches this point with one
    // backslash before the dollar sign and leaves it as /opt/$HOME/x.
    QString argument;
    qsizetype i = 0;
    if (text.startsWith('"')) {
        for (i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\') {
                // Within quotes only the double quote, backtick, dollar sign and backslash may be
                // escaped; a backslash before anything else makes the value invalid.
                if (i + 1 == text.size() || !QString("\"`$\\").contains(text[i + 1]))
                    return std::nullopt;
                ++i;
            }
            argument += text[i];
        }
        // The loop ran to the end without meeting the closing quote.
        if (i == text.size())
            return std::nullopt;
        // Steps past the closing quote, so that the check after both branches sees what follows
        // it.
        ++i;
    } else {
        // Without quotes the argument ends at the first space, and characters the specification
        // reserves may not occur in it.
        for (; i < text.size() && text[i] != ' '; ++i) {
            if (QString("\t\n\"'\\><~|&;$*?#()`").contains(text[i]))
                return std::nullopt; // reserved: must have been quoted
            argument += text[i];
        }
    }
    // The value must hold the program and nothing more, so a further argument or a trailing space
    // counts as an error.
    if (i != text.size())
        return std::nullopt;
    // Third pass, the field codes: 100%% becomes 100%. A single % would make a launcher insert
    // something else there, or be invalid.
    QString program;
    for (qsizetype j = 0; j < argument.size(); ++j) {
        if (argument[j] == '%') {
            if (j + 1 == argument.size() || argument[j + 1] != '%')
                return std::nullopt; // a field code, or a lone %
            // Skips the first of the pair; the second is added below.
            ++j;
        }
        program += argument[j];
    }
    return program;
}

} // namespace

TEST(DesktopEntry, ExecNamesTheProgramInAnyPrefix)
{
    test::TempDir dir;
    const QString script = dir.file("exec.cmake");
    {
        // The inner block closes the file, so that its text is on disk before cmake reads it.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The small script includes the project's own module and writes out the value it computes,
        // so the quoting is tested without a whole install. The output path comes in as a variable
        // on the command line.
        f.write("include(\"" KESTRIN_SOURCE_DIR "/cmake/KestrinDesktopEntry.cmake\")\n"
                "file(WRITE \"${OUT}\" \"${KESTRIN_DESKTOP_EXEC}\")\n");
    }
    // Empty when the tool is not on this machine; the reader above then judges alone.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Between them the prefixes bring in a space, a percent sign, a dollar sign, both kinds of
    // quote, a backslash, a tab, the reserved shell characters and text that looks like a field
    // code.
    const QStringList prefixes = {
        "/usr/local",       "/home/ann/my apps", "/opt/100%/x",           "/opt/$HOME/x", "/opt/it's \"here\"",
        "/opt/back\\slash", "/opt/tab\there",    "/opt/`id`;(x)&|<>~*?#", "/opt/%f %u",
    };
    for (const QString& prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        // The program goes to cmake unescaped, so the module has to do the escaping itself.
        const QString program = prefix + "/lib/kestrin/Kestrin";
        const QString out = dir.file("exec.txt");
        const test::ProcessResult r =
            test::runProgram(QStringLiteral(KESTRIN_CMAKE_COMMAND),
                             {"-DKESTRIN_DESKTOP_PROGRAM=" + program, "-DOUT=" + out, "-P", script});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString exec = QString::fromUtf8(f.readAll());
        // A round trip: what a launcher would read from the value must be the path that went in,
        // however it was quoted.
        EXPECT_EQ(execProgram(exec), program) << "Exec=" << exec.toStdString();
        if (!validator.isEmpty()) {
            const QString entry = dir.file("kestrin.desktop");
            QFile e(entry);
            // The same file is used for each prefix, and a shorter entry must not keep the end of
            // a longer one.
            ASSERT_TRUE(e.open(QIODevice::WriteOnly | QIODevice::Truncate));
            e.write("[Desktop Entry]\nType=Application\nName=Kestrin\nExec=" + exec.toUtf8() + "\n");
            // Closing writes out what is still buffered, and the validator reads the file from
            // another process.
            e.close();
            const test::ProcessResult v = test::runProgram(validator, {entry});
            EXPECT_EQ(v.exitCode, 0) << v.out.constData() << v.err.constData();
        }
    }
}

// A second install over one whose entry, icon or link now holds something
// else (the person's edit, another program's file) refuses before writing
// anything, naming each; over an unchanged install it goes ahead.
TEST_F(Installed, InstallingAgainKeepsWhatIsNotKestrins)
{
    struct Case {
        const char* name;
        // Changes a fresh copy of the install before the second install runs over it.
        std::function<void(const QString& prefix)> spoil;
        QString named; // empty: installed
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        // Removed first because the path may be a link. Opening bin/kestrin for writing would
        // follow it and overwrite the tool in lib/kestrin, not replace the link.
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const Case cases[] = {
        {"the desktop entry edited",
         [&](const QString& p) {
             QFile f(p + "/share/applications/kestrin.desktop");
             ASSERT_TRUE(f.open(QIODevice::Append));
             // Appending keeps the rest of the entry valid, so this is the small edit a person
             // might make, and it must count as a change all the same.
             f.write("X-My-Setting=true\n");
         },
         "share/applications/kestrin.desktop"},
        {"an icon replaced",
         [&](const QString& p) { write(p + "/share/icons/hicolor/48x48/apps/kestrin.png", "mine"); },
         "share/icons/hicolor/48x48/apps/kestrin.png"},
        {"the scalable icon a link of the person's",
         [](const QString& p) {
             QFile::remove(p + "/share/icons/hicolor/scalable/apps/kestrin.svg");
             QFile::link("/usr/share/icons/mine.svg", p + "/share/icons/hicolor/scalable/apps/kestrin.svg");
         },
         "share/icons/hicolor/scalable/apps/kestrin.svg"},
        {"bin/kestrin linked to another program's lib/kestrin/kestrin",
         [](const QString& p) {
             QFile::remove(p + "/bin/kestrin");
             // The target ends in the same lib/kestrin/kestrin but under another prefix, so
             // comparing only the end of the path would wrongly take the link for Kestrin's own.
             QFile::link("/opt/other/lib/kestrin/kestrin", p + "/bin/kestrin");
         },
         "bin/kestrin"},
        {"bin/kestrin another program's file", [&](const QString& p) { write(p + "/bin/kestrin", "#!/bin/sh\n"); },
         "bin/kestrin"},
        {"nothing changed", [](const QString&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString prefix = tmp.file("prefix");
        copyTree(installed(), prefix);
        c.spoil(prefix);
        // Taken after the change and with an empty list of own files, so it covers the whole
        // prefix, Kestrin's files included.
        const auto before = test::foreignSnapshot(prefix, {});
        const test::ProcessResult r =
            test::runProgram(QStringLiteral(KESTRIN_CMAKE_COMMAND),
                             {"--install", QStringLiteral(KESTRIN_BINARY_DIR), "--prefix", prefix, "--strip"},
                             QProcessEnvironment::systemEnvironment(), {}, 600000);
        // The unchanged copy must be installed over without complaint and be whole afterwards;
        // this also shows that the refusals below come from the changes and not from installing
        // twice.
        if (c.named.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(test::installProblems(prefix), "");
            continue;
        }
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("Kestrin was not installed: these are not Kestrin's files")) << r.err.constData();
        // The message gives the full path, so the person can see which file stands in the way.
        EXPECT_TRUE(r.err.contains((prefix + "/" + c.named).toUtf8())) << r.err.constData();
        // Nothing in the prefix may differ, not even Kestrin's own unchanged files, so the check
        // has to come before the first write.
        EXPECT_EQ(test::snapshotDiff(before, test::foreignSnapshot(prefix, {})).toStdString(), "")
            << "refused before anything was written";
    }
}

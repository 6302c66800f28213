// The update-check test mode: its exit statuses, from the real application
// against a feed on loopback, and the hand-off (status 0) on an updater that
// stands for an installed release.
#include "AppChildEnvironment.h"

#include "base/Settings.h"
#include "update/AppManifest.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateSigning.h"
#include "update/Updater.h"
#include "devtools/UpdateTest.h"
#include "support/Await.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrin;
using test::PageServer;

namespace {

// Each child process gets the shared test environment rooted in its own temporary folder, with
// KESTRIN_NO_SYNC set on top.
QProcessEnvironment appEnvironment(const test::TempDir& dir)
{
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_NO_SYNC", "1");
    return env;
}

// Builds the feed's JSON around one archive. The hash and the signature are both taken from the
// same bytes, so the feed only matches if the server hands out exactly that archive at the given
// address. The version is simply what the caller says; it is not read from the archive.
std::string feedFor(const QString& version, const QByteArray& archive, const test::KeyPair& key, const QUrl& url)
{
    const QJsonObject feed{{"version", version},
                           {"url", url.toString()},
                           {"sha256", UpdateSigning::sha256Hex(archive)},
                           {"signature", key.sign(archive)}};
    return QJsonDocument(feed).toJson().toStdString();
}

} // namespace

// The application as built here is no release: whatever the feed holds, it
// never asks for it, and says why.
TEST(UpdateTestMode, ABuildFromSourceNeverRequestsTheFeed)
{
    PageServer web;
    test::KeyPair key;
    const QByteArray archive = "not needed";
    const QUrl archiveURL = web.url("127.0.0.1", "/a.tar.gz");
    // Three feeds that would lead to different outcomes if they were read: the running version, a
    // far newer one (999.0), and JSON cut off after its opening brace. Getting the same answer for
    // all three shows that the content plays no part.
    web.page("127.0.0.1", "/same.json",
             PageServer::reply(200, "application/json", feedFor(Updater::appVersion(), archive, key, archiveURL)));
    web.page("127.0.0.1", "/newer.json",
             PageServer::reply(200, "application/json", feedFor("999.0", archive, key, archiveURL)));
    web.page("127.0.0.1", "/broken.json", PageServer::reply(200, "application/json", "{"));

    const QStringList feeds = {web.url("127.0.0.1", "/same.json").toString(),
                               web.url("127.0.0.1", "/newer.json").toString(),
                               web.url("127.0.0.1", "/broken.json").toString()};
    for (const QString& feed : feeds) {
        // A fresh folder for each run, so nothing one child saves can affect the next.
        test::TempDir dir;
        const test::ProcessResult r = test::runProgram(
            test::programPath("Kestrin"), {"--update-test", "--update-feed", feed, "--update-key", key.publicKey()},
            appEnvironment(dir), {}, 90000);
        EXPECT_EQ(r.exitCode, 3) << qPrintable(feed) << r.err.constData();
        // The whole list is compared, so an extra line on standard output fails too. Skipping
        // empty parts drops the empty entry after the final newline.
        EXPECT_EQ(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
                  QStringList({"no update offered: This copy is managed by your package manager or was built from "
                               "source; update it there."}));
    }
    // Checked after all three runs, so one request from any of them, for a feed or for the
    // archive, fails the test.
    EXPECT_EQ(web.total(), 0);
}

TEST(UpdateTestMode, HandsOffToTheInstaller)
{
    test::TempDir tmp;
    Settings settings(tmp.file("settings.json"));
    PageServer web;
    test::KeyPair key;
    const QString prefix = tmp.file("opt/kestrin");
    test::makePrefix(prefix, "1.0");
    const QByteArray archive = test::releaseArchive("2.0");
    web.page(
        "127.0.0.1", "/feed.json",
        PageServer::reply(200, "application/json", feedFor("2.0", archive, key, web.url("127.0.0.1", "/a.tar.gz"))));
    // The size is passed explicitly because gzip data can hold zero bytes, and a string built from
    // the pointer alone would end at the first one.
    web.page("127.0.0.1", "/a.tar.gz",
             PageServer::reply(200, "application/gzip", std::string(archive.constData(), size_t(archive.size()))));

    // The updater runs inside the test process here, described as a release build of 1.0 installed
    // under the temporary prefix, so the feed's 2.0 counts as newer. Staging folder and log stay
    // in the temporary folder as well.
    Updater::Host host;
    host.appRoot = prefix;
    host.version = "1.0";
    host.identifier = AppManifest::ownIdentifier();
    host.builtInKey = key.publicKey();
    host.releaseBuild = true;
    host.stagingParent = tmp.file("staging");
    host.logPath = tmp.file("update.log");
    host.installerScript = test::programPath(QLatin1String(UpdateInstaller::kScriptName));
    Updater updater(web.url("127.0.0.1", "/feed.json"), key.publicKey(), settings, host, false);

    QStringList printed;
    QList<int> exits;
    // The exit callback only records the status, so the test process lives on to check the result.
    test::await(UpdateTest::run(
        updater, [&](const QString& l) { printed.append(l); }, [&](int s) { exits.append(s); }));
    EXPECT_EQ(printed, QStringList({"update offered: 2.0", "HANDED OFF to the installer"}));
    // Exactly one entry: a second exit call would fail this even if its status were also 0.
    EXPECT_EQ(exits, QList<int>({0}));
    // Replaced, and not opened again.
    ASSERT_TRUE(test::waitUntil(
        [&] { return AppManifest::read(prefix) && AppManifest::read(prefix)->version == "2.0"; }, 20000));
    EXPECT_FALSE(QFileInfo::exists(prefix + "/relaunched"));
}

// Leaves out one requirement at a time: both values, then the feed, then the key. The last case
// has both values but lacks the --update-test switch, so they don't start the mode on their own.
TEST(UpdateTestMode, NeedsAFeedAndAKey)
{
    EXPECT_FALSE(UpdateTest::start({"Kestrin", "--update-test"}));
    EXPECT_FALSE(UpdateTest::start({"Kestrin", "--update-test", "--update-key", "abc"}));
    EXPECT_FALSE(UpdateTest::start({"Kestrin", "--update-test", "--update-feed", "http://127.0.0.1:1/f"}));
    EXPECT_FALSE(UpdateTest::start({"Kestrin", "--update-feed", "http://127.0.0.1:1/f", "--update-key", "k"}));
}

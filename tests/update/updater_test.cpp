// The updater against a real HTTP server on loopback: checks, automatic
// checks, the download with its progress, every proof the archive must pass,
// and the whole install from 1.0 to 2.0 in a scratch prefix, relaunch included.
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using test::PageServer;

namespace {

// Path of the feed on the test server. publish() registers it and updater() points at it, so both
// must use this constant.
const char* kFeedPath = "/updates/latest.json";

// Shared ground for the tests: a scratch folder with a 1.0 install, a loopback server, a settings
// file and a signing key. A test calls publish() to set what the server offers, builds an Updater
// with updater(), then drives it with check() and installUpdate(). Settings and server pages
// outlive each Updater, so a test that loops over cases has to reset what the previous case left
// behind.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() : settings(tmp.file("settings.json"))
    {
        prefix = tmp.file("opt/kestrin");
        test::makePrefix(prefix, "1.0");
    }

    // Describes an installed 1.0 release build that may update itself. Tests copy the result and
    // change single fields to make it a source build, a later version or another prefix.
    Updater::Host host() const
    {
        Updater::Host h;
        h.appRoot = prefix;
        h.version = "1.0";
        h.identifier = AppManifest::ownIdentifier();
        // This is the key that counts in a release build. RefusedInstallsReplaceNothing hands the
        // constructor a different key and still expects a refusal.
        h.builtInKey = key.publicKey();
        h.releaseBuild = true;
        h.stagingParent = tmp.file("staging");
        h.logPath = tmp.file("data/update.log");
        h.installerScript = test::programPath(QLatin1String(UpdateInstaller::kScriptName));
        h.pid = 0;
        // The system version that the feed's minimumSystemVersion is held against. A feed asking
        // for 99.0 is above it, so its 2.0 isn't offered.
        h.system = {6, 1, 0};
        return h;
    }

    // An empty publicKey means the fixture's own key, the one publish() is normally given to sign
    // with. Without a host the one from host() is used.
    std::unique_ptr<Updater> updater(std::optional<Updater::Host> h = {}, QString publicKey = {})
    {
        auto u = std::make_unique<Updater>(web.url("127.0.0.1", kFeedPath),
                                           publicKey.isEmpty() ? key.publicKey() : publicKey, settings,
                                           h.value_or(host()), false);
        // Replaces the step that would end the program, so the test process lives on and can see
        // that it was asked to quit. The lambda holds the fixture's this, so the Updater must not
        // outlive the fixture.
        u->terminate = [this] { terminated = true; };
        return u;
    }

    // Serves `archive` at /release.tar.gz and a feed for it, signed with `signer`.
    void publish(const QString& version, const QByteArray& archive, const test::KeyPair& signer, QJsonObject extra = {},
                 const QByteArray& served = {})
    {
        // The hash is written in upper case on purpose: installs from this feed succeed only if
        // the comparison ignores case. No size is given here; tests that need one pass it through
        // extra.
        QJsonObject feed{{"version", version},
                         {"url", web.url("127.0.0.1", "/release.tar.gz").toString()},
                         {"sha256", UpdateSigning::sha256Hex(archive).toUpper()},
                         {"signature", signer.sign(archive)},
                         {"notes", QJsonArray{"Faster search", "New banner"}}};
        // insert() replaces a key that is already there, so extra can override a field as well as
        // add one. Passing a signature here, for example, discards the real one made above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            feed.insert(it.key(), it.value());
        web.page("127.0.0.1", kFeedPath,
                 PageServer::reply(200, "application/json", QJsonDocument(feed).toJson().toStdString()));
        // The hash and signature describe archive even when other bytes are served, which is how a
        // damaged download is staged. An empty served means the archive itself, so an empty body
        // can't be requested this way.
        const QByteArray body = served.isEmpty() ? archive : served;
        // The length is passed explicitly because gzip data can contain zero bytes, which would
        // otherwise cut the string short.
        web.page("127.0.0.1", "/release.tar.gz",
                 PageServer::reply(200, "application/gzip", std::string(body.constData(), size_t(body.size()))));
    }

    // Returns once the check has finished, so state and status can be read on the next line.
    void check(Updater& u, bool userInitiated) { test::await(u.checkForUpdates(userInitiated)); }

    // Gives bare file names, not paths, so callers put the staging folder in front. A staging
    // folder that doesn't exist also gives an empty list.
    QStringList leftoverArchives() const
    {
        return QDir(tmp.file("staging")).entryList({"kestrin-*.tar.gz"}, QDir::Files);
    }

    // Declared before settings because members are built in declaration order and settings takes
    // its path from tmp. They are destroyed in reverse, so the folder also outlasts everything
    // that uses it.
    test::TempDir tmp;
    Settings settings;
    PageServer web;
    test::KeyPair key;
    QString prefix;
    bool terminated = false;
};

} // namespace

TEST_F(UpdaterTest, UsersCheckOffersANewerVersion)
{
    publish("2.0", test::releaseArchive("2.0"), key);
    auto u = updater();
    EXPECT_EQ(u->statusText(), "Not checked yet");
    // Put away beforehand to prove that a check the user asks for brings the offer back;
    // dismissed() must be false afterwards.
    u->setDismissed(true);
    int states = 0;
    QObject::connect(u.get(), &Updater::stateChanged, [&] { ++states; });
    check(*u, true);
    EXPECT_EQ(u->state(), Updater::State::available);
    EXPECT_EQ(u->offeredVersion(), "2.0");
    EXPECT_EQ(u->offeredNotes(), QStringList({"Faster search", "New banner"}));
    EXPECT_FALSE(u->dismissed());
    EXPECT_EQ(u->statusText(), "Version 2.0 is available.");
    EXPECT_GE(states, 2); // checking, then available
    ASSERT_TRUE(settings.dateValue("update.lastCheck"));
    EXPECT_EQ(web.requests().front().userAgent, "Kestrin/1.0");
}

TEST_F(UpdaterTest, CheckOutcomes)
{
    struct Case {
        const char* name;
        std::function<void()> serve;
        bool user;
        Updater::State expected;
        QString status;
    };
    // One 2.0 archive serves every row, even those whose feed says 1.0. A check goes by the feed's
    // fields and these rows never install, so the archive's content plays no part.
    const QByteArray archive = test::releaseArchive("2.0");
    const Case cases[] = {
        {"same version", [&] { publish("1.0", archive, key); }, true, Updater::State::upToDate, "You're up to date."},
        {"older written longer", [&] { publish("1.0.0", archive, key); }, true, Updater::State::upToDate,
         "You're up to date."},
        {"needs a newer system",
         [&] {
             // A newer version that this system can't run is reported as up to date, not as a
             // failure or an offer.
             publish("2.0", archive, key, {{"minimumSystemVersion", "99.0"}});
         },
         true, Updater::State::upToDate, "You're up to date."},
        {"404", [&] { web.page("127.0.0.1", kFeedPath, PageServer::status(404)); }, true, Updater::State::failed,
         "Couldn't check for updates: The update server didn't answer properly."},
        {"invalid feed",
         [&] { web.page("127.0.0.1", kFeedPath, PageServer::reply(200, "application/json", R"({"version":"2"})")); },
         true, Updater::State::failed, "Couldn't check for updates: The update information couldn't be read."},
        {"automatic, 404", [&] { web.page("127.0.0.1", kFeedPath, PageServer::status(404)); }, false,
         Updater::State::idle, "Not checked yet"},
        {"automatic, same version", [&] { publish("1.0", archive, key); }, false, Updater::State::upToDate,
         "You're up to date."},
    };
    for (const Case& c : cases) {
        // The rows share one settings file. Without this, a failing row would find the date stored
        // by an earlier successful one and the last expectation would break.
        settings.remove("update.lastCheck");
        c.serve();
        // A new Updater for each row starts idle with "Not checked yet", which is what the failed
        // automatic check must still show at the end.
        auto u = updater();
        check(*u, c.user);
        EXPECT_EQ(u->state(), c.expected) << c.name;
        EXPECT_EQ(u->statusText(), c.status) << c.name;
        // Only a check that got a usable answer stores its date. The 404 and invalid feed rows
        // leave it unset, so a failed check doesn't postpone the next automatic one.
        EXPECT_EQ(settings.dateValue("update.lastCheck").has_value(),
                  c.expected != Updater::State::failed && c.expected != Updater::State::idle)
            << c.name;
    }
}

TEST_F(UpdaterTest, UnreachableFeed)
{
    // Nothing is expected to listen on port 1 of loopback, so the connection itself fails and no
    // HTTP status ever arrives.
    const QUrl closed("http://127.0.0.1:1/updates/latest.json");
    Updater user(closed, key.publicKey(), settings, host(), false);
    test::await(user.checkForUpdates(true));
    EXPECT_EQ(user.state(), Updater::State::failed);
    EXPECT_TRUE(user.statusText().startsWith("Couldn't check for updates: ")) << qPrintable(user.statusText());
    // The reason after the prefix comes from the network layer and can vary, so the test only asks
    // that there is one.
    EXPECT_GT(user.statusText().size(), QString("Couldn't check for updates: ").size());

    Updater automatic(closed, key.publicKey(), settings, host(), false);
    test::await(automatic.checkForUpdates(false));
    // The same failure that a user's check reports is kept quiet when the check was automatic:
    // back to idle, with no message.
    EXPECT_EQ(automatic.state(), Updater::State::idle);
    EXPECT_FALSE(settings.dateValue("update.lastCheck"));
}

TEST_F(UpdaterTest, AutomaticCheckKeepsAnOffer)
{
    publish("2.0", test::releaseArchive("2.0"), key);
    auto u = updater();
    check(*u, true);
    ASSERT_EQ(u->state(), Updater::State::available);
    // The feed now names the version already installed. The automatic check must not withdraw the
    // offer on screen, while the user's own check right after it replaces the offer with the up to
    // date state.
    publish("1.0", test::releaseArchive("2.0"), key);
    check(*u, false);
    EXPECT_EQ(u->state(), Updater::State::available);
    check(*u, true);
    EXPECT_EQ(u->state(), Updater::State::upToDate);
}

TEST_F(UpdaterTest, WhenAnAutomaticCheckIsDue)
{
    // A fixed clock passed to isDue() keeps the limits exact, whatever the time of the run.
    const QDateTime now = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);
    struct Case {
        std::optional<qint64> lastCheckAgo; // seconds; negative: in the future
        bool autoOn;
        bool due;
    };
    // The limit is 12 hours and inclusive: 43200 seconds ago is due, 43140 (11 hours 59 minutes)
    // is not. With no stored date a check is due at once, unless automatic checks are off.
    const Case cases[] = {
        {std::nullopt, true, true},   {43200, true, true}, {43140, true, false}, {60, true, false},
        {-3600, true, true}, // a last check in the future counts as due
        {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        // Subtracting a negative age moves forward: -3600 stores 13:00 against a now of 12:00.
        if (c.lastCheckAgo)
            settings.setDate("update.lastCheck", now.addSecs(-*c.lastCheckAgo));
        else
            settings.remove("update.lastCheck");
        settings.setBool("update.auto", c.autoOn);
        auto u = updater();
        EXPECT_EQ(u->isDue(now), c.due) << (c.lastCheckAgo ? *c.lastCheckAgo : -1) << " " << c.autoOn;
    }
    // With no last check the date alone would make a check due, so the isDue() expectation after
    // setAutoCheck(false) can only hold because of the switch.
    settings.remove("update.lastCheck");
    settings.setString("update.auto", "false"); // not a Boolean: on
    EXPECT_TRUE(updater()->autoCheck());
    auto u = updater();
    u->setAutoCheck(false);
    // The fallback passed here is true, so reading false proves that the setting was really
    // stored.
    EXPECT_FALSE(settings.boolValue("update.auto", true));
    EXPECT_FALSE(u->isDue(now));

    // An update cut short that this start couldn't finish is shown from the
    // start and stays until put away: no automatic check replaces it.
    settings.setBool("update.auto", true);
    Updater::Host cut = host();
    cut.interruptedUpdate = "An update of Kestrin in /usr/local was cut short, and this account can't write there.";
    u = updater(cut);
    EXPECT_EQ(u->state(), Updater::State::failed);
    EXPECT_EQ(u->failureMessage(), cut.interruptedUpdate);
    // Automatic checks are on and no last check is stored, so only the failure being shown holds
    // the check back. Clearing it makes the same call return true.
    EXPECT_FALSE(u->isDue(now));
    u->clearFailure();
    EXPECT_TRUE(u->isDue(now));
}

TEST_F(UpdaterTest, InstallsTheNewVersionAndRelaunchesIt)
{
    const QByteArray archive = test::releaseArchive("2.0");
    publish("2.0", archive, key, {{"size", archive.size()}});
    auto u = updater();
    bool privateFiles = false;
    // Replaces the fixture's hook to look at the disk at the moment the program would quit, while
    // the archive and staging folder still exist. Once the installer is done they are gone.
    u->terminate = [&] {
        terminated = true;
        // While the installer runs: the archive is ours alone, as is the staging folder.
        const QStringList archives = leftoverArchives();
        struct stat a {
        }, s{};
        // The count is tested first because front() needs a non-empty list. The mask drops the
        // file type bits from st_mode, leaving the permissions to compare: 0600 means read and
        // write for the owner and nothing for others.
        privateFiles = archives.size() == 1
                       && ::stat(QFile::encodeName(tmp.file("staging/" + archives.front())).constData(), &a) == 0
                       && (a.st_mode & 0777) == 0600;
        const QStringList stages = QDir(tmp.file("staging")).entryList({"kestrin-update-*"}, QDir::Dirs);
        privateFiles = privateFiles && stages.size() == 1
                       && ::stat(QFile::encodeName(tmp.file("staging/" + stages.front())).constData(), &s) == 0
                       && (s.st_mode & 0777) == 0700;
    };
    check(*u, true);
    ASSERT_EQ(u->state(), Updater::State::available);
    QList<double> fractions;
    // Connected after the check, so it sees only the install. stateChanged also fires for
    // progress, which is why one downloading state yields several fractions.
    QObject::connect(u.get(), &Updater::stateChanged, [&] {
        if (u->state() == Updater::State::downloading)
            fractions.append(u->fraction());
    });
    // Returns with the installer still at work. The state is then installing, and the files in the
    // prefix change later, so what they hold must be waited for.
    test::await(u->installUpdate());

    EXPECT_TRUE(terminated);
    EXPECT_TRUE(privateFiles);
    EXPECT_EQ(u->state(), Updater::State::installing) << qPrintable(u->statusText());
    EXPECT_EQ(u->statusText(), "Installing. Kestrin will restart.");
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LE(fractions.back(), 1.0);
    // Stored by the old version before it quits, since these keys are how the next run learns what
    // was installed.
    EXPECT_EQ(settings.stringValue("update.installedVersion"), "2.0");
    EXPECT_EQ(settings.stringListValue("update.installedNotes"), QStringList({"Faster search", "New banner"}));

    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Compares the content and not just the file's existence, because the file can be seen
            // before its text has been written.
            QFile mark(prefix + "/relaunched");
            return mark.open(QIODevice::ReadOnly) && mark.readAll().trimmed() == "2.0";
        },
        60000));
    EXPECT_EQ(AppManifest::read(prefix)->version, "2.0");
    EXPECT_TRUE(leftoverArchives().isEmpty());

    // The new version's first run shows what was installed, until acknowledged.
    Updater::Host next = host();
    // The notice appears only when the running version matches the stored one, so the host has to
    // claim to be 2.0.
    next.version = "2.0";
    auto after = updater(next);
    ASSERT_TRUE(after->hasJustUpdated());
    EXPECT_EQ(after->justUpdatedVersion(), "2.0");
    EXPECT_EQ(after->justUpdatedNotes(), QStringList({"Faster search", "New banner"}));
    EXPECT_FALSE(updater()->hasJustUpdated()); // an older copy: the keys stay
    EXPECT_TRUE(settings.contains("update.installedVersion"));
    after->dismissUpdated();
    EXPECT_FALSE(after->hasJustUpdated());
    EXPECT_FALSE(settings.contains("update.installedVersion"));
    EXPECT_FALSE(settings.contains("update.installedNotes"));
}

// A resource the person changed is kept beside the new one, and the new
// version's first run says where, with the release notes.
TEST_F(UpdaterTest, AChangedResourceIsKeptAndSaidAfterTheUpdate)
{
    {
        // The inner block closes the file, so the changed text is on disk before the installer
        // compares and replaces anything.
        QFile changed(prefix + "/share/kestrin/version.txt");
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        changed.write("my own text\n");
    }
    const QByteArray archive = test::releaseArchive("2.0");
    publish("2.0", archive, key);
    auto u = updater();
    check(*u, true);
    ASSERT_EQ(u->state(), Updater::State::available);
    test::await(u->installUpdate());
    ASSERT_EQ(u->state(), Updater::State::installing) << qPrintable(u->statusText());
    ASSERT_TRUE(test::waitUntil([&] { return AppManifest::read(prefix)->version == "2.0"; }, 60000));
    QFile kept(prefix + "/share/kestrin/version.txt.yours");
    // Waited for separately, as the manifest showing 2.0 doesn't by itself prove that the kept
    // copy is in place.
    ASSERT_TRUE(test::waitUntil([&] { return kept.exists(); }, 60000));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "my own text\n");

    Updater::Host next = host();
    next.version = "2.0";
    // The line about the kept file comes after the release notes from the feed, so the order of
    // the list matters here.
    EXPECT_EQ(updater(next)->justUpdatedNotes(),
              QStringList({"Faster search", "New banner",
                           "Your changed share/kestrin/version.txt was kept as share/kestrin/version.txt.yours."}));
}

TEST_F(UpdaterTest, RefusedInstallsReplaceNothing)
{
    const QByteArray good = test::releaseArchive("2.0");
    QByteArray tampered = good;
    // Flips one bit and keeps the length, so only the content gives it away. The hash and the
    // signature would both fail; the expected message shows that the hash is reported first.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    test::KeyPair other;

    // Builds an otherwise complete 2.0 archive with one bad entry added, so that entry is the only
    // reason to refuse it. The source folder is deleted on return; only the finished bytes are
    // kept.
    auto escaping = [](std::function<void(test::ArchiveBuilder&)> add) {
        test::TempDir dir;
        test::makePrefix(dir.file("p"), "2.0");
        test::ArchiveBuilder b;
        b.tree(dir.file("p"), "kestrin-2.0");
        add(b);
        return b.finish();
    };
    // The first ../ leaves kestrin-2.0 and the second leaves the folder it is unpacked into. Both
    // bad archives are signed with the right key, so they pass hash and signature and must be
    // stopped at unpacking.
    const QByteArray dotDot = escaping([](test::ArchiveBuilder& b) { b.file("kestrin-2.0/../../escaped", "x"); });
    // Counted from kestrin-2.0/lib, the first two steps reach the unpacking folder and the other
    // two lead above it.
    const QByteArray outsideLink =
        escaping([](test::ArchiveBuilder& b) { b.symlink("kestrin-2.0/lib/up", "../../../.."); });

    struct Case {
        const char* name;
        std::function<void()> serve;
        // Empty means the fixture's key. The foreign key row passes the very key that made its
        // signature, and is refused because a release build goes by its built-in key.
        QString publicKey;
        bool release;
        QString message;
    };
    const Case cases[] = {
        {"a tampered byte",
         [&] { publish("2.0", good, key, {}, tampered); },
         {},
         true,
         "The download was corrupted, so it was not installed. Try again."},
        {"signed with another key",
         [&] { publish("2.0", good, other); },
         {},
         true,
         "The download isn't signed by Kestrin, so it was NOT installed."},
        {"a release build handed a foreign key", [&] { publish("2.0", good, other); }, other.publicKey(), true,
         "The download isn't signed by Kestrin, so it was NOT installed."},
        {"a signature that is no base64",
         [&] {
             publish("2.0", good, key, {{"signature", "not base64!"}});
         },
         {},
         true,
         "The download isn't signed by Kestrin, so it was NOT installed."},
        {"an entry with ../", [&] { publish("2.0", dotDot, key); }, {}, true, "The download couldn't be unpacked."},
        {"a link leaving the folder",
         [&] { publish("2.0", outsideLink, key); },
         {},
         true,
         "The download couldn't be unpacked."},
        {"longer than the feed said",
         [&] {
             // Hash and signature are right here; the feed merely announces 10 bytes fewer than
             // the server sends.
             publish("2.0", good, key, {{"size", good.size() - 10}});
         },
         {},
         true,
         "The download is larger than the update said it would be, so it was not installed."},
        {"a download that is gone",
         [&] {
             publish("2.0", good, key);
             // Must come after publish(), which registers the archive at this same path.
             web.page("127.0.0.1", "/release.tar.gz", PageServer::status(404));
         },
         {},
         true,
         "The download failed (the server said 404)."},
    };
    for (const Case& c : cases) {
        c.serve();
        Updater::Host h = host();
        h.releaseBuild = c.release;
        auto u = updater(h, c.publicKey);
        // A fixture member shared by all rows, so it is cleared before each one.
        terminated = false;
        check(*u, true);
        // Every row is still offered, because a check doesn't judge the archive or its signature.
        // The proofs come with the install.
        ASSERT_EQ(u->state(), Updater::State::available) << c.name;
        const int requestsBefore = web.total();
        test::await(u->installUpdate());
        EXPECT_EQ(u->state(), Updater::State::failed) << c.name;
        EXPECT_EQ(u->statusText(), c.message) << c.name;
        EXPECT_FALSE(terminated) << c.name;
        EXPECT_EQ(AppManifest::read(prefix)->version, "1.0") << c.name;
        EXPECT_FALSE(settings.contains("update.installedVersion")) << c.name;
        EXPECT_TRUE(leftoverArchives().isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(tmp.file("escaped"))) << c.name;
        Q_UNUSED(requestsBefore);
    }
}

TEST_F(UpdaterTest, ProgressFollowsTheAnnouncedLength)
{
    publish("2.0", test::releaseArchive("2.0"), key);
    // Replaces the archive page with 300000 bytes that don't match the feed's hash. The feed names
    // no size, so the fractions rest on the length of this response.
    web.page("127.0.0.1", "/release.tar.gz", PageServer::stream(300000, true, "application/gzip"));
    auto u = updater();
    check(*u, true);
    QList<double> fractions;
    QObject::connect(u.get(), &Updater::stateChanged, [&] {
        if (u->state() == Updater::State::downloading)
            fractions.append(u->fraction());
    });
    test::await(u->installUpdate());
    // 300000 bytes: reports at 64 KiB steps, never the last partial one.
    ASSERT_GE(fractions.size(), 2);
    EXPECT_EQ(fractions.front(), 0.0);
    // Skips the opening 0.0 and turns each fraction back into bytes, which must be a whole number
    // of 65536-byte steps.
    for (double f : fractions.mid(1)) {
        const double steps = f * 300000.0 / 65536.0;
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << f;
    }
    // 300000 / 65536 is about 4.58, so the last report comes after 4 steps: 262144 bytes, a
    // fraction of about 0.874.
    EXPECT_NEAR(fractions.back(), 262144.0 / 300000.0, 1e-9);
    EXPECT_EQ(u->statusText(), "The download was corrupted, so it was not installed. Try again.");
}

// A build from source or a distribution's package (or a release that is not
// installed with its manifest) never reads the feed, never offers an update,
// and says why in one line.
TEST_F(UpdaterTest, ACopyThatCantUpdateItselfNeverAsksTheFeed)
{
    // A valid newer version is on offer throughout, so the zero request counts below show that the
    // feed was never asked, not that it had nothing to give.
    publish("2.0", test::releaseArchive("2.0"), key);
    struct Case {
        const char* name;
        bool release;
        bool installed;
    };
    const Case cases[] = {
        {"a build from source", false, true},
        {"a distribution's package", false, false},
        {"a release build run from where it was built", true, false},
    };
    for (const Case& c : cases) {
        Updater::Host h = host();
        h.releaseBuild = c.release;
        // An empty root stands for a copy that isn't installed with its manifest. Updating itself
        // takes both a release build and a root, and each row lacks at least one.
        h.appRoot = c.installed ? prefix : QString();
        settings.remove("update.lastCheck");
        auto u = updater(h);
        EXPECT_FALSE(u->canUpdateItself()) << c.name;
        u->start();
        check(*u, true);
        check(*u, false);
        test::await(u->checkIfDue());
        EXPECT_EQ(web.total(), 0) << c.name;
        EXPECT_NE(u->state(), Updater::State::available) << c.name;
        EXPECT_EQ(u->statusText(),
                  "This copy is managed by your package manager or was built from source; update it there.")
            << c.name;
        EXPECT_EQ(u->selfUpdateNote(), u->statusText()) << c.name;
        EXPECT_FALSE(settings.contains("update.lastCheck")) << c.name;

        // Handed an offer anyway, it installs nothing and downloads nothing.
        UpdateFeed offer;
        offer.version = "2.0";
        offer.url = web.url("127.0.0.1", "/release.tar.gz").toString();
        // Puts the offer in place without a check, to reach installUpdate() in a state such a copy
        // wouldn't get to by itself. The URL is one the server really serves, so a download would
        // show in the request count.
        u->present(Updater::State::available, 0, {}, offer);
        test::await(u->installUpdate());
        EXPECT_EQ(u->statusText(),
                  "This build can't update itself. Download the new version from https://kestrin.app.");
        EXPECT_TRUE(u->installFailed()) << c.name;
        EXPECT_EQ(web.total(), 0) << c.name;
        EXPECT_FALSE(terminated) << c.name;
    }
    // A release build, installed: the same feed is read.
    auto release = updater();
    EXPECT_TRUE(release->canUpdateItself());
    EXPECT_EQ(release->selfUpdateNote(), "");
    check(*release, true);
    // The count runs over the whole test, so 1 also confirms that none of the copies above made a
    // request.
    EXPECT_EQ(web.total(), 1);
    EXPECT_EQ(release->state(), Updater::State::available);
}

// The whole update, 1.0 to 2.0 through the updater and the shipped script,
// in prefixes shared with other programs and the user's data: every foreign
// file is as it was, 2.0 runs, and its manifest lists exactly its files.
TEST_F(UpdaterTest, AnUpdateReplacesOnlyKestrinsFilesInASharedPrefix)
{
    struct Case {
        const char* name;
        QString prefix;
        bool shared;
    };
    // Paths are relative to the scratch folder. The last is kestrin2 because the fixture has
    // already made its own install at opt/kestrin.
    const Case cases[] = {
        {"~/.local, with the user's data and other programs", "home/.local", true},
        {"/usr/local, shared with other programs", "usr/local", true},
        {"/opt/kestrin, its own", "opt/kestrin2", false},
    };
    const QByteArray archive = test::releaseArchive("2.0");
    publish("2.0", archive, key, {{"size", archive.size()}});
    for (const Case& c : cases) {
        const QString p = tmp.file(c.prefix);
        test::makePrefix(p, "1.0");
        const QStringList data = c.shared ? test::addForeignFiles(p) : QStringList();
        // Taken before the update and leaving out the program's own files, so it records exactly
        // what the update must not touch.
        const auto before = test::foreignSnapshot(p, test::ownFiles(p));

        Updater::Host h = host();
        h.appRoot = p;
        h.dataFolders = data;
        auto u = updater(h);
        check(*u, true);
        ASSERT_EQ(u->state(), Updater::State::available) << c.name;
        test::await(u->installUpdate());
        ASSERT_EQ(u->state(), Updater::State::installing) << c.name << " " << qPrintable(u->statusText());

        ASSERT_TRUE(test::waitUntil(
            [&] {
                QFile mark(p + "/relaunched");
                return mark.open(QIODevice::ReadOnly) && mark.readAll().trimmed() == "2.0";
            },
            60000))
            << c.name;
        // The list of own files is read again because it differs between versions: only-1.0 goes
        // and only-2.0 comes.
        auto after = test::foreignSnapshot(p, test::ownFiles(p));
        after.remove("relaunched"); // written by the new version as it starts
        // Compared as text with an empty string, so a failure prints which files differ.
        EXPECT_EQ(test::snapshotDiff(before, after).toStdString(), "") << c.name;
        EXPECT_EQ(AppManifest::read(p)->version, "2.0") << c.name;
        EXPECT_EQ(test::installProblems(p).toStdString(), "") << c.name;
        const QStringList own = test::ownFiles(p);
        EXPECT_TRUE(own.contains("share/kestrin/only-2.0")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(p + "/share/kestrin/only-1.0")) << c.name;
        // All rows share one staging folder, so each must leave it without update folders or the
        // next row would fail here.
        EXPECT_TRUE(QDir(tmp.file("staging")).entryList({"kestrin-update-*"}, QDir::Dirs).isEmpty()) << c.name;
    }
}

// The update banner: which row shows for each state of the updater, its
// texts, and the strip as drawn over the main window's content (no height
// at all when there is nothing to say).
#include "base/Settings.h"
#include "update/UpdateRecovery.h"
#include "update/Updater.h"
#include "app/support/ViewProbe.h"
#include "app/update/UpdateBannerModel.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;
using State = Updater::State;

namespace {

// Builds an offer in which only the version and the notes vary; the address, hash and signature
// are fixed filler. Notes can be absent (nullopt) or present but empty, and the tests below use
// both forms.
UpdateFeed feed(QString version, std::optional<QStringList> notes)
{
    UpdateFeed f;
    f.version = std::move(version);
    f.url = "https://example.com/a.tar.gz";
    f.sha256 = "ab";
    f.signature = "cd";
    f.notes = std::move(notes);
    return f;
}

// Each test gets its own folder and settings file, so a stored "just updated" mark can't reach
// another test. `dir` must stay declared before `settings`, whose path is built from it.
class BannerTest : public ::testing::Test {
protected:
    // Makes an updater whose feed address is port 1 on this machine, so the tests set its state
    // with present() instead of fetching a feed. The default running version, 1.0, is the same one
    // the tests store as update.installedVersion.
    std::unique_ptr<Updater> updater(const QString& running = "1.0")
    {
        Updater::Host host;
        host.version = running;
        return std::make_unique<Updater>(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
    }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
};

} // namespace

TEST_F(BannerTest, RowFollowsTheUpdater)
{
    // One updater state and the row expected for it; an empty `row` means the banner has nothing
    // to show.
    struct Case {
        const char* name;
        State state;
        double fraction;
        QString message;
        bool dismissed;
        bool justUpdated;
        QString row;
    };
    // The cases also fix which row wins. A put-off offer gives way to "updated" when an update was
    // just installed. Both kinds of failure share State::failed and fraction 0, so the message
    // decides: one starting "Couldn't check for updates:" gives no row, while the corrupted
    // download gives "failure".
    const Case cases[] = {
        {"nothing", State::idle, 0, {}, false, false, ""},
        {"offer", State::available, 0, {}, false, false, "offer"},
        {"offer put off", State::available, 0, {}, true, false, ""},
        {"offer put off, just updated", State::available, 0, {}, true, true, "updated"},
        {"download", State::downloading, 0.0, {}, false, false, "progress"},
        {"install", State::installing, 0, {}, false, false, "installing"},
        {"failed download", State::failed, 0, "The download was corrupted, so it was not installed. Try again.", false,
         false, "failure"},
        {"failed check", State::failed, 0, "Couldn't check for updates: The update server didn't answer properly.",
         false, false, ""},
        {"failed check, just updated", State::failed, 0, "Couldn't check for updates: no route.", false, true,
         "updated"},
        {"up to date", State::upToDate, 0, {}, false, false, ""},
    };
    for (const Case& c : cases) {
        // The mark is stored before updater() runs, so it is already there whether it is read at
        // construction or later.
        if (c.justUpdated) {
            settings.setString("update.installedVersion", "1.0");
            settings.setStringList("update.installedNotes", {"One", "Two"});
        } else {
            // The settings outlive each pass of the loop, so without this the "download" case
            // would still carry the mark from the case before it. The notes list stays behind, and
            // the empty row expected for "up to date" shows that notes without a version bring up
            // nothing.
            settings.remove("update.installedVersion");
        }
        auto u = updater();
        // Only the available state comes with a feed; the other states are presented without one.
        u->present(c.state, c.fraction, c.message,
                   c.state == State::available ? std::optional(feed("2.0", QStringList{"A"})) : std::nullopt);
        // Set after present(), so the flag the model sees is the case's own whatever present()
        // does to it. The model is attached last and has to work out its row from a state already
        // in place.
        u->setDismissed(c.dismissed);
        UpdateBannerModel m;
        m.setUpdater(u.get());
        EXPECT_EQ(m.row(), c.row) << c.name;
    }
}

TEST_F(BannerTest, Texts)
{
    auto u = updater();
    UpdateBannerModel m;
    m.setUpdater(u.get());
    u->present(State::downloading, 0.0);
    EXPECT_EQ(m.progressText(), "Downloading the update… 0%");
    // The percentage is cut, not rounded: 0.999 is 99.9%, which rounding would show as 100% with
    // the download still running. The updater's own status text has to give the same figure.
    u->present(State::downloading, 0.999);
    EXPECT_EQ(m.progressText(), "Downloading the update… 99%");
    EXPECT_EQ(u->statusText(), "Downloading… 99%");
    u->present(State::available, 0, {}, feed("2.1", QStringList{"Faster", "Nicer"}));
    EXPECT_EQ(m.offerText(), "Version 2.1 is available.");
    EXPECT_EQ(m.offerNotes(), QStringList({"Faster", "Nicer"}));

    // The stored version equals the running one, and a fresh updater is made once it is in place.
    // The model is then moved to that updater and must drop the offer it took from the first.
    settings.setString("update.installedVersion", "1.0");
    settings.setStringList("update.installedNotes", {"Faster", "Nicer"});
    auto after = updater();
    m.setUpdater(after.get());
    EXPECT_EQ(m.updatedText(), "Updated to version 1.0.");
    EXPECT_EQ(m.updatedNotes(), "Faster · Nicer");
    // Acknowledging also removes the stored version, so the row has nothing left to bring it back
    // at a later start.
    m.acknowledge();
    EXPECT_EQ(m.row(), "");
    EXPECT_FALSE(settings.contains("update.installedVersion"));
}

TEST_F(BannerTest, LaterHidesTheOfferUntilTheUserChecks)
{
    auto u = updater();
    // An offer without any notes still has to show its row.
    u->present(State::available, 0, {}, feed("2.0", std::nullopt));
    UpdateBannerModel m;
    m.setUpdater(u.get());
    ASSERT_EQ(m.row(), "offer");
    // The put-off flag lands on the updater, not just in the model, and the row empties while the
    // state is still available.
    m.later();
    EXPECT_TRUE(u->dismissed());
    EXPECT_EQ(m.row(), "");
}

TEST_F(BannerTest, DrawnRows)
{
    // The updater and the model are declared before the probe, so they are destroyed after the
    // view that is bound to them.
    auto u = updater();
    UpdateBannerModel model;
    model.setUpdater(u.get());
    QVariantMap props;
    props.insert("model", QVariant::fromValue(&model));
    ViewProbe probe("UpdateBanner.qml", props, QSize(900, 200));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    // The probe's window stays 200 high, so the banner's implicit height is what tells whether the
    // strip takes up room.
    auto* banner = probe.view();

    // Nothing to say: no height at all.
    EXPECT_EQ(banner->implicitHeight(), 0);
    EXPECT_FALSE(banner->isVisible());

    u->present(State::available, 0, {}, feed("2.0", QStringList{"Faster search"}));
    // The banner is already on screen and follows the updater through the model, so a frame has to
    // pass before its new layout is measured.
    probe.waitForFrame();
    EXPECT_GT(banner->implicitHeight(), 20);
    // Between 20 and 60 leaves room for font differences but still rules out a collapsed strip or
    // one that fills the window.
    EXPECT_LT(banner->implicitHeight(), 60);
    EXPECT_TRUE(banner->isVisible());
    ASSERT_TRUE(probe.item("bannerOfferText"));
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerOfferText")));
    EXPECT_EQ(ViewProbe::text(probe.item("bannerOfferText")), "Version 2.0 is available.");
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerWhatsNew")));
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerUpdateNow")));
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerLater")));
    EXPECT_TRUE(probe.inside(probe.item("bannerUpdateNow")));
    // "Update now" sits right of "Later", at the trailing edge.
    EXPECT_GT(ViewProbe::sceneRect(probe.item("bannerUpdateNow")).x(),
              ViewProbe::sceneRect(probe.item("bannerLater")).x());
    // The window is 900 wide, so the button must end within 50 of its right edge.
    EXPECT_GT(ViewProbe::sceneRect(probe.item("bannerUpdateNow")).right(), 850);

    // With an empty notes list there is nothing to unfold, so only "What's new" goes; the offer
    // can still be accepted.
    u->present(State::available, 0, {}, feed("2.0", QStringList{}));
    probe.waitForFrame();
    EXPECT_FALSE(ViewProbe::shows(probe.item("bannerWhatsNew")));
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerUpdateNow")));

    u->present(State::downloading, 0.0);
    probe.waitForFrame();
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerProgressBar")));
    EXPECT_EQ(probe.item("bannerProgressBar")->width(), 160);
    EXPECT_EQ(ViewProbe::text(probe.item("bannerProgressText")), "Downloading the update… 0%");
    EXPECT_FALSE(ViewProbe::shows(probe.item("bannerUpdateNow")));

    u->present(State::installing);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(probe.item("bannerInstallingText")), "Installing. Kestrin will restart in a moment.");
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerInstallingSpinner")));

    // The repeated part alone is 40 times 17 characters, 680 in all. The text must stop at three
    // lines and leave the dismiss button inside the window.
    const QString longFailure =
        "The download failed (the server said 500). " + QString("More words here. ").repeated(40);
    u->present(State::failed, 0, longFailure);
    probe.waitForFrame();
    QQuickItem* failure = probe.item("bannerFailureText");
    EXPECT_TRUE(ViewProbe::shows(failure));
    EXPECT_TRUE(ViewProbe::shows(probe.item("bannerDismiss")));
    EXPECT_LE(failure->property("lineCount").toInt(), 3);
    EXPECT_TRUE(probe.inside(probe.item("bannerDismiss")));

    // The state stays failed and only the message changes, yet the strip must close: a check that
    // failed isn't reported here.
    u->present(State::failed, 0, "Couldn't check for updates: The update server didn't answer properly.");
    EXPECT_TRUE(probe.waitFor([&] { return !banner->isVisible(); }));
    EXPECT_EQ(banner->implicitHeight(), 0);
    EXPECT_FALSE(banner->isVisible());
}

// "Update now" that fails, in a copy that can't update itself or on a
// download that never comes: the strip stays, says why and what to do.
TEST_F(BannerTest, AFailedUpdateNowShowsTheFailureAndTheWayOut)
{
    // `release` decides whether the host passes for a copy that can update itself, and `wayOut` is
    // the separate advice line, empty when none may show.
    struct Case {
        const char* name;
        bool release;
        QString url;
        QString failure; // empty: a transport error, whatever its words
        QString wayOut;
    };
    // The first failure already says where to download the new version, so a separate way out
    // would repeat it. The second carries only the transport error's words and needs the extra
    // line.
    const Case cases[] = {
        {"a build that can't update itself", false, "https://example.com/a.tar.gz",
         "This build can't update itself. Download the new version from https://kestrin.app.", ""},
        {"a download that never comes", true, "http://127.0.0.1:1/a.tar.gz", "",
         "Try again later, or download the new version from https://kestrin.app."},
    };
    for (const Case& c : cases) {
        Updater::Host host;
        host.version = "1.0";
        host.releaseBuild = c.release;
        host.appRoot = c.release ? dir.path() : QString();
        Updater u(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
        UpdateBannerModel model;
        model.setUpdater(&u);
        QVariantMap props;
        props.insert("model", QVariant::fromValue(&model));
        ViewProbe probe("UpdateBanner.qml", props, QSize(900, 200));
        ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());

        UpdateFeed offer = feed("2.0", QStringList{"A"});
        // Replaces the filler address from feed(): the second case downloads from port 1 on this
        // machine, which fails without going out to the network.
        offer.url = c.url;
        u.present(State::available, 0, {}, offer);
        probe.waitForFrame();
        ASSERT_TRUE(ViewProbe::shows(probe.item("bannerUpdateNow"))) << c.name;
        // Waits for the whole attempt to end, so the row read below is its outcome and not a
        // passing download state.
        test::await(u.installUpdate());
        probe.waitForFrame();

        EXPECT_EQ(model.row(), "failure") << c.name;
        EXPECT_TRUE(probe.view()->isVisible()) << c.name;
        QQuickItem* text = probe.item("bannerFailureText");
        EXPECT_TRUE(ViewProbe::shows(text)) << c.name;
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(ViewProbe::text(text), c.failure) << c.name;
        } else {
            // The wording of a transport error can differ between systems, so only its presence is
            // checked.
            EXPECT_FALSE(ViewProbe::text(text).isEmpty()) << c.name;
        }
        EXPECT_EQ(ViewProbe::shows(probe.item("bannerFailureWayOut")), !c.wayOut.isEmpty()) << c.name;
        if (!c.wayOut.isEmpty()) {
            EXPECT_EQ(ViewProbe::text(probe.item("bannerFailureWayOut")), c.wayOut) << c.name;
        }
        EXPECT_TRUE(probe.inside(probe.item("bannerDismiss"))) << c.name;
        EXPECT_FALSE(ViewProbe::shows(probe.item("bannerUpdateNow"))) << c.name;

        // Dismiss puts it away, even where no check can follow.
        model.dismissFailure();
        EXPECT_TRUE(test::waitUntil([&] { return model.row().isEmpty(); }, 20000)) << c.name;
    }
}

// A start that found an update cut short it couldn't finish shows it from
// the first frame: what happened, which version runs, and the one way out;
// no other way out is added.
TEST_F(BannerTest, AnUpdateLeftCutShortIsShownFromTheStart)
{
    // The notices expected for statuses 3 and 6 name version 1.0, the one in this manifest.
    // outcomeOf() is given just a status and this folder.
    QDir().mkpath(dir.file("prefix/share/kestrin"));
    QFile manifest(dir.file("prefix/share/kestrin/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(
        R"({"identifier": "app.kestrin.Kestrin", "version": "1.0", "program": "lib/kestrin/Kestrin", "files": []})");
    // QFile buffers what it writes; closing puts the manifest on disk before outcomeOf() can look
    // for it.
    manifest.close();
    struct Case {
        int status; // the recovery script's
        QString text;
    };
    const QString prefix = dir.file("prefix");
    // Statuses 3 and 6 leave a whole version running, so their notices name it. Status 5 stopped
    // half way and promises no working version. With 6 the journal is damaged, so reinstalling is
    // the only advice.
    const Case cases[] = {
        {3, "An update of Kestrin in " + prefix
                + " was cut short, and this account can't write there to finish it. "
                  "Version 1.0 is whole and runs meanwhile; ask your administrator to start Kestrin once."},
        {5, "An update of Kestrin in " + prefix
                + " was cut short half way, and this account can't write there to "
                  "finish it. Ask your administrator to start Kestrin once, or reinstall Kestrin."},
        {6, "An update of Kestrin in " + prefix
                + " was cut short and its journal is damaged, so it can't be "
                  "finished. Version 1.0 is whole and runs meanwhile; reinstall Kestrin to clear this."},
    };
    for (const Case& c : cases) {
        const UpdateRecovery::Outcome found = UpdateRecovery::outcomeOf(c.status, prefix);
        EXPECT_EQ(found.notice, c.text) << c.status;
        Updater::Host host;
        host.version = "1.0";
        // The notice enters through the host when the updater is made. present() is never called
        // here, so the failure row must come from construction alone.
        host.interruptedUpdate = found.notice;
        Updater u(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
        UpdateBannerModel model;
        model.setUpdater(&u);
        QVariantMap props;
        props.insert("model", QVariant::fromValue(&model));
        ViewProbe probe("UpdateBanner.qml", props, QSize(900, 200));
        ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
        EXPECT_EQ(model.row(), "failure") << c.status;
        EXPECT_TRUE(probe.view()->isVisible()) << c.status;
        EXPECT_EQ(ViewProbe::text(probe.item("bannerFailureText")), c.text) << c.status;
        // The notice already ends with what to do, so the advice line used for a failed download
        // must stay hidden.
        EXPECT_FALSE(ViewProbe::shows(probe.item("bannerFailureWayOut"))) << c.status;
    }
    // Nothing left cut short: nothing to say.
    EXPECT_EQ(UpdateRecovery::outcomeOf(0, prefix).notice, "");
}

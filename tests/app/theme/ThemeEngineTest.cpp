// The theme engine: restoring, clamping, applying looks with and without font
// downloads, and looks that change while fonts download.
#include "base/Settings.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// A font source whose downloads finish when the test says so.
class FakeFonts : public QObject {
    Q_OBJECT
public:
    QSet<QString> installed;
    QStringList failing;
    QList<QStringList> requests;
    // Read once, when a download starts: clearing it later lets new downloads through but leaves
    // one that already waits suspended until release().
    bool holdDownloads = false;
    int registered = 0;

    // The callbacks read this object when they are called, so a test may change the lists after
    // the engine is built. They hold a bare pointer to it, so it has to outlive the engine.
    ThemeEngine::FontSource source()
    {
        return {[this] { ++registered; }, [this] { return installed; },
                [this](QStringList families) { return download(std::move(families)); }};
    }

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    // Logs the request before it can wait, so a held download already shows in `requests`. QCoro
    // tasks start at once, so with nothing held this runs to its end inside the call and needs no
    // event loop.
    QCoro::Task<QStringList> download(QStringList families)
    {
        requests.append(families);
        if (holdDownloads)
            co_await qCoro(this, &FakeFonts::released);
        QStringList failed;
        // `failing` is looked at only after the wait, so a test can decide the outcome while the
        // download is held.
        for (const QString& f : families)
            if (failing.contains(f))
                failed.append(f);
            else
                installed.insert(f);
        co_return failed;
    }
};

class ThemeEngineTest : public ::testing::Test {
protected:
    // Engines write to Theme's static state, which outlives them; without this reset a test would
    // start with the look of the one before.
    void TearDown() override
    {
        Theme::setCurrent(std::nullopt);
        Theme::setTextScale(1.1);
        Theme::setVariety(1.0);
    }
    // Declared before `settings`, whose initialiser needs its path: members are built in this
    // order and destroyed in reverse.
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    FakeFonts fonts;
};

} // namespace

TEST_F(ThemeEngineTest, FirstLaunchIsTheSystemLook)
{
    ThemeEngine engine(settings, fonts.source());
    EXPECT_EQ(fonts.registered, 1);
    EXPECT_FALSE(engine.current());
    EXPECT_EQ(engine.textScale(), 1.1);
    EXPECT_EQ(engine.variety(), 1.0);
    EXPECT_EQ(engine.version(), 0);
    EXPECT_TRUE(Theme::isSystemLook());
}

// A stored 3.0 comes back as it is, though setText() would cut it to 1.7. Restoring isn't counted
// as a change, so the version stays 0.
TEST_F(ThemeEngineTest, RestoresTheStoredChoiceUnclampedAndDownloadsNothing)
{
    settings.setString("theme.preset", "nord");
    settings.setDouble("theme.textScale", 3.0);
    settings.setDouble("theme.variety", 0.9);
    ThemeEngine engine(settings, fonts.source());
    ASSERT_TRUE(engine.current());
    EXPECT_EQ(engine.current()->name, "Slate");
    EXPECT_EQ(Theme::current()->id, "nord");
    EXPECT_EQ(engine.textScale(), 3.0);
    EXPECT_EQ(Theme::textScale(), 3.0);
    EXPECT_EQ(Theme::variety(), 0.9);
    EXPECT_EQ(engine.version(), 0);
    EXPECT_TRUE(fonts.requests.isEmpty());
}

// "sepia" isn't in the preset table; "minimal" is, but as the system look, which the engine
// reports as no preset.
TEST_F(ThemeEngineTest, UnknownOrSystemStoredIdGivesTheSystemLook)
{
    for (const char* id : {"sepia", "minimal"}) {
        settings.setString("theme.preset", id);
        ThemeEngine engine(settings, fonts.source());
        EXPECT_FALSE(engine.current()) << id;
    }
}

// Text scale is kept within 0.85 to 1.7 and variety within 0.8 to 1.5; a value left out stays as
// it was. Each call counts as one change, saved or not, hence version 3 at the end.
TEST_F(ThemeEngineTest, SetTextClampsAndSavesBoth)
{
    ThemeEngine engine(settings, fonts.source());
    engine.setText(2.0, std::nullopt, true);
    EXPECT_EQ(engine.textScale(), 1.7);
    EXPECT_EQ(settings.doubleValue("theme.textScale", 0), 1.7);
    EXPECT_EQ(settings.doubleValue("theme.variety", 0), 1.0); // both written
    engine.setText(0.5, 0.1, false);
    EXPECT_EQ(engine.textScale(), 0.85);
    EXPECT_EQ(engine.variety(), 0.8);
    EXPECT_EQ(Theme::variety(), 0.8);
    EXPECT_EQ(settings.doubleValue("theme.textScale", 0), 1.7); // not saved
    engine.setText(std::nullopt, 9, true);
    EXPECT_EQ(engine.variety(), 1.5);
    EXPECT_EQ(engine.textScale(), 0.85);
    EXPECT_EQ(engine.version(), 3);
}

TEST_F(ThemeEngineTest, ApplyingWithInstalledFontsDownloadsNothing)
{
    fonts.installed = {"Lora", "Playfair Display"};
    ThemeEngine engine(settings, fonts.source());
    QSignalSpy loading(&engine, &ThemeEngine::fontsLoadingChanged);
    engine.apply(*Preset::find("paper"), true);
    EXPECT_EQ(engine.version(), 1);
    EXPECT_EQ(engine.currentId(), "paper");
    EXPECT_EQ(settings.stringValue("theme.preset"), "paper");
    EXPECT_TRUE(fonts.requests.isEmpty());
    EXPECT_EQ(loading.count(), 0);
}

TEST_F(ThemeEngineTest, FailedFontsLeaveANotice)
{
    fonts.installed = {"Lora"};
    fonts.failing = {"Playfair Display"};
    ThemeEngine engine(settings, fonts.source());
    engine.apply(*Preset::find("paper"), false);
    ASSERT_EQ(fonts.requests.size(), 1);
    EXPECT_EQ(fonts.requests[0], QStringList({"Lora", "Playfair Display"})); // the whole list
    // One change for the look and one more when its download ends; with the fonts installed it
    // would be 1.
    EXPECT_EQ(engine.version(), 2);
    EXPECT_EQ(engine.currentId(), "paper");
    EXPECT_FALSE(engine.fontsLoading());
    EXPECT_EQ(engine.notice(), QString("Couldn't download Playfair Display. Using the system font for now."));
    EXPECT_FALSE(settings.contains("theme.preset"));
    // The next apply clears it.
    engine.apply(*Preset::find("minimal"), true);
    EXPECT_FALSE(engine.notice());
    EXPECT_FALSE(engine.current());
}

// The system look is stored as a missing key, not as "minimal".
TEST_F(ThemeEngineTest, ApplyingTheSystemLookRemovesTheSavedChoice)
{
    settings.setString("theme.preset", "rose");
    ThemeEngine engine(settings, fonts.source());
    fonts.installed = {"DM Sans", "DM Serif Display"};
    engine.apply(*Preset::find("minimal"), true);
    EXPECT_FALSE(engine.current());
    EXPECT_FALSE(Theme::current());
    EXPECT_FALSE(settings.contains("theme.preset"));
}

TEST_F(ThemeEngineTest, ALaterLookWinsOverAnEarlierDownload)
{
    fonts.holdDownloads = true;
    ThemeEngine engine(settings, fonts.source());
    engine.apply(*Preset::find("paper"), false); // waits on its download
    EXPECT_TRUE(engine.fontsLoading());
    const int afterPaper = engine.version();
    // Paper's download is past this flag and goes on waiting; rose needs none, as its families are
    // installed.
    fonts.holdDownloads = false;
    fonts.installed = {"DM Sans", "DM Serif Display"};
    engine.apply(*Preset::find("rose"), false);
    EXPECT_EQ(engine.currentId(), "rose");
    EXPECT_EQ(engine.version(), afterPaper + 1);
    // Makes the outdated download end in failure: it must then neither raise the version nor leave
    // a notice about a look no longer shown.
    fonts.failing = {"Lora"};
    fonts.release();
    EXPECT_TRUE(test::waitUntil([&] { return !engine.fontsLoading(); }, 2000));
    EXPECT_EQ(engine.version(), afterPaper + 1);
    EXPECT_FALSE(engine.notice());
    EXPECT_EQ(engine.currentId(), "rose");
}

#include "ThemeEngineTest.moc"

// The models behind the settings window's panes, each over scratch settings
// and files: what each control shows, what it stores, and what acts when a
// switch changes (and nothing when the window merely opens).
#include "base/FileError.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "models/ModelError.h"
#include "capture/GlobalHotKey.h"
#include "update/Updater.h"
#include "app/settings/AgentsPaneModel.h"
#include "app/settings/CapturePaneModel.h"
#include "app/settings/GeneralPaneModel.h"
#include "app/settings/HomePaneModel.h"
#include "app/settings/ModelsPaneModel.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::test;
using State = Updater::State;

namespace {

// Drives the pane models directly, without opening a window: a test calls a setter, then reads
// back what the model shows and what reached the scratch settings, the access file or a fake.
// Effects outside the model go through functions the tests supply, which record calls or fail on
// demand. Tasks a model returns are run to their end with await, while work that finishes later by
// itself is polled with waitUntil. Objects that the supplied functions refer to are declared
// before the model that calls them, so they outlive it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

// An installed release, which checks for updates; `release` false: a build
// from source, which never does.
std::unique_ptr<Updater> makeUpdater(Settings& settings, bool release = true)
{
    Updater::Host host;
    host.version = "1.2.3";
    host.releaseBuild = release;
    host.appRoot = release ? QStringLiteral("/opt/kestrin") : QString();
    // The feed is a loopback port, so no outside server is involved. Callers declare their
    // settings before the updater, and so settings is destroyed after it.
    return std::make_unique<Updater>(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
}

} // namespace

TEST(GeneralPane, UpdateRowsFollowTheUpdater)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    auto updater = makeUpdater(settings);
    GeneralPaneModel pane(settings, *updater, nullptr);
    EXPECT_EQ(pane.version(), "1.2.3");
    // One row for each updater state, with what the pane's check button and its update button must
    // then show.
    struct Case {
        State state;
        QString title;
        bool enabled;
        bool updateNow;
    };
    // The three busy states share one title and a disabled button, so a second check can't be
    // started over a running one. A failed check leaves the button enabled for another try, and
    // only an available update offers to install.
    const Case cases[] = {
        {State::idle, "Check for Updates", true, false},     {State::checking, "Checking…", false, false},
        {State::downloading, "Checking…", false, false},     {State::installing, "Checking…", false, false},
        {State::available, "Check for Updates", true, true}, {State::failed, "Check for Updates", true, false},
        {State::upToDate, "Check for Updates", true, false},
    };
    UpdateFeed f;
    f.version = "2.0";
    for (const Case& c : cases) {
        // Puts the updater straight into the state, with no request made. The feed goes along only
        // for the available state; for the others it is nullopt.
        updater->present(c.state, 0, "Failed.", c.state == State::available ? std::optional(f) : std::nullopt);
        EXPECT_EQ(pane.checkTitle(), c.title);
        EXPECT_EQ(pane.checkEnabled(), c.enabled);
        EXPECT_EQ(pane.updateNowShown(), c.updateNow);
    }
    // Reads the state the loop left behind, which is its last row, upToDate. A row added after
    // that one would change this text.
    EXPECT_EQ(pane.statusText(), "You're up to date.");
    pane.setAutoCheck(false);
    // The fallback is the opposite of the expected value, so false can only come from a stored
    // setting, not from a missing one.
    EXPECT_FALSE(settings.boolValue("update.auto", true));
    EXPECT_TRUE(pane.selfUpdateNote().isEmpty());

    // A build from source says why in one line, and offers no check.
    auto source = makeUpdater(settings, false);
    GeneralPaneModel sourcePane(settings, *source, nullptr);
    EXPECT_EQ(sourcePane.selfUpdateNote(),
              "This copy is managed by your package manager or was built from source; update it there.");
    // With updating out of the question, the note takes the place of the status, even though this
    // updater was never put into any state.
    EXPECT_EQ(sourcePane.statusText(), sourcePane.selfUpdateNote());
    EXPECT_FALSE(sourcePane.checkEnabled());
    EXPECT_FALSE(sourcePane.updateNowShown());
}

TEST(GeneralPane, WhatIsSent)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    auto updater = makeUpdater(settings);
    GeneralPaneModel pane(settings, *updater, nullptr);
    // With nothing stored yet, sharing is on.
    EXPECT_TRUE(pane.shareUsage());
    const QString text = pane.usageText();
    // More than three line breaks show that the text is indented for reading rather than one
    // compact line; the key scan below relies on that layout.
    EXPECT_GT(text.count('\n'), 3) << qPrintable(text);
    const QJsonObject payload = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString firstId = payload.value("id").toString();
    EXPECT_FALSE(firstId.isEmpty());
    // Keys written in sorted order.
    QStringList keys;
    // Indented JSON from Qt puts top-level keys after four spaces and nested ones after eight, so
    // the prefix picks the top level only. Splitting at the quotes, a line such as `    "id": "x"`
    // has "id" as its field 1.
    for (const QString& line : text.split('\n'))
        if (line.startsWith("    \""))
            keys.append(line.section('"', 1, 1));
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(keys, sorted);

    pane.setShareUsage(false);
    // Turning sharing off deletes the id instead of keeping it for later, so turning it on again
    // must make a new one, as the last check confirms.
    EXPECT_FALSE(settings.contains("usage.id"));
    EXPECT_EQ(pane.usageText(), "Nothing: sharing is off.");
    pane.setShareUsage(true);
    const QString secondId = QJsonDocument::fromJson(pane.usageText().toUtf8()).object().value("id").toString();
    EXPECT_FALSE(secondId.isEmpty());
    EXPECT_NE(secondId, firstId);
}

namespace {

// A key service held in memory. The functions it hands out capture this object, so it must outlive
// the pane that uses them; the tests declare it first.
struct FakeKeys {
    QString stored;
    // Makes save return normally without storing anything, like a write that is lost without an
    // error.
    bool dropSaves = false;
    int checks = 0;

    ModelsPaneModel::KeyService service()
    {
        ModelsPaneModel::KeyService k;
        // The key is taken by value, so the coroutine's frame holds its own copy. A refusal is an
        // exception whose message the pane shows as it is.
        k.check = [this](QString key) -> QCoro::Task<void> {
            ++checks;
            if (key.trimmed().isEmpty())
                throw ModelError("Paste your OpenRouter key first.");
            if (key.contains("bad"))
                throw ModelError("OpenRouter rejected that key. Check that you copied all of it.");
            co_return;
        };
        // Stores the trimmed key, so " sk-or-v1-good " is read back as "sk-or-v1-good".
        k.save = [this](const QString& key) {
            if (!dropSaves)
                stored = key.trimmed();
        };
        // Reads whatever was really stored; after a dropped save that is still the empty string,
        // which is how the pane can tell.
        k.load = [this] { return stored; };
        return k;
    }
};

} // namespace

TEST(ModelsPane, SavingAndRemovingTheKey)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    Store store;
    // Set outright, so the test doesn't depend on what the Store found when it was made.
    store.setHasKey(false);
    FakeKeys keys;
    ModelsPaneModel pane(settings, keys.service());
    pane.setStore(&store);

    EXPECT_FALSE(pane.saveEnabled());
    EXPECT_EQ(pane.keyPlaceholder(), "sk-or-v1-…");

    pane.setKey("   ");
    // Any text enables saving, even three spaces; it is the key check that refuses them, and the
    // typed text stays in the field.
    EXPECT_TRUE(pane.saveEnabled());
    await(pane.saveKey());
    EXPECT_EQ(pane.message(), "Paste your OpenRouter key first.");
    EXPECT_EQ(pane.key(), "   ");
    EXPECT_FALSE(store.hasKey());

    pane.setKey(" sk-or-v1-good ");
    await(pane.saveKey());
    EXPECT_EQ(pane.message(), "Key saved.");
    // The field is emptied only after a successful save; a refused key stays there to be
    // corrected.
    EXPECT_EQ(pane.key(), "");
    EXPECT_TRUE(store.hasKey());
    EXPECT_EQ(keys.stored, "sk-or-v1-good");
    EXPECT_EQ(pane.keyPlaceholder(), "Saved. Paste a new key to replace it");
    EXPECT_FALSE(pane.checking());

    // A refused key leaves the stored one in place.
    pane.setKey("sk-or-v1-bad");
    await(pane.saveKey());
    EXPECT_EQ(pane.message(), "OpenRouter rejected that key. Check that you copied all of it.");
    EXPECT_EQ(keys.stored, "sk-or-v1-good");
    EXPECT_EQ(pane.key(), "sk-or-v1-bad");

    pane.removeKey();
    EXPECT_FALSE(store.hasKey());
    // Removing the key doesn't touch the message, so the refusal from the last save is still
    // shown, while the placeholder is back to the one for no key.
    EXPECT_EQ(pane.message(), "OpenRouter rejected that key. Check that you copied all of it.");
    EXPECT_EQ(pane.keyPlaceholder(), "sk-or-v1-…");
}

TEST(ModelsPane, SaysKeySavedOnlyWhenTheKeyReadsBack)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    Store store;
    store.setHasKey(false);
    FakeKeys keys;
    keys.dropSaves = true; // the file is never written
    ModelsPaneModel pane(settings, keys.service());
    pane.setStore(&store);
    pane.setKey("sk-or-v1-good");
    await(pane.saveKey());
    // The check accepts this key and save reports no error, so the lost write shows only when the
    // key is read back. The exact wording is left open; the message just may not claim success or
    // be empty.
    EXPECT_NE(pane.message(), "Key saved.");
    EXPECT_FALSE(pane.message().isEmpty());
    EXPECT_FALSE(store.hasKey());
    EXPECT_EQ(pane.key(), "sk-or-v1-good"); // still there to try again
}

TEST(ModelsPane, ModelIdsAreStoredAsTyped)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    FakeKeys keys;
    ModelsPaneModel pane(settings, keys.service());
    EXPECT_EQ(pane.model(), "google/gemini-3.8-flash");
    EXPECT_EQ(pane.voiceModel(), "google/gemini-3.8-flash");
    pane.setModel("anthropic/claude");
    // An empty voice model is a choice and is stored as one.
    pane.setVoiceModel("");
    EXPECT_EQ(settings.stringValue("model"), "anthropic/claude");
    EXPECT_TRUE(settings.contains("voiceModel"));
    // With the key missing this would return "x"; an empty string shows that the empty value
    // itself was stored.
    EXPECT_EQ(settings.stringValue("voiceModel", "x"), "");
}

TEST(CapturePane, SwitchesStoreAndTheShortcutFollows)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    QList<bool> shortcut;
    // The action is static and refers to a local list, so it has to be cleared before this test
    // returns.
    CapturePaneModel::setShortcutAction([&](bool on) { shortcut.append(on); });
    {
        CapturePaneModel pane(settings);
        EXPECT_TRUE(pane.captureKey());
        EXPECT_FALSE(pane.readLinks());
        EXPECT_TRUE(pane.linkPreviews());
        EXPECT_TRUE(shortcut.isEmpty()); // opening does nothing
        pane.setCaptureKey(false);
        pane.setCaptureKey(true);
        pane.setLinkPreviews(false);
        pane.setReadLinks(true);
        // Four switches were changed but only the two shortcut changes are listed, in order: the
        // link switches are stored without calling the action.
        EXPECT_EQ(shortcut, QList<bool>({false, true}));
        // Each fallback here is the opposite of the value expected, so a switch that failed to
        // store would be noticed.
        EXPECT_FALSE(settings.boolValue("linkPreviews", true));
        EXPECT_TRUE(settings.boolValue("links.enrich", false));
        EXPECT_TRUE(settings.boolValue("capture.hotkey", false));
    }
    // Done after the pane is gone and while the list still exists, so no later test can call into
    // a destroyed local.
    CapturePaneModel::setShortcutAction({});
}

namespace {

// A desktop that grants or refuses the shortcut at once.
class AnsweringGrabber final : public HotKeyGrabber {
public:
    // The one answer this grabber will give: an empty Result stands for a granted shortcut, a code
    // with a message for a refused one.
    explicit AnsweringGrabber(Result answer) : answer_(std::move(answer)) {}
    // The handler is dropped, so no key press ever arrives; these tests look only at binding.
    void listen(std::function<void()>) override {}
    void stopListening() override {}
    // Answers before returning, so registerKey has its result at once and the tests need no
    // waiting.
    void grab(std::function<void(const Result&)> done) override { done(answer_); }
    void release() override {}
    QString place() const override { return QStringLiteral("bound through the desktop portal"); }

private:
    Result answer_;
};

} // namespace

// The footnote says what a capture takes in the session it runs in.
TEST(CapturePane, FootnoteIsTrueToTheSession)
{
    const QString x11 = CapturePaneModel::captureFootnote(DesktopSession::Kind::x11);
    const QString wayland = CapturePaneModel::captureFootnote(DesktopSession::Kind::wayland);
    EXPECT_TRUE(x11.startsWith("Works from any app: it snaps the window you're in (in a browser it also reads the "
                               "page)"))
        << x11.toStdString();
    EXPECT_TRUE(x11.contains("On this X11 desktop Kestrin takes the window's picture itself.")) << x11.toStdString();
    // The portal's shot is the whole screen, and no page address is read there.
    EXPECT_TRUE(wayland.startsWith("Works from any app: it snaps your whole screen")) << wayland.toStdString();
    EXPECT_TRUE(wayland.contains("On Wayland the desktop takes the picture through its screenshot portal and may ask "
                                 "you first; no page address is read."))
        << wayland.toStdString();
    // Guards against the X11 promises slipping into the Wayland text, where the shot is the whole
    // screen and no address is read.
    EXPECT_FALSE(wayland.contains("window you're in"));
    EXPECT_FALSE(wayland.contains("reads the page"));
    // The warning about passwords must close both texts, whichever way the picture is taken.
    for (const QString& text : {x11, wayland}) {
        EXPECT_TRUE(text.endsWith("The screenshot is sent to the AI to read, so passwords on screen can't be masked."));
        EXPECT_FALSE(text.contains("don't allow"));
    }
}

TEST(CapturePane, SaysWhereTheShortcutIsBoundAndOnWhichDesktop)
{
    using Kind = DesktopSession::Kind;
    struct Case {
        QString desktop;
        Kind session;
        QString said;
    };
    // The desktop name may be a colon-separated list: "ubuntu:GNOME" is said as "GNOME". "KDE" is
    // spelled out as "KDE Plasma", "XFCE" stays as it is, and with neither a name nor a session
    // the text falls back to "This desktop".
    for (const Case& c :
         {Case{"GNOME", Kind::wayland, "GNOME on Wayland"}, Case{"ubuntu:GNOME", Kind::x11, "GNOME on X11"},
          Case{"KDE", Kind::wayland, "KDE Plasma on Wayland"}, Case{"XFCE", Kind::x11, "XFCE on X11"},
          Case{"", Kind::none, "This desktop"}})
        EXPECT_EQ(CapturePaneModel::desktopSession(c.desktop, c.session), c.said) << c.desktop.toStdString();

    TempDir dir;
    Settings settings(dir.file("settings.json"));
    ScopedShared<Settings> useSettings(settings);
    test::ScopedEnv env;
    // The pane takes the desktop's name from this variable, so it is fixed here instead of
    // depending on where the tests run.
    env.set("XDG_CURRENT_DESKTOP", "KDE");
    GlobalHotKey bound(std::make_unique<AnsweringGrabber>(HotKeyGrabber::Result{}));
    bound.setLog([](const QString&) {});
    // The pane is handed only settings, so it finds the key through the shared instance, which
    // must be in place before the pane is made.
    ScopedShared<GlobalHotKey> useKey(bound);
    CapturePaneModel pane(settings);
    EXPECT_EQ(pane.shortcutPlace(), ""); // not asked for yet
    QSignalSpy changed(&pane, &CapturePaneModel::shortcutPlaceChanged);
    // The grabber answers inside this call, so the single change signal has already been counted
    // on the next line.
    bound.registerKey();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pane.shortcutPlace(), "KDE Plasma: bound through the desktop portal.");

    GlobalHotKey refused(std::make_unique<AnsweringGrabber>(HotKeyGrabber::Result{1, "the desktop declined it"}));
    refused.setLog([](const QString&) {});
    // Takes over from the granted key as the shared one; the pane made after it therefore reports
    // the refusal and its reason.
    ScopedShared<GlobalHotKey> useRefused(refused);
    CapturePaneModel other(settings);
    refused.registerKey();
    EXPECT_EQ(other.shortcutPlace(), "KDE Plasma: not bound: the desktop declined it.");
}

TEST(HomePane, SwitchesActOnlyWhenChanged)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    Store store;
    QStringList calls;
    HomePaneModel::Actions actions;
    // Each action only notes its name and finishes, so the list records which were started and in
    // what order.
    actions.refreshDiscovery = [&](Store&) -> QCoro::Task<void> {
        calls.append("refresh");
        co_return;
    };
    actions.askForNotifications = [&]() -> QCoro::Task<void> {
        calls.append("ask");
        co_return;
    };
    actions.scheduleDailyFind = [&](Store*) -> QCoro::Task<void> {
        calls.append("schedule");
        co_return;
    };
    HomePaneModel pane(settings, actions);
    pane.setStore(&store);
    // Making the pane and giving it a store, as opening the window does, must start nothing.
    EXPECT_TRUE(calls.isEmpty());
    pane.setDiscoveryOn(false);
    pane.setDiscoveryOn(true);
    pane.setDailyFindOn(false);
    pane.setDailyFindOn(true);
    // The result of the wait isn't checked here: if it times out, the comparison below fails and
    // prints the calls that did happen.
    waitUntil([&] { return calls.size() >= 4; }, 2000);
    // The two discovery changes give one refresh between them. The daily find changes give the
    // rest, with permission asked for before the final scheduling.
    EXPECT_EQ(calls, QStringList({"refresh", "schedule", "ask", "schedule"}));
    EXPECT_TRUE(settings.boolValue("dailyFind.on", false));
}

namespace {

class AgentsPaneTest : public ::testing::Test {
protected:
    // The home folder is created but the access file is only named, so a test that writes none
    // starts from the default policy.
    AgentsPaneTest() : settings(dir.file("settings.json"))
    {
        QDir().mkpath(dir.file("home"));
        policyFile = dir.file("access.json");
    }

    // The functions capture the fixture and read its fields when called, so a test can change
    // failSaves or the file while a pane is in use.
    AgentsPaneModel::Environment environment(const QString& tool)
    {
        AgentsPaneModel::Environment e;
        e.home = dir.file("home");
        e.toolPath = tool;
        // Leaves out ~/.local/bin, which is why the installed command's status advises adding that
        // folder to PATH.
        e.pathVariable = "/usr/bin:/bin";
        e.policyPath = policyFile;
        e.readPolicy = [this] { return AccessPolicy::readFrom(policyFile); };
        // Throws before the file is touched, so a failed save leaves the earlier policy on disk.
        e.savePolicy = [this](const AccessPolicy& p) {
            if (failSaves)
                throw FileError("The disk is full.");
            p.saveTo(policyFile);
        };
        e.copyText = [this](const QString& t) { clipboard = t; };
        e.settings = &settings;
        return e;
    }

    TempDir dir;
    Settings settings;
    QString policyFile;
    QString clipboard;
    bool failSaves = false;
};

// Gives an empty map for an unknown key, so a missing row fails the comparison of its values
// instead of ending the test early.
QVariantMap rowFor(const AgentsPaneModel& pane, const QString& key)
{
    for (const QVariant& v : pane.agentRows())
        if (v.toMap().value("key") == key)
            return v.toMap();
    return {};
}

} // namespace

TEST_F(AgentsPaneTest, ConnectsAndRemovesAnAgent)
{
    AgentsPaneModel pane(environment(programPath("kestrin")));
    QVariantMap claude = rowFor(pane, "claude");
    EXPECT_EQ(claude.value("title"), "Claude Code");
    EXPECT_EQ(claude.value("status"), "Not found on this computer");
    EXPECT_EQ(claude.value("button"), "Add anyway");
    EXPECT_FALSE(pane.commandInstalled());
    EXPECT_EQ(pane.commandStatus(), "Installs ~/.local/bin/kestrin so `kestrin search …` works in a terminal.");

    // An agent that isn't installed gets no folder, which would make it look found.
    pane.toggleAgent("claude");
    claude = rowFor(pane, "claude");
    EXPECT_EQ(claude.value("status"), "Not found on this computer");
    EXPECT_TRUE(claude.value("error").toString().contains("not found on this computer"))
        << qPrintable(claude.value("error").toString());
    EXPECT_FALSE(QFileInfo::exists(dir.file("home/.claude")));

    // This folder is what makes the agent count as present, so the same toggle that was refused
    // above now connects it.
    QDir().mkpath(dir.file("home/.claude"));
    const int before = pane.tick();
    pane.toggleAgent("claude");
    claude = rowFor(pane, "claude");
    EXPECT_EQ(claude.value("status"), "Connected") << qPrintable(claude.value("error").toString());
    EXPECT_EQ(claude.value("button"), "Remove");
    // The count goes up by exactly one for a toggle that changes something.
    EXPECT_EQ(pane.tick(), before + 1);
    // It was not installed at the start and commandTapped was never called: connecting the agent
    // installs the command it will run.
    EXPECT_TRUE(pane.commandInstalled());
    EXPECT_EQ(pane.commandStatus(), "Command installed: ~/.local/bin/kestrin. Agents use this full path; add "
                                    "~/.local/bin to your PATH to type `kestrin` yourself.");

    pane.toggleAgent("claude");
    EXPECT_NE(rowFor(pane, "claude").value("status"), "Connected");
    EXPECT_NE(rowFor(pane, "claude").value("button"), "Remove");

    pane.copyInstructions();
    EXPECT_EQ(pane.copied(), "other");
    EXPECT_TRUE(clipboard.contains("~/.local/bin/kestrin"));
    // The mark clears itself after a while, so this waits instead of checking at once.
    EXPECT_TRUE(waitUntil([&] { return pane.copied().isEmpty(); }, 5000));

    pane.rerunSetup();
    // The fallback is true, so false means that the setting was really written, and the setup will
    // be offered again.
    EXPECT_FALSE(settings.boolValue("onboarding.agents.done", true));
}

TEST_F(AgentsPaneTest, AToolMissingFromThisCopyIsSaidWhereItWasTried)
{
    // Nothing exists at this path. Each control that needs the tool must then report it in its own
    // error: the agent's row, the command and the instructions.
    AgentsPaneModel pane(environment(dir.file("no/such/kestrin")));
    pane.toggleAgent("codex");
    EXPECT_EQ(rowFor(pane, "codex").value("error"), AgentsPaneModel::missingToolMessage());
    EXPECT_EQ(rowFor(pane, "codex").value("status"), "Not found on this computer");
    pane.commandTapped();
    EXPECT_EQ(pane.commandError(), AgentsPaneModel::missingToolMessage());
    // A marker that shows whether copying went ahead; a refused copy must leave the clipboard's
    // contents alone.
    clipboard = "untouched";
    pane.copyInstructions();
    EXPECT_EQ(pane.otherError(), AgentsPaneModel::missingToolMessage());
    EXPECT_EQ(clipboard, "untouched");
    await(pane.copyDiagnostics());
    // Diagnostics differ from the instructions: without the tool a short line is still copied, and
    // it is marked as copied.
    EXPECT_EQ(clipboard, "Diagnostics unavailable.");
    EXPECT_EQ(pane.copied(), "diag");
}

TEST_F(AgentsPaneTest, HiddenFolders)
{
    // "work" and "WORK" are counted as the file lists them, three with "Home". Showing "Work" then
    // removes both spellings, since names are matched without regard to case, and one folder is
    // left.
    AccessPolicy{{"work", "WORK", "Home"}, false, true}.saveTo(policyFile);
    AgentsPaneModel pane(environment(programPath("kestrin")));
    EXPECT_EQ(pane.hiddenLabel(), "Hidden from AI and agents: 3 folders");
    pane.setFolderHidden("Work", false);
    EXPECT_EQ(AccessPolicy::loadFrom(policyFile).excludeFolders, QStringList({"Home"}));
    EXPECT_EQ(pane.hiddenLabel(), "Hidden from AI and agents: 1 folder");
    pane.setFolderHidden("Work", true);
    // A folder hidden again goes to the end of the list, in the spelling given to the call.
    EXPECT_EQ(AccessPolicy::loadFrom(policyFile).excludeFolders, QStringList({"Home", "Work"}));
    pane.setFolderHidden("Home", false);
    pane.setFolderHidden("Work", false);
    EXPECT_EQ(pane.hiddenLabel(), "Hide folders from AI and agents…");
}

// An access file that can't be trusted is read narrowed, and the pane says
// why and what to do; a change made here puts a file of the person's own in
// its place (a link replaced, what it led to untouched), and the notice goes.
TEST_F(AgentsPaneTest, AnUntrustedAccessFileIsReadNarrowedAndSaysWhy)
{
    // Hides one folder, lets agents write and masks nothing. The last two are the loosest values,
    // so narrowing has something to change in both.
    const AccessPolicy open{{"Diary"}, true, false};
    const QString elsewhere = dir.file("elsewhere.json");
    // make puts the access file into the state under test; why is the reason expected inside the
    // notice.
    struct Case {
        const char* name;
        std::function<void()> make;
        QString why;
    };
    const Case cases[] = {
        {"others can write",
         [&] {
             // Saved first and loosened afterwards, because the mode is changed on a file that
             // must already exist.
             open.saveTo(policyFile);
             ::chmod(QFile::encodeName(policyFile).constData(), 0666);
         },
         "other accounts can change it"},
        {"a link",
         [&] {
             // The policy is saved under another name, and the access file's own name becomes a
             // link to it.
             open.saveTo(elsewhere);
             QFile::link(elsewhere, policyFile);
         },
         "it is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared before each case: removing a link leaves its target, and a new
        // link can't be made over an existing name.
        QFile::remove(policyFile);
        QFile::remove(elsewhere);
        c.make();
        // Kept for the last check, which matters in the link case: saving through the link would
        // have changed this file.
        const QByteArray linked = test::readAll(elsewhere);
        AgentsPaneModel pane(environment(programPath("kestrin")));
        // The file allows writing and turns masking off; both are shown the other way round, while
        // the hidden folder still counts.
        EXPECT_FALSE(pane.allowWrite());
        EXPECT_TRUE(pane.redactSecrets());
        EXPECT_EQ(pane.hiddenLabel(), "Hidden from AI and agents: 1 folder");
        EXPECT_EQ(pane.policyDistrust(),
                  "Kestrin can't trust " + policyFile + ": " + c.why
                      + ". Until it is a file of your own that no other account can change, agents can't add to your "
                        "notes and secrets are always masked for them; the folders it hides stay hidden. Change any "
                        "setting here to put a file of your own in its place, or remove it and set these again.");

        pane.setAllowWrite(true);
        EXPECT_TRUE(pane.policyError().isEmpty()) << pane.policyError().toStdString();
        EXPECT_TRUE(pane.policyDistrust().isEmpty());
        EXPECT_TRUE(pane.allowWrite());
        EXPECT_FALSE(QFileInfo(policyFile).isSymLink());
        // Keeps only the write bits for group and others; none may be set on the new file.
        EXPECT_EQ(QFile::permissions(policyFile) & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        // The save starts from the narrowed values, not from the file's. Stored as write on and
        // masking off, it is read as write off and masking on; turning write on then gives both
        // on, so the loose masking value isn't carried over.
        EXPECT_EQ(AccessPolicy::readFrom(policyFile).policy, (AccessPolicy{{"Diary"}, true, true}));
        EXPECT_EQ(test::readAll(elsewhere), linked);
    }
}

// An access file that can't be read as written hides every folder: the pane
// says so and why, shows every folder hidden, and saves no change over it
// (what it hid would be lost) until it is repaired or moved aside.
TEST_F(AgentsPaneTest, ADamagedAccessFileHidesEveryFolderAndIsNeverSavedOver)
{
    // Stops inside a folder's name, after 53 bytes, so the parser's complaint is placed at byte
    // 54, just past the end.
    const QByteArray cut = "{\"allowWrite\": true, \"excludeFolders\": [\"Diary\", \"Fin";
    {
        // The inner block closes the file, so its bytes are on disk before the pane reads them.
        QFile f(policyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cut);
    }
    AgentsPaneModel pane(environment(programPath("kestrin")));
    // The intact part says that writing is allowed, but nothing from a file that doesn't parse is
    // used.
    EXPECT_FALSE(pane.allowWrite());
    EXPECT_TRUE(pane.redactSecrets());
    EXPECT_EQ(pane.hiddenLabel(), "Hidden from AI and agents: every folder");
    EXPECT_EQ(pane.policyDistrust().toStdString(),
              ("Kestrin can't use " + policyFile
               + ": it isn't valid JSON (unterminated string at byte 54). Which folders it hides isn't known, so AI "
                 "and agents see none of your notes and can't add to them, and the kestrin command stops and says "
                 "why. Repair the file, or move it aside and choose the hidden folders again.")
                  .toStdString());

    // Both kinds of change are refused, the folder list as well as a switch, since either would
    // write the whole policy over the file.
    pane.setFolderHidden("Diary", false);
    pane.setAllowWrite(true);
    EXPECT_EQ(pane.policyError(), "Couldn't save that change: the access file can't be read as written.");
    EXPECT_EQ(test::readAll(policyFile), cut) << "left as it was";
    EXPECT_FALSE(pane.allowWrite());

    // Moved aside: the next change writes a file of the person's own.
    ASSERT_TRUE(QFile::rename(policyFile, policyFile + ".kept"));
    // The same pane goes on working: it takes in that the file is gone without being made again.
    pane.setFolderHidden("Diary", true);
    EXPECT_TRUE(pane.policyError().isEmpty()) << pane.policyError().toStdString();
    EXPECT_TRUE(pane.policyDistrust().isEmpty());
    // The new file starts from the defaults, not from the state that hid every folder, so it lists
    // only the folder just hidden.
    EXPECT_EQ(AccessPolicy::loadFrom(policyFile).excludeFolders, QStringList({"Diary"}));
}

TEST_F(AgentsPaneTest, AFailedSaveShowsAnErrorAndTheSavedValues)
{
    AgentsPaneModel pane(environment(programPath("kestrin")));
    // With no access file at all, agents can't write; the saved value the test later falls back to
    // is the one set next.
    ASSERT_FALSE(pane.allowWrite());
    pane.setAllowWrite(true);
    EXPECT_TRUE(pane.allowWrite());
    EXPECT_TRUE(pane.policyError().isEmpty());

    failSaves = true;
    // Both switches are moved against their saved values, masking on and writing on, so each has
    // to be seen going back.
    pane.setRedactSecrets(false);
    pane.setAllowWrite(false);
    EXPECT_TRUE(pane.redactSecrets()); // never a switch that isn't saved
    EXPECT_TRUE(pane.allowWrite());
    EXPECT_TRUE(pane.policyError().contains("The disk is full.")) << qPrintable(pane.policyError());
    // Read from the file itself, to show that the failed saves left the earlier policy in place.
    EXPECT_EQ(AccessPolicy::loadFrom(policyFile).allowWrite, true);

    failSaves = false;
    pane.setAllowWrite(false);
    // The next save that succeeds clears the error; it doesn't linger beside a value that is now
    // stored.
    EXPECT_TRUE(pane.policyError().isEmpty());
    EXPECT_FALSE(AccessPolicy::loadFrom(policyFile).allowWrite);
}

// Choosing the notes folder in the app: the General pane shows the folder
// and changes it (refusing what is no folder), and the welcome screen offers
// the folders a home holds that look like notes (~/Notes, Obsidian vaults,
// Logseq graphs) beside the key.
#include "base/DataDir.h"
#include "base/Settings.h"
#include "notes/LeftOutFile.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "update/Updater.h"
#include "app/settings/GeneralPaneModel.h"
#include "app/shell/WelcomeModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/ThemeEngine.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QSignalSpy>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Exercises the folder choice at two levels: first through the pane and welcome models, then
// through the QML views drawn over the same state. The fixture publishes its scratch Settings as
// the shared instance, and that is how models and views that aren't handed any settings meet the
// values a test just stored. What the sync left out takes another path, through the index database
// in the data folder. GoogleTest takes ownership of the environment registered here and sets it up
// before the first test runs.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

class NotesFolderSettings : public ::testing::Test {
protected:
    // Declared before settings, which needs its path; members are destroyed in reverse, so the
    // folder also outlives the object that stores into it.
    TempDir dir;
    Settings settings{dir.file("settings.json")};

    void SetUp() override
    {
        // A value inherited from the shell that runs the tests must not decide their outcome.
        qunsetenv("KESTRIN_NOTES_FOLDER");
        // WelcomeModel below is given only a Store, yet its choice has to land in this object: the
        // shared instance is the link.
        Settings::setShared(&settings);
    }
    // TearDown runs before the fixture's members are destroyed, so the shared instance never
    // points at a dead Settings.
    void TearDown() override { Settings::setShared(nullptr); }

    std::unique_ptr<Updater> updater()
    {
        Updater::Host host;
        host.version = "1.2.3";
        // The feed sits on a loopback port, so a request, were one made, would not leave this
        // machine.
        return std::make_unique<Updater>(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
    }
};

TEST_F(NotesFolderSettings, TheGeneralPaneShowsAndChangesTheFolder)
{
    auto u = updater();
    GeneralPaneModel pane(settings, *u, nullptr);
    QSignalSpy changed(&pane, &GeneralPaneModel::notesFolderChanged);
    EXPECT_EQ(pane.notesFolder(), "No folder chosen yet");

    const QString vault = dir.file("Vault");
    ASSERT_TRUE(QDir().mkpath(vault));
    // Passed as "…/Vault/" and expected back as "…/Vault": both the stored and the shown value
    // drop the trailing slash.
    EXPECT_TRUE(pane.setNotesFolder(vault + "/"));
    EXPECT_EQ(settings.stringValue("notesFolder"), vault);
    EXPECT_EQ(pane.notesFolder(), vault);
    EXPECT_TRUE(pane.notesFolderError().isEmpty());
    // At least one, not exactly one: a change may notify more than once without breaking a
    // binding.
    EXPECT_GE(changed.count(), 1);

    // This folder is never created. The refusal shows in three places: the false return, the error
    // naming the path, and the setting left at the vault.
    EXPECT_FALSE(pane.setNotesFolder(dir.file("missing")));
    EXPECT_EQ(pane.notesFolderError(), dir.file("missing") + " is not a folder Kestrin can read.");
    EXPECT_EQ(settings.stringValue("notesFolder"), vault) << "a refused folder changes nothing";

    // As a person sees it.
    Store store;
    QVariantMap props;
    // The view gets neither the pane above nor its settings, so the vault it shows has to come
    // from the shared Settings.
    props.insert("store", QVariant::fromValue(&store));
    props.insert("theme", QVariant::fromValue(&ThemeEngine::shared()));
    ViewProbe probe("SettingsView.qml", props, QSize(560, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    QQuickItem* value = probe.item("notesFolderValue");
    ASSERT_TRUE(value);
    EXPECT_TRUE(ViewProbe::shows(value));
    EXPECT_TRUE(probe.inside(value));
    EXPECT_EQ(value->property("text").toString(), vault);
    QQuickItem* choose = probe.item("chooseNotesFolder");
    ASSERT_TRUE(choose);
    EXPECT_TRUE(ViewProbe::shows(choose));
    // The refusal was recorded on the pane object above, which this view doesn't use, so a freshly
    // opened view has no error to show.
    EXPECT_FALSE(ViewProbe::shows(probe.item("notesFolderError")));
}

TEST_F(NotesFolderSettings, TheWelcomeScreenOffersTheFoldersOfNotesTheHomeHolds)
{
    const QString home = dir.file("home");
    // One folder for each rule: a plain Notes, a vault three levels down, a graph, a code project
    // that is no notes folder, and a vault under a hidden folder.
    for (const char* d : {"Notes", "Documents/Vaults/Work/.obsidian", "Graph/logseq", "Code/project/.git",
                          ".local/share/Vault/.obsidian"})
        ASSERT_TRUE(QDir().mkpath(home + "/" + d));
    QFile edn(home + "/Graph/logseq/config.edn");
    ASSERT_TRUE(edn.open(QIODevice::WriteOnly));
    edn.close();
    // The lists are compared in order, so the ranking is fixed too: Notes first, then Graph
    // directly under the home, then the deeper Work. Code/project is left out along with the
    // hidden vault.
    EXPECT_EQ(NotesFolderSetting::candidates(home),
              (QStringList{home + "/Notes", home + "/Graph", home + "/Documents/Vaults/Work"}))
        << "a vault in a hidden folder is not offered";

    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    // A failed ASSERT returns from the test at once, so a destructor puts HOME back. Declared
    // before the store and the model, it runs after both are gone.
    struct Restore {
        QByteArray home;
        ~Restore() { qputenv("HOME", home); }
    } restore{oldHome};
    Store store;
    WelcomeModel welcome(store);
    EXPECT_EQ(welcome.folderChoices().first(), home + "/Notes");
    EXPECT_EQ(welcome.notesFolderLabel(), "Choose your notes folder");
    // By the order checked above, the last choice is the Work vault.
    welcome.useNotesFolder(welcome.folderChoices().last());
    EXPECT_EQ(settings.stringValue("notesFolder"), home + "/Documents/Vaults/Work");
    EXPECT_EQ(welcome.notesFolderLabel(), home + "/Documents/Vaults/Work");
    // Nothing is returned here, so the refusal is seen only in the setting keeping its earlier
    // value.
    welcome.useNotesFolder(home + "/nothing-here");
    EXPECT_EQ(settings.stringValue("notesFolder"), home + "/Documents/Vaults/Work");

    // On the screen: the field shows the chosen folder, the picker beside it.
    QVariantMap props;
    props.insert("model", QVariant::fromValue(&welcome));
    ViewProbe probe("Welcome.qml", props, QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    QQuickItem* field = probe.item("welcomeFolder");
    ASSERT_TRUE(field);
    EXPECT_TRUE(ViewProbe::shows(field) && probe.inside(field));
    // The setting holds the full path; the field shortens the home to "~", which works out only
    // while HOME is still the scratch home.
    EXPECT_EQ(field->property("displayText").toString(), "~/Documents/Vaults/Work");
    // The three candidates and nothing more: the refused path was not added.
    EXPECT_EQ(field->property("count").toInt(), 3);
    QQuickItem* choose = probe.item("welcomeChooseFolder");
    ASSERT_TRUE(choose);
    EXPECT_TRUE(ViewProbe::shows(choose) && probe.inside(choose));
}

} // namespace

namespace {

// The files the last sync left out, as the index keeps them, each named with
// its reason under the folder.
TEST_F(NotesFolderSettings, TheGeneralPaneNamesTheFilesTheSyncLeftOut)
{
    const QList<LeftOutFile> files{{"Archive/Huge.md", "too large (over 10 MB)"}, {"Photo.md", "not text"}};
    // Writes the list under the indexer's own key, holding the database's lock as the write needs.
    // The guard is released before the database closes, and both are gone when the lambda returns,
    // so the pane opens the index after the write.
    const auto keep = [](const QList<LeftOutFile>& list) {
        NotesDB db(DataDir::url());
        std::lock_guard guard(db.lock);
        db.setMeta(QLatin1String(Indexer::kLeftOutKey), QString::fromUtf8(LeftOutFile::toJson(list)));
    };
    keep(files);
    auto u = updater();
    GeneralPaneModel pane(settings, *u, nullptr);
    EXPECT_EQ(pane.leftOutFiles(), QStringList({"Archive/Huge.md: too large (over 10 MB)", "Photo.md: not text"}));

    Store store;
    QVariantMap props;
    props.insert("store", QVariant::fromValue(&store));
    props.insert("theme", QVariant::fromValue(&ThemeEngine::shared()));
    {
        // Kept in its own block so that this view is gone before the list is emptied; the check
        // after it uses a view opened anew.
        ViewProbe probe("SettingsView.qml", props, QSize(560, 700));
        ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
        QQuickItem* list = probe.item("leftOutFiles");
        ASSERT_TRUE(list);
        EXPECT_TRUE(ViewProbe::shows(list));
        EXPECT_TRUE(probe.inside(list));
        EXPECT_EQ(list->property("text").toString(),
                  "2 files left out:\nArchive/Huge.md: too large (over 10 MB)\nPhoto.md: not text");
    }
    // None left out: no line.
    keep({});
    ViewProbe probe("SettingsView.qml", props, QSize(560, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    EXPECT_FALSE(ViewProbe::shows(probe.item("leftOutFiles")));
}

} // namespace

// The key file (load order, trimming, atomic save) and the model preferences.
#include "base/FileError.h"
#include "base/Settings.h"
#include "models/KeyStore.h"
#include "models/Prefs.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace kestrin;
using kestrin::test::TempDir;

namespace {

// Checks where the OpenRouter key is found, how it is saved and removed, and which model names
// apply. KeyStore::load looks in the data folder first and then in the standard folder, and save
// writes to the data folder alone. The fixture passes both folders in, while the tests of the
// defaults and of the shared settings rely on the environment registered here, which is set up
// before the first test runs. GoogleTest takes ownership of the environment, so nothing here
// deletes it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new kestrin::test::IsolatedUserFolders);

// Creates the parent folder as needed. The bytes are sure to be in the file only after f is closed
// at the end. A failed assertion leaves just this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file reads as empty, so an empty result doesn't prove that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A failed stat
// gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class KeyStoreTest : public ::testing::Test {
protected:
    // Must stay first, since the two paths below are made from it as the members are built. The
    // folders themselves are not created, and one test checks that loading leaves it so.
    TempDir tmp;
    QString data = tmp.file("data");
    QString standard = tmp.file("standard");

    QString dataKey() const { return data + "/openrouter.key"; }
    QString standardKey() const { return standard + "/openrouter.key"; }
};

} // namespace

TEST_F(KeyStoreTest, LoadTrimsTheKeyFile)
{
    writeFile(dataKey(), "  sk-or-v1-abc \n");
    EXPECT_EQ(KeyStore::load(data, standard), "sk-or-v1-abc");
}

TEST_F(KeyStoreTest, UnusableFilesCountAsNoKey)
{
    // Only white space, bytes that are not UTF-8, and an empty file. The message shows them in hex
    // because the raw bytes may not be printable.
    for (const QByteArray& bytes : {QByteArray(" \n\t "), QByteArray("\xff\xfe\x80 not utf-8"), QByteArray()}) {
        writeFile(dataKey(), bytes);
        EXPECT_EQ(KeyStore::load(data, standard), "") << bytes.toHex().constData();
    }
}

TEST_F(KeyStoreTest, OverriddenDataFolderReadsTheStandardFolderAndWritesNothing)
{
    writeFile(standardKey(), "sk-standard\n");
    EXPECT_EQ(KeyStore::load(data, standard), "sk-standard");
    EXPECT_FALSE(QFileInfo::exists(dataKey()));
    // Not even the folder may appear: reading the standard key must not copy it over.
    EXPECT_FALSE(QFileInfo::exists(data));

    // The data folder's own key wins.
    writeFile(dataKey(), "sk-data");
    EXPECT_EQ(KeyStore::load(data, standard), "sk-data");
}

TEST_F(KeyStoreTest, StandardFolderIsReadOnceWhenItIsTheDataFolder)
{
    writeFile(dataKey(), "   ");
    // The trailing slash writes the same folder in another way.
    EXPECT_EQ(KeyStore::load(data, data + "/"), "");
}

TEST_F(KeyStoreTest, SaveCreatesOwnerOnlyFolderAndFile)
{
    KeyStore::save("\t sk-new \n", data);
    // The white space is removed before writing, not just when the key is loaded.
    EXPECT_EQ(readFile(dataKey()), "sk-new");
    EXPECT_EQ(modeOf(dataKey()), 0600u);
    EXPECT_EQ(modeOf(data), 0700u);
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{"openrouter.key"});
}

TEST_F(KeyStoreTest, SaveReplacesAndKeepsAnExistingFoldersPermissions)
{
    // The mode mkpath gives depends on the umask, so the next line sets an exact one that differs
    // from the 0700 of a newly created folder.
    QDir().mkpath(data);
    ::chmod(QFile::encodeName(data).constData(), 0750);
    KeyStore::save("sk-one", data);
    KeyStore::save("sk-two", data);
    EXPECT_EQ(readFile(dataKey()), "sk-two");
    EXPECT_EQ(modeOf(dataKey()), 0600u);
    EXPECT_EQ(modeOf(data), 0750u);
}

TEST_F(KeyStoreTest, BlankSaveRemovesTheKey)
{
    KeyStore::save("sk-one", data);
    writeFile(standardKey(), "sk-standard");
    // A blank key deletes the file instead of writing an empty one.
    KeyStore::save("  ", data);
    EXPECT_FALSE(QFileInfo::exists(dataKey()));
    EXPECT_EQ(KeyStore::load(data, standard), "sk-standard"); // falls through to the next source
}

TEST_F(KeyStoreTest, FailedSaveKeepsTheWorkingKeyAndSaysSo)
{
    KeyStore::save("sk-working", data);
    // A file size limit of zero makes every write fail, for root as well.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error that save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // A flag is used instead of EXPECT_THROW so that the message can be examined and the limit is
    // put back before the result is judged.
    bool threw = false;
    try {
        KeyStore::save("sk-replacement", data);
    } catch (const FileError& e) {
        threw = true;
        EXPECT_TRUE(e.message().startsWith("Couldn't save your OpenRouter key")) << e.what();
        // The message may be shown or logged, so it must not contain the key.
        EXPECT_FALSE(e.message().contains("sk-replacement"));
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw) << "the failed save reported success";
    EXPECT_EQ(KeyStore::load(data, standard), "sk-working");
    // The failed attempt must not leave a temporary file behind either.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{"openrouter.key"});
}

TEST_F(KeyStoreTest, FailedSaveIntoAFileInTheFoldersPlace)
{
    // A plain file stands at the folder's path, so the folder can't be created.
    writeFile(data, "not a folder");
    EXPECT_THROW(KeyStore::save("sk-new", data), FileError);
}

TEST(KeyStoreDefaults, LoadAndSaveUseTheDataFolder)
{
    const QString dataDir = kestrin::test::isolatedDataDir();
    KeyStore::save(" sk-process ");
    EXPECT_EQ(readFile(dataDir + "/openrouter.key"), "sk-process");
    EXPECT_EQ(KeyStore::load(), "sk-process");
    // Removes the key again, so that later tests in this process start without one.
    KeyStore::save("");
    EXPECT_EQ(KeyStore::load(), "");
}

TEST(Prefs, ModelsFallBackOnlyWhenMissingOrEmpty)
{
    TempDir tmp;
    // A settings file of its own keeps these values out of the shared store.
    Settings store(tmp.file("settings.json"));
    const QString fallback = "google/gemini-3.8-flash";
    EXPECT_EQ(Prefs::string(store, "model"), fallback);
    store.setString("model", "");
    EXPECT_EQ(Prefs::string(store, "model"), fallback);
    store.setString("model", "   ");
    // Spaces are not empty and are returned untouched, unlike the key, which is trimmed.
    EXPECT_EQ(Prefs::string(store, "model"), "   ");
    store.setString("voiceModel", "openai/gpt-audio");
    EXPECT_EQ(Prefs::string(store, "voiceModel"), "openai/gpt-audio");
    store.setInt("model", 3); // not text
    EXPECT_EQ(Prefs::string(store, "model"), fallback);
}

TEST(Prefs, ReadTheSharedSettingsStoreEachTime)
{
    Settings& shared = Settings::shared();
    // Other tests in the process use the same store, so both values are cleared before the
    // fallback is checked.
    shared.remove("model");
    shared.remove("voiceModel");
    EXPECT_EQ(Prefs::model(), "google/gemini-3.8-flash");
    EXPECT_EQ(Prefs::voiceModel(), "google/gemini-3.8-flash");
    shared.setString("model", "anthropic/claude-sonnet");
    // The new value applies at the next call, and the voice model doesn't follow the text model.
    EXPECT_EQ(Prefs::model(), "anthropic/claude-sonnet");
    EXPECT_EQ(Prefs::voiceModel(), "google/gemini-3.8-flash");
    shared.remove("model");
}

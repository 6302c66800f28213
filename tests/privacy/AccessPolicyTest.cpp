// The access policy: access.json read strictly (all three keys, in UTF-8, or
// it is damaged and hides every folder), written atomically with sorted keys,
// and hidden folders matched ignoring case in the Unicode sense.
#include "QStringPrinter.h"

#include "base/DataDir.h"
#include "base/FileError.h"
#include "base/Settings.h"
#include "privacy/AccessPolicy.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// The data folder of this test program: a folder that does not exist yet,
// inside a scratch folder, set before anything reads the data folder.
class DataFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.isValid());
        qputenv("KESTRIN_DATA_DIR", QFile::encodeName(scratch_.filePath(QStringLiteral("deep/data"))));
    }

private:
    QTemporaryDir scratch_;
};

[[maybe_unused]] auto* const kDataFolder = ::testing::AddGlobalTestEnvironment(new DataFolderEnvironment);

AccessPolicy fromText(const char* json) { return AccessPolicy::fromJson(QByteArray(json)); }

Note noteIn(const QString& id, const QString& folder)
{
    return Note{id, id, QString(), folder, QString(), QDateTime(), QDateTime(), {}};
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(AccessPolicy, ReadsAllThreeKeysOrHidesEveryFolder)
{
    const AccessPolicy defaults;
    EXPECT_TRUE(defaults.excludeFolders.isEmpty());
    EXPECT_FALSE(defaults.allowWrite);
    EXPECT_TRUE(defaults.redactSecrets);
    EXPECT_FALSE(defaults.hidesAll);

    const AccessPolicy full = fromText(R"({"allowWrite": true, "excludeFolders": ["Work", "work", "Private"],
                                          "redactSecrets": false, "extra": 1})");
    EXPECT_EQ(full.excludeFolders, QStringList({"Work", "work", "Private"}));
    EXPECT_TRUE(full.allowWrite);
    EXPECT_FALSE(full.redactSecrets);

    // What the file hid isn't known: every folder is hidden, nothing widened.
    const AccessPolicy hiding = AccessPolicy::hidingAll();
    EXPECT_TRUE(hiding.hidesAll);
    EXPECT_FALSE(hiding.allowWrite);
    EXPECT_TRUE(hiding.redactSecrets);
    EXPECT_FALSE(hiding.allows(QStringLiteral("Notes")));
    EXPECT_TRUE(hiding.visibleNotes({noteIn(QStringLiteral("a"), QStringLiteral("Notes"))}).isEmpty());

    const struct {
        QByteArray json;
        QString damage;
    } damaged[] = {
        {R"({"allowWrite": true, "excludeFolders": ["Work"]})", "\u201CredactSecrets\u201D is missing"},
        {R"({"allowWrite": true})", "\u201CredactSecrets\u201D is missing"},
        {R"({"allowWrite": 1, "excludeFolders": [], "redactSecrets": false})",
         "\u201CallowWrite\u201D isn't true or false"},
        {R"({"allowWrite": true, "excludeFolders": "Work", "redactSecrets": false})",
         "\u201CexcludeFolders\u201D isn't a list of folder names"},
        {R"({"allowWrite": true, "excludeFolders": ["Work", 3], "redactSecrets": false})",
         "\u201CexcludeFolders\u201D isn't a list of folder names"},
        {R"({"allowWrite": true, "excludeFolders": [], "redactSecrets": null})",
         "\u201CredactSecrets\u201D isn't true or false"},
        {R"([true, [], false])", "it isn't a JSON object"},
        {R"("Work")", "it isn't valid JSON (illegal value at byte 1)"},
        {R"({"allowWrite": true, "excludeFolders": [], )", "it isn't valid JSON (unterminated object at byte 43)"},
        {"", "it is empty"},
        {" \n\t", "it is empty"},
        // Qt's parser would take the byte for U+FFFD and hide no real folder.
        {"{\"allowWrite\": false, \"excludeFolders\": [\"Caf\xe9\"], \"redactSecrets\": true}", "it isn't UTF-8 text"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.json.toStdString());
        AccessPolicy into = full;
        EXPECT_EQ(AccessPolicy::damageIn(c.json, &into), c.damage);
        EXPECT_EQ(into, full) << "nothing taken from it";
        EXPECT_EQ(AccessPolicy::fromJson(c.json), hiding);
    }
}

TEST(AccessPolicy, SavesSortedPrettyJsonAtomicallyAndLoadsItBack)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("access.json"));
    EXPECT_EQ(AccessPolicy::loadFrom(path), AccessPolicy());

    AccessPolicy p;
    p.excludeFolders = {QStringLiteral("Journal"), QString::fromUtf8("Çalışma"), QStringLiteral("Journal")};
    p.allowWrite = true;
    p.redactSecrets = false;
    p.saveTo(path);
    EXPECT_EQ(AccessPolicy::loadFrom(path), p);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    const qsizetype a = written.indexOf(QStringLiteral("\"allowWrite\""));
    const qsizetype e = written.indexOf(QStringLiteral("\"excludeFolders\""));
    const qsizetype r = written.indexOf(QStringLiteral("\"redactSecrets\""));
    EXPECT_TRUE(a >= 0 && a < e && e < r) << written.toStdString();
    EXPECT_GT(written.count(u'\n'), 3); // pretty-printed
    // Only the file itself: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"access.json"}));

    // A damaged file hides every folder and stays as it is until the next save;
    // a policy that hides all is never saved (what the file hid would go).
    writeFile(path, "{\"allowWrite\": tr");
    EXPECT_EQ(AccessPolicy::loadFrom(path), AccessPolicy::hidingAll());
    EXPECT_EQ(AccessPolicy::readFrom(path).damage, QStringLiteral("it isn't valid JSON (illegal value at byte 16)"));
    EXPECT_THROW(AccessPolicy::hidingAll().saveTo(path), FileError);
    EXPECT_EQ(test::readAll(path), QByteArray("{\"allowWrite\": tr"));
    p.saveTo(path);
    EXPECT_EQ(AccessPolicy::loadFrom(path), p);
}

TEST(AccessPolicy, SaveFailureThrowsAndKeepsTheOldFile)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("access.json"));
    AccessPolicy old;
    old.allowWrite = true;
    old.saveTo(path);

    // The file's folder is missing.
    EXPECT_THROW(AccessPolicy().saveTo(dir.file(QStringLiteral("missing/access.json"))), FileError);
    // A read-only folder: the temporary file cannot be made. (root ignores modes)
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        EXPECT_THROW(AccessPolicy().saveTo(path), FileError);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
    EXPECT_EQ(AccessPolicy::loadFrom(path), old);
}

TEST(AccessPolicy, LoadAndSaveUseTheFileBesideTheSettings)
{
    const QString file = AccessPolicy::path();
    EXPECT_EQ(QFileInfo(file).dir(), QFileInfo(Settings::defaultFilePath()).dir());
    EXPECT_FALSE(file.startsWith(DataDir::url() + QLatin1Char('/')));
    QFile::remove(file);
    EXPECT_EQ(AccessPolicy::load(), AccessPolicy());
    EXPECT_FALSE(QFileInfo::exists(file)); // loading creates nothing

    AccessPolicy p;
    p.excludeFolders = {QStringLiteral("Private")};
    p.save();
    EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    EXPECT_EQ(AccessPolicy::load(), p);
    EXPECT_TRUE(AccessPolicy::read().distrust.isEmpty());

    QFile::remove(file);
    EXPECT_EQ(AccessPolicy::load(), AccessPolicy());
}

// A file that can't be trusted only narrows: its hidden folders stay hidden,
// but it can't switch writing on or masking off.
TEST(AccessPolicy, AFileThatCantBeTrustedOnlyNarrows)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("access.json"));
    const AccessPolicy open{{QStringLiteral("Diary")}, true, false};
    writeFile(path, open.toJson());
    EXPECT_EQ(AccessPolicy::loadFrom(path), open);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0620), 0);
    const AccessPolicy::Reading r = AccessPolicy::readFrom(path);
    EXPECT_EQ(r.distrust, QStringLiteral("other accounts can change it"));
    EXPECT_EQ(r.policy, (AccessPolicy{{QStringLiteral("Diary")}, false, true}));
    EXPECT_EQ(AccessPolicy::loadFrom(path), r.policy);

    const QString link = dir.file(QStringLiteral("link.json"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(AccessPolicy::readFrom(link).distrust, QStringLiteral("it is a link"));
    // What a link hides stays hidden; nothing else is taken from it.
    EXPECT_EQ(AccessPolicy::loadFrom(link), (AccessPolicy{{QStringLiteral("Diary")}, false, true}));
    // A link to what isn't a policy file, or to nothing (a drive not
    // mounted), hides every folder, and is never waited on.
    const QString toDevice = dir.file(QStringLiteral("device.json"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), toDevice));
    EXPECT_EQ(AccessPolicy::readFrom(toDevice).distrust, QStringLiteral("it is a link"));
    EXPECT_EQ(AccessPolicy::readFrom(toDevice).damage, QStringLiteral("it isn't a regular file"));
    EXPECT_EQ(AccessPolicy::loadFrom(toDevice), AccessPolicy::hidingAll());
    const QString toNothing = dir.file(QStringLiteral("nothing.json"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("unmounted/access.json")), toNothing));
    EXPECT_EQ(AccessPolicy::readFrom(toNothing).damage, QStringLiteral("it leads to no file"));
    EXPECT_EQ(AccessPolicy::loadFrom(toNothing), AccessPolicy::hidingAll());
    // A damaged file behind a link hides all too.
    const QString cut = dir.file(QStringLiteral("cut.json"));
    writeFile(cut, "{\"excludeFolders\": [\"Diary\"");
    const QString toCut = dir.file(QStringLiteral("cut-link.json"));
    ASSERT_TRUE(QFile::link(cut, toCut));
    EXPECT_EQ(AccessPolicy::loadFrom(toCut), AccessPolicy::hidingAll());
    // So does one others may change whose contents are damaged.
    ASSERT_EQ(::chmod(QFile::encodeName(cut).constData(), 0666), 0);
    EXPECT_EQ(AccessPolicy::readFrom(cut).distrust, QStringLiteral("other accounts can change it"));
    EXPECT_EQ(AccessPolicy::loadFrom(cut), AccessPolicy::hidingAll());
}

// Saving where a link stands replaces the link with a file of the person's
// own; what the link led to is left byte for byte as it was.
TEST(AccessPolicy, ASaveReplacesALinkRatherThanWritingThroughIt)
{
    test::TempDir dir;
    const QString elsewhere = dir.file(QStringLiteral("agent-owned.json"));
    const AccessPolicy open{{}, true, false};
    writeFile(elsewhere, open.toJson());
    const QByteArray before = test::readAll(elsewhere);
    const QString path = dir.file(QStringLiteral("access.json"));
    ASSERT_TRUE(QFile::link(elsewhere, path));

    const AccessPolicy mine{{QStringLiteral("Diary")}, false, true};
    mine.saveTo(path);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(test::readAll(elsewhere), before);
    const AccessPolicy::Reading r = AccessPolicy::readFrom(path);
    EXPECT_TRUE(r.distrust.isEmpty()) << r.distrust.toStdString();
    EXPECT_EQ(r.policy, mine);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));
}

// No variable moves an installed copy's policy: it is read from the account's
// own ~/.config/Kestrin whatever XDG_CONFIG_HOME, XDG_DATA_HOME or HOME put the
// settings and data under (an agent may set them to folders of its own). A
// copy in a build tree keeps it beside its settings, where tests isolate it.
TEST(AccessPolicy, AnInstalledCopysPolicyIsTheAccountsWhateverTheVariablesSay)
{
    const QString agentSettings = QStringLiteral("/tmp/agent/config/Kestrin/settings.json");
    const QString agentData = QStringLiteral("/tmp/agent/data/Kestrin");
    struct Case {
        bool installed;
        QString home;
        QString file;
        QString older;
    } const cases[] = {
        {true, QStringLiteral("/home/ada"), QStringLiteral("/home/ada/.config/Kestrin/access.json"),
         QStringLiteral("/home/ada/.local/share/Kestrin/access.json")},
        {true, QStringLiteral("/home/ada/"), QStringLiteral("/home/ada/.config/Kestrin/access.json"),
         QStringLiteral("/home/ada/.local/share/Kestrin/access.json")},
        {true, QString(), QString(), QString()},             // no home: nothing is allowed
        {true, QStringLiteral("ada"), QString(), QString()}, // nor a home that isn't a path
        {false, QStringLiteral("/home/ada"), QStringLiteral("/tmp/agent/config/Kestrin/access.json"),
         QStringLiteral("/tmp/agent/data/Kestrin/access.json")},
    };
    for (const Case& c : cases) {
        const AccessPolicy::Places at = AccessPolicy::placesFor(c.installed, c.home, agentSettings, agentData);
        EXPECT_EQ(at.file, c.file) << c.installed << " " << c.home.toStdString();
        EXPECT_EQ(at.older, c.older) << c.installed << " " << c.home.toStdString();
    }

    // The account's home is the system's record of it, not $HOME.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/tmp/agent");
    const QString account = AccessPolicy::accountHome();
    qputenv("HOME", home);
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    EXPECT_EQ(account, QFile::decodeName(pw->pw_dir));
    EXPECT_NE(account, QStringLiteral("/tmp/agent"));
}

TEST(AccessPolicy, HiddenFoldersMatchIgnoringCase)
{
    AccessPolicy p;
    EXPECT_TRUE(p.allows(QStringLiteral("Work")));

    p.excludeFolders = {QStringLiteral("work")};
    EXPECT_FALSE(p.allows(QStringLiteral("Work")));
    EXPECT_FALSE(p.allows(QStringLiteral("WORK")));
    EXPECT_TRUE(p.allows(QStringLiteral("Work ")));
    EXPECT_TRUE(p.allows(QStringLiteral("Workshop")));

    // Unicode case folding and canonical equivalence, no locale.
    p.excludeFolders = {QString::fromUtf8("STRASSE"), QString::fromUtf8("Cafe\u0301"), QString::fromUtf8("ΣΟΦΙΑ")};
    EXPECT_FALSE(p.allows(QString::fromUtf8("straße")));
    EXPECT_FALSE(p.allows(QString::fromUtf8("CAFÉ")));
    EXPECT_FALSE(p.allows(QString::fromUtf8("σοφια")));

    // Two entries for one folder in different case: still hidden.
    p.excludeFolders = {QStringLiteral("Work"), QStringLiteral("WORK")};
    EXPECT_FALSE(p.allows(QStringLiteral("work")));
}

TEST(AccessPolicy, VisibleNotesDropHiddenFoldersInOrder)
{
    const QList<Note> notes = {noteIn("1", "Work"),  noteIn("2", "Home"),     noteIn("3", "WORK"),
                               noteIn("4", "Work "), noteIn("5", "Workshop"), noteIn("6", "home")};
    AccessPolicy p;
    EXPECT_EQ(p.visibleNotes(notes), notes);
    EXPECT_TRUE(p.visibleNotes({}).isEmpty());

    p.excludeFolders = {QStringLiteral("work")};
    QStringList ids;
    for (const Note& n : p.visibleNotes(notes))
        ids.append(n.id);
    EXPECT_EQ(ids, QStringList({"2", "4", "5", "6"}));
    EXPECT_TRUE(p.visibleNotes({}).isEmpty());
}

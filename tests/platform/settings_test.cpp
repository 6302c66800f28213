// The settings store keeps value types, also across processes: one process
// writes, a second one (this test program again) reads.
#include "base/Settings.h"
#include "base/SettingsFile.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// The 123 milliseconds at the end are there on purpose: a date stored in whole seconds would not
// compare equal after reading.
const QDateTime kDate = QDateTime::fromMSecsSinceEpoch(1714555800123, Qt::UTC);

// Shared by the writing process and the reading one, so both hold the store to the same values. It
// must be kept in step with the values set in TypesSurviveASecondProcess.
void expectTypedValues(Settings& s)
{
    EXPECT_TRUE(s.contains("links.enrich"));
    EXPECT_EQ(s.value("links.enrich").typeId(), QMetaType::Bool);
    // The default is the opposite of the stored value, so a lookup that fell back to it would
    // show.
    EXPECT_FALSE(s.boolValue("links.enrich", true));
    EXPECT_EQ(s.value("ratio").typeId(), QMetaType::Double);
    // 2.0 is the risky case for a real: written as a plain 2 it would come back as an integer. The
    // type check above catches that, while this comparison alone would not.
    EXPECT_DOUBLE_EQ(s.doubleValue("ratio", 0), 2.0);
    EXPECT_EQ(s.intValue("count", 0), 7);
    EXPECT_EQ(s.value("count").typeId(), QMetaType::LongLong);
    // The length is given because a NUL would otherwise end the text. The two octets are ones that
    // plain text storage would lose: a zero, and 0xFF, which is not valid in UTF-8.
    EXPECT_EQ(s.bytesValue("blob"), QByteArray("\x00\xff", 2));
    ASSERT_TRUE(s.dateValue("when").has_value());
    EXPECT_EQ(*s.dateValue("when"), kDate);
    EXPECT_EQ(s.stringListValue("list"), QStringList{"one"});
    EXPECT_EQ(s.stringValue("model"), "false") << "text stays text";
}

} // namespace

TEST(Settings, TypesSurviveASecondProcess)
{
    test::TempDir tmp;
    // The "cfg" folder isn't made here, so the first write has to create it.
    const QString file = tmp.file("cfg/settings.json");
    {
        Settings s(file);
        s.setBool("links.enrich", false);
        s.setDouble("ratio", 2.0);
        s.setInt("count", 7);
        s.setBytes("blob", QByteArray("\x00\xff", 2));
        s.setDate("when", kDate);
        s.setStringList("list", {"one"});
        s.setString("model", "false");
        expectTypedValues(s);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child learns the file's path through the environment. The same variable tells its test
    // to run instead of skipping.
    env.insert("KESTRIN_SETTINGS_CHILD", file);
    const auto r = test::runProgram(QCoreApplication::applicationFilePath(),
                                    {"--gtest_filter=SettingsChild.ReadsTypedValues"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // An exit code of 0 isn't enough: a filter that matches no test, or a test that skips, ends
    // with 0 as well. The summary line proves that one test ran and passed.
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}

TEST(SettingsChild, ReadsTypedValues)
{
    // In an ordinary run of the whole program the variable isn't set, and the test steps aside.
    const QByteArray file = qgetenv("KESTRIN_SETTINGS_CHILD");
    if (file.isEmpty())
        GTEST_SKIP() << "runs as the second process of TypesSurviveASecondProcess";
    Settings s(QString::fromLocal8Bit(file));
    expectTypedValues(s);
}

TEST(Settings, WrongTypeGivesTheDefault)
{
    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    // The text "true" is asked for as a bool with both defaults. Getting each default back shows
    // that text isn't converted; with a default of true alone, the two outcomes would look the
    // same.
    s.setString("flag", "true");
    EXPECT_TRUE(s.boolValue("flag", true));
    EXPECT_FALSE(s.boolValue("flag", false));
    EXPECT_EQ(s.intValue("missing", 5), 5);
    s.remove("flag");
    EXPECT_FALSE(s.contains("flag"));
}

TEST(Settings, TheFileIsTheOwnersAloneWhateverTheFolder)
{
    test::TempDir tmp;
    QDir().mkpath(tmp.file("cfg"));
    // The folder is opened to other accounts on purpose, so the privacy can't come from the folder
    // and must come from the file's own mode.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.file("cfg")).constData(), 0755), 0);
    const QString file = tmp.file("cfg/settings.json");
    {
        Settings s(file);
        s.setString("model", "x");
        s.setBool("links.enrich", true);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also carries. 0600
    // is reading and writing for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Settings again(file);
    EXPECT_EQ(again.stringValue("model"), "x");
}

// A file that can't be read is never taken for empty settings: every value
// reads as its default, problem() says why, and no read waits on a FIFO or
// reads /dev/zero without end. A change then sets the file aside (kept, as
// it was) and writes a new one; a change made by another process to other
// keys is kept by the next write.
TEST(Settings, AFileThatCantBeReadIsSaidAndKeptAside)
{
    const struct {
        const char* name;
        // Puts the unreadable thing at the given path. The functions return nothing because a
        // failing ASSERT leaves its function by a bare return.
        std::function<void(const QString& path)> make;
        QString why;
    } cases[] = {
        {"cut short",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("{\n    \"notesFolder\": \"/home/a/Notes\",\n    \"links.en");
         },
         "it is damaged"},
        {"not an object",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[1, 2]");
         },
         "it is damaged"},
        {"a link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         "it isn't a regular file"},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "it isn't a regular file"},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "it isn't a regular file"},
        // Nothing Kestrin writes is empty, and read as no settings it would
        // serve the stand-in store in place of the notes folder.
        {"empty",
         [](const QString& path) {
             QFile f(path);
             // Opening for writing creates the file, and nothing is written, so it stays at zero
             // length.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "it is empty"},
        {"not UTF-8",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 0xE9 is "é" in Latin-1. In UTF-8 it opens a longer sequence, and the slash after it
             // can't continue one, so the text is invalid.
             f.write("{\"notesFolder\": \"/home/jos\xe9/Notes\"}");
         },
         "it isn't UTF-8 text"},
        {"the notes folder not as text",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // This is sound JSON, but one key has the wrong type. The whole file counts as
             // unreadable then, not just that key.
             f.write("{\"notesFolder\": {\"path\": \"/home/a/Notes\"}, \"model\": \"x\"}");
         },
         "\u201CnotesFolder\u201D isn't text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString file = tmp.file("settings.json");
        c.make(file);
        struct stat before {};
        // lstat looks at the link itself. stat would follow it to the device, and the inode
        // compared at the end would not be that of the entry in this folder.
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
        Settings s(file);
        EXPECT_EQ(SettingsFile::problem(file), c.why);
        EXPECT_EQ(SettingsFile::unreadableMessage(file), "settings.json can't be read (" + c.why
                                                             + "): nothing was changed. Repair " + file
                                                             + " or move it aside, then try again.");
        // The default must be one that no file here holds, so it can't be mistaken for a value
        // that was read after all.
        EXPECT_EQ(s.stringValue("notesFolder", "fallback"), "fallback");
        EXPECT_FALSE(s.contains("notesFolder"));

        // The first change moves the unreadable file aside and writes a new one in its place. From
        // then on the problem is gone, and the old file is found under the path keptAside gives.
        s.setString("model", "m");
        EXPECT_TRUE(SettingsFile::problem(file).isEmpty());
        ASSERT_FALSE(SettingsFile::keptAside(file).isEmpty());
        EXPECT_TRUE(SettingsFile::keptAside(file).startsWith(file + ".damaged-"))
            << SettingsFile::keptAside(file).toStdString();
        struct stat kept {};
        ASSERT_EQ(::lstat(QFile::encodeName(SettingsFile::keptAside(file)).constData(), &kept), 0);
        // A rename keeps the inode and a copy would have a new one. For a FIFO or a device link a
        // copy would not even be possible by reading.
        EXPECT_EQ(kept.st_ino, before.st_ino) << "the very file, moved beside";
        Settings again(file);
        EXPECT_TRUE(SettingsFile::problem(file).isEmpty());
        EXPECT_EQ(again.stringValue("model"), "m");
    }
}

// A settings file another account owns could choose which folder is read
// and written as the notes: it is not read. Only root can give a file away.
TEST(Settings, AFileOfAnotherAccountIsNotRead)
{
    // Giving a file to another account needs root, so elsewhere the test skips instead of failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    test::TempDir tmp;
    const QString file = tmp.file("settings.json");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"notesFolder\": \"/home/a/Notes\"}");
    }
    // The content is sound and root could read it, so the owner is the single reason left for
    // turning it down.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    EXPECT_EQ(SettingsFile::problem(file), "it belongs to another account");
    EXPECT_EQ(Settings(file).stringValue("notesFolder", "fallback"), "fallback");
}

TEST(Settings, AWriteKeepsWhatAnotherProgramChanged)
{
    test::TempDir tmp;
    const QString file = tmp.file("settings.json");
    // Both stores are opened before the file exists, so neither can know of the other's keys from
    // its start.
    Settings mine(file);
    Settings theirs(file);
    mine.setString("a", "1");
    theirs.setString("b", "2");
    // This store last wrote when the file held just "a". Writing back what it knew then would drop
    // "b", so a write has to begin from the file's present content.
    mine.setString("c", "3");
    Settings fresh(file);
    EXPECT_EQ(fresh.stringValue("a"), "1");
    EXPECT_EQ(fresh.stringValue("b"), "2");
    EXPECT_EQ(fresh.stringValue("c"), "3");
    // Removing works on the file's present content too: this store never set "b" itself.
    mine.remove("b");
    EXPECT_FALSE(Settings(file).contains("b"));
}

namespace {

// One nested value per row: what is stored, and the type it reads back as.
struct NestedCase {
    const char* name;
    QVariant stored;
    // The type after reading, which can differ from the stored one: a plain int comes back as a
    // 64-bit integer and a list of strings as a general list.
    int readType;
    QVariant expected; // when it differs from `stored`
};

std::vector<NestedCase> nestedCases()
{
    // The rows sit where types are easily confused: whole reals beside integers, text that looks
    // like a bool or a number, a null string that reads back as an empty one, a number too large
    // for 32 bits, and a map whose key looks like a type marker but which must stay an ordinary
    // map. An empty last field means that the value comes back as it was stored.
    return {
        {"int", QVariant::fromValue<qlonglong>(42), QMetaType::LongLong, {}},
        {"plainInt", 7, QMetaType::LongLong, QVariant::fromValue<qlonglong>(7)},
        {"bigInt", QVariant::fromValue<qlonglong>(4'000'000'000'000LL), QMetaType::LongLong, {}},
        {"negative", QVariant::fromValue<qlonglong>(-3), QMetaType::LongLong, {}},
        {"wholeReal", 3.0, QMetaType::Double, {}},
        {"zeroReal", 0.0, QMetaType::Double, {}},
        {"real", 0.25, QMetaType::Double, {}},
        {"true", true, QMetaType::Bool, {}},
        {"false", false, QMetaType::Bool, {}},
        {"text", QString("false"), QMetaType::QString, {}},
        {"number text", QString("12"), QMetaType::QString, {}},
        {"empty text", QString(), QMetaType::QString, QString("")},
        {"bytes", QByteArray("\x00\x01", 2), QMetaType::QByteArray, {}},
        {"date", kDate, QMetaType::QDateTime, {}},
        {"mixed list",
         QVariantList{1.0, QVariant::fromValue<qlonglong>(2), "three", false},
         QMetaType::QVariantList,
         {}},
        {"text list", QStringList{"a", "b"}, QMetaType::QVariantList, QVariantList{"a", "b"}},
        {"empty list", QVariantList{}, QMetaType::QVariantList, {}},
        {"map",
         QVariantMap{{"id", QVariant::fromValue<qlonglong>(9)},
                     {"score", 1.0},
                     {"inner", QVariantMap{{"on", true}, {"at", kDate}}}},
         QMetaType::QVariantMap,
         {}},
        {"empty map", QVariantMap{}, QMetaType::QVariantMap, {}},
        {"tag-like map", QVariantMap{{"$real", QString("not a number")}}, QMetaType::QVariantMap, {}},
        {"list of maps",
         QVariantList{QVariantMap{{"n", 2.0}}, QVariantMap{{"n", QVariant::fromValue<qlonglong>(2)}}},
         QMetaType::QVariantList,
         {}},
    };
}

QVariantMap nestedMap()
{
    QVariantMap m;
    // The case names become the keys, so they must be unique. A repeated name would overwrite a
    // row, and the size check in expectNestedMap would fail.
    for (const NestedCase& c : nestedCases())
        m.insert(QString::fromLatin1(c.name), c.stored);
    return m;
}

// Compares types as well as values, all the way down (QVariant's == takes
// 2 and 2.0 as equal).
void expectSameTyped(const QVariant& got, const QVariant& want, const QString& path)
{
    // The type is settled first, as the rest depends on it. A failed ASSERT leaves just this call,
    // so in a nested value the neighbours are still compared; the path says where the difference
    // lies.
    ASSERT_EQ(got.typeId(), want.typeId())
        << path.toStdString() << ": " << got.typeName() << " for " << want.typeName();
    if (want.typeId() == QMetaType::QVariantMap) {
        const QVariantMap g = got.toMap(), w = want.toMap();
        EXPECT_EQ(g.keys(), w.keys()) << path.toStdString();
        for (auto it = w.begin(); it != w.end(); ++it)
            expectSameTyped(g.value(it.key()), it.value(), path + "." + it.key());
    } else if (want.typeId() == QMetaType::QVariantList) {
        const QVariantList g = got.toList(), w = want.toList();
        // Must stop here on a difference, since the loop below indexes the read list by the wanted
        // one's length.
        ASSERT_EQ(g.size(), w.size()) << path.toStdString();
        for (qsizetype i = 0; i < w.size(); ++i)
            expectSameTyped(g[i], w[i], path + "[" + QString::number(i) + "]");
    } else {
        EXPECT_EQ(got, want) << path.toStdString();
    }
}

void expectNestedMap(const QVariantMap& read)
{
    for (const NestedCase& c : nestedCases()) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromLatin1(c.name);
        ASSERT_TRUE(read.contains(key));
        EXPECT_EQ(read.value(key).typeId(), c.readType) << read.value(key).typeName();
        // An invalid variant stands for "same as stored". An empty string or an empty map is still
        // a valid one, so such values can be expected explicitly.
        QVariant want = c.expected.isValid() ? c.expected : c.stored;
        expectSameTyped(read.value(key), want, key);
    }
    // Looking up each case would not notice an extra key; comparing the sizes does.
    EXPECT_EQ(read.size(), qsizetype(nestedCases().size()));
}

} // namespace

TEST(SettingsMaps, NestedTypesSurviveTheFile)
{
    test::TempDir tmp;
    const QString file = tmp.file("settings.json");
    {
        Settings s(file);
        s.setMap("dailyFind.pending", nestedMap());
        // Read through the store that wrote it, so a mistake in the types shows up before files
        // and other processes come into it.
        expectNestedMap(s.mapValue("dailyFind.pending"));
    }
    // A second store over the same file in this process.
    Settings again(file);
    expectNestedMap(again.mapValue("dailyFind.pending"));

    // And a second process, which can only have read the file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRIN_SETTINGS_CHILD", file);
    // Both child tests use the same variable, so the filter is what picks the one that fits this
    // file's content.
    const auto r = test::runProgram(QCoreApplication::applicationFilePath(),
                                    {"--gtest_filter=SettingsMapsChild.ReadsNestedTypes"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}

TEST(SettingsMapsChild, ReadsNestedTypes)
{
    const QByteArray file = qgetenv("KESTRIN_SETTINGS_CHILD");
    if (file.isEmpty())
        GTEST_SKIP() << "runs as the second process of NestedTypesSurviveTheFile";
    Settings s(QString::fromLocal8Bit(file));
    expectNestedMap(s.mapValue("dailyFind.pending"));
}

TEST(SettingsMaps, OtherTypesAreNoMap)
{
    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    EXPECT_TRUE(s.mapValue("missing").isEmpty());
    s.setString("plan", "{\"a\": 1}");
    EXPECT_TRUE(s.mapValue("plan").isEmpty()) << "text that looks like a map stays text";
    // Setting a map over text replaces the type along with the value: afterwards the key reads as
    // empty when asked for as text.
    s.setMap("plan", {{"a", 1}});
    EXPECT_TRUE(s.stringValue("plan").isEmpty());
    EXPECT_EQ(s.mapValue("plan").value("a").toLongLong(), 1);
    // An empty map is a value of its own. mapValue gives the same for it as for a missing key, so
    // contains() is what tells the two apart.
    s.setMap("plan", {});
    EXPECT_TRUE(s.contains("plan"));
    EXPECT_TRUE(s.mapValue("plan").isEmpty());
}

TEST(SettingsWatch, EverySetAndRemoveIsAnnouncedOnTheMainThread)
{
    test::TempDir tmp;
    Settings s(tmp.file("settings.json"));
    struct Heard {
        QString key;
        QVariant value; // as read when the signal arrived
        bool onMainThread;
    };
    std::vector<Heard> heard;
    // Given to connect as the context object. It lives on the main thread, so the callback runs
    // there even when the change was made on another one.
    QObject view;
    QObject::connect(s.watcher(), &SettingsWatcher::changed, &view, [&](const QString& key) {
        // The value is read inside the callback. A signal sent before the new value was in place
        // would be caught with the old one.
        heard.push_back({key, s.value(key), QThread::currentThread() == qApp->thread()});
    });

    s.setBool("links.enrich", false);
    s.setMap("reminders.plan", {{"n", 1}});
    s.remove("links.enrich");
    // Must stop on a different count, since the next lines index the list. No event loop has run
    // in between, so the calls came directly from the setters.
    ASSERT_EQ(heard.size(), 3u) << "changes on the main thread are told at once";
    EXPECT_EQ(heard[0].key, "links.enrich");
    EXPECT_EQ(heard[0].value, QVariant(false)) << "the new value is readable when told";
    EXPECT_EQ(heard[1].key, "reminders.plan");
    EXPECT_EQ(heard[2].key, "links.enrich");
    // After a removal the key reads as an invalid variant, and this is how a listener tells it
    // from a new value.
    EXPECT_FALSE(heard[2].value.isValid());

    // A change made on a worker thread reaches the view on the main thread.
    heard.clear();
    QThread* worker = QThread::create([&s] { s.setInt("count", 3); });
    worker->start();
    // The main thread blocks here and can't deliver the queued signal yet. It arrives once
    // waitUntil lets the event loop run. Waiting also makes sure the thread has ended before it is
    // deleted.
    worker->wait();
    delete worker;
    ASSERT_TRUE(test::waitUntil([&] { return !heard.empty(); }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].key, "count");
    EXPECT_TRUE(heard[0].onMainThread);
    EXPECT_EQ(heard[0].value.toLongLong(), 3);
}

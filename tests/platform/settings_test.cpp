// The settings store keeps value types, also across processes: one process
// writes, a second one (this test program again) reads.
#include "platform/settings/Settings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrin;

namespace {

const QDateTime kDate = QDateTime::fromMSecsSinceEpoch(1714555800123, Qt::UTC);

void expectTypedValues(Settings& s)
{
    EXPECT_TRUE(s.contains("links.enrich"));
    EXPECT_EQ(s.value("links.enrich").typeId(), QMetaType::Bool);
    EXPECT_FALSE(s.boolValue("links.enrich", true));
    EXPECT_EQ(s.value("ratio").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.doubleValue("ratio", 0), 2.0);
    EXPECT_EQ(s.intValue("count", 0), 7);
    EXPECT_EQ(s.value("count").typeId(), QMetaType::LongLong);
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
    env.insert("KESTRIN_SETTINGS_CHILD", file);
    const auto r = test::runProgram(QCoreApplication::applicationFilePath(),
                                    {"--gtest_filter=Settings.ChildReadsTypedValues"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}

TEST(Settings, ChildReadsTypedValues)
{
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
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.file("cfg")).constData(), 0755), 0);
    const QString file = tmp.file("cfg/settings.json");
    {
        Settings s(file);
        s.setString("model", "x");
        s.setBool("links.enrich", true);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Settings again(file);
    EXPECT_EQ(again.stringValue("model"), "x");
}

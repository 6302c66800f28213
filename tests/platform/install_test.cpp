// The installed identity: `cmake --install` of this build into a scratch
// prefix lays out the programs, the tool's link, the resources, the desktop
// entry and the icons, and the installed programs run from there using the
// installed resources, not the build tree's.
#include "BuildPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Width and height from a PNG's header; {-1, -1} when it is no PNG.
std::pair<int, int> pngSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray head = f.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {-1, -1};
    return {int(qFromBigEndian<quint32>(head.constData() + 16)), int(qFromBigEndian<quint32>(head.constData() + 20))};
}

QProcessEnvironment isolated(const test::TempDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("KESTRIN_DATA_DIR", home.file("kestrin"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("KESTRIN_OSASCRIPT");
    // Nothing installed may reach out: every service is a closed loopback port.
    env.insert("KESTRIN_FONTS_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:1");
    env.insert("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    return env;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = new test::TempDir;
        install_ = new test::ProcessResult(test::runProgram(
            QStringLiteral(KESTRIN_CMAKE_COMMAND),
            {"--install", QStringLiteral(KESTRIN_BINARY_DIR), "--prefix", prefix_->path()},
            QProcessEnvironment::systemEnvironment(), {}, 300000));
    }
    static void TearDownTestSuite()
    {
        delete install_;
        delete prefix_;
    }
    void SetUp() override
    {
        ASSERT_EQ(install_->exitCode, 0) << install_->out.toStdString() << install_->err.toStdString();
    }

    static QString at(const QString& relative) { return prefix_->file(relative); }

    static test::TempDir* prefix_;
    static test::ProcessResult* install_;
};

test::TempDir* Installed::prefix_ = nullptr;
test::ProcessResult* Installed::install_ = nullptr;

} // namespace

TEST_F(Installed, LaysOutProgramsResourcesEntryAndIcons)
{
    for (const char* program : {"lib/kestrin/Kestrin", "lib/kestrin/kestrin", "lib/kestrin/kestrin-notes-host"}) {
        const QFileInfo info(at(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    const QFileInfo link(at("bin/kestrin"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(at("lib/kestrin/kestrin")).absoluteFilePath());
    EXPECT_EQ(QFile::symLinkTarget(at("bin/kestrin")), QDir::cleanPath(at("lib/kestrin/kestrin")));
    EXPECT_TRUE(QFileInfo(at("share/kestrin/demo-notes.json")).isFile());
    EXPECT_TRUE(QFileInfo(at("share/kestrin/sentence-model/model.json")).isFile());
    EXPECT_TRUE(QFileInfo(at("share/kestrin/sentence-model/vocab.json")).isFile());
    EXPECT_FALSE(QFileInfo::exists(at("lib/kestrin/mock-openrouter"))) << "test programs stay in the build";

    QFile entry(at("share/applications/kestrin.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Name=Kestrin"));
    EXPECT_TRUE(lines.contains("Exec=" + QDir::cleanPath(at("lib/kestrin/Kestrin"))))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Icon=kestrin"));

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString png = at(QStringLiteral("share/icons/hicolor/%1x%1/apps/kestrin.png").arg(size));
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png.toStdString();
    }
    EXPECT_TRUE(QFileInfo(at("share/icons/hicolor/scalable/apps/kestrin.svg")).isFile());
}

TEST_F(Installed, TheToolRunsThroughItsLinkOnTheInstalledResources)
{
    test::TempDir home;
    const QProcessEnvironment env = isolated(home);
    const auto version = test::runProgram(at("bin/kestrin"), {"-v"}, env);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, "kestrin " KESTRIN_VERSION "\n");

    const auto sync = test::runProgram(at("bin/kestrin"), {"--demo", "sync"}, env, {}, 120000);
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_TRUE(sync.out.startsWith("Synced ")) << sync.out.toStdString();
    const auto found = test::runProgram(at("bin/kestrin"), {"--demo", "--no-sync", "recent", "--limit", "1"}, env);
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_FALSE(found.out.trimmed().isEmpty());

    // The tool names the folders it runs from: the installed ones.
    const auto uninstall = test::runProgram(at("bin/kestrin"), {"uninstall"}, env);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
    const QString expected = QStringLiteral("(%1 and %2)")
                                 .arg(QDir::cleanPath(at("lib/kestrin")), QDir::cleanPath(at("share/kestrin")));
    EXPECT_TRUE(QString::fromUtf8(uninstall.out).contains(expected)) << uninstall.out.toStdString();
}

TEST_F(Installed, TheApplicationDrawsItsSnapshotFromThere)
{
    test::TempDir home;
    const QString out = home.file("installed.png");
    const auto r = test::runProgram(at("lib/kestrin/Kestrin"),
                                    {"--demo", "--snapshot", out, "--size", "640x420", "--wait", "1"},
                                    isolated(home), {}, 120000);
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("snapshot: preset=")) << r.out.toStdString();
    EXPECT_EQ(pngSize(out), std::make_pair(640, 420));
}

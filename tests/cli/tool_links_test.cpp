// The tool draws nothing, so it loads no drawing library: neither Qt's GUI
// libraries nor the PDF library (a PDF is read by a module loaded when one
// is met).
#include "cli/CommandDefinitions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

TEST(ToolLinks, TheToolLoadsNoGuiOrPdfLibrary)
{
    // The program itself links nothing but C's library: the bare version
    // prints before any other library loads. The sanitizers' runtime needs
    // C++'s library itself (libubsan links it), so only a build without them
    // can show the program free of it.
    const ProcessResult program = runProgram(QStringLiteral("ldd"), {programPath(QStringLiteral("kestrin"))});
    ASSERT_EQ(program.exitCode, 0) << program.err.toStdString();
#if defined(__SANITIZE_ADDRESS__)
    const char* const unlinked[] = {"libQt6Core", "libsqlite3", "libicu"};
#else
    const char* const unlinked[] = {"libQt6Core", "libstdc++", "libsqlite3", "libicu"};
#endif
    for (const char* name : unlinked)
        EXPECT_FALSE(QString::fromUtf8(program.out).contains(QLatin1String(name))) << name;

    // What it loads for every other command links Qt Core and nothing of the windows or PDFs.
    const ProcessResult ldd = runProgram(QStringLiteral("ldd"), {programPath(QStringLiteral("kestrin-tool.so"))});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    const QString libraries = QString::fromUtf8(ldd.out);
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt6Core"))) << libraries.toStdString();
    for (const char* name : {"libQt6Gui", "libpoppler", "libQt6Widgets", "libQt6Quick"})
        EXPECT_FALSE(libraries.contains(QLatin1String(name))) << name;
}

TEST(ToolLinks, ASyncRunsWithoutTheNetworkLibraries)
{
    // A sync with nothing to do is mostly its start: it runs in the tool's
    // library, which loads neither the network nor what Qt's network loads
    // with it (Kerberos, the proxy settings).
    const cli::CommandDefinition* sync = cli::findCommand("sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->program, cli::Program::launcher);
    const ProcessResult ldd = runProgram(QStringLiteral("ldd"), {programPath(QStringLiteral("kestrin-tool.so"))});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    for (const char* name : {"libQt6Network", "libQCoro6Network", "libgssapi_krb5", "libkrb5", "libproxy"})
        EXPECT_FALSE(QString::fromUtf8(ldd.out).contains(QLatin1String(name))) << name;
}

TEST(ToolLinks, NoPartOfTheToolMapsTheArchiveSignatureOrTaskLibraries)
{
    // Only an update, an office document or a task file needs them: each is
    // loaded where it is first used.
    for (const char* program : {"kestrin-tool.so", "kestrin-full"}) {
        const ProcessResult ldd = runProgram(QStringLiteral("ldd"), {programPath(QString::fromLatin1(program))});
        ASSERT_EQ(ldd.exitCode, 0) << program << ldd.err.toStdString();
        for (const char* name : {"libarchive", "libcrypto", "libical"})
            EXPECT_FALSE(QString::fromUtf8(ldd.out).contains(QLatin1String(name))) << program << " " << name;
    }
}

} // namespace
} // namespace kestrin::test

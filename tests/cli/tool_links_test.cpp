// The tool draws nothing, so it loads no drawing library: neither Qt's GUI
// libraries nor the PDF library (a PDF is read by a module loaded when one
// is met).
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

TEST(ToolLinks, TheToolLoadsNoGuiOrPdfLibrary)
{
    const ProcessResult ldd = runProgram(QStringLiteral("ldd"), {programPath(QStringLiteral("kestrin"))});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    const QString libraries = QString::fromUtf8(ldd.out);
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt6Core"))) << libraries.toStdString();
    for (const char* name : {"libQt6Gui", "libpoppler", "libQt6Widgets", "libQt6Quick"})
        EXPECT_FALSE(libraries.contains(QLatin1String(name))) << name;
}

} // namespace
} // namespace kestrin::test

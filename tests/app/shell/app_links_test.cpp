// The application's start maps only what its first window needs: the
// libraries for update archives and signatures, office documents and task
// files are loaded when first used.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

TEST(AppLinks, TheStartMapsNoArchiveSignatureOrTaskLibrary)
{
    const ProcessResult ldd = runProgram(QStringLiteral("ldd"), {programPath(QStringLiteral("Kestrin"))});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err.toStdString();
    const QString libraries = QString::fromUtf8(ldd.out);
    ASSERT_TRUE(libraries.contains(QLatin1String("libQt6Quick"))) << libraries.toStdString();
    for (const char* name : {"libarchive", "libcrypto", "libical"})
        EXPECT_FALSE(libraries.contains(QLatin1String(name))) << name;
}

} // namespace
} // namespace kestrin::test

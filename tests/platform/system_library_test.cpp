// System libraries loaded on first use: a present one is called through the
// declarations that hide its own; a missing one is reported, not crashed on,
// by a caller that asks first.
#include "base/SystemLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kestrin {
namespace {

// As in the code that uses them: inside our namespace, hiding the library's own.
constinit const SystemLibrary libz("libz.so.1");
KESTRIN_LIBRARY_FUNCTION(libz, zlibVersion);
KESTRIN_LIBRARY_FUNCTION(libz, crc32);

constinit const SystemLibrary missing("libkestrin-no-such-library.so.7");
namespace absent {
KESTRIN_LIBRARY_FUNCTION(missing, zlibVersion);
}

TEST(SystemLibrary, CallsReachTheLoadedLibrary)
{
    ASSERT_TRUE(libz.load()) << libz.error().toStdString();
    EXPECT_TRUE(libz.error().isEmpty());
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
    const char text[] = "123456789";
    // CRC-32's standard check value.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

TEST(SystemLibrary, AMissingLibraryIsReportedByName)
{
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.load());
    EXPECT_TRUE(missing.error().contains(QLatin1String("libkestrin-no-such-library.so.7")))
        << missing.error().toStdString();
}

TEST(SystemLibraryDeathTest, ACallWithoutTheLibraryEndsTheProgramAsTheLoaderWould)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(absent::zlibVersion(), "libkestrin-no-such-library.so.7");
}

} // namespace
} // namespace kestrin

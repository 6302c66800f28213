// The swap seam every shared object uses: an installed object wins, and the
// guard puts back what was there before, nested or not.
#include "base/Settings.h"
#include "base/Shared.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(SharedSeam, InstalledObjectWinsAndGuardRestores)
{
    QTemporaryDir dir;
    Settings& original = Settings::shared();
    Settings first(dir.filePath(QStringLiteral("a.json")));
    Settings second(dir.filePath(QStringLiteral("b.json")));
    {
        ScopedShared<Settings> outer(first);
        EXPECT_EQ(&Settings::shared(), &first);
        {
            ScopedShared<Settings> inner(second);
            EXPECT_EQ(&Settings::shared(), &second);
        }
        EXPECT_EQ(&Settings::shared(), &first);
    }
    EXPECT_EQ(&Settings::shared(), &original);
}

// Whole writes: a full disk is reported with its reason.
#include "base/WriteAll.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(WriteAll, FullDiskIsNamed)
{
    // Small writes wait in Qt's buffer and fail only when flushed; large ones
    // fail at once. Either way the reason is the system's.
    for (const qsizetype size : {qsizetype(10), qsizetype(1) << 20}) {
        QFile full(QStringLiteral("/dev/full"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        EXPECT_FALSE(writeAll(full, QByteArray(size, 'x'))) << size;
        EXPECT_EQ(full.errorString(), QStringLiteral("No space left on device")) << size;
    }
}

TEST(WriteAll, WritesEveryByte)
{
    QFile null(QStringLiteral("/dev/null"));
    ASSERT_TRUE(null.open(QIODevice::WriteOnly));
    EXPECT_TRUE(writeAll(null, QByteArray(1 << 20, 'x')));
    EXPECT_TRUE(writeAll(null, QByteArray()));
}

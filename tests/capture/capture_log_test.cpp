// capture.log on disk: its line shape, the newest 200 lines, blank lines
// dropped, and no line lost when captures log at the same time.
#include "capture/CaptureLog.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// A missing log gives no lines. Otherwise the text must end in a line feed, which makes split()
// return an empty last piece: "a\nb\n" gives "a", "b" and "". An empty file gives just that piece,
// so removing it leaves none.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n'));
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // after the final line feed
    return lines;
}

} // namespace

TEST(CaptureLog, LineIsUtcSecondsTwoSpacesAndTheMessage)
{
    test::TempDir dir;
    CaptureLog log(dir.file(QStringLiteral("capture.log")));
    log.write(QStringLiteral("nothing captured"));
    const QStringList lines = linesOf(log.path());
    ASSERT_EQ(lines.size(), 1);
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ  nothing captured$"));
    EXPECT_TRUE(shape.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // 05:06:07.890 at one hour ahead of UTC is 04:06:07. The milliseconds are dropped, not rounded
    // up.
    EXPECT_EQ(CaptureLog::stamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), QTimeZone(3600))),
              QStringLiteral("2026-03-04T04:06:07Z"));
}

TEST(CaptureLog, KeepsTheNewest200)
{
    test::TempDir dir;
    CaptureLog log(dir.file(QStringLiteral("capture.log")));
    for (int i = 1; i <= 250; ++i)
        log.write(QStringLiteral("delivery %1").arg(i));
    const QStringList lines = linesOf(log.path());
    // 250 writes less the 200 kept leaves out the first 50, so the oldest line is number 51.
    ASSERT_EQ(lines.size(), 200);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("  delivery 51")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("  delivery 250")));
}

TEST(CaptureLog, BlankLinesGoAndEmbeddedLineFeedsCountFromTheNextWrite)
{
    // Blank lines already in the log are removed when the next one is added.
    const QString old = QStringLiteral("a\n\n\nb\n");
    EXPECT_EQ(CaptureLog::appended(old, QStringLiteral("c")), QStringLiteral("a\nb\nc\n"));

    QString full;
    for (int i = 0; i < 199; ++i)
        full += QStringLiteral("line %1\n").arg(i);
    // 199 lines plus one: nothing goes.
    EXPECT_EQ(CaptureLog::appended(full, QStringLiteral("new")).count(u'\n'), 200);
    // A message with a line feed is one line when written...
    const QString withTwo = CaptureLog::appended(full, QStringLiteral("first\nsecond"));
    EXPECT_TRUE(withTwo.startsWith(QStringLiteral("line 0\n")));
    EXPECT_EQ(withTwo.count(u'\n'), 201);
    // ...and two from the next write on.
    const QString next = CaptureLog::appended(withTwo, QStringLiteral("third"));
    EXPECT_EQ(next.count(u'\n'), 200);
    EXPECT_TRUE(next.startsWith(QStringLiteral("line 2\n")));
}

TEST(CaptureLog, UnreadableLogStartsOver)
{
    test::TempDir dir;
    CaptureLog broken(dir.file(QStringLiteral("broken.log")));
    QFile f(broken.path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 0xFF and 0xFE never occur in UTF-8. The whole old content is given up, not just the bad
    // line.
    f.write("\xff\xfe not text\n");
    f.close();
    broken.write(QStringLiteral("fresh"));
    const QStringList lines = linesOf(broken.path());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  fresh")));
}

TEST(CaptureLog, WritesFromManyThreadsLoseNoLine)
{
    test::TempDir dir;
    CaptureLog log(dir.file(QStringLiteral("capture.log")));
    // 4 threads of 25 lines make 100, well under the limit of 200, so a lower count can only mean
    // a lost write.
    QList<QFuture<void>> writers;
    for (int t = 0; t < 4; ++t)
        writers.append(QtConcurrent::run([&log, t] {
            for (int i = 0; i < 25; ++i)
                log.write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
    // The tasks hold log by reference, so all must finish before it is read and before it goes out
    // of scope.
    for (QFuture<void>& w : writers)
        w.waitForFinished();
    EXPECT_EQ(linesOf(log.path()).size(), 100);
}

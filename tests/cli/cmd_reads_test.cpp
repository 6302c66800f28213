// The commands that only read, against the real binary: they read the
// latest commit, even one still in the index's log, and write nothing of the
// index's as they go (no checkpoint, the log and its index left in place).
#include "SampleIndex.h"
#include "ToolRun.h"

#include "notes/index/SQLite.h"
#include "support/FileFacts.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::bytesOf;
using kestrin::test::inodeOf;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;

TEST(ToolReads, ReadingCommandsSeeTheLogsCommitAndLeaveTheIndexFilesAsTheyAre)
{
    ToolWorld w;
    test::buildSampleIndex(w.dataDir());
    const QString index = w.dataDir() + "/notes.sqlite";
    const QString wal = index + "-wal", shm = index + "-shm";
    // A commit the log still holds, as a program that stopped before it
    // closed the file leaves it: only a connection that writes folds it in.
    {
        SQLite writer(index);
        writer.keepLogAtClose();
        writer.query("UPDATE notes SET body=? WHERE id=?",
                     {QStringLiteral("Pricing decision\nRaise the pro plan price in April, after the survey."),
                      test::idBase + "p102"});
    }
    const QByteArray file = bytesOf(index), log = bytesOf(wal);
    const ino_t walInode = inodeOf(wal), shmInode = inodeOf(shm);
    ASSERT_GT(log.size(), 0);
    ASSERT_NE(shmInode, ino_t(0));

    struct Case {
        QStringList words;
        QString shows; // what the output holds of the commit, if anything
    };
    const QList<Case> cases = {
        {{"read", "p102"}, "Raise the pro plan price in April"},
        {{"search", "--local", "April"}, "Pricing decision"},
        {{"recent", "--limit", "20"}, "Pricing decision"},
        {{"folders"}, "Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const ToolResult r = w.run(c.words);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.shows)) << r.out.toStdString();
        EXPECT_EQ(bytesOf(index), file) << "nothing was folded into the file";
        EXPECT_EQ(bytesOf(wal), log) << "the log is as it was";
        EXPECT_EQ(inodeOf(wal), walInode) << "the log is the file it was";
        EXPECT_EQ(inodeOf(shm), shmInode) << "the log's index is the file it was";
    }

    // The next program that closes it as a writer folds the commit in.
    {
        SQLite writer(index);
    }
    EXPECT_FALSE(QFileInfo::exists(wal));
    EXPECT_NE(bytesOf(index), file);
}

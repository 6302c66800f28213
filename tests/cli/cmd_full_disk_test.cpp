// The real `kestrin` on a disk that is really full: the data folder is a small
// tmpfs, mounted in a mount namespace of the test's own (an unprivileged user
// namespace, so no root is needed) and filled to its last byte, with the
// index of a synced library on it. Opening the index, a sync and a rebuild
// each say the disk is full, exit 1, and leave the index byte for byte as it
// was; a rebuild leaves nothing half-built behind. Also: the size a note may
// have, piped in or grown by an append.
#include "cmd_world.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

QJsonArray threeNotes()
{
    return {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs</div>"),
            HostWorld::note("p2", "f-work", "<div><h1>Standup</h1></div><div>ship it</div>"),
            HostWorld::note("p3", "f-work", "<div><h1>Retro</h1></div><div>went well</div>")};
}

bool namespacesWork()
{
    const test::ProcessResult r =
        test::runProgram("unshare", {"-Urm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"});
    return r.exitCode == 0;
}

// What a run on the full disk printed and left: the index's digest before and
// after, and the data folder's names after.
struct FullRun {
    ToolResult tool;
    QString before;
    QString after;
    QStringList left;
};

// Runs kestrin with `words` with the data folder on a full tmpfs holding a copy
// of what it held.
FullRun runOnFullDisk(HostWorld& w, const QStringList& words)
{
    // The script prints the index's digest, the tool's streams between marks,
    // and the digest and folder listing after.
    const QString script = QStringLiteral(R"(set -e
data=$1; shift
keep=$(mktemp -d)
cp -a "$data/." "$keep/"
mount -t tmpfs -o size=2m tmpfs "$data"
cp -a "$keep/." "$data/"
rm -rf "$keep"
dd if=/dev/zero of="$data/filler" bs=4096 2>/dev/null || true
dd if=/dev/zero of="$data/filler2" bs=1 2>/dev/null || true
sha256sum "$data/notes.sqlite" | cut -c1-64
set +e
"$@" >"$data/../tool.out" 2>"$data/../tool.err"
rc=$?
sha256sum "$data/notes.sqlite" | cut -c1-64
ls -A "$data" | tr '\n' ' '; echo
exit $rc)");
    QStringList args{"-Urm", "sh", "-c", script, "full-disk", w.dataDir(), test::programPath("kestrin")};
    args += words;
    const test::ProcessResult p = test::runProgram("unshare", args, w.environment());
    FullRun r;
    const QStringList lines = QString::fromUtf8(p.out).split('\n');
    r.before = lines.value(0);
    r.after = lines.value(1);
    r.left = lines.value(2).split(' ', Qt::SkipEmptyParts);
    r.tool.status = p.exitCode;
    QFile out(w.dataDir() + "/../tool.out"), err(w.dataDir() + "/../tool.err");
    if (out.open(QIODevice::ReadOnly))
        r.tool.out = QString::fromUtf8(out.readAll());
    if (err.open(QIODevice::ReadOnly))
        r.tool.err = QString::fromUtf8(err.readAll());
    r.tool.err += QString::fromUtf8(p.err);
    return r;
}

} // namespace

TEST(FullDisk, OpeningTheIndexSyncingAndRebuildingSayTheDiskIsFullAndKeepTheIndex)
{
    if (!namespacesWork())
        GTEST_SKIP() << "this system allows no user and mount namespaces, where the test makes a full disk";
    const QString full = "the disk that holds the index is full. Free some space on it, then try again.";
    const struct {
        QStringList words;
    } cases[] = {
        {{"sync"}},
        {{"sync", "--rebuild"}},
        {{"create", "--title", "Plan", "--body", "a line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        HostWorld w;
        w.writeStore(HostWorld::standardFolders(), threeNotes());
        ASSERT_EQ(w.run({"sync"}).status, 0);
        w.writePolicy(true, true);
        // Another note since, so that a sync has something to write.
        QJsonArray notes = threeNotes();
        notes.append(HostWorld::note("p4", "f-notes", "<div><h1>Books</h1></div><div>to read</div>"));
        w.writeStore(HostWorld::standardFolders(), notes);

        const FullRun r = runOnFullDisk(w, c.words);
        EXPECT_EQ(r.tool.status, 1) << r.tool.err.toStdString();
        EXPECT_TRUE(r.tool.err.contains(full)) << r.tool.err.toStdString();
        EXPECT_FALSE(r.tool.err.contains("disk I/O error")) << r.tool.err.toStdString();
        EXPECT_FALSE(r.before.isEmpty());
        EXPECT_EQ(r.after, r.before) << "the index is as it was";
        for (const QString& name : r.left)
            EXPECT_FALSE(name.startsWith(".rebuild") || name.contains(".old-")) << name.toStdString();
    }
}

// Text piped in larger than a note may be is refused before anything is
// written; a pipe without end stops there too.
TEST(NoteSize, PipedTextLargerThanANoteIsRefusedAndNothingIsWritten)
{
    HostWorld w;
    w.writeStore(HostWorld::standardFolders(), threeNotes());
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writePolicy(true, true);
    const QJsonArray before = w.storedNotes();
    const QString refusal = "kestrin: the text on standard input is larger than 10 MB, more than a note can hold; "
                            "nothing was written\n";
    for (const QStringList& words : {QStringList{"create", "--title", "Huge"}, QStringList{"append", "p1"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const ToolResult r = w.run(words, QByteArray(10 * 1000 * 1000 + 1, 'a'));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(w.storedNotes(), before);
    }
    // Without end: /dev/zero on standard input.
    QProcess p;
    p.setProcessEnvironment(w.environment());
    p.setStandardInputFile("/dev/zero");
    p.start(test::programPath("kestrin"), {"create", "--title", "Zeros"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), refusal);
    EXPECT_EQ(w.storedNotes(), before);

    // Just under the size is written whole.
    const ToolResult r = w.run({"create", "--title", "Big"}, QByteArray(5 * 1000 * 1000, 'b'));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(w.storedNotes().size(), before.size() + 1);
}

// Text piped into `kestrin create` and `kestrin append` in the encodings other
// programs write (the corpus of tests/data/text/encodings), through the real
// binary and kestrin-notes-host: it arrives whole, or the tool refuses with
// the clear sentence, exits 1 and writes nothing.
#include "cmd_world.h"

#include "text/TextEncoding.h"
#include "notes/NoteHTML.h"
#include "notes/index/NotesDB.h"
#include "support/EncodedCorpus.h"
#include "support/SweepSample.h"

#include <QRegularExpression>
#include <QSet>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

const QString kGroceries = "<div><h1>Groceries</h1></div><div>eggs</div>";

class PipedText : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.writeStore(HostWorld::standardFolders(), {HostWorld::note("p1", "f-notes", kGroceries, 3600)});
        const ToolResult r = w.run({"sync"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        w.writePolicy(true, false);
    }

    static QString createdId(const ToolResult& r)
    {
        static const QRegularExpression id(". id: (p\\d+)\n$");
        return id.match(r.out).captured(1);
    }

    bool hasBackup(const QString& shortId)
    {
        NotesDB db(w.dataDir());
        std::lock_guard guard(db.lock);
        return db.latestBackup(HostWorld::noteId(shortId)).has_value();
    }

    const QString refusal = QStringLiteral("kestrin: ") + text::unreadableTextMessage() + QStringLiteral("\n");
    HostWorld w;
};

} // namespace

TEST_F(PipedText, EveryEncodingArrivesWholeOrIsRefusedWithNothingWritten)
{
    QString appended = kGroceries;
    // A sample: each encoding once, in the first file (by name) written in it.
    QSet<QString> encodings;
    for (const test::EncodedFile& f : test::encodedCorpus()) {
        const QString encoding = f.name.section(u'.', 1, -2);
        if (test::sweepSampled() && encodings.contains(encoding))
            continue;
        encodings.insert(encoding);
        SCOPED_TRACE(f.name.toStdString());
        const qsizetype notesBefore = w.storedNotes().size();
        ToolResult r = w.run({"create", "--title", f.name}, f.bytes);
        if (!f.original) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refusal);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(w.storedNotes().size(), notesBefore);
        } else {
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(w.storedNote(createdId(r)).value("html").toString(),
                      NoteHTML::fromPlainText(f.name + "\n" + *f.original, true));
        }

        r = w.run({"append", "p1"}, f.bytes);
        if (!f.original) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refusal);
        } else {
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            appended += "<div><br></div>" + NoteHTML::fromPlainText(*f.original, false);
        }
        EXPECT_EQ(w.storedNote("p1").value("html").toString(), appended);
    }
}

TEST_F(PipedText, ALatin1WordAndOldLineEnds)
{
    // printf 'caf\xe9\n' | kestrin create --title X
    ToolResult r = w.run({"create", "--title", "X"}, "caf\xe9\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(w.storedNote(createdId(r)).value("html").toString(), NoteHTML::fromPlainText("X\ncaf\u00e9\n", true));

    // A lone CR is a line break, not nothing.
    r = w.run({"create", "--title", "Lines"}, "one\r\ntwo\rthree\rfour");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(w.storedNote(createdId(r)).value("html").toString(),
              NoteHTML::fromPlainText("Lines\none\ntwo\nthree\nfour", true));
}

TEST_F(PipedText, BytesThatAreNotTextLeaveTheNoteAndItsBackupsAlone)
{
    // A PNG's signature and header chunk, width and height 16.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24);
    const ToolResult r = w.run({"append", "p1"}, picture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(w.storedNote("p1").value("html").toString(), kGroceries);
    EXPECT_FALSE(hasBackup("p1"));
}

// What the notes host learns of a few notes in a run (a read, an edit seen
// by a sync) is appended to a journal beside its state file rather than the
// whole state written again: the next run reads it back; a journal cut short
// loses only the run that was cut; one kept for a state file since replaced
// (by a whole write, or an older version of the host) is never read; and it
// is folded into a whole write once it grows.
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using folder::FolderNote;
using folder::NotesFolder;

namespace {

QByteArray sha1(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

class NotesFolderJournal : public ::testing::Test {
protected:
    test::TempDir tmp;
    QString vault(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "vault" : "vault/" + rel); }
    QString data() const { return tmp.file("data"); }
    QString state(const QString& name) const
    {
        return NotesFolder::stateFolder(data(), QFileInfo(vault()).canonicalFilePath()) + '/' + name;
    }

    void SetUp() override
    {
        for (int i = 0; i < 30; ++i)
            test::writeBytes(vault(QStringLiteral("F%1/Note %2.md").arg(i % 4).arg(i)),
                             QStringLiteral("# Note %1\n\nWords of note %1.\n").arg(i).toUtf8());
        NotesFolder f(vault(), data());
        f.changesReply(QString());
        f.save();
    }

    // A run that reads the note at `rel` as a write would (its bytes then
    // recorded as what Kestrin last read), and saves.
    QString readRun(const QString& rel)
    {
        NotesFolder f(vault(), data());
        f.scan();
        FolderNote at;
        at.rel = rel;
        for (FolderNote* n : f.notesIn(*f.folderById(f.folderIdOf(at))))
            if (n->rel == rel) {
                f.load(*n, true);
                f.save();
                return f.noteId(*n);
            }
        ADD_FAILURE() << "no note at " << rel.toStdString();
        return {};
    }

    // What a new run knows Kestrin last read of the note.
    QByteArray readHashSeen(const QString& id)
    {
        NotesFolder f(vault(), data());
        FolderNote* n = f.noteById(id);
        return n ? n->readHash : QByteArray("none");
    }

    static ino_t inodeOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(NotesFolderJournal, ARunThatLearntOfAFewNotesAppendsThemAndTheNextRunReadsThem)
{
    const QByteArray stateBefore = test::readAll(state("state.bin"));
    const ino_t inodeBefore = inodeOf(state("state.bin"));
    test::writeBytes(vault("F1/Note 5.md"), "# Note 5\n\nEdited elsewhere.\n");
    const QString a = readRun("F1/Note 5.md");
    const QString b = readRun("F2/Note 6.md");

    EXPECT_EQ(test::readAll(state("state.bin")), stateBefore) << "the state file is not written again";
    EXPECT_EQ(inodeOf(state("state.bin")), inodeBefore);
    EXPECT_TRUE(QFileInfo::exists(state("state.journal")));
    EXPECT_EQ(readHashSeen(a), sha1("# Note 5\n\nEdited elsewhere.\n"));
    EXPECT_EQ(readHashSeen(b), sha1(test::readAll(vault("F2/Note 6.md"))));
}

TEST_F(NotesFolderJournal, AGroupCutShortIsDroppedAndTheNextRunWritesOverIt)
{
    const QString a = readRun("F1/Note 5.md");
    const QByteArray whole = test::readAll(state("state.journal"));
    for (const qsizetype cut : {qsizetype(3), qsizetype(8), qsizetype(40)}) {
        SCOPED_TRACE(cut);
        // What a run killed while appending its group leaves: its head and
        // part of its records.
        QFile j(state("state.journal"));
        ASSERT_TRUE(j.open(QIODevice::WriteOnly | QIODevice::Truncate));
        j.write(whole + whole.mid(36, cut));
        j.close();
        EXPECT_EQ(readHashSeen(a), sha1(test::readAll(vault("F1/Note 5.md"))));
    }
    const QString b = readRun("F3/Note 7.md");
    EXPECT_EQ(readHashSeen(a), sha1(test::readAll(vault("F1/Note 5.md"))));
    EXPECT_EQ(readHashSeen(b), sha1(test::readAll(vault("F3/Note 7.md")))) << "appended after the last whole group";

    // A group whose bytes were damaged ends the journal there.
    QByteArray damaged = test::readAll(state("state.journal"));
    damaged[damaged.size() - 5] = char(damaged[damaged.size() - 5] ^ 0x55);
    test::writeBytes(state("state.journal"), damaged);
    EXPECT_EQ(readHashSeen(a), sha1(test::readAll(vault("F1/Note 5.md"))));
    EXPECT_EQ(readHashSeen(b), QByteArray());
}

TEST_F(NotesFolderJournal, AJournalForAStateFileSinceReplacedIsNeverRead)
{
    const QString a = readRun("F1/Note 5.md");
    // Written whole again by a version that keeps no journal: a new file.
    const QByteArray bytes = test::readAll(state("state.bin"));
    ASSERT_TRUE(QFile::remove(state("state.bin")));
    test::writeBytes(state("state.bin"), bytes);
    EXPECT_EQ(readHashSeen(a), QByteArray()) << "the journal's records are not laid over another state";
}

TEST_F(NotesFolderJournal, ALargeJournalIsFoldedIntoAWholeWrite)
{
    QString last, lastRel;
    int wholeWrites = 0;
    ino_t inode = inodeOf(state("state.bin"));
    for (int round = 0; round < 150; ++round) {
        const QString rel = QStringLiteral("F%1/Note %2.md").arg(round % 30 % 4).arg(round % 30);
        lastRel = rel;
        test::writeBytes(vault(rel), QStringLiteral("# Note\n\nRound %1.\n").arg(round).toUtf8());
        last = readRun(rel);
        if (inodeOf(state("state.bin")) != inode) {
            ++wholeWrites;
            inode = inodeOf(state("state.bin"));
            EXPECT_FALSE(QFileInfo::exists(state("state.journal"))) << "removed once folded in";
        }
        ASSERT_LE(QFileInfo(state("state.journal")).size(), 16 * 1024 + 4096);
    }
    EXPECT_GE(wholeWrites, 1);
    EXPECT_EQ(readHashSeen(last), sha1(test::readAll(vault(lastRel))));
}

TEST_F(NotesFolderJournal, ANewNoteIsAWholeWrite)
{
    const ino_t inode = inodeOf(state("state.bin"));
    test::writeBytes(vault("New.md"), "# New\n");
    {
        NotesFolder f(vault(), data());
        f.scan();
        f.save();
    }
    EXPECT_NE(inodeOf(state("state.bin")), inode);
    EXPECT_FALSE(QFileInfo::exists(state("state.journal")));
}

} // namespace

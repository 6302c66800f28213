// The notes host's state file read back: the notes' ids survive a state
// written in the older layout (no root, birth times, sketches or gone
// notes), names outside the Basic Multilingual Plane included, and a file
// cut short is refused as damaged rather than read as fewer notes.
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::FolderNote;
using folder::NotesFolder;

namespace {

class NotesFolderStateFile : public ::testing::Test {
protected:
    test::TempDir tmp;
    QString vault(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "vault" : "vault/" + rel); }
    QString data() const { return tmp.file("data"); }
    QString stateFile() const
    {
        return NotesFolder::stateFolder(data(), QFileInfo(vault()).canonicalFilePath()) + "/state.bin";
    }

    const QStringList rels{"A.md", QStringLiteral("Sub/\u00dcn\u00ef \U0001F600.md"), "Sub/Deeper/Empty.txt"};

    void SetUp() override
    {
        test::writeBytes(vault(rels[0]), "# A\n\nWords.\n");
        test::writeBytes(vault(rels[1]), "# Smile\n\nMore words.\n");
        test::writeBytes(vault(rels[2]), "");
    }

    // Every note's id by its path, as a run on the folder finds them now.
    QMap<QString, QString> ids()
    {
        NotesFolder f(vault(), data());
        f.scan();
        QMap<QString, QString> out;
        for (const QString& rel : rels) {
            FolderNote at;
            at.rel = rel;
            const folder::FolderDir* dir = f.folderById(f.folderIdOf(at));
            if (!dir)
                continue;
            for (FolderNote* n : f.notesIn(*dir))
                if (n->rel == rel)
                    out.insert(rel, f.noteId(*n));
        }
        f.save();
        return out;
    }
};

TEST_F(NotesFolderStateFile, IdsSurviveAStateInTheOlderLayout)
{
    const QMap<QString, QString> before = ids();
    ASSERT_EQ(before.size(), rels.size());

    // The same state as the older layout wrote it.
    QFile f(stateFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDataStream in(&f);
    quint32 magic = 0;
    QString root, storeId, selection;
    quint64 device = 0, inode = 0;
    qint64 btime = 0, nextId = 0, dirCount = 0, count = 0;
    in >> magic >> root >> device >> inode >> btime >> storeId >> nextId >> selection >> dirCount;
    QByteArray older;
    QDataStream out(&older, QIODevice::WriteOnly);
    out << quint32(0x4B4E4631) << storeId << nextId << selection << dirCount;
    for (qint64 i = 0; i < dirCount; ++i) {
        QString rel;
        qint64 number = 0;
        in >> rel >> number;
        out << rel << number;
    }
    in >> count;
    out << count;
    for (qint64 i = 0; i < count; ++i) {
        FolderNote n;
        in >> n.rel >> n.number >> n.device >> n.inode >> n.size >> n.mtimeNs >> n.ctimeNs >> n.createdMs >> n.hash
            >> n.readHash >> n.btimeNs >> n.sketch >> n.goneMs;
        out << n.rel << n.number << n.device << n.inode << n.size << n.mtimeNs << n.ctimeNs << n.createdMs << n.hash
            << n.readHash;
    }
    ASSERT_EQ(in.status(), QDataStream::Ok);
    f.close();
    test::writeBytes(stateFile(), older);

    EXPECT_EQ(ids(), before);
    EXPECT_EQ(ids(), before) << "and again from the state written anew in the current layout";
}

TEST_F(NotesFolderStateFile, AStateCutShortIsRefusedAsDamaged)
{
    ids();
    const QByteArray whole = test::readAll(stateFile());
    for (const qsizetype keep : {qsizetype(6), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        test::writeBytes(stateFile(), whole.left(keep));
        try {
            NotesFolder f(vault(), data());
            ADD_FAILURE() << "read as a state";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("damaged")) << e.what();
        }
    }
}

} // namespace

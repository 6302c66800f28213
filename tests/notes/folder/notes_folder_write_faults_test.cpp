// The small faults of the notes folder's writes: a temporary file a killed
// write left is removed by the next run that takes the state's lock, walk or
// no walk; the notes folder itself isn't named "Notes" beside a folder
// "Notes"; a delete of a file changed since Kestrin read it moves nothing to
// the trash, also when the change comes between its check and its move.
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrin;
using folder::FolderError;
using folder::FolderNote;
using folder::NoteFile;
using folder::NotesFolder;

namespace {

// Every file under `root`, hidden ones too, with its bytes.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), test::readAll(path));
    }
    return out;
}

// Each note's file, with its id and folder's name, from the reply a sync gets.
struct Listed {
    QString id, folder;
};
QHash<QString, Listed> listed(NotesFolder& f)
{
    QHash<QString, Listed> out;
    const QJsonArray notes = QJsonDocument::fromJson(f.changesReply(QString())).object().value("notes").toArray();
    for (const QJsonValue& v : notes) {
        const QJsonObject o = v.toObject();
        out.insert(o.value("file").toString(), {o.value("id").toString(), o.value("folder").toString()});
    }
    return out;
}

struct Killed {};

TEST(NotesFolderWriteFaults, ATemporaryFileAKilledWriteLeftGoesAtTheNextRunWithoutAWalk)
{
    test::TempDir tmp;
    const QString vault = tmp.file("vault");
    test::writeBytes(vault + "/Projects/Plan.md", "# Plan\n\nShip it.\n");
    test::writeBytes(vault + "/Top.md", "# Top\n");
    const QMap<QString, QByteArray> before = tree(vault);
    {
        NotesFolder f(vault, tmp.file("data"));
        FolderNote* n = f.noteById(listed(f).value("Projects/Plan.md").id);
        ASSERT_NE(n, nullptr);
        const QString html = f.load(*n, true).html;
        // Stopped with its new bytes synced beside the note, as a kill there would.
        f.duringWrite = [](NotesFolder::WriteStep step) {
            if (step == NotesFolder::WriteStep::synced)
                throw Killed{};
        };
        EXPECT_THROW(f.set(*n, QString(html).replace("Ship it.", "Ship it today.")), Killed);
        f.save();
    }
    const QStringList left = QDir(vault + "/Projects").entryList({".Plan.md.kestrin-*"}, QDir::Hidden | QDir::Files);
    ASSERT_EQ(left.size(), 1) << "the killed write left its temporary file";

    // A run that takes the lock and reads nothing of the folder.
    {
        NotesFolder f(vault, tmp.file("data"));
    }
    EXPECT_EQ(tree(vault), before);
}

TEST(NotesFolderWriteFaults, TheNotesFolderIsNamedAfterItselfBesideAFolderNamedNotes)
{
    const struct {
        const char* name;
        const char* vault;
        QStringList folders;
        QString top; // the name the notes at the top are in; empty: any name the others don't have
    } cases[] = {
        {"no folder Notes", "Vault", {"Projects"}, "Notes"},
        {"a folder Notes", "Vault", {"Notes", "Projects"}, "Vault"},
        {"a folder notes, another name", "Vault", {"notes"}, "Notes"},
        {"a folder Notes in a folder named Notes", "Notes", {"Notes"}, ""},
        {"a folder Notes beside one named as the vault", "Vault", {"Notes", "Vault"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file(c.vault);
        test::writeBytes(vault + "/Top.md", "# Top\n");
        for (const QString& folder : c.folders)
            test::writeBytes(vault + '/' + folder + "/Inside.md", "# Inside\n");
        NotesFolder f(vault, tmp.file("data"));
        const QHash<QString, Listed> notes = listed(f);
        const QString top = notes.value("Top.md").folder;
        if (!c.top.isEmpty()) {
            EXPECT_EQ(top, c.top);
        }
        for (const QString& folder : c.folders) {
            EXPECT_EQ(notes.value(folder + "/Inside.md").folder, folder);
            EXPECT_NE(top, folder) << "two folders of one name";
        }
        // A note made with no folder named goes to the top, under that name.
        NoteFile file;
        FolderNote& made = f.create(f.topFolder(), "<div>New</div>", QStringLiteral("New"), &file);
        EXPECT_EQ(made.rel, "New.md");
        EXPECT_EQ(f.raw(made, file).folder, top);
    }
}

TEST(NotesFolderWriteFaults, ADeleteOfAFileChangedSinceItWasReadMovesNothing)
{
    const QByteArray kPlan = "# Plan\n\nShip it.\n";
    const QByteArray kTheirs = "- synced from the phone\n";
    enum class When { never, beforeTheDelete, betweenCheckAndMove };
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    for (const When when : {When::never, When::beforeTheDelete, When::betweenCheckAndMove}) {
        SCOPED_TRACE(int(when));
        test::TempDir tmp;
        qputenv("XDG_DATA_HOME", tmp.file("home-data").toUtf8());
        const QString vault = tmp.file("vault"), path = vault + "/Plan.md";
        test::writeBytes(path, kPlan);
        NotesFolder f(vault, tmp.file("data"));
        FolderNote* n = f.noteById(listed(f).value("Plan.md").id);
        ASSERT_NE(n, nullptr);
        f.load(*n, true);
        const auto theirs = [&] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, kTheirs.constData(), size_t(kTheirs.size())), ssize_t(kTheirs.size()));
            ::close(fd);
        };
        if (when == When::beforeTheDelete)
            theirs();
        if (when == When::betweenCheckAndMove)
            f.duringWrite = [&](NotesFolder::WriteStep step) {
                if (step == NotesFolder::WriteStep::checked)
                    theirs();
            };
        const QString trash = tmp.file("home-data/Trash");
        if (when == When::never) {
            f.remove(*n);
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(test::readAll(trash + "/files/Plan.md"), kPlan);
            continue;
        }
        try {
            f.remove(*n);
            ADD_FAILURE() << "deleted";
        } catch (const FolderError& e) {
            EXPECT_EQ(e.kind(), FolderError::Kind::changed);
            EXPECT_TRUE(e.message().contains("Plan.md")) << e.message().toStdString();
        }
        EXPECT_EQ(test::readAll(path), kPlan + kTheirs) << "in place, with the other program's line";
        EXPECT_TRUE(QDir(trash + "/files").isEmpty());
        EXPECT_TRUE(QDir(trash + "/info").isEmpty());
    }
    qputenv("XDG_DATA_HOME", dataHome);
}

} // namespace

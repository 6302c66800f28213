// The note view edits a note of a notes folder as its Markdown: the editor
// shows the file's own text (wiki links, tables, callouts and all), a save
// changes only the bytes the person changed, in the file's line ends; a save
// with no change writes nothing; a file another program changed after the
// editor opened is never overwritten. Over the real notes host and a real
// folder, bytes compared before and after.
#include "notes/store/Store.h"
#include "app/note/NoteDetailModel.h"
#include "support/Await.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// What people write in a vault, none of which the note's HTML says as text.
const QByteArray kVaultNote = "---\r\ntags: [travel]\r\n---\r\n# Trip plan\r\n\r\n"
                              "Flights with **TAP**, see [[Budget|the budget]] and [[#Packing]].\r\n\r\n"
                              "> [!tip] Remember\r\n> Passport `ABC` in the *blue* bag.\r\n\r\n"
                              "| Day | Where |\r\n|-|-|\r\n| 1 | [[Lisbon\\|Lisboa]] |\r\n\r\n"
                              "```python\r\nprint('hi')\r\n```\r\n\r\n## Packing\r\n- [ ] socks\r\n- [x] charger\r\n"
                              "Footnote[^1] and $e^x$.\r\n\r\n[^1]: A note.\r\n";

class NoteMarkdownEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateUserFolders();
        env.set("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
        env.set("KESTRIN_NOTES_FOLDER", tmp.file("vault").toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
        ASSERT_TRUE(QDir().mkpath(tmp.file("vault/Trips")));
        writeFile("Trips/Trip plan.md", kVaultNote);
        store = std::make_unique<Store>(tmp.file("index"));
        await(store->sync(true));
        for (const Note& n : store->notes())
            if (n.title == QLatin1String("Trip plan"))
                model.setNoteId(n.id);
        model.setStore(store.get());
        ASSERT_TRUE(model.found()) << "the vault was not synced";
    }

    void writeFile(const QString& rel, const QByteArray& bytes)
    {
        QFile f(tmp.file("vault/" + rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile f(tmp.file("vault/Trips/Trip plan.md"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool settled()
    {
        return QTest::qWaitFor([this] { return !model.busy(); }, 20000);
    }
    void edit()
    {
        model.beginEditing();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(model.editing()) << model.errText().toStdString();
    }

    TempDir tmp;
    ScopedEnv env;
    std::unique_ptr<Store> store;
    NoteDetailModel model;
};

TEST_F(NoteMarkdownEdit, TheEditorShowsTheFileAndASaveChangesOnlyTheWord)
{
    edit();
    QByteArray lf = kVaultNote;
    lf.replace("\r\n", "\n");
    EXPECT_EQ(model.draft(), QString::fromUtf8(lf));

    QString draft = model.draft();
    draft.replace(QStringLiteral("socks"), QStringLiteral("warm socks"));
    model.setDraft(draft);
    model.save();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_FALSE(model.editing());

    QByteArray expected = kVaultNote;
    expected.replace("- [ ] socks", "- [ ] warm socks");
    EXPECT_EQ(fileBytes(), expected);
    EXPECT_TRUE(model.displayText().contains(QStringLiteral("warm socks")));
}

TEST_F(NoteMarkdownEdit, NewLinesTakeTheFileLineEndsAndAnUnchangedSaveWritesNothing)
{
    edit();
    model.setDraft(model.draft() + QStringLiteral("- [ ] book\nAdded line\n"));
    model.save();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_EQ(fileBytes(), kVaultNote + "- [ ] book\r\nAdded line\r\n");

    const QByteArray before = fileBytes();
    const QDateTime modified = QFileInfo(tmp.file("vault/Trips/Trip plan.md")).lastModified();
    edit();
    model.save();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(QFileInfo(tmp.file("vault/Trips/Trip plan.md")).lastModified(), modified);
}

// An edit of the front matter changes nothing the note shows; restoring the
// earlier version still gives the file back byte for byte.
TEST_F(NoteMarkdownEdit, AnEditNobodySeesIsUndoneByteForByte)
{
    edit();
    QString draft = model.draft();
    draft.replace(QStringLiteral("tags: [travel]"), QStringLiteral("tags: [travel, work]"));
    model.setDraft(draft);
    model.save();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model.hasErr()) << model.errText().toStdString();
    ASSERT_EQ(fileBytes(), QByteArray(kVaultNote).replace("tags: [travel]", "tags: [travel, work]"));
    ASSERT_TRUE(model.backup());

    model.restore();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model.hasErr()) << model.errText().toStdString();
    EXPECT_EQ(fileBytes(), kVaultNote);
}

TEST_F(NoteMarkdownEdit, AFileChangedByAnotherProgramWhileEditingIsNeverOverwritten)
{
    edit();
    // Another program adds a line after the editor opened.
    const QByteArray theirs = kVaultNote + "Their line\r\n";
    writeFile("Trips/Trip plan.md", theirs);

    QString draft = model.draft();
    draft.replace(QStringLiteral("charger"), QStringLiteral("cable"));
    model.setDraft(draft);
    model.save();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model.hasErr());
    EXPECT_TRUE(model.errText().contains(QStringLiteral("changed on disk since Kestrin read it")))
        << model.errText().toStdString();
    EXPECT_EQ(fileBytes(), theirs);
    EXPECT_TRUE(model.editing()) << "the person's draft is kept to copy from";
}

// Where byte `lfOffset` of the text with "\r\n" read as "\n" lies in `bytes`.
qsizetype fileOffset(const QByteArray& bytes, qsizetype lfOffset)
{
    qsizetype at = 0;
    for (qsizetype seen = 0; seen < lfOffset; ++seen, ++at)
        if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n')
            ++at;
    return at;
}

// Every note of two real-shaped vaults (people's shapes, and Logseq's own
// documentation graph) opens in the editor; a one-word change saved through
// it changes exactly that word's bytes.
TEST(NoteMarkdownEditCorpus, EveryNoteIsEditableAndAOneWordEditChangesOnlyTheWord)
{
    isolateUserFolders();
    TempDir tmp;
    ScopedEnv env;
    env.set("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
    env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
    qunsetenv("KESTRIN_NOTES_HOST_FAIL");
    qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
    for (const char* corpus : {"vault-corpus", "corpora/logseq-docs"}) {
        SCOPED_TRACE(corpus);
        const QString root = tmp.file(QString::fromLatin1(corpus).section(QLatin1Char('/'), -1));
        ASSERT_TRUE(copyFolder(testDataDir() + QLatin1Char('/') + QLatin1String(corpus), root));
        env.set("KESTRIN_NOTES_FOLDER", root.toUtf8());
        Store store(tmp.file(QStringLiteral("index-") + QFileInfo(root).fileName()));
        await(store.sync(true));
        ASSERT_GT(store.notes().size(), 10);
        int accepted = 0;
        int wordless = 0;
        // A copy: each save reloads the store's list.
        const QList<Note> notes = store.notes();
        for (const Note& note : notes) {
            SCOPED_TRACE(note.title.toStdString());
            NoteDetailModel model;
            model.setStore(&store);
            model.setNoteId(note.id);
            model.beginEditing();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 20000));
            ASSERT_TRUE(model.editing()) << model.errText().toStdString();
            // A word of the text: "Tuesday" where the note has it, else its
            // first word of four ASCII letters or more.
            static const QRegularExpression word(QStringLiteral("\\b(Tuesday|[A-Za-z]{4,})\\b"));
            const QRegularExpressionMatch m = word.match(model.draft());
            if (!m.hasMatch()) {
                ++wordless;
                continue;
            }
            // The note's file: the one holding its text, by its name where
            // pages hold the same text.
            QStringList holding;
            QDirIterator it(root, {"*.md", "*.txt", "*.org"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString candidate = it.next();
                QFile f(candidate);
                if (f.open(QIODevice::ReadOnly)) {
                    QByteArray lf = f.readAll();
                    lf.replace("\r\n", "\n");
                    if (QString::fromUtf8(lf) == model.draft())
                        holding.append(candidate);
                }
            }
            QString path = holding.size() == 1 ? holding.first() : QString();
            for (const QString& candidate : holding)
                if (QFileInfo(candidate).completeBaseName().compare(note.title, Qt::CaseInsensitive) == 0)
                    path = candidate;
            ASSERT_FALSE(path.isEmpty()) << "the editor shows the file's own text";
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray before = f.readAll();
            f.close();
            const QByteArray from = m.captured(1).toUtf8();
            const QByteArray to = from.toUpper() == from ? from.toLower() : from.toUpper();
            QString draft = model.draft();
            draft.replace(m.capturedStart(1), m.capturedLength(1), QString::fromUtf8(to));
            model.setDraft(draft);
            model.save();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 20000));
            ASSERT_FALSE(model.hasErr()) << model.errText().toStdString();
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray expected = before;
            expected.replace(fileOffset(before, model.draft().left(m.capturedStart(1)).toUtf8().size()), from.size(),
                             to);
            EXPECT_EQ(f.readAll(), expected);
            ++accepted;
        }
        EXPECT_EQ(accepted + wordless, notes.size());
        EXPECT_LE(wordless, 3);
        std::printf("%s: %d of %lld notes edited in the editor, no byte changed outside the word\n", corpus, accepted,
                    static_cast<long long>(notes.size()));
    }
}

} // namespace

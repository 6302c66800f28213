// Note value types: equality and hashing on every field, RawNote JSON rules,
// and the folder summaries.
#include "base/DecodeError.h"
#include "notes/FolderInfo.h"
#include "notes/Note.h"
#include "notes/bridge/RawNote.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

Note note(const QString& id, const QString& title, const QString& folder, const QString& folderId)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return Note{id, title, QString(), folder, folderId, t, t, {}};
}

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(NoteModel, EqualityAndHashCoverEveryField)
{
    Note a = note("1", "T", "F", "f1");
    Note b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.tags = {"x"};
    EXPECT_NE(a, b);
    b = a;
    b.modified = b.modified.addSecs(1);
    EXPECT_NE(a, b);
}

TEST(NoteModel, RawNoteFolderIdMissingOrNull)
{
    for (const char* json : {
             R"({"id":"1","title":"t","body":"b","folder":"f","created":"c","modified":"m","extra":3})",
             R"({"id":"1","title":"t","body":"b","folder":"f","folderId":null,"created":"c","modified":"m"})",
         }) {
        const RawNote r = RawNote::fromJson(obj(json));
        EXPECT_FALSE(r.folderId.has_value()) << json;
        EXPECT_FALSE(r.toJson().contains("folderId"));
        EXPECT_FALSE(r.toJson().contains("extra"));
    }
    const RawNote withId = RawNote::fromJson(
        obj(R"({"id":"1","title":"t","body":"b","folder":"f","folderId":"x","created":"c","modified":"m"})"));
    EXPECT_EQ(withId.folderId, QString("x"));
    EXPECT_EQ(RawNote::fromJson(withId.toJson()), withId);
}

TEST(NoteModel, RawNoteRequiredKeys)
{
    for (const char* json : {
             R"({"id":"1","title":"t","body":"b","folder":"f","created":"c"})",
             R"({"id":"1","title":null,"body":"b","folder":"f","created":"c","modified":"m"})",
             R"({"id":1,"title":"t","body":"b","folder":"f","created":"c","modified":"m"})",
         }) {
        EXPECT_THROW(RawNote::fromJson(obj(json)), DecodeError) << json;
    }
}

TEST(FolderInfoList, GroupsSamplesAndSorts)
{
    EXPECT_TRUE(FolderInfo::list({}).isEmpty());
    EXPECT_TRUE(FolderInfo::list({note("1", "a", "F", "")}).isEmpty());

    QList<Note> notes;
    for (int i = 0; i < 5; ++i)
        notes.append(note(QString::number(i), QString("t%1").arg(i), "gamma", "g"));
    notes.append(note("b1", "x", "Beta", "b"));
    notes.append(note("a1", "y", "alpha", "a"));
    notes.append(note("a2", "z", "renamed", "a")); // same id, later name ignored
    notes.append(note("w1", "w", "Beta", "b2"));   // same name, other folder

    const QList<FolderInfo> list = FolderInfo::list(notes);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_EQ(list[0].count, 2);
    EXPECT_EQ(list[1].name, "Beta");
    EXPECT_EQ(list[2].name, "Beta");
    EXPECT_EQ(list[3].name, "gamma");
    EXPECT_EQ(list[3].count, 5);
    EXPECT_EQ(list[3].samples, QStringList({"t0", "t1", "t2"}));
}

TEST(FolderInfoList, SamplesCutAtFortyCharacters)
{
    const QString forty(40, 'a');
    // 39 letters, then a family emoji of several code points: the cut keeps it whole.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString emojiTitle = QString(39, 'b') + family + "tail";
    const QString accented = QString(39, 'c') + QString::fromUtf8("e\xCC\x81") + "x"; // e + combining acute
    const auto list = FolderInfo::list(
        {note("1", forty, "F", "f"), note("2", forty + "z", "F", "f"), note("3", emojiTitle, "F", "f")});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].samples[0], forty);
    EXPECT_EQ(list[0].samples[1], forty);
    EXPECT_EQ(list[0].samples[2], QString(39, 'b') + family);
    EXPECT_EQ(FolderInfo::list({note("4", accented, "F", "f")})[0].samples[0],
              QString(39, 'c') + QString::fromUtf8("e\xCC\x81"));
}

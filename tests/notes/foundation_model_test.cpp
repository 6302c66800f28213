// Note value types: equality and hashing on every field, the body kept as
// UTF-8 reading as the text it was, RawNote JSON rules, and the folder
// summaries.
#include "base/DecodeError.h"
#include "notes/FolderInfo.h"
#include "notes/Note.h"
#include "notes/bridge/RawNote.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <memory>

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

// A body read from the index's bytes reads as decoding those bytes would,
// its size and every prefix counted as QString counts them, whatever the
// text: accents, CJK, emoji beyond the Basic Multilingual Plane (two code
// units each, so a prefix can cut one in half), NULs, bytes that aren't
// UTF-8, a byte-order mark.
TEST(NoteModel, ABodyKeptAsUTF8ReadsAsItsText)
{
    const QList<QByteArray> cases{
        "Milk, eggs, bread",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e",
        "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xA2",
        "Trip \xF0\x9F\x8F\x94\xEF\xB8\x8F\xF0\x9F\x9A\x97 then \xF0\x9F\x8D\x95",
        QByteArray("line\0with a NUL", 15),
        "Latin-1 \xE9t\xE9 and a lone \x80 continuation byte",
        "\xEF\xBB\xBFWith a byte-order mark",
        "cut \xE2\x82",
    };
    for (const QByteArray& bytes : cases) {
        const QString text = QString::fromUtf8(bytes);
        const NoteBody body = NoteBody::fromUtf8(bytes);
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(body.toString(), text);
        EXPECT_EQ(body.size(), text.size());
        EXPECT_TRUE(body == text);
        EXPECT_TRUE(body == NoteBody(text)) << "written as text, the same body";
        EXPECT_EQ(qHash(body), qHash(NoteBody(text)));
        for (qsizetype n = -1; n <= text.size() + 1; ++n)
            ASSERT_EQ(body.left(n), text.left(n)) << n;
    }
}

// Long bodies are counted a word of bytes at a time: every kind of sequence
// lands at every place in a word, and the count stays QString's.
TEST(NoteModel, ALongBodyIsCountedAsItsText)
{
    const QList<QByteArray> runs{
        QByteArray(64, 'x'),
        "Caf\xC3\xA9 \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x8D\x95 end",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xF0\x9F\x8F\x94\xEF\xB8\x8F",
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
        "Latin-1 \xE9t\xE9, a lone \x80, a cut \xE2\x82 and \xF0\x9F lead",
    };
    for (const QByteArray& run : runs)
        for (int lead = 0; lead < 8; ++lead) {
            const QByteArray bytes = QByteArray(lead, 'a') + run.repeated(5) + QByteArray(lead, 'z');
            SCOPED_TRACE(bytes.toHex().toStdString());
            const QString text = QString::fromUtf8(bytes);
            EXPECT_EQ(NoteBody::fromUtf8(bytes).size(), text.size());
        }
}

// A body left in the index is counted from its bytes in one pass that also
// tells well-formed UTF-8 from the rest (which is counted as it decodes):
// every pair of bytes that starts outside ASCII, followed by two of the
// bytes where the rules for a sequence's later bytes change, inside ASCII
// and at the text's end, is counted as QString counts its text.
TEST(NoteModel, ABodyInTheIndexIsCountedAsItsTextWhateverItsBytes)
{
    struct Row : NoteBody::Source {
        QByteArray read(std::int64_t, const QString&) const override { return {}; }
    };
    const auto source = std::make_shared<const Row>();
    const QByteArray laterBytes("\x41\x80\x8F\x90\x9F\xA0\xBF\xC0\xF5", 9);
    int wrong = 0;
    const auto check = [&](const QByteArray& bytes) {
        const qsizetype want = QString::fromUtf8(bytes).size();
        if (NoteBody::inIndex(source, 1, QStringLiteral("id"), QByteArrayView(bytes)).size() != want && ++wrong <= 5)
            ADD_FAILURE() << bytes.toHex().toStdString() << " is " << want << " units";
    };
    for (int lead = 0x80; lead < 256; ++lead)
        for (int second = 0; second < 256; ++second) {
            const QByteArray pair = QByteArray(1, char(lead)) + char(second);
            check("ab" + pair);
            for (const char third : laterBytes)
                for (const char fourth : laterBytes)
                    check("ab" + pair + third + fourth + "cdefghij");
        }
    EXPECT_EQ(wrong, 0);
}

// The stored bytes' own byte-order mark is no part of the text; a U+FEFF
// after it, or at the start of a body given as text, is, and counts: the
// size, the text and every prefix agree, held or left in the index.
TEST(NoteModel, AByteOrderMarkAfterTheFirstIsText)
{
    struct Row : NoteBody::Source {
        QByteArray bytes;
        QByteArray read(std::int64_t, const QString&) const override { return bytes; }
    };
    const struct {
        QByteArray stored;
        QString text;
    } cases[] = {
        {"\xEF\xBB\xBFx", QStringLiteral("x")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFtwo marks", QStringLiteral("\uFEFFtwo marks")},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF", QStringLiteral("\uFEFF\uFEFF")},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\x80 cut", QStringLiteral("\uFEFF\uFFFD cut")},
        {"x\xEF\xBB\xBF", QStringLiteral("x\uFEFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toHex().toStdString());
        const auto row = std::make_shared<Row>();
        row->bytes = c.stored;
        for (const NoteBody& body :
             {NoteBody::fromUtf8(c.stored), NoteBody::inIndex(row, 1, QStringLiteral("id"), c.stored),
              NoteBody::inIndex(row, 1, QStringLiteral("id"), c.stored).held(), NoteBody(c.text)}) {
            EXPECT_EQ(body.toString(), c.text);
            EXPECT_EQ(body.size(), c.text.size());
            for (qsizetype n = 0; n <= c.text.size(); ++n)
                EXPECT_EQ(body.left(n), c.text.left(n)) << n;
        }
    }
}

// A text's size once stored is told without encoding it: the count of its
// UTF-8 as the index keeps it.
TEST(NoteModel, ATextsStoredSizeIsItsEncodingsSize)
{
    const QChar high(0xD83C), low(0xDF55), mark(0xFEFF);
    const QList<QString> texts{QString(),
                               QStringLiteral(""),
                               QStringLiteral("plain"),
                               QString(mark),
                               QString(mark) + mark + QStringLiteral("two marks"),
                               QStringLiteral("x") + mark,
                               QString(high) + low + QStringLiteral(" pizza"),
                               QString(high) + QStringLiteral(" alone ") + low,
                               QString(low) + high,
                               QString(mark) + high,
                               QStringLiteral("NUL") + QChar(0) + QStringLiteral("kept")};
    for (const QString& text : texts)
        EXPECT_EQ(NoteBody::storedSize(text), NoteBody::storedSize(QByteArrayView(text.toUtf8())))
            << text.toStdString();
}

TEST(NoteModel, ABodyTellsNoTextFromEmptyText)
{
    EXPECT_TRUE(NoteBody().isNull());
    EXPECT_TRUE(NoteBody(QString()).toString().isNull());
    for (const NoteBody& empty : {NoteBody(QStringLiteral("")), NoteBody::fromUtf8(QByteArrayView("", 0))}) {
        EXPECT_FALSE(empty.isNull());
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_FALSE(empty.toString().isNull());
        EXPECT_EQ(empty.size(), 0);
    }
    EXPECT_TRUE(NoteBody() == NoteBody(QStringLiteral(""))) << "as QString compares them";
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

// The reply to a sync's read decodes the same whether it comes whole or a
// byte at a time, with text that looks like its own keys inside the notes,
// from a host that answers with the bulk read's plain array, or through the
// whole-reply path for notes the one-pass reader leaves to QJsonDocument; a
// reply cut short or of another shape is refused, never read as fewer notes.
#include "base/DecodeError.h"
#include "notes/bridge/NoteChangesDecoder.h"
#include "notes/bridge/RawNoteJSON.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

RawNote note(const QString& id, const QString& body)
{
    return {id,
            "Title " + id,
            body,
            "Notes",
            QStringLiteral("folder-1"),
            "2026-12-01T10:00:00.000Z",
            "2026-12-02T10:00:00.000Z"};
}

QByteArray reply(const QList<RawNote>& notes, const QByteArray& head)
{
    QByteArray out = "{" + head + ",\"notes\":[";
    for (const RawNote& n : notes)
        out += (out.endsWith('[') ? "" : ",") + RawNoteJSON::compact(n);
    return out + "]}\n";
}

// Fed whole, and a byte at a time.
QList<NoteChanges> bothWays(const QByteArray& json)
{
    QList<NoteChanges> out{NoteChangesDecoder::decode(json)};
    NoteChangesDecoder pieces;
    for (char c : json)
        pieces.feed(QByteArrayView(&c, 1));
    out.append(pieces.finish());
    return out;
}

TEST(NoteChangesDecoderTest, ReadsTheSameWholeOrInPieces)
{
    const QList<RawNote> notes = {
        note("p1", "Plain"),
        note("p2", "Looks like a key: ,\"notes\":[ and \"removed\":[\"x\"] }"),
        note("p3", QString::fromUtf8("Caf\xc3\xa9 \xf0\x9f\x98\x80 \\ \t tab")),
    };
    const QByteArray json =
        reply(notes, "\"token\":\"t-2\",\"full\":false,\"count\":7,\"removed\":[\"x-coredata://S/ICNote/p9\"]");
    for (const NoteChanges& c : bothWays(json)) {
        EXPECT_EQ(c.token, "t-2");
        EXPECT_FALSE(c.full);
        EXPECT_EQ(c.count, 7);
        EXPECT_EQ(c.removed, QStringList{"x-coredata://S/ICNote/p9"});
        EXPECT_EQ(c.notes, notes);
        EXPECT_FALSE(c.leftOut) << "not named: asked apart";
    }
}

// The files left out come with the read when the host names them (a list,
// empty or not); a reply without them leaves them to be asked for.
TEST(NoteChangesDecoderTest, TheFilesLeftOutComeWithTheReadWhenNamed)
{
    const QList<RawNote> notes = {note("p1", "One")};
    const QByteArray head = "\"token\":\"t\",\"full\":false,\"count\":3,\"removed\":[],\"leftOut\":";
    for (const NoteChanges& c :
         bothWays(reply(notes, head
                                   + "[{\"name\":\"Scans/a \\\"notes\\\":[.md\",\"reason\":\"not text\"},"
                                     "{\"name\":\"Big.md\",\"reason\":\"too large (over 10 MB)\"}]"))) {
        ASSERT_TRUE(c.leftOut);
        EXPECT_EQ(*c.leftOut,
                  (QList<LeftOutFile>{{"Scans/a \"notes\":[.md", "not text"}, {"Big.md", "too large (over 10 MB)"}}));
        EXPECT_EQ(c.notes, notes);
    }
    for (const NoteChanges& c : bothWays(reply(notes, head + "[]"))) {
        ASSERT_TRUE(c.leftOut);
        EXPECT_TRUE(c.leftOut->isEmpty());
    }
}

TEST(NoteChangesDecoderTest, AnOddNoteIsReadThroughTheWholeReplyPath)
{
    // An escaped key name is left to QJsonDocument by the one-pass reader.
    const QByteArray json = "{\"token\":\"\",\"full\":true,\"count\":1,\"removed\":[],\"notes\":[{\"\\u0069d\":\"a\","
                            "\"title\":\"T\",\"body\":\"B\",\"folder\":\"F\",\"folderId\":null,\"created\":\"c\","
                            "\"modified\":\"m\"}]}\n";
    for (const NoteChanges& c : bothWays(json)) {
        ASSERT_EQ(c.notes.size(), 1);
        EXPECT_EQ(c.notes[0].id, "a");
        EXPECT_TRUE(c.full);
    }
}

TEST(NoteChangesDecoderTest, APlainArrayIsAFullReadUnderNoToken)
{
    const QList<RawNote> notes = {note("p1", "One"), note("p2", "Two")};
    QByteArray json = "[";
    for (const RawNote& n : notes)
        json += (json.size() > 1 ? "," : "") + RawNoteJSON::compact(n);
    json += "]\n";
    for (const NoteChanges& c : bothWays(json)) {
        EXPECT_TRUE(c.full);
        EXPECT_TRUE(c.token.isEmpty());
        EXPECT_EQ(c.count, 2);
        EXPECT_EQ(c.notes, notes);
    }
}

TEST(NoteChangesDecoderTest, ARepliesCutShortOrOfAnotherShapeAreRefused)
{
    const QByteArray good = reply({note("p1", "One")}, "\"token\":\"t\",\"full\":false,\"count\":1,\"removed\":[]");
    const QList<QByteArray> bad = {
        good.left(good.size() - 3), // no "]}"
        good.left(good.size() - 2), // no "}"
        good.left(20),
        reply({}, "\"token\":1,\"full\":false,\"count\":1,\"removed\":[]"),
        reply({}, "\"token\":\"t\",\"full\":\"no\",\"count\":1,\"removed\":[]"),
        reply({}, "\"token\":\"t\",\"full\":false,\"count\":-1,\"removed\":[]"),
        reply({}, "\"token\":\"t\",\"full\":false,\"count\":1,\"removed\":[3]"),
        reply({}, "\"token\":\"t\",\"full\":false,\"count\":1,\"removed\":[],\"leftOut\":{}"),
        "{\"token\":\"t\",\"full\":false,\"count\":1,\"removed\":[]}\n",
        "",
    };
    for (const QByteArray& json : bad) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(NoteChangesDecoder::decode(json), DecodeError);
        NoteChangesDecoder pieces;
        for (char c : json)
            pieces.feed(QByteArrayView(&c, 1));
        EXPECT_THROW(pieces.finish(), DecodeError);
    }
}

} // namespace

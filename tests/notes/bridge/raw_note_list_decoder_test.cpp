// The one-pass reader of the bulk reply gives exactly what QJsonDocument and
// RawNote::fromJson give - the same notes or the same failure text - for real
// replies, odd ones and damaged ones, whether the reply comes whole or in
// pieces of any size; and real replies take the one-pass path.
#include "base/DecodeError.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/bridge/RawNoteListDecoder.h"
#include "bench/SyntheticLibrary.h"
#include "support/SecretCorpus.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <variant>

#include <gtest/gtest.h>

using namespace kestrin;
using bench::SyntheticLibrary;

namespace {

// The notes, or the failure's text.
struct Outcome {
    // Equality compares which alternative is held as well as its content, so a list of notes never
    // equals a failure, and two failures are equal only when their texts match to the letter.
    std::variant<QList<RawNote>, QString> value;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the same namespace as Outcome.
void PrintTo(const Outcome& o, std::ostream* out)
{
    if (const QString* error = std::get_if<QString>(&o.value)) {
        *out << "DecodeError: " << error->toStdString();
        return;
    }
    // A reply can hold megabytes, so the message shows the number of notes, then at most three of
    // them with the first 40 characters of each body. Two lists that differ further on can print
    // alike.
    const auto& notes = std::get<QList<RawNote>>(o.value);
    *out << notes.size() << " notes";
    for (const RawNote& n : notes.mid(0, 3))
        *out << " {" << n.id.toStdString() << " | " << n.title.toStdString() << " | " << n.body.left(40).toStdString()
             << (n.folderId ? " | folderId" : "") << "}";
}

// Turns a thrown DecodeError into a value, so that refusals can be compared like results. Any
// other exception passes through and fails the test that called it.
template <typename F> Outcome outcome(F decode)
{
    try {
        return {decode()};
    } catch (const DecodeError& e) {
        return {e.message()};
    }
}

// The reference side of the comparisons: what QJsonDocument makes of the bytes is taken as right,
// and the other readings are held against it.
Outcome byDocument(const QByteArray& json)
{
    return outcome([&] { return RawNoteJSON::decodeListByDocument(json); });
}

Outcome whole(const QByteArray& json)
{
    return outcome([&] { return RawNoteJSON::decodeList(json); });
}

// Fed in pieces ending at `cuts` (ascending offsets).
Outcome inPieces(const QByteArray& json, const QList<qsizetype>& cuts)
{
    // With 8 bytes and cuts {2, 2, 5} the pieces are 0 to 2, an empty one, 2 to 5 and 5 to 8. The
    // cuts must ascend and stay within the reply, or sliced() is asked for a negative or overlong
    // range.
    RawNoteListDecoder decoder;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        decoder.feed(QByteArrayView(json).sliced(from, cut - from));
        from = cut;
    }
    decoder.feed(QByteArrayView(json).sliced(from));
    // Only finish() runs inside outcome(). The feeds above it are outside, so a DecodeError thrown
    // by feed() would end the test instead of being compared: a damaged reply has to be reported
    // at the end.
    return outcome([&] { return decoder.finish(); });
}

// The bound is exclusive, so size + 1 lets a cut fall at the very end as well as at 0. Repeated
// cuts are kept; they, like cuts at either end, give empty pieces, which the decoder must take
// without harm.
QList<qsizetype> randomCuts(qsizetype size, QRandomGenerator& random, int count)
{
    QList<qsizetype> cuts;
    for (int i = 0; i < count && size > 0; ++i)
        cuts.append(random.bounded(size + 1));
    // inPieces() takes each piece's length from the cut before it, so the order matters.
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

QByteArray compactList(const QList<RawNote>& notes)
{
    // The opening bracket alone has size 1, which is how the loop knows that the first note needs
    // no comma. The closing "]\n" is two bytes long, and a later test chops exactly those two to
    // reopen the array.
    QByteArray out = "[";
    for (const RawNote& n : notes)
        out += (out.size() > 1 ? "," : "") + RawNoteJSON::compact(n);
    return out + "]\n";
}

// A third layout of the same notes. Qt's JSON objects hold their keys sorted, so the keys need not
// come in the order RawNoteJSON writes them.
QByteArray byQtsWriter(const QList<RawNote>& notes)
{
    QJsonArray array;
    for (const RawNote& n : notes)
        array.append(n.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Notes of every kind of text people keep: the demo library, a generated one,
// the secrets corpus (keys, passwords, card numbers in many scripts), and
// strings at the edges of the encodings.
QList<RawNote> realNotes()
{
    QList<RawNote> notes;
    QFile sample(test::shareDir() + "/demo-notes.json");
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    // A fixed time instead of the clock, so the demo notes are the same on each run and a failure
    // can be repeated.
    const QDateTime now = QDateTime::fromString("2026-12-14T08:00:00Z", Qt::ISODate);
    const QList<DemoLibrary::SampleItem> items = DemoLibrary::decodeSample(sample.readAll());
    EXPECT_FALSE(items.isEmpty());
    for (int i = 0; i < items.size(); ++i)
        notes.append(DemoLibrary::demoRawNote(now, i, items[i]));
    notes += SyntheticLibrary::generate(200, 43).rawNotes();
    int i = 0;
    // The braces of RawNote{...} are evaluated left to right, so the ++i in the id is done before
    // i % 3 is read for the folder id. Notes p1 and p2 get "f-s" and p3 gets none; with
    // parentheses in place of braces that order would not be guaranteed.
    for (const test::CorpusNote& c : test::secretCorpus())
        notes.append(RawNote{QStringLiteral("x-coredata://S/ICNote/p%1").arg(++i), c.title, c.body, "Secrets",
                             i % 3 ? std::optional<QString>("f-s") : std::nullopt, "2026-01-02T03:04:05.678Z",
                             "2026-01-02T03:04:05.678Z"});
    const QString edges = QString::fromUtf16(u"\u0000\u001F \"\\/ \u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFE\uFFFF")
                          + QChar(0xD800) + QStringLiteral("x") + QChar(0xDFFF) + QStringLiteral("\U0001F99C\U0010FFFF")
                          + QChar(0xDBFF) + QChar(0xDBFF);
    // The same text goes into the id, title, folder and folder id too, so each of these fields is
    // read with it and not just the body. The two dates are empty strings, which must count as
    // present.
    notes.append(RawNote{edges, edges, edges.repeated(50), edges, edges, "", ""});
    return notes;
}

} // namespace

TEST(RawNoteListDecoder, RealRepliesReadInOnePassAsQJsonDocumentReadsThem)
{
    // The random generator has a fixed seed, so the cuts are the same on each run.
    const QList<RawNote> notes = realNotes();
    QRandomGenerator random(43);
    for (const QByteArray& reply : {compactList(notes), RawNoteJSON::prettyList(notes), byQtsWriter(notes),
                                    compactList({}), QByteArray(" [ ]\r\n")}) {
        const Outcome expected = byDocument(reply);
        // Without this, two readers that both refused the reply with the same text would pass as
        // agreeing.
        ASSERT_TRUE(std::holds_alternative<QList<RawNote>>(expected.value));
        // Tells the replies that carry the notes from the two empty arrays, which are 3 and 6
        // bytes long and rightly don't equal the full list.
        if (reply.size() > 100) {
            EXPECT_EQ(std::get<QList<RawNote>>(expected.value), notes);
        }
        EXPECT_EQ(whole(reply), expected);
        // The number of cuts grows fourfold each round: 1, 4, 16, 64, 256 and 1024.
        for (int round = 0; round < 6; ++round)
            EXPECT_EQ(inPieces(reply, randomCuts(reply.size(), random, 1 << (2 * round))), expected);

        // A fallback to QJsonDocument would give equal notes and pass the comparisons above, so
        // the path taken is checked by itself. The decoder is closed first, since only then is the
        // whole reply known to have come.
        RawNoteListDecoder decoder;
        decoder.feed(reply);
        decoder.close();
        EXPECT_TRUE(decoder.isComplete()) << "fell back on an ordinary reply";
    }
}

TEST(RawNoteListDecoder, OddRepliesGiveWhatQJsonDocumentGives)
{
    const QByteArray note =
        R"({"id":"a","title":"T","body":"B","folder":"F","folderId":"f","created":"c","modified":"m"})";
    // No expected result is written beside these replies, since byDocument() supplies it; some are
    // good and some are refused. The raw literals keep their backslashes, so it is the JSON reader
    // that meets the escapes and not the C++ compiler.
    const QList<QByteArray> replies = {
        // Shape and syntax.
        "",
        " ",
        "[",
        "]",
        "[]",
        "[]x",
        "[] ",
        "[]\x00",
        "\xEF\xBB\xBF[]",
        "[]\xEF\xBB\xBF",
        "{}",
        "null",
        "\"x\"",
        "[" + note + "]",
        "[" + note + "," + note + "]",
        "[" + note + ",]",
        "[," + note + "]",
        "[" + note + " " + note + "]",
        "[" + note + "]]",
        "[[" + note + "]]",
        "[" + note + ",5]",
        "[5," + note + "]",
        "[null]",
        "[{}]",
        "[ \t\r\n" + note + " \t\r\n]\n",
        "[\v" + note + "]",
        "[" + note + "\f]",
        // Keys missing, null, not text, twice, unknown or written oddly: the first failing note and key counts.
        R"([{"title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"a","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"a","title":"T","body":"B","folder":"F","created":"c"}])",
        R"([{"id":null,"title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"a","title":"T","body":"B","folder":"F","folderId":null,"created":"c","modified":"m"}])",
        R"([{"id":"a","title":"T","body":"B","folder":"F","folderId":7,"created":"c","modified":"m"}])",
        R"([{"id":"a","title":"T","body":"B","folder":"F","folderId":{},"created":"c","modified":"m"}])",
        R"([{"id":1,"title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":true,"title":false,"body":[],"folder":{"x":1},"created":1.5e3,"modified":-0}])",
        R"([{"id":"a","id":"b","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":null,"id":"b","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"a","id":null,"title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"\u0069d":"a","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"ïd":"a","id":"a","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"extra":"x","more":null,"id":"a","title":"T","body":"B","folder":"F","created":"c","modified":"m","n":[1,{"a":null}]}])",
        R"([{"title":"T"},{"id":null}])",
        R"([{"title":"T"},{"id":null},nonsense])",
        R"([{"id":"a","title":"T","body":"B","folder":"F","created":"c","modified":"m"},{"id":"b"}])",
        R"([{"id":"a" "title":"T"}])",
        R"([{"id" "a"}])",
        R"([{"id":}])",
        R"([{"id":nul}])",
        R"([{"id":nullx}])",
        R"([{id:"a"}])",
        R"([{"id":'a'}])",
        // Escapes: JSON's own, surrogates paired and alone, ones JSON hasn't got, broken ones.
        R"([{"id":"\"\\\/\b\f\n\r\t","title":"\u0000\u001f\u00e9\u00E9","body":"\ud83e\udd9c \uD83E\uDD9C","folder":"\ud83e","folderId":"\udd9cx\ud800\ud800","created":"\uFFFE\uffff","modified":"\uDBFF\uDFFF"}])",
        R"([{"id":"\x","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"\'","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"\u12","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"\u12g4","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"\U0041","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])",
        R"([{"id":"\)",
        R"([{"id":"a\)",
        // Raw bytes: controls, DEL, well-formed UTF-8 of every length, and what isn't well-formed.
        "[{\"id\":\"\x01\x1f\t\n\x7f\",\"title\":\"T\",\"body\":\"B\",\"folder\":\"F\",\"created\":\"c\",\"modified\":"
        "\"m\"}]",
        QByteArray(R"([{"id":"a@b","title":"T","body":"B","folder":"F","created":"c","modified":"m"}])")
            .replace('@', '\0'),
        // A byte order mark: dropped at the start of a string's text only, and only without escapes.
        "[{\"id\":\"\xEF\xBB\xBFk\",\"title\":\"\xEF\xBB\xBF\",\"body\":\"\xEF\xBB\xBF\xEF\xBB\xBF\\n\xEF\xBB\xBF\","
        "\"folder\":\"x\xEF\xBB\xBF\",\"created\":\"\\n\xEF\xBB\xBF\",\"modified\":\"\xEF\xBB\xBF\xC3\xA9\"}]",
        "[{\"id\":\"\xEF\xBB\xBFk\\n\",\"title\":\"\xEF\xBB\xBF\\u0041\",\"body\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\","
        "\"folder\":\"\xEF\xBB\xBF\\/\",\"created\":\"c\",\"modified\":\"\xEF\xBB\xBF\"}]",
        "[{\"\xEF\xBB\xBFid\":\"a\",\"title\":\"T\",\"body\":\"B\",\"folder\":\"F\",\"created\":\"c\",\"modified\":"
        "\"m\"}]",
        "[{\"id\":\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\","
        "\"title\":\"T\",\"body\":\"B\",\"folder\":\"F\",\"created\":\"c\",\"modified\":\"m\"}]",
    };
    // The sequences added below stand in the middle of a string, followed by a space. Among them
    // are overlong forms (C0 AF), an encoded surrogate (ED A0 80 is U+D800), a value past the last
    // code point (F4 90 80 80 is U+110000) and characters cut short (E2 82).
    QList<QByteArray> all = replies;
    // Each of these bytes in place of the "é" of a note's body.
    for (const char* bad : {"\x80",
                            "\xBF",
                            "\xC0\xAF",
                            "\xC1\xBF",
                            "\xC2",
                            "\xE0\x80\x80",
                            "\xE0\x9F\xBF",
                            "\xED\xA0\x80",
                            "\xED\xBF\xBF",
                            "\xF0\x80\x80\x80",
                            "\xF0\x8F\xBF\xBF",
                            "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80",
                            "\xF8\x88\x80\x80\x80",
                            "\xFE",
                            "\xFF",
                            "\xE2\x82",
                            "\xF0\x9F\xA6",
                            "\xE2\x28\xA1",
                            "\xEF\xBB"})
        all.append(QByteArray(R"([{"id":"a","title":"T","body":"caf)") + bad
                   + R"( au lait","folder":"F","created":"c","modified":"m"}])");

    for (const QByteArray& reply : all) {
        const Outcome expected = byDocument(reply);
        EXPECT_EQ(whole(reply), expected) << reply.toStdString();
        // Every split into two pieces, and byte by byte.
        for (qsizetype cut = 0; cut <= reply.size(); ++cut)
            ASSERT_EQ(inPieces(reply, {cut}), expected) << reply.toStdString() << " cut at " << cut;
        // Cuts at 1 up to size - 1 make each piece one byte long, as inPieces() feeds the last
        // byte itself. An empty reply gets no cuts and is fed as one empty piece.
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < reply.size(); ++i)
            everyByte.append(i);
        EXPECT_EQ(inPieces(reply, everyByte), expected) << reply.toStdString();
    }

    // The same after many notes already read (and their bytes let go): in the
    // array as it comes, and with a note that fails first.
    const QList<RawNote> before = realNotes().mid(0, 30);
    QByteArray read = compactList(before);
    // The array is left open after its last note, so more text can be joined on with or without a
    // comma.
    read.chop(2); // "]\n"
    ASSERT_GT(read.size(), 20000);
    // This note has two faults, a null title and no "created", so the readers must also agree on
    // which one is named.
    const QByteArray failing = R"({"id":"z","title":null,"body":"B","folder":"F","modified":"m"})";
    QRandomGenerator random(80);
    for (const QByteArray& reply : std::as_const(all)) {
        // Joining drops the reply's first byte as its opening bracket, so replies that start
        // otherwise can't be used here.
        if (!reply.startsWith('['))
            continue;
        // The joined replies are not all well formed. For "[]" the first form ends in a stray
        // comma and the last is a good list; for an array of one note the first form is good and
        // the last lacks a comma between two notes.
        for (const QByteArray& longer : {read + "," + reply.mid(1), read + "," + failing + "," + reply.mid(1),
                                         "[" + failing + read.mid(1) + reply.mid(1), read + reply.mid(1)}) {
            const Outcome expected = byDocument(longer);
            EXPECT_EQ(whole(longer), expected) << longer.right(300).toStdString();
            // Here the cuts number 1, 4, 16 and 64. The random places fall both among the notes
            // already read and in the tail that differs.
            for (int round = 0; round < 4; ++round)
                ASSERT_EQ(inPieces(longer, randomCuts(longer.size(), random, 1 << (2 * round))), expected)
                    << longer.right(300).toStdString();
        }
    }
}

TEST(RawNoteListDecoder, DamagedRepliesGiveWhatQJsonDocumentGives)
{
    // A real reply, cut short, with bytes changed, dropped, repeated or let in.
    const QList<RawNote> notes = realNotes().mid(0, 40);
    // Rounds take these two layouts in turn, so damage also falls on the line breaks and indents
    // of the pretty form.
    const QByteArray originals[] = {compactList(notes), RawNoteJSON::prettyList(notes)};
    const QList<QByteArray> inserts = {"\"",
                                       "\\",
                                       "\\u",
                                       "\\uD800",
                                       "\\uDC00\\uD800",
                                       "\\q",
                                       "{",
                                       "}",
                                       "[",
                                       "]",
                                       ",",
                                       ":",
                                       " ",
                                       "\v",
                                       "null",
                                       "nul",
                                       "1",
                                       QByteArray("\0", 1),
                                       "\x01",
                                       "\x7F",
                                       "\xC3",
                                       "\xA9",
                                       "\xED\xA0\x80",
                                       "\xF0\x9F\xA6\x9C",
                                       "\xEF\xBB\xBF",
                                       "\"id\":\"x\",",
                                       "\"folderId\":null,",
                                       "\"title\":1,"};
    QRandomGenerator random(1743);
    int read = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from a fresh copy, so at most three edits are in play at once and the
        // damage doesn't pile up.
        QByteArray reply = originals[round % 2];
        const int edits = 1 + random.bounded(3);
        // Cutting at offset 0 leaves nothing, and no offset can be drawn from an empty reply, so
        // the edits stop there.
        for (int e = 0; e < edits && !reply.isEmpty(); ++e) {
            const qsizetype at = random.bounded(reply.size());
            // The search runs forward from the random place and gives -1 when no such key follows;
            // the misspelling is then skipped and that edit changes nothing.
            const qsizetype key = reply.indexOf(random.bounded(2) ? "\"title\"" : "\"modified\"", at);
            switch (random.bounded(6)) {
            case 5: // a key misspelt: that note fails
                // The match starts at the quote, so key + 2 is the second letter: "title" becomes
                // "tXtle" and "modified" becomes "mXdified". The JSON stays well formed, so this
                // tests a missing key and not broken syntax.
                if (key >= 0)
                    reply[key + 2] = 'X';
                break;
            case 0: reply.truncate(at); break;
            // The new byte can be the same as the old one, so a round may leave the reply as it
            // was.
            case 1: reply[at] = char(random.bounded(256)); break;
            case 2: reply.remove(at, 1 + random.bounded(8)); break;
            // The copied stretch goes in right before itself, so a comma, a quote or part of an
            // escape can come twice.
            case 3: reply.insert(at, reply.mid(at, 1 + random.bounded(40))); break;
            default: reply.insert(at, inserts[random.bounded(inserts.size())]); break;
            }
        }
        // Taken after the edits, since whether the damaged reply can still be read is for
        // QJsonDocument to say.
        const Outcome expected = byDocument(reply);
        (std::holds_alternative<QString>(expected.value) ? refused : read) += 1;
        ASSERT_EQ(whole(reply), expected) << "round " << round << ": " << reply.toStdString();
        ASSERT_EQ(inPieces(reply, randomCuts(reply.size(), random, 1 + random.bounded(40))), expected)
            << "round " << round << ": " << reply.toStdString();
    }
    // Both kinds of outcome were reached.
    EXPECT_GT(read, 300);
    // Every round counts in one of the two totals, 3000 in all. If the edits are changed so that
    // nearly all replies break, or hardly any, these floors show that one side is no longer being
    // compared.
    EXPECT_GT(refused, 300);
}

TEST(RawNoteListDecoder, ANoteArrivingInManySmallPiecesIsReadWhole)
{
    // One body of megabytes fed 100 bytes at a time: read once it is all there.
    RawNote big{"big", "Big", QString(), "Notes", std::nullopt, "c", "m"};
    // Each line carries its own number, so a piece lost, repeated or put in the wrong place would
    // change the body. The accents, the emoji and the escaped quotes and line breaks give the
    // 100-byte pieces characters and escapes to split.
    for (int i = 0; big.body.size() < 3 * 1024 * 1024; ++i)
        big.body += QStringLiteral("Line %1 \u00E9t\u00E9 \U0001F99C \"q\"\n").arg(i);
    // The small note after the big one checks that reading goes on at the right place once the
    // long body is done.
    const QList<RawNote> notes{big, RawNote{"small", "S", "b", "Notes", "f", "c", "m"}};
    const QByteArray reply = compactList(notes);
    RawNoteListDecoder decoder;
    // The last piece is whatever remains, since sliced() must not reach past the end.
    for (qsizetype at = 0; at < reply.size(); at += 100)
        decoder.feed(QByteArrayView(reply).sliced(at, std::min<qsizetype>(100, reply.size() - at)));
    decoder.close();
    EXPECT_TRUE(decoder.isComplete());
    // finish() is called after close() here, and must still hand over the notes.
    EXPECT_EQ(decoder.finish(), notes);
}

// A one-pass search reads the vectors file beside the index, and gives what
// reading the table gives, after every change any program makes to the
// chunks and whatever happened to the file.
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <mutex>

using namespace kestrin;

namespace {

const QString kQuery = QStringLiteral("where did I put the spare keys");

QVector<float> vectorOf(const QString& text) { return Embedder::vector(text)->vector; }

// What a program that keeps the vectors reads from the table itself.
QList<NotesDB::VectorHit> fromTable(const QString& folder)
{
    NotesDB db(folder);
    std::lock_guard guard(db.lock);
    return db.vectorSearch(kQuery, -1);
}

void expectSame(const QList<NotesDB::VectorHit>& a, const QList<NotesDB::VectorHit>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id) << i;
        EXPECT_EQ(a[i].text, b[i].text) << i;
        EXPECT_EQ(a[i].score, b[i].score) << i; // bit for bit
    }
}

} // namespace

TEST(VectorFile, OnePassSearchesReadTheFileAndRemakeItAfterEveryChange)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    db.setKeepsVectors(false);
    const QString file = tmp.path() + QStringLiteral("/notes.vectors");

    // Written by "another program": straight into the table, so only the
    // index's own triggers can tell the file is out of date.
    SQLite other(db.path());
    const auto insert = [&](const QString& note, int idx, const QString& text) {
        other.query("INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,?,?,?,?)",
                    {note, std::int64_t(idx), QStringLiteral("en"), text, NotesDB::encodeVector(vectorOf(text))});
    };
    const QStringList texts = {"The spare keys are in the blue bowl by the door", "Shopping list: eggs, milk, bread",
                               "Keys for the shed hang in the garage", "Meeting notes about the budget",
                               "Holiday packing list with passport and chargers"};
    other.exec("BEGIN");
    for (int i = 0; i < texts.size(); ++i)
        insert(QStringLiteral("n%1").arg(i % 3), i, texts[i]);
    other.exec("COMMIT");

    const auto search = [&] {
        std::lock_guard guard(db.lock);
        return db.vectorSearch(kQuery, -1);
    };
    const QList<NotesDB::VectorHit> first = search();
    ASSERT_FALSE(first.isEmpty());
    expectSame(first, fromTable(tmp.path()));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QDateTime made = QFileInfo(file).lastModified();
    expectSame(search(), first); // from the file now

    // Every kind of change, each followed by a search that must see it.
    const QList<std::function<void()>> changes = {
        [&] { insert(QStringLiteral("n9"), 0, QStringLiteral("I put the spare keys under the mat")); },
        [&] { other.query("DELETE FROM chunks WHERE note_id=?", {QStringLiteral("n0")}); },
        [&] {
            other.query("UPDATE chunks SET vec=? WHERE note_id=?",
                        {NotesDB::encodeVector(vectorOf(kQuery)), QStringLiteral("n2")});
        },
    };
    for (const auto& change : changes) {
        change();
        expectSame(search(), fromTable(tmp.path()));
        expectSame(search(), fromTable(tmp.path()));
    }
    EXPECT_NE(QFileInfo(file).lastModified(), made);

    // A file cut short or grown, of another format, or damaged inside with
    // its size intact, is made again from the table by the search that finds it.
    const QList<NotesDB::VectorHit> now = fromTable(tmp.path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    const auto replaceFile = [&](const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    // The earlier formats (row after row, then 32-bit floats): 1 or 2 at byte 8.
    QByteArray earlier = whole, floats = whole;
    earlier[8] = 1;
    floats[8] = 2;
    for (const QByteArray& bytes :
         {whole.left(whole.size() / 2), whole + QByteArray(8, 'x'), QByteArray(), earlier, floats}) {
        replaceFile(bytes);
        expectSame(search(), now);
        expectSame(search(), now);
    }
    // Inside: the first chunk's start past the codes, its note slot past
    // the notes, its scale not a number, and the row count (the arrays then
    // no longer end at the end). The 64-byte header holds the row count at
    // byte 24 and the code count at byte 40; the starts follow the codes,
    // then the row numbers, lengths, note slots, language slots and scales.
    std::uint64_t rows = 0, codes = 0;
    std::memcpy(&rows, whole.constData() + 24, sizeof rows);
    std::memcpy(&codes, whole.constData() + 40, sizeof codes);
    const qsizetype starts = (64 + qsizetype(codes) + 7) / 8 * 8;
    for (const auto& [at, byte] : {std::pair{starts, char(0x7f)}, std::pair{starts + 20 * qsizetype(rows), char(0x7f)},
                                   std::pair{starts + 28 * qsizetype(rows), char(0xff)}, std::pair{qsizetype(24), char(0x7f)}}) {
        QByteArray inside = whole;
        for (qsizetype i = at; i < at + 4; ++i)
            inside[i] = byte;
        replaceFile(inside);
        expectSame(search(), now);
        QFile remade(file);
        ASSERT_TRUE(remade.open(QIODevice::ReadOnly)) << at;
        EXPECT_EQ(remade.readAll(), whole) << at;
    }

    // An index made anew beside the old file counts from elsewhere: the old
    // file is never taken for it.
    ASSERT_TRUE(QFileInfo::exists(file));
    {
        test::TempDir fresh;
        ASSERT_TRUE(QFile::copy(file, fresh.path() + QStringLiteral("/notes.vectors")));
        NotesDB again(fresh.path());
        again.setKeepsVectors(false);
        SQLite writer(again.path());
        writer.query("INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,?,?,?,?)",
                     {QStringLiteral("only"), std::int64_t(0), QStringLiteral("en"), QStringLiteral("only"),
                      NotesDB::encodeVector(vectorOf(QStringLiteral("only")))});
        std::lock_guard guard(again.lock);
        const QList<NotesDB::VectorHit> hits = again.vectorSearch(kQuery, -1);
        ASSERT_EQ(hits.size(), 1);
        EXPECT_EQ(hits[0].id, u"only");
    }
}

// Another program rewriting the chunks while searches run: each search gives
// the results of the table before or after a change, never a mix, whether
// it keeps the vectors or reads the file (which the writes keep outdating).
TEST(VectorFile, ASearchWhileAnotherProgramWritesSeesOneStateOrTheOther)
{
    test::TempDir tmp;
    NotesDB reader(tmp.path());
    NotesDB keeper(tmp.path());
    reader.setKeepsVectors(false);
    SQLite other(reader.path());

    const QList<QStringList> states = {
        {"The spare keys are in the blue bowl by the door", "Shopping list: eggs, milk, bread",
         "Keys for the shed hang in the garage"},
        {"Meeting notes about the budget", "I put the spare keys under the mat",
         "Holiday packing list with passport and chargers", "Where are the car keys? In the coat"},
    };
    QList<QList<QByteArray>> vectors;
    for (const QStringList& texts : states) {
        QList<QByteArray> v;
        for (const QString& t : texts)
            v.append(NotesDB::encodeVector(vectorOf(t)));
        vectors.append(v);
    }
    const auto write = [&](int state) {
        other.exec("BEGIN IMMEDIATE");
        other.exec("DELETE FROM chunks");
        for (int i = 0; i < states[state].size(); ++i)
            other.query("INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,?,?,?,?)",
                        {QStringLiteral("n%1").arg(i % 3), std::int64_t(i), QStringLiteral("en"), states[state][i],
                         vectors[state][i]});
        other.exec("COMMIT");
    };
    const auto search = [&](NotesDB& db) {
        std::lock_guard guard(db.lock);
        return db.vectorSearch(kQuery, 2);
    };
    QList<QList<NotesDB::VectorHit>> expected;
    for (int state = 0; state < 2; ++state) {
        write(state);
        expected.append(search(reader));
        ASSERT_FALSE(expected.back().isEmpty());
    }
    const auto same = [](const QList<NotesDB::VectorHit>& a, const QList<NotesDB::VectorHit>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].score != b[i].score)
                return false;
        return true;
    };

    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int round = 0; round < 60; ++round)
            write(round % 2);
        done = true;
    });
    int searches = 0;
    while (!done || searches < 4) {
        for (NotesDB* db : {&reader, &keeper}) {
            const QList<NotesDB::VectorHit> hits = search(*db);
            EXPECT_TRUE(same(hits, expected[0]) || same(hits, expected[1])) << searches;
        }
        ++searches;
    }
    writer.join();
}

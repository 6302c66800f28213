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

#include <cstring>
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

    // A file cut short or grown, or of another format, is made again; one damaged inside, with its
    // size intact, counts for nothing once and is then made again.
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
    // The earlier, row after row format: 1 at byte 8.
    QByteArray earlier = whole;
    earlier[8] = 1;
    for (const QByteArray& bytes : {whole.left(whole.size() / 2), whole + QByteArray(8, 'x'), QByteArray(), earlier}) {
        replaceFile(bytes);
        expectSame(search(), now);
        expectSame(search(), now);
    }
    // Inside: the first chunk's start past the floats, its note slot past
    // the notes, and the row count (the arrays then no longer end at the
    // end). The 64-byte header holds the row count at byte 24 and the float
    // count at byte 40; the starts follow the floats, then the row numbers,
    // lengths and note slots.
    std::uint64_t rows = 0, floats = 0;
    std::memcpy(&rows, whole.constData() + 24, sizeof rows);
    std::memcpy(&floats, whole.constData() + 40, sizeof floats);
    const qsizetype starts = (64 + qsizetype(floats) * 4 + 7) / 8 * 8;
    for (const qsizetype at : {starts, starts + 20 * qsizetype(rows), qsizetype(24)}) {
        QByteArray inside = whole;
        for (qsizetype i = at; i < at + 4; ++i)
            inside[i] = char(0x7f);
        replaceFile(inside);
        EXPECT_TRUE(search().isEmpty()) << at;
        EXPECT_FALSE(QFileInfo::exists(file)) << at;
        expectSame(search(), now);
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

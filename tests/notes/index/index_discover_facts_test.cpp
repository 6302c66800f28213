// Discover's facts kept in the index: what is written comes back for the
// notes still there, as the same version of each note, on real SQLite files.
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

class DiscoverFactsTest : public ::testing::Test {
protected:
    void put(const QString& id)
    {
        std::lock_guard guard(db.lock);
        db.upsert(RawNote{id, "Title " + id, "Body of " + id, "Notes", QStringLiteral("f1"), QString(), QString()},
                  QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC),
                  QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC), {}, {});
    }

    static NotesDB::DiscoverFacts facts(const QString& id, std::vector<quint32> stems, bool secret = false)
    {
        return {id,
                QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC),
                QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC),
                42,
                NotesDB::factsHash(QStringLiteral("Title ") + id),
                secret,
                QDate(2020, 9, 13),
                std::move(stems),
                {},
                std::nullopt,
                std::nullopt};
    }

    // What Home found in a note, as kept.
    struct Found {
        std::optional<NotesDB::ListShape> list;
        std::optional<bool> mayHoldLink;
        friend bool operator==(const Found&, const Found&) = default;
    };
    static Found found(const NotesDB::DiscoverFacts& f) { return {f.list, f.mayHoldLink}; }

    // Each kept note's id and what Home found in it, sorted by id.
    QList<QPair<QString, Found>> keptFound(QByteArray* rules = nullptr)
    {
        NotesDB::KeptDiscoverFacts k;
        {
            std::lock_guard guard(db.lock);
            k = db.keptDiscoverFacts();
        }
        if (rules)
            *rules = k.homeRules;
        QList<QPair<QString, Found>> out;
        for (const NotesDB::DiscoverFacts& f : k.notes)
            out.append({f.id, found(f)});
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    NotesDB::CountsKept keep(std::vector<NotesDB::DiscoverFacts> rows, const QList<QString>& words,
                             const QByteArray& homeRules = "1", const QByteArray& maskRules = "1.0",
                             const NotesDB::DiscoverCounts& counts = {})
    {
        std::vector<NotesDB::DiscoverFacts*> changed;
        for (NotesDB::DiscoverFacts& r : rows)
            changed.push_back(&r);
        std::lock_guard guard(db.lock);
        return db.keepDiscoverFacts(changed, words, "Europe/Lisbon", homeRules, maskRules, counts);
    }

    NotesDB::KeptDiscoverFacts read()
    {
        std::lock_guard guard(db.lock);
        return db.keptDiscoverFacts();
    }

    // The row number the notes table gives a note.
    std::int64_t rowOf(const QString& id)
    {
        SQLite sql(db.path());
        return sql::toInt(sql.query("SELECT rowid FROM notes WHERE id=?", {id}).value(0).value(0), -1);
    }

    void remove(const QString& id)
    {
        std::lock_guard guard(db.lock);
        db.deleteNotes({id});
    }

    void forgetGone()
    {
        std::lock_guard guard(db.lock);
        db.forgetDiscoverFactsOfNotesGone();
    }

    // Each kept note's id and its stems as words, sorted by id; "?" for
    // stems that don't read.
    QList<QPair<QString, QStringList>> kept()
    {
        const NotesDB::KeptDiscoverFacts k = read();
        QList<QPair<QString, QStringList>> out;
        for (const NotesDB::DiscoverFacts& f : k.notes) {
            QStringList words;
            std::vector<quint32> stems;
            if (!NotesDB::unpackDiscoverStems(f.packed, std::size_t(k.words.size()), stems))
                words.append("?");
            for (const quint32 s : stems)
                words.append(k.words.value(qsizetype(s)));
            words.sort();
            out.append({f.id, words});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir;
    NotesDB db{dir.path()};
};

TEST_F(DiscoverFactsTest, AnIndexThatKeptNothingReadsAsNothingAndIsNotChangedByReading)
{
    EXPECT_TRUE(kept().isEmpty());
    forgetGone();
    SQLite sql(db.path());
    EXPECT_TRUE(sql.query("SELECT 1 FROM sqlite_master WHERE name LIKE 'discover%'").isEmpty());
}

TEST_F(DiscoverFactsTest, FactsComeBackWithTheirStemsDatesAndZone)
{
    put("a");
    put("b");
    // The caller's own numbering, with numbers far apart and words of every script.
    QList<QString> words(300);
    words[0] = "levain";
    words[7] = "sourdough";
    words[299] = QString::fromUtf8("çà·日本");
    keep({facts("a", {299, 0, 7}), facts("b", {}, true)}, words);

    NotesDB::KeptDiscoverFacts k;
    {
        std::lock_guard guard(db.lock);
        k = db.keptDiscoverFacts();
    }
    EXPECT_EQ(k.zone, "Europe/Lisbon");
    ASSERT_EQ(k.notes.size(), 2u);
    for (const NotesDB::DiscoverFacts& f : k.notes) {
        const NotesDB::DiscoverFacts want = facts(f.id, {}, f.id == "b");
        EXPECT_EQ(f.created, want.created);
        EXPECT_EQ(f.modified, want.modified);
        EXPECT_EQ(f.bodySize, 42);
        EXPECT_EQ(f.titleHash, want.titleHash);
        EXPECT_EQ(f.secret, want.secret);
        EXPECT_EQ(f.createdOn, want.createdOn);
    }
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain", "sourdough", QString::fromUtf8("çà·日本")}},
                                                          {"b", {}}}));

    // A second writer with another numbering of the same words, and a new one.
    keep({facts("b", {1, 0})}, {"sourdough", "rye"});
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain", "sourdough", QString::fromUtf8("çà·日本")}},
                                                          {"b", {"rye", "sourdough"}}}));
}

// A long list of stems, and stems far apart (gaps of one, two and three
// bytes), come back whole.
TEST_F(DiscoverFactsTest, ManyStemsAndStemsFarApartComeBack)
{
    put("a");
    put("b");
    QList<QString> words;
    std::vector<quint32> every;
    for (quint32 i = 0; i < 20000; ++i) {
        words.append(QStringLiteral("w%1").arg(i, 5, 10, QLatin1Char('0')));
        every.push_back(i);
    }
    const std::vector<quint32> apart{5, 6, 7, 300, 301, 19999, 19000, 8, 9, 10, 11, 12, 13};
    keep({facts("a", every), facts("b", apart)}, words);
    QStringList all(words.begin(), words.end());
    QStringList some;
    for (const quint32 stem : apart)
        some.append(words[qsizetype(stem)]);
    some.sort();
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", all}, {"b", some}}));
}

TEST_F(DiscoverFactsTest, FactsOfNotesGoneOrDamagedAreLeftOut)
{
    put("a");
    put("b");
    put("c");
    keep({facts("a", {0}), facts("b", {0}), facts("c", {0})}, {"levain"});
    // Another program removes the last note and adds one, which gets the
    // same row number: the facts kept for the first are not the new one's.
    const std::int64_t row = rowOf("c");
    remove("c");
    put("d");
    ASSERT_EQ(rowOf("d"), row);
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}, {"b", {"levain"}}}));

    // A note gone from the index takes its facts along.
    remove("b");
    {
        SQLite sql(db.path());
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM discover_facts").value(0).value(0)), 3);
    }
    forgetGone();
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}}));
    {
        SQLite sql(db.path());
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM discover_facts").value(0).value(0)), 2);
    }

    // Stems that don't hold together or name no word: that note's only, for
    // its reader to work out again.
    put("e");
    keep({facts("d", {0}), facts("e", {0})}, {"levain"});
    for (const char* stems : {"x'80'", "x'05'", "x'ffffffffffffffffff01'"}) {
        SCOPED_TRACE(stems);
        {
            SQLite sql(db.path());
            sql.exec(QStringLiteral("UPDATE discover_facts SET stems=%1 WHERE note=(SELECT rowid FROM notes WHERE "
                                    "id='d')")
                         .arg(QString::fromLatin1(stems)));
        }
        EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}, {"d", {"?"}}, {"e", {"levain"}}}));
    }
}

// What Home found in a note rides with its facts: back as kept, under the
// rules it was found by; forgotten when another version of the rules
// writes; numbers no list holds read as no shape.
TEST_F(DiscoverFactsTest, WhatHomeFoundComesBackUnderItsRulesOnly)
{
    const Found none;
    put("a");
    put("b");
    put("c");
    NotesDB::DiscoverFacts a = facts("a", {0});
    a.list = NotesDB::ListShape{12, 9, 310};
    a.mayHoldLink = true;
    NotesDB::DiscoverFacts b = facts("b", {0});
    b.list = NotesDB::ListShape{0, 0, 0};
    b.mayHoldLink = false;
    keep({a, b, facts("c", {0})}, {"levain"});
    QByteArray rules;
    EXPECT_EQ(keptFound(&rules), (QList<QPair<QString, Found>>{{"a", found(a)}, {"b", found(b)}, {"c", none}}));
    EXPECT_EQ(rules, "1");

    // A later write under the same rules keeps the others'.
    NotesDB::DiscoverFacts c = facts("c", {0});
    c.list = NotesDB::ListShape{3, 3, 14};
    keep({c}, {"levain"});
    EXPECT_EQ(keptFound(), (QList<QPair<QString, Found>>{{"a", found(a)}, {"b", found(b)}, {"c", found(c)}}));

    for (const char* set : {"list_items=-1", "list_short=13", "list_length=-5", "list_short=NULL"}) {
        SCOPED_TRACE(set);
        {
            SQLite sql(db.path());
            sql.exec(QStringLiteral("UPDATE discover_facts SET %1 WHERE note=(SELECT rowid FROM notes WHERE id='a')")
                         .arg(QString::fromLatin1(set)));
        }
        EXPECT_EQ(keptFound(),
                  (QList<QPair<QString, Found>>{{"a", {std::nullopt, true}}, {"b", found(b)}, {"c", found(c)}}));
        keep({a}, {"levain"});
    }

    // Other rules: only what they wrote stands.
    NotesDB::DiscoverFacts b2 = facts("b", {0});
    b2.list = NotesDB::ListShape{4, 1, 200};
    keep({b2}, {"levain"}, "2");
    EXPECT_EQ(keptFound(&rules), (QList<QPair<QString, Found>>{{"a", none}, {"b", found(b2)}, {"c", none}}));
    EXPECT_EQ(rules, "2");
}

// Whether a note holds a secret is kept with the rules that judged it: a
// write under other rules (another version's) forgets every note's facts
// but those it writes, so no judgement of the old rules passes for one of
// the new.
TEST_F(DiscoverFactsTest, SecretsJudgedByOtherRulesAreForgottenAtTheNextWrite)
{
    put("a");
    put("b");
    keep({facts("a", {0}), facts("b", {0}, true)}, {"levain"});
    NotesDB::KeptDiscoverFacts k;
    {
        std::lock_guard guard(db.lock);
        k = db.keptDiscoverFacts();
    }
    EXPECT_EQ(k.maskRules, "1.0");
    ASSERT_EQ(k.notes.size(), 2u);

    keep({facts("b", {0}, false)}, {"levain"}, "1", "2.0");
    {
        std::lock_guard guard(db.lock);
        k = db.keptDiscoverFacts();
    }
    EXPECT_EQ(k.maskRules, "2.0");
    ASSERT_EQ(k.notes.size(), 1u);
    EXPECT_EQ(k.notes[0].id, "b");
    EXPECT_FALSE(k.notes[0].secret);

    // The same rules again keep what they wrote.
    keep({facts("a", {0}, true)}, {"levain"}, "1", "2.0");
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}, {"b", {"levain"}}}));
}

// Facts kept before Home's findings had columns read back without them, and
// the next write (under the same masking rules) adds the columns with every
// row kept.
TEST_F(DiscoverFactsTest, FactsKeptBeforeHomesFindingsReadBackAndGainThem)
{
    put("a");
    put("b");
    {
        SQLite sql(db.path());
        sql.exec("CREATE TABLE discover_words(id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE);"
                 "CREATE TABLE discover_facts(note INTEGER PRIMARY KEY, id_hash INTEGER, created INTEGER, "
                 "modified INTEGER, body_size INTEGER, title_hash INTEGER, secret INTEGER, created_day INTEGER, "
                 "stems BLOB);"
                 "INSERT INTO discover_words VALUES(1, 'levain');"
                 "INSERT OR REPLACE INTO meta(k, v) VALUES('discover_mask_rules', '1.0');");
        sql.query("INSERT INTO discover_facts SELECT rowid, ?, 0, 0, 42, 0, 0, 2459000, x'01' FROM notes WHERE id='a'",
                  {std::int64_t(NotesDB::factsHash(QStringLiteral("a")))});
    }
    EXPECT_EQ(keptFound(), (QList<QPair<QString, Found>>{{"a", Found()}}));
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}}));

    NotesDB::DiscoverFacts b = facts("b", {1});
    b.list = NotesDB::ListShape{6, 6, 30};
    b.mayHoldLink = true;
    keep({b}, {"levain", "rye"});
    EXPECT_EQ(keptFound(), (QList<QPair<QString, Found>>{{"a", Found()}, {"b", found(b)}}));
    EXPECT_EQ(kept(), (QList<QPair<QString, QStringList>>{{"a", {"levain"}}, {"b", {"rye"}}}));
}

} // namespace

// The words' counts of notes come back with the facts that were counted,
// less what notes gone since counted (their rows named for the next write
// to uncount); counts no one can vouch for don't come back at all.
TEST_F(DiscoverFactsTest, CountsComeBackLessWhatNotesGoneCounted)
{
    put("a");
    put("b");
    put("c");
    const QList<QString> words{"levain", "rye", "crumb"};
    const auto counted = [](NotesDB::DiscoverFacts f) {
        f.counted = true;
        return f;
    };
    NotesDB::DiscoverCounts counts;
    counts.all = true;
    counts.changed = {{0, 3}, {1, 2}, {2, 1}};
    ASSERT_EQ(NotesDB::CountsKept::whole,
              keep({counted(facts("a", {0, 1})), counted(facts("b", {0, 2})), counted(facts("c", {0, 1}))}, words, "1",
                   "1.0", counts));
    // Each word's count, by the word.
    const auto byWord = [](const NotesDB::KeptDiscoverFacts& k) {
        QMap<QString, int> out;
        for (std::size_t w = 0; w < k.counts.size(); ++w)
            if (!k.words[qsizetype(w)].isEmpty())
                out.insert(k.words[qsizetype(w)], k.counts[w]);
        return out;
    };
    using Counts = QMap<QString, int>;
    NotesDB::KeptDiscoverFacts k = read();
    EXPECT_EQ(byWord(k), (Counts{{"levain", 3}, {"rye", 2}, {"crumb", 1}}));
    EXPECT_TRUE(k.uncount.empty());
    EXPECT_TRUE(std::all_of(k.notes.cbegin(), k.notes.cend(), [](const auto& f) { return f.counted && f.row != 0; }));

    // Between launches another program removes "c", whose row number a new
    // note takes, and "b".
    const std::int64_t rowC = rowOf("c");
    remove("c");
    put("d");
    ASSERT_EQ(rowOf("d"), rowC);
    remove("b");
    k = read();
    ASSERT_EQ(k.notes.size(), 1u);
    EXPECT_EQ(k.notes[0].id, "a");
    EXPECT_EQ(byWord(k), (Counts{{"levain", 1}, {"rye", 1}, {"crumb", 0}}));
    QStringList lowered;
    for (const quint32 stem : k.lowered)
        lowered.append(k.words[qsizetype(stem)]);
    lowered.sort();
    EXPECT_EQ(lowered, (QStringList{"crumb", "levain", "levain", "rye"}));
    EXPECT_EQ(k.uncount.size(), 2u);

    // The next write takes them off for good: read again, nothing more is.
    NotesDB::DiscoverCounts after;
    after.changed = {{0, 1}, {1, 1}, {2, 0}};
    after.uncount = k.uncount;
    ASSERT_EQ(NotesDB::CountsKept::whole, keep({}, words, "1", "1.0", after));
    k = read();
    EXPECT_EQ(byWord(k), (Counts{{"levain", 1}, {"rye", 1}, {"crumb", 0}}));
    EXPECT_TRUE(k.uncount.empty());

    // Counts no one vouches for read as none, and no fact as counted: kept
    // by another version, or a row written by a program that counts nothing.
    {
        SQLite sql(db.path());
        sql.exec("UPDATE meta SET v='0.9' WHERE k='discover_counts'");
    }
    k = read();
    EXPECT_TRUE(k.counts.empty());
    EXPECT_TRUE(std::none_of(k.notes.cbegin(), k.notes.cend(), [](const auto& f) { return f.counted; }));
    // Changes to counts the file doesn't hold are not vouched for; all of them are.
    EXPECT_EQ(NotesDB::CountsKept::notHere, keep({counted(facts("a", {0, 1}))}, words, "1", "1.0", after));
    EXPECT_TRUE(read().counts.empty());
    after.all = true;
    ASSERT_EQ(NotesDB::CountsKept::whole, keep({counted(facts("a", {0, 1}))}, words, "1", "1.0", after));
    EXPECT_EQ(byWord(read()), (Counts{{"levain", 1}, {"rye", 1}, {"crumb", 0}}));
    {
        SQLite sql(db.path());
        sql.exec("UPDATE discover_facts SET counted=NULL");
    }
    EXPECT_TRUE(read().counts.empty());

    // A counted note gone before its facts are written: the counts are not vouched for.
    EXPECT_EQ(NotesDB::CountsKept::noteGone, keep({counted(facts("gone", {0}))}, words, "1", "1.0", after));
    EXPECT_TRUE(read().counts.empty());
    // Its writer vouches for no count from there on: its later writes are
    // kept as given, not asked for every count again.
    after.all = false;
    after.trusted = false;
    EXPECT_EQ(NotesDB::CountsKept::whole, keep({facts("a", {0, 1})}, words, "1", "1.0", after));
    EXPECT_TRUE(read().counts.empty());
}

// A program's first read of the facts after it listed the notes matches
// them to the notes listed by row: what the join to the table gives, the
// ids those of the notes listed, while the table holds what the list read.
// A write to it since, by this program or another, has them joined again.
TEST_F(DiscoverFactsTest, FactsReadAfterAListAreMatchedToTheNotesListedWhileTheTableHoldsThem)
{
    put("a");
    put("b");
    put("c");
    const QList<QString> words{"levain", "rye", "crumb"};
    std::vector<NotesDB::DiscoverFacts> rows{facts("a", {0, 1}), facts("b", {0, 2}), facts("c", {0, 1}, true)};
    for (NotesDB::DiscoverFacts& f : rows)
        f.counted = true;
    rows[0].list = NotesDB::ListShape{3, 1, 40};
    rows[1].mayHoldLink = false;
    NotesDB::DiscoverCounts counts;
    counts.all = true;
    counts.changed = {{0, 3}, {1, 2}, {2, 1}};
    ASSERT_EQ(NotesDB::CountsKept::whole, keep(rows, words, "1", "1.0", counts));

    // All a read gives, as lines to compare.
    const auto described = [](const NotesDB::KeptDiscoverFacts& k) {
        QStringList out;
        for (const NotesDB::DiscoverFacts& f : k.notes)
            out.append(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13")
                           .arg(f.id, f.created.toString(Qt::ISODateWithMs), f.modified.toString(Qt::ISODateWithMs))
                           .arg(f.bodySize)
                           .arg(f.titleHash)
                           .arg(f.secret)
                           .arg(f.createdOn.toString(Qt::ISODate), QString::fromLatin1(f.packed.toHex()))
                           .arg(f.list ? f.list->items : -1)
                           .arg(f.list ? f.list->length : -1)
                           .arg(f.mayHoldLink ? int(*f.mayHoldLink) : -1)
                           .arg(f.counted)
                           .arg(f.row));
        for (std::size_t w = 0; w < k.counts.size(); ++w)
            out.append(QStringLiteral("count %1 %2").arg(k.words.value(qsizetype(w))).arg(k.counts[w]));
        for (const quint32 stem : k.lowered)
            out.append(QStringLiteral("lowered ") + k.words.value(qsizetype(stem)));
        for (const auto& [row, idHash] : k.uncount)
            out.append(QStringLiteral("uncount %1 %2").arg(row).arg(idHash));
        out.sort();
        return out;
    };
    // The facts a program reads after listing the notes, `meanwhile` done
    // between the two; and whether their ids are those of the notes listed.
    const auto afterList = [&](const std::function<void(NotesDB&)>& meanwhile) {
        NotesDB other(dir.path());
        std::lock_guard guard(other.lock);
        const QList<Note> notes = other.allNotes(NotesDB::Bodies::inIndex);
        if (meanwhile)
            meanwhile(other);
        const NotesDB::KeptDiscoverFacts k = other.keptDiscoverFacts();
        const bool listedIds = !k.notes.empty() && std::all_of(k.notes.cbegin(), k.notes.cend(), [&](const auto& f) {
            return std::any_of(notes.cbegin(), notes.cend(),
                               [&f](const Note& n) { return n.id.constData() == f.id.constData(); });
        });
        return std::pair(described(k), listedIds);
    };

    const QStringList whole = described(read());
    ASSERT_EQ(whole.filter(QRegularExpression("^[abc] ")).size(), 3);
    EXPECT_EQ(afterList({}), std::pair(whole, true));

    // Rows no note has, and a row another note took, between launches:
    // left out and taken off alike.
    const std::int64_t rowC = rowOf("c");
    remove("c");
    put("d");
    ASSERT_EQ(rowOf("d"), rowC);
    remove("b");
    const QStringList less = described(read());
    ASSERT_EQ(less.filter(QRegularExpression("^[a-d] ")), QStringList{whole.first()});
    ASSERT_EQ(less.filter("uncount").size(), 2);
    EXPECT_EQ(afterList({}), std::pair(less, true));

    // Written after the list, by another program or by this one: read as the table holds them now.
    put("b");
    keep({facts("b", {0, 2})}, words, "1", "1.0", {});
    ASSERT_EQ(described(read()).filter(QRegularExpression("^[a-d] ")).size(), 2);
    EXPECT_EQ(afterList([this](NotesDB&) { remove("b"); }), std::pair(less, false));
    put("b");
    keep({facts("b", {0, 2})}, words, "1", "1.0", {});
    EXPECT_EQ(afterList([](NotesDB& self) { self.deleteNotes({"b"}); }), std::pair(less, false));

    // Facts of the last row, whose note has gone: beyond every row listed.
    put("z");
    keep({facts("z", {0})}, words, "1", "1.0", {});
    remove("z");
    const QStringList lastGone = described(read());
    ASSERT_EQ(lastGone.filter(QRegularExpression("^z ")).size(), 0);
    EXPECT_EQ(afterList({}), std::pair(lastGone, true));

    // Rows spread far wider than the notes are joined.
    {
        SQLite sql(db.path());
        sql.exec("UPDATE notes SET rowid = 100000 WHERE id = 'a'");
    }
    keep({facts("a", {0, 1})}, words, "1", "1.0", {});
    const QStringList spread = described(read());
    ASSERT_EQ(spread.filter(QRegularExpression("^a .* 100000$")).size(), 1);
    EXPECT_EQ(afterList({}), std::pair(spread, false));
}

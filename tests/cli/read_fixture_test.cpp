// `kestrin read` and the local search on a generated library of 300 notes
// with one folder hidden, pinned output for output in
// tests/data/tool-fixture.json: ids, titles, trailing pieces of ids, titles
// that match several notes or none, notes in the hidden folder, and the
// ranked local search at a fixed moment.
#include "ToolRun.h"

#include "notes/index/NotesDB.h"
#include "privacy/AccessPolicy.h"
#include "cli/LocalSearch.h"
#include "cli/NoteText.h"
#include "support/SyntheticIndex.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

const QString kFixture = QStringLiteral("tool-fixture.json");

// Hidden by a name in another case than the folder's.
const AccessPolicy kPolicy{{QStringLiteral("personal")}, false, false};

QString noteId(int i) { return fixtureLibrary().notes[i].id; }
QString title(int i) { return fixtureLibrary().notes[i].title; }

// What a person or an agent passes to read, and what for.
QList<QStringList> readCases()
{
    QList<QStringList> cases;
    for (int i : {0, 1, 7, 42, 150, 299})
        cases.append({cli::shortID(noteId(i))});
    cases.append({noteId(3)});                                           // the whole id
    cases.append({QStringLiteral("ICNote/") + cli::shortID(noteId(4))}); // a trailing run of pieces
    cases.append({title(10)});
    cases.append({title(11).toUpper()});
    cases.append({title(12).left(8)});
    cases.append({QStringLiteral("Meeting")});
    cases.append({QStringLiteral("no such note anywhere")});
    cases.append({QStringLiteral("p99999")});
    cases.append({QStringLiteral("--max-chars"), QStringLiteral("40"), cli::shortID(noteId(20))});
    for (int i = 0; i < fixtureLibrary().notes.size(); ++i)
        if (fixtureLibrary().notes[i].folder == QLatin1String("Personal")) {
            cases.append({cli::shortID(noteId(i))}); // hidden
            cases.append({title(i)});
            break;
        }
    return cases;
}

class ToolFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        world = new ToolWorld;
        buildFixtureIndex(world->dataDir());
        world->writePolicyFile(kPolicy.toJson());
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    static ToolWorld* world;
};

ToolWorld* ToolFixture::world = nullptr;

TEST_F(ToolFixture, ReadsAndLocalSearchesGiveThePinnedOutput)
{
    QJsonObject reads;
    const QList<QStringList> cases = readCases();
    QList<QStringList> commands;
    for (const QStringList& words : cases)
        commands.append(QStringList{"read", "--json"} + words);
    const QList<ToolResult> results = world->runAll(commands);
    ASSERT_EQ(results.size(), cases.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QStringList& words = cases[i];
        const ToolResult& r = results[i];
        ASSERT_FALSE(r.crashed) << words.join(u' ').toStdString();
        reads.insert(words.join(u' '), QJsonObject{{"status", r.status}, {"out", r.out}, {"err", r.err}});
    }

    // The ranking takes the time into account: a fixed moment keeps it still.
    const QDateTime now(QDate(2025, 8, 1), QTime(12, 0), Qt::UTC);
    QJsonObject searches;
    {
        NotesDB db(world->dataDir());
        QList<Note> notes;
        {
            std::lock_guard guard(db.lock);
            notes = kPolicy.visibleNotes(db.allNotes());
        }
        for (const auto& q : bench::SyntheticLibrary::queries()) {
            QJsonArray ranked;
            for (const cli::ScoredNote& s : cli::localSearch(q.text, notes, db, 20, now))
                ranked.append(QJsonArray{s.note.id, s.score});
            searches.insert(q.text, ranked);
        }
    }

    const QJsonObject actual{{"read", reads}, {"search", searches}};
    if (writingFixtures()) {
        writeFixture(kFixture, actual);
        GTEST_SKIP() << "wrote " << kFixture.toStdString();
    }
    const QJsonObject pinned = readFixture(kFixture);
    ASSERT_FALSE(pinned.isEmpty()) << "missing " << kFixture.toStdString();
    for (const char* part : {"read", "search"}) {
        const QJsonObject want = pinned.value(QLatin1String(part)).toObject();
        const QJsonObject got = actual.value(QLatin1String(part)).toObject();
        ASSERT_EQ(got.keys(), want.keys()) << part;
        for (const QString& key : want.keys()) {
            const auto text = [](const QJsonValue& v) {
                return (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                    .toJson(QJsonDocument::Compact)
                    .toStdString();
            };
            EXPECT_EQ(text(got.value(key)), text(want.value(key))) << part << " " << key.toStdString();
        }
    }
}

// The binary's own local search shows the same notes in the same order as
// the ranking above, at the time it runs.
TEST_F(ToolFixture, TheToolsLocalSearchShowsTheRankedNotes)
{
    NotesDB db(world->dataDir());
    QList<Note> notes;
    {
        std::lock_guard guard(db.lock);
        notes = kPolicy.visibleNotes(db.allNotes());
    }
    for (const auto& q : bench::SyntheticLibrary::queries().mid(0, 6)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const ToolResult r = world->run({"search", "--local", "--json", "--limit", "15", q.text});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        QStringList shown;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.rawOut).object().value("results").toArray())
            shown.append(v.toObject().value("id").toString());
        QStringList expected;
        for (const cli::ScoredNote& s : cli::localSearch(q.text, notes, db, 15, now))
            expected.append(cli::shortID(s.note.id));
        EXPECT_EQ(shown, expected) << q.text.toStdString();
    }
}

} // namespace
} // namespace kestrin::test

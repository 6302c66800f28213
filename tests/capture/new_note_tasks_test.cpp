// The new-note sheet's window-free rules: the default folder, the chips'
// percents, which related notes are offered, the name check's reference
// lines, the small texts, and the folder proposals asked of the mock judge
// with the access policy's hidden folders left out.
#include "privacy/AccessPolicy.h"
#include "models/KeyStore.h"
#include "capture/NewNoteTasks.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::NewNoteTasks;

namespace {

// Checks the new-note rules in two groups. The first calls plain functions with small made-up
// folders and notes and compares the returned ids, numbers or texts. The second asks for folder
// proposals through a mock model server, with a saved key and a policy file on disk deciding which
// folders may be sent. Those tests look at the proposals and also at the requests the server
// received, because a hidden folder must be missing from both.
FolderInfo folder(const QString& id, const QString& name, int count = 1) { return FolderInfo{id, name, count, {}}; }

Note note(const QString& id, const QString& title, const QString& folderName, const QString& folderId = {},
          const QString& body = {})
{
    Note n;
    n.id = id;
    n.title = title;
    n.folder = folderName;
    n.folderId = folderId;
    n.body = body;
    return n;
}

TEST(NewNoteTasks, DefaultFolderIsNotesElseTheFirst)
{
    EXPECT_EQ(defaultFolderId({folder("1", "Inbox"), folder("2", "Notes"), folder("3", "Work")}), "2");
    // The match on the name is exact: "notes" in lower case is not the default folder, so the
    // first one is taken. With no folders the id is empty.
    EXPECT_EQ(defaultFolderId({folder("1", "Archive"), folder("2", "notes")}), "1");
    EXPECT_EQ(defaultFolderId({}), "");
}

TEST(NewNoteTasks, ChipsAndPickerEntries)
{
    const struct {
        double p;
        // Halves round up: 0.125 is 12.5 and gives 13, and 0.005 is 0.5 and gives 1, while 0.8749
        // is 87.49 and stays at 87.
        int percent;
    } cases[] = {{0.125, 13}, {0.8749, 87}, {1.0, 100}, {0.0, 0}, {0.005, 1}, {0.004, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(percent(c.p), c.percent) << c.p;
    EXPECT_EQ(chipLabel(Zid::FolderScore{folder("1", "Travel"), 0.125}), "Travel 13%");
    EXPECT_EQ(pickerLabel(folder("1", "Work", 12)), "Work  (12)");
}

TEST(NewNoteTasks, RelatedNotesScoreAboveTheFloorFirstThree)
{
    // Each note's id is its score written as text, so the expected lists can be read as scores.
    auto candidates = [](std::initializer_list<double> scores) {
        QList<Candidate> out;
        for (double s : scores)
            out.append(Candidate{note(QString::number(s), "", ""), s});
        return out;
    };
    auto ids = [](const QList<Note>& notes) {
        QStringList out;
        for (const Note& n : notes)
            out.append(n.id);
        return out;
    };
    // The floor is exclusive, so 0.55 is dropped and 0.56 passes. Here 0.56 is still missing
    // because three better notes already fill the list.
    EXPECT_EQ(ids(pickRelated(candidates({0.9, 0.55, 0.7, 0.6, 0.56}))), QStringList({"0.9", "0.7", "0.6"}));
    EXPECT_EQ(ids(pickRelated(candidates({1, 0.56, 0.55}))), QStringList({"1", "0.56"}));
    EXPECT_EQ(ids(pickRelated(candidates({1}))), QStringList({"1"}));
    EXPECT_TRUE(pickRelated({}).isEmpty());
}

TEST(NewNoteTasks, ReferenceLinesDescribeANoteOnOneLine)
{
    EXPECT_EQ(referenceLine(note("1", "Trip", "Travel", "", "Lisbon  in\nMay\t\tflight")),
              "- Trip [Travel]: Lisbon in May flight");
    // A note without a folder keeps the empty brackets, so the line has the same shape for each
    // note.
    EXPECT_EQ(referenceLine(note("1", "Loose", "", "", "x")), "- Loose []: x");
    QString body;
    // The body has 240 raw characters, or 179 once the whitespace is collapsed. Collapsing must
    // come before the cut: the first 120 raw characters hold only 15 words, which would shrink to
    // 89 characters.
    for (int i = 0; i < 30; ++i)
        body += QStringLiteral("word%1  \n").arg(i % 10); // 30 x 8 characters with breaks and double spaces
    const QString line = referenceLine(note("1", "T", "F", "", body));
    const QString excerpt = line.mid(QStringLiteral("- T [F]: ").size());
    EXPECT_EQ(excerpt.size(), 120);
    EXPECT_FALSE(excerpt.contains('\n'));
    EXPECT_FALSE(excerpt.contains("  "));
    EXPECT_TRUE(excerpt.startsWith("word0 word1 word2"));
}

TEST(NewNoteTasks, TextsOfTheSheet)
{
    EXPECT_EQ(addition("", "Body"), "Body");
    EXPECT_EQ(addition("Call", "Ring at 5"), "Call\nRing at 5");
    // Only a truly empty title is left out. A title of one space still gets its line, even with an
    // empty body.
    EXPECT_EQ(addition(" ", ""), " \n");
    EXPECT_EQ(withTranscript("Body", "um hi"), "Body\n\nTranscript:\num hi");
    const struct {
        double seconds;
        // Seconds are cut off, not rounded, so 59.99 shows 0:59 and does not jump to the next
        // minute. Negative times show as zero.
        const char* text;
    } times[] = {{0, "0:00"}, {59.99, "0:59"}, {75.9, "1:15"}, {600, "10:00"}, {1200, "20:00"}, {-3, "0:00"}};
    for (const auto& t : times)
        EXPECT_EQ(elapsedText(t.seconds), t.text) << t.seconds;
    EXPECT_EQ(capturingStage("example.com"), "Making a note from example.com\u2026");
    EXPECT_EQ(tooShortMessage(), "That was too short to transcribe. Try again.");
}

class FolderProposals : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = test::isolatedDataDir();
        KeyStore::save("sk-or-v1-folder-test");
        // A policy file left by another test would change which folders are visible, so it is
        // removed before and after each test.
        QFile::remove(AccessPolicy::path());
    }
    void TearDown() override
    {
        KeyStore::save("");
        QFile::remove(AccessPolicy::path());
    }

    QString dataDir;
};

TEST_F(FolderProposals, HiddenFoldersAreNeverProposed)
{
    const QList<Note> notes{note("a", "Flight", "Travel", "f-travel"), note("b", "Payslip", "Private", "f-private"),
                            note("c", "Standup", "Work", "f-work")};
    AccessPolicy policy;
    // The policy says "private" and the folder is called "Private": hiding ignores case.
    policy.excludeFolders = {"private"};
    policy.save();

    // Offered in name order: Travel (f0), Work (f1).
    test::MockModelServer server(
        {{"zid", test::Mock::json(
                     200, QJsonObject{{"answers", QJsonObject{{"folder", test::Mock::choice(
                                                                             {{"f0", 0.125}, {"f1", 0.8749}})}}}})}});
    // The answer gives f0 0.125 and f1 0.8749. The keys are turned back into folders and sorted by
    // score, so Work comes before Travel.
    const QList<Zid::FolderScore> best = test::await(folderSuggestions("Standup notes", notes));
    ASSERT_EQ(best.size(), 2);
    EXPECT_EQ(best[0].folder.name, "Work");
    EXPECT_EQ(best[1].folder.name, "Travel");
    EXPECT_EQ(chipLabel(best[0]), "Work 87%");
    const QJsonObject criteria = server.requests()
                                     .at(0)
                                     .json()
                                     .value("questions")
                                     .toObject()
                                     .value("folder")
                                     .toObject()
                                     .value("criteria")
                                     .toObject();
    EXPECT_EQ(criteria.size(), 2);
    // The whole request body is searched, so the hidden name may not appear among the criteria or
    // anywhere else in it.
    EXPECT_FALSE(QString::fromUtf8(server.requests().at(0).body).contains("Private"));
}

// A policy that can't be read as written hides every folder: none is sent
// to the model or proposed, never the hidden ones with the rest.
TEST_F(FolderProposals, ADamagedPolicyHidesEveryFolderAndAFailingJudgeProposesNothing)
{
    const QList<Note> notes{note("a", "Flight", "Travel", "f-travel"), note("b", "Payslip", "Private", "f-private")};
    QDir().mkpath(QFileInfo(AccessPolicy::path()).path());
    QFile f(AccessPolicy::path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    // The damaged text must be on disk before the policy is read.
    f.close();
    {
        // The mock would give f0 a high score, so an empty result comes from the policy and not
        // from a judge with no answer. The loop below also passes when no request was sent.
        test::MockModelServer server(
            {{"zid", test::Mock::json(
                         200, QJsonObject{{"answers", QJsonObject{{"folder", test::Mock::choice({{"f0", 0.9}})}}}})}});
        EXPECT_TRUE(test::await(folderSuggestions("Payslip", notes)).isEmpty());
        for (const auto& request : server.requests())
            EXPECT_FALSE(QString::fromUtf8(request.body).contains("Private"));
    }
    // With the policy file gone the folders are visible again, so this time the empty result comes
    // from the server's error status.
    ASSERT_TRUE(QFile::remove(AccessPolicy::path()));
    test::MockModelServer failing({{"zid", test::Mock::status(500)}});
    EXPECT_TRUE(test::await(folderSuggestions("Payslip", notes)).isEmpty());
}

} // namespace

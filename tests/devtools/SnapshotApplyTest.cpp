// The screenshot mode's --apply: the first proposal card of the last answer is
// applied as its Apply pill would, and one line says how it went. Run against
// a real notes folder through the real notes host, with the mock model
// service proposing; the note's file is compared byte for byte.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"

#include "ask/ChatTurn.h"
#include "ask/ModelTools.h"
#include "devtools/SnapshotQuestionStep.h"
#include "support/FileBytes.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

TEST(SnapshotQuestionStep, ApplyIsAFlagOfItsOwnNeverAQuestion)
{
    EXPECT_TRUE(SnapshotQuestionStep::applies({"Kestrin", "--ask", "Q", "--apply"}));
    EXPECT_TRUE(SnapshotQuestionStep::applies({"Kestrin", "--apply", "--ask", "Q"}));
    EXPECT_FALSE(SnapshotQuestionStep::applies({"Kestrin", "--ask", "--apply"})); // the question "--apply"
    EXPECT_FALSE(SnapshotQuestionStep::applies({"Kestrin", "--ask", "Q"}));

    Proposal p;
    p.kind = Proposal::Kind::update;
    Note note;
    note.id = "n1";
    note.title = "Packing";
    p.note = note;
    p.state = Proposal::State::applied("Note updated");
    EXPECT_EQ(SnapshotQuestionStep::applyLine(p), QString::fromUtf8("applied: Update “Packing”"));
    p.state = Proposal::State::failed(noChangeRefusal());
    p.canApply = false;
    EXPECT_EQ(SnapshotQuestionStep::applyLine(p), "refused: " + noChangeRefusal());
}

namespace {

const QByteArray kPacking = "# Packing\n\n- socks\n- hat\n";

} // namespace

// One run per case: the card the model's call makes is applied, or refused
// before Apply with nothing written.
TEST(SnapshotQuestionStep, ApplyAppliesTheFirstCardThroughTheConversation)
{
    const struct {
        const char* name;
        QByteArray newText;
        QString line;
        QByteArray after;
    } cases[] = {
        {"an update", "# Packing\n\n- socks\n- hat\n- tent\n", QString::fromUtf8("applied: Update “Packing”"),
         "# Packing\n\n- socks\n- hat\n- tent\n"},
        {"no change", kPacking, "refused: " + noChangeRefusal(), kPacking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBytes(dir.file("vault/Packing.md"), kPacking);
        writeBytes(dir.file("kestrin/openrouter.key"), "sk-or-test");
        const QJsonObject arguments{{"note", 1}, {"new_text", QString::fromUtf8(c.newText)}};
        const QString call = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        MockModelServer server(
            QJsonObject{
                {"chat", QJsonArray{Mock::when({{"tools", true}}, Mock::stream({Mock::tool(0, "update_note", call)})),
                                    Mock::content("{}")}},
                {"zid", Mock::zid({}, Mock::noul(0.9))}},
            false);
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        QProcessEnvironment env = quickChildEnvironment(dir);
        env.insert("KESTRIN_OPENROUTER_URL", server.url().toString());
        env.insert("KESTRIN_NOTES_FOLDER", dir.file("vault"));
        const auto r = runProgram(
            programPath("Kestrin"),
            {"--snapshot", dir.file("shot.png"), "--ask", "Add a tent to my packing list", "--apply", "--wait", "1"},
            env, {}, 180000);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QString printed = QString::fromUtf8(r.out);
        EXPECT_TRUE(printed.contains("asked: Add a tent to my packing list -> ")) << r.out.constData();
        EXPECT_TRUE(printed.contains(c.line + "\n")) << r.out.constData();
        EXPECT_EQ(readAll(dir.file("vault/Packing.md")), c.after);
    }
}

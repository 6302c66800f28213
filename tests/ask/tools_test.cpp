// The five tools, due texts and the mapping from tool calls to proposals.
#include "text/LocaleEnv.h"
#include "privacy/SecretVault.h"
#include "ask/ModelTools.h"
#include "ask/QuestionContext.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using Kind = Proposal::Kind;

// Feeds hand-written tool calls to proposalsFromToolCalls, the way a model's answer would arrive,
// and checks the proposals that come out. A call names a note by its number, counted from 1 in the
// list of sent notes. A call that can't be understood gives no proposal, while one that is
// understood but must not be applied gives a proposal in a failed state with the reason. Where a
// note was sent as its file's text, the sources passed along, keyed by note id, decide what the
// change is judged against. The tool definitions and the parsing of due texts are tested on their
// own first.
OpenRouter::ToolCall call(const char* name, const char* json)
{
    // JSON that doesn't parse gives an empty object and no error, so a typo in a test's arguments
    // looks like missing arguments.
    return {QString::fromLatin1(name), QJsonDocument::fromJson(QByteArray(json)).object()};
}

// Notes n1 to n3, titled T1 to T3; number k in a call means the entry at index k - 1. The bodies
// are short and hold no web address, so tests that need a long text, a secret or a link set their
// own.
QList<Note> sentNotes()
{
    QList<Note> notes;
    for (int i = 1; i <= 3; ++i) {
        Note note;
        note.id = QStringLiteral("n%1").arg(i);
        note.title = QStringLiteral("T%1").arg(i);
        note.body = QStringLiteral("body");
        notes.append(note);
    }
    return notes;
}

TEST(AskTools, FiveToolsInOrderWithTheirRequiredArguments)
{
    // Compared index by index, so the order of the tools counts, and so does the order of each
    // list of required arguments.
    const std::pair<const char*, QStringList> expected[] = {
        {"make_links_clickable", {"note"}}, {"update_note", {"note", "new_text"}}, {"append_to_note", {"note", "text"}},
        {"create_reminder", {"title"}},     {"create_note", {"title", "body"}},
    };
    // Kept as a reference, because the last check compares addresses; a copy would make it fail.
    const QJsonArray& tools = chatTools();
    ASSERT_EQ(tools.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject tool = tools[i].toObject();
        EXPECT_EQ(tool.value("type").toString(), QStringLiteral("function"));
        const QJsonObject function = tool.value("function").toObject();
        EXPECT_EQ(function.value("name").toString(), QString::fromLatin1(expected[i].first));
        const QJsonObject parameters = function.value("parameters").toObject();
        EXPECT_EQ(parameters.value("type").toString(), QStringLiteral("object"));
        EXPECT_EQ(parameters.value("required").toVariant().toStringList(), expected[i].second);
        for (const QString& name : expected[i].second)
            EXPECT_TRUE(parameters.value("properties").toObject().contains(name)) << expected[i].first;
    }
    const QJsonObject note =
        tools[1].toObject()["function"].toObject()["parameters"].toObject()["properties"].toObject()["note"].toObject();
    EXPECT_EQ(note,
              (QJsonObject{{"type", "integer"}, {"description", "Number of the note in the provided notes, e.g. 3"}}));
    EXPECT_EQ(&chatTools(), &tools); // built once
}

TEST(AskTools, DueTextsAreWholeLocalDates)
{
    // The zone matters for the row on 6 September, a day that has no midnight in Santiago.
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    const QDateTime nineThirty(QDate(2026, 3, 5), QTime(9, 30));
    // The whole text must fit one of the accepted forms: a date alone, or a date and minutes
    // joined by "T" or a space. A leading space or added seconds make it invalid, and an
    // impossible date such as 30 February is refused, not rolled over into March.
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2026-03-05T09:30", nineThirty},
        {"2026-03-05 09:30", nineThirty},
        {"2026-03-05", QDate(2026, 3, 5).startOfDay()},
        // Santiago's clocks jump from 00:00 to 01:00 on 6 September 2026.
        {"2026-09-06", QDate(2026, 9, 6).startOfDay()},
        {"next Friday", std::nullopt},
        {" 2026-03-05", std::nullopt},
        {"2026-03-05T09:30:00", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-03-05T25:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, due] : cases)
        EXPECT_EQ(parseDue(QString::fromLatin1(text)), due) << text;
    // Written out as a number, since the table's expected value comes from startOfDay() too: the
    // day's first moment is 01:00.
    EXPECT_EQ(parseDue(QStringLiteral("2026-09-06"))->time(), QTime(1, 0));
}

TEST(AskTools, NoteNumbersMustBeWholeJsonNumbersInRange)
{
    // 3.0 passes because JSON has one number type and the value is whole, while "3" is a string. 4
    // is out of range as only three notes were sent.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {R"({"note": 3})", 3},
        {R"({"note": 3.0})", 3},
        {R"({"note": 1})", 1},
        {R"({"note": "3"})", std::nullopt},
        {R"({"note": 2.5})", std::nullopt},
        {R"({"note": 0})", std::nullopt},
        {R"({"note": -1})", std::nullopt},
        {R"({"note": 4})", std::nullopt},
        {R"({})", std::nullopt},
    };
    const QList<Note> sent = sentNotes();
    for (const auto& [args, number] : cases) {
        for (const char* name : {"make_links_clickable", "update_note", "append_to_note"}) {
            // Both text arguments are added for every tool, so the note number is the only thing
            // that can make a call fail.
            QJsonObject a = QJsonDocument::fromJson(args).object();
            a.insert("new_text", "new");
            a.insert("text", "more");
            const QList<Proposal> p = proposalsFromToolCalls({{QString::fromLatin1(name), a}}, sent, {});
            // A bad number drops the call altogether; it leaves no failed proposal.
            ASSERT_EQ(p.size(), number ? 1 : 0) << name << " " << args;
            if (number) {
                EXPECT_EQ(p[0].note, sent[*number - 1]) << name << " " << args;
            }
        }
    }
}

TEST(AskTools, EachToolBuildsItsProposal)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QList<Note> sent = sentNotes();
    const QStringList folders{QStringLiteral("Notes"), QStringLiteral("Work")};
    // Eleven calls give seven proposals. The unknown tool, the title that is a number, the note
    // without a body and the new text that is a number are dropped. An empty new_text is a valid
    // rewrite and stays.
    const QList<Proposal> p = proposalsFromToolCalls(
        {
            call("make_links_clickable", R"({"note": 1})"),
            call("update_note", R"({"note": 2, "new_text": ""})"),
            call("delete_note", R"({"note": 1})"),
            call("append_to_note", R"({"note": 3, "text": " more "})"),
            call("create_reminder", R"({"title": "Call Ana"})"),
            call("create_reminder", R"({"title": "Pay", "due": "2026-03-05", "list": "groceries", "notes": "n"})"),
            call("create_reminder", R"({"title": 5})"),
            call("create_note", R"({"title": "A", "body": "B", "folder": "Work"})"),
            call("create_note", R"({"title": "A", "body": "B", "folder": "work"})"),
            call("create_note", R"({"title": "A"})"),
            call("update_note", R"({"note": 2, "new_text": 7})"),
        },
        sent, folders);
    ASSERT_EQ(p.size(), 7);
    // Proposals keep the order of the calls, but dropped ones leave no gap: p[2] comes from the
    // fourth call.
    const Kind kinds[] = {Kind::linkify,  Kind::update, Kind::append, Kind::reminder,
                          Kind::reminder, Kind::create, Kind::create};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p[i].kind, kinds[i]) << i;
        EXPECT_EQ(p[i].state, Proposal::State::pending()) << i;
        EXPECT_FALSE(p[i].canUndo) << i;
        EXPECT_FALSE(p[i].id.isNull()) << i;
    }
    EXPECT_EQ(p[1].note, sent[1]);
    // Qt treats a null and an empty QString as equal, so this checks only that the text is empty.
    EXPECT_EQ(p[1].text, QString());
    // The spaces around an addition are kept as the model sent them.
    EXPECT_EQ(p[2].text, QStringLiteral(" more "));
    EXPECT_FALSE(p[3].note);
    EXPECT_EQ(p[3].title, QStringLiteral("Call Ana"));
    EXPECT_FALSE(p[3].due);
    EXPECT_TRUE(p[3].text.isEmpty() && p[3].folder.isEmpty());
    EXPECT_EQ(p[4].due, QDate(2026, 3, 5).startOfDay());
    EXPECT_EQ(p[4].folder, QStringLiteral("groceries")); // matched to a list only when applied
    EXPECT_EQ(p[4].text, QStringLiteral("n"));
    // The folder must be one of `folders`. An unknown one, as in p[6], is cleared and the note is
    // still proposed.
    EXPECT_EQ(p[5].folder, QStringLiteral("Work"));
    EXPECT_EQ(p[6].folder, QString()); // folder names match exactly
    EXPECT_FALSE(p[5].note);
    EXPECT_NE(p[0].id, p[1].id);
}

TEST(AskTools, UpdateOfANoteCutForTheQuestionIsRefused)
{
    QList<Note> sent = sentNotes();
    // One character over the limit, so the model saw only the start of this note and a rewrite
    // would lose the rest.
    sent[1].body = QString(perNoteChars + 1, u'x');
    const QList<Proposal> p = proposalsFromToolCalls({call("update_note", R"({"note": 2, "new_text": "short"})"),
                                                      call("append_to_note", R"({"note": 2, "text": "t"})"),
                                                      call("update_note", R"({"note": 1, "new_text": "fine"})")},
                                                     sent, {});
    // The refused update still counts: it comes back as a failed proposal in its place.
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].state, Proposal::State::failed(cutNoteRefusal()));
    EXPECT_EQ(p[1].state, Proposal::State::pending()); // appending loses nothing
    EXPECT_EQ(p[2].state, Proposal::State::pending());
}

// A note's secret goes back only into that note: the model's placeholder of
// another note's secret (one number off) is refused before Apply is offered,
// and its text keeps the placeholder, so the card never shows that secret.
TEST(AskTools, ASecretIsRestoredOnlyIntoTheNoteItWasMaskedIn)
{
    // The secrets are registered before any call is made, so that the vault knows them. For wifi
    // and pin that is the only purpose, and their tokens aren't kept.
    SecretVault& vault = SecretVault::shared();
    const QString wifi = QStringLiteral("wifi-Kq93-xPz7");
    const QString door = QStringLiteral("door-Zt81-mWq4");
    const QString pin = QStringLiteral("pin-Hh55-cRt2");
    const QString doorToken = vault.token(door);
    vault.token(wifi);
    vault.token(pin);
    // Each note holds one secret: wifi in the first, door in the second, and pin in the third only
    // through its source below.
    QList<Note> sent = sentNotes();
    sent[0].body = QStringLiteral("T1\nwifi ") + wifi;
    sent[1].body = QStringLiteral("T2\ndoor ") + door;
    // The third note went as its file's text, which holds the pin; its
    // indexed text does not.
    const NoteSources sources{{QStringLiteral("n3"), {QStringLiteral("# T3\n\npin ") + pin + "\n", "r3", 0}}};
    struct Case {
        const char* name;
        const char* tool;
        int note;
        QString text;
        bool refused;
    };
    // What counts is whether the secret was in the target note as it was sent. The pin is accepted
    // in note 3 because its file's text holds it, though the body "body" doesn't.
    const Case cases[] = {
        {"its own secret", "update_note", 1, "T1\nwifi " + wifi + "\nnew line", false},
        {"another note's secret", "update_note", 1, "T1\nwifi " + door, true},
        {"another note's secret added", "append_to_note", 1, "door " + door, true},
        {"its file's own secret", "update_note", 3, "# T3\n\npin " + pin + "\nmore\n", false},
        {"a secret of another note in a file's note", "update_note", 3, "# T3\n\npin " + wifi + "\n", true},
        {"no secret", "append_to_note", 2, "plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two tools name their text argument differently; under the wrong name the call would
        // be dropped.
        const QString key = QString::fromLatin1(c.tool) == "update_note" ? "new_text" : "text";
        const QJsonObject arguments{{"note", c.note}, {key, c.text}};
        // The arguments carry the secrets in plain form. An accepted text comes back unchanged,
        // and a refused one has the other note's secret masked again.
        const QList<Proposal> p = proposalsFromToolCalls({{QString::fromLatin1(c.tool), arguments}}, sent, {}, sources);
        ASSERT_EQ(p.size(), 1);
        if (!c.refused) {
            EXPECT_EQ(p[0].state, Proposal::State::pending());
            EXPECT_TRUE(p[0].canApply);
            EXPECT_EQ(p[0].text, c.text);
            continue;
        }
        // The refusal names the note the change was meant for, not the one the secret belongs to.
        EXPECT_EQ(p[0].state, Proposal::State::failed(foreignSecretRefusal(sent[c.note - 1].title)));
        EXPECT_FALSE(p[0].canApply);
        EXPECT_FALSE(p[0].text.contains(door) || p[0].text.contains(wifi)) << p[0].text.toStdString();
    }
    const QList<Proposal> masked = proposalsFromToolCalls(
        {{QStringLiteral("update_note"), QJsonObject{{"note", 1}, {"new_text", "door " + door}}}}, sent, {});
    // value(0) gives a default proposal if the list is empty, so a missing result fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(masked.value(0).text, "door " + doorToken);
}

// A note sent as its file's text is proposed against that text: the card's
// base, the cut judged on it, and what can't be applied refused up front.
TEST(AskTools, ANoteSentAsItsFileIsProposedAgainstItsText)
{
    QList<Note> sent = sentNotes();
    // `links` holds a bare domain and `plain` has none, so making links is offered for the first
    // and refused for the second.
    const NotesBridge::Source links{QStringLiteral("# T1\n\nSee example.com\n"), QStringLiteral("r1"), 1};
    const NotesBridge::Source plain{QStringLiteral("# T2\n\nNo address here.\n"), QStringLiteral("r2"), 0};
    // The third note's indexed text is long, its file short: the file is what was sent.
    sent[2].body = QString(perNoteChars + 10, u'x');
    const NotesBridge::Source shortFile{QStringLiteral("short"), QStringLiteral("r3"), 0};
    const NoteSources sources{{"n1", links}, {"n2", plain}, {"n3", shortFile}};
    // Six calls and six proposals: the refused ones keep their place, so p[i] belongs to the call
    // at index i.
    const QList<Proposal> p = proposalsFromToolCalls(
        {call("make_links_clickable", R"({"note": 1})"), call("make_links_clickable", R"({"note": 2})"),
         call("update_note", R"({"note": 1, "new_text": "# T1\r\n\r\nSee [example.com](https://example.com)\r\n"})"),
         call("update_note", R"({"note": 2, "new_text": "# T2\n\nNo address here.\n"})"),
         call("append_to_note", R"({"note": 2, "text": "more"})"),
         call("update_note", R"({"note": 3, "new_text": "shorter"})")},
        sent, {}, sources);
    ASSERT_EQ(p.size(), 6);
    EXPECT_EQ(p[0].state, Proposal::State::pending());
    EXPECT_EQ(p[0].base, links);
    EXPECT_EQ(p[1].state, Proposal::State::failed(nothingToLinkRefusal()));
    EXPECT_FALSE(p[1].canApply);
    EXPECT_EQ(p[2].state, Proposal::State::pending());
    EXPECT_EQ(p[2].base, links);
    EXPECT_EQ(p[2].text, "# T1\n\nSee [example.com](https://example.com)\n"); // the file's line ends
    // The new text equals the file's text, so there is nothing to apply.
    EXPECT_EQ(p[3].state, Proposal::State::failed(noChangeRefusal()));
    EXPECT_FALSE(p[3].canApply);
    EXPECT_FALSE(p[4].base); // an addition goes after whatever the file holds
    EXPECT_EQ(p[4].state, Proposal::State::pending());
    EXPECT_EQ(p[5].state, Proposal::State::pending());
    EXPECT_EQ(p[5].base, shortFile);

    // A file longer than was sent: the rewrite would drop its tail.
    const NoteSources longFile{{"n1", {QString(perNoteChars + 10, u'y'), "r", 0}}};
    // The reverse of `shortFile`: the body is four characters and the file is over the limit, so
    // the refusal can only come from the file's length.
    const QList<Proposal> cut =
        proposalsFromToolCalls({call("update_note", R"({"note": 1, "new_text": "short"})")}, sentNotes(), {}, longFile);
    EXPECT_EQ(cut.value(0).state, Proposal::State::failed(cutNoteRefusal(true)));
    EXPECT_FALSE(cut.value(0).canApply);
    EXPECT_FALSE(cutNoteRefusal(true).contains("notes store", Qt::CaseInsensitive));

    // Without its file's text a change to a note can't be held to what was
    // sent; an addition still can be made, and a note read as its file is
    // changed as ever.
    const QList<Proposal> unread = proposalsFromToolCalls(
        {call("make_links_clickable", R"({"note": 1})"), call("update_note", R"({"note": 1, "new_text": "x"})"),
         call("append_to_note", R"({"note": 1, "text": "x"})"), call("update_note", R"({"note": 2, "new_text": "x"})")},
        sentNotes(), {}, {{"n2", plain}}, QStringLiteral("The notes host failed."));
    ASSERT_EQ(unread.size(), 4);
    // The reason passed in becomes part of the refusal, so both changes to note 1 carry it.
    EXPECT_EQ(unread[0].state, Proposal::State::failed(unreadNoteRefusal("The notes host failed.")));
    EXPECT_EQ(unread[1].state, Proposal::State::failed(unreadNoteRefusal("The notes host failed.")));
    EXPECT_FALSE(unread[1].canApply);
    EXPECT_EQ(unread[2].state, Proposal::State::pending());
    EXPECT_EQ(unread[3].state, Proposal::State::pending());
    // The failure doesn't spread to note 2: its text was read, so its update is based on it.
    EXPECT_EQ(unread[3].base, plain);
}

} // namespace
} // namespace kestrin

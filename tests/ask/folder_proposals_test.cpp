// Proposals on the notes of a notes folder, end to end: the real notes host
// serves a folder of Markdown files, the mock model service proposes, and the
// files' bytes are compared before and after. The model reads each note's own
// Markdown; Apply writes exactly the text the card shows, only while the file
// still holds what the proposal was made from; a secret goes back only into
// the note it was masked in.
#include "base/Settings.h"
#include "text/LocaleEnv.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "privacy/SecretVault.h"
#include "models/KeyStore.h"
#include "ask/ChatModel.h"
#include "ask/ModelTools.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace kestrin {

void PrintTo(const Proposal::State& state, std::ostream* os);

namespace {

using test::MockModelServer;
using test::readAll;
using test::writeBytes;

// The notes, numbered for the model in this order (by title).
const QByteArray kDoor = "# Door\n\nCard 5555 5555 5555 4444\n";
const QByteArray kLinked = "# Linked\n\nAlready <https://kestrin.example/done>.\n";
const QByteArray kLinks = "# Links\n\nSee https://kestrin.example/list today.\n\n"
                          "<a href=\"https://kestrin.example/html\">page</a> and `https://kestrin.example/code`\n\n"
                          "![[https://kestrin.example/embed.png]]\n";
const QByteArray kPacking = "# Packing\n\n- socks\n- hat\n";
const QByteArray kWifi = "# Wifi\n\nCard 4111 1111 1111 1111\n";
enum Number { door = 1, linked, links, packing, wifi };

// Every visible note, by title: the retrieval step without the model's.
QCoro::Task<Retrieval> everyNote(QList<Note> notes)
{
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.title < b.title; });
    Retrieval r;
    r.candidateCount = int(notes.size());
    for (const Note& n : notes)
        r.kept.append(Ranked{n});
    co_return r;
}

class AskOnFolderNotes : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocaleEnv locale{"en_US.UTF-8", "UTC"};
    test::ScopedEnv env;
    std::unique_ptr<Store> store;
    std::unique_ptr<MockModelServer> server;
    std::unique_ptr<ChatModel> chat;

    void SetUp() override
    {
        env.set("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        env.set("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_OP", "KESTRIN_NOTES_HOST_FAIL_TIMES"})
            qunsetenv(v);
        for (const auto& [name, bytes] :
             {std::pair{"Door.md", kDoor}, std::pair{"Linked.md", kLinked}, std::pair{"Links.md", kLinks},
              std::pair{"Packing.md", kPacking}, std::pair{"Wifi.md", kWifi}})
            writeBytes(vault(QString::fromLatin1(name)), bytes);
        KeyStore::save(QStringLiteral("sk-or-v1-test"));
        QFile::remove(AccessPolicy::path());
        store = std::make_unique<Store>(tmp.file("index"));
        ASSERT_TRUE(store->db());
        test::await(store->sync(true));
        ASSERT_EQ(store->notes().size(), 5);
    }

    QString vault(const QString& name = {}) const { return tmp.file(name.isEmpty() ? "vault" : "vault/" + name); }

    // Asks once; the model's reply is `calls` as tool calls (text when none);
    // returns the answer turn.
    const ChatTurn& propose(const QList<std::pair<QString, QJsonObject>>& calls)
    {
        QJsonArray events;
        for (int i = 0; i < calls.size(); ++i)
            events.append(test::Mock::tool(
                i, calls[i].first, QString::fromUtf8(QJsonDocument(calls[i].second).toJson(QJsonDocument::Compact))));
        if (events.isEmpty())
            events.append(test::Mock::text("ok"));
        chat.reset();
        server.reset(); // one service at a time: each points the program at itself until it stops
        server = std::make_unique<MockModelServer>(
            QJsonObject{{"chat", test::Mock::stream(events)}, {"zid", test::Mock::status(500)}});
        chat = std::make_unique<ChatModel>(store.get());
        chat->setRetrieve([](QString, QStringList, QList<Note> notes, std::shared_ptr<NotesDB>,
                             std::function<void(const RetrievalProgress&)>) { return everyNote(std::move(notes)); });
        chat->ask(QStringLiteral("change things"));
        EXPECT_TRUE(test::waitUntil([&] { return !chat->busy(); }, 30000));
        return chat->turns()[1];
    }

    Proposal proposal(int i) const { return chat->turns()[1].proposals[i]; }
    void apply(int i) { test::await(chat->apply(chat->turns()[1].id, proposal(i).id, *store)); }
    void undo(int i) { test::await(chat->undo(chat->turns()[1].id, proposal(i).id, *store)); }
    QString sentMessage() const
    {
        const QJsonArray messages =
            server->requests("/api/v1/chat/completions").value(0).json().value("messages").toArray();
        return messages.last()["content"].toString();
    }
};

QJsonObject update(int note, const QByteArray& text)
{
    return QJsonObject{{"note", note}, {"new_text", QString::fromUtf8(text)}};
}

TEST_F(AskOnFolderNotes, AnUpdateIsMadeOnTheFilesMarkdownAndWritesExactlyItsText)
{
    const QByteArray after = "# Packing\n\n- socks\n- hat\n- tent\n";
    const ChatTurn& turn = propose({{"update_note", update(packing, after)}});
    // The model read the Markdown as the file holds it, not a flattened copy.
    EXPECT_TRUE(sentMessage().contains("Markdown source\n# Packing\n\n- socks\n- hat\n"))
        << sentMessage().toStdString();
    ASSERT_EQ(turn.proposals.size(), 1);
    const Proposal made = proposal(0);
    EXPECT_EQ(made.state, Proposal::State::pending());
    ASSERT_TRUE(made.base);
    EXPECT_EQ(made.base->text, QString::fromUtf8(kPacking)); // the card's diff is from the file's text

    apply(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("Note updated"));
    EXPECT_EQ(readAll(vault("Packing.md")), after);
    undo(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("Restored the previous version"));
    EXPECT_EQ(readAll(vault("Packing.md")), kPacking);
}

// A line another program added after the card appeared is never lost: Apply
// writes nothing and says the note changed since, and offers no second try.
TEST_F(AskOnFolderNotes, ANoteChangedSinceTheProposalIsLeftAsItIs)
{
    const struct {
        const char* tool;
        QJsonObject arguments;
        const char* file;
        const char* title;
    } cases[] = {
        {"update_note", update(packing, "# Packing\n\n- socks\n"), "Packing.md", "Packing"},
        {"make_links_clickable", QJsonObject{{"note", links}}, "Links.md", "Links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        propose({{QString::fromLatin1(c.tool), c.arguments}});
        ASSERT_EQ(proposal(0).state, Proposal::State::pending());
        QFile file(vault(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("- added elsewhere\n");
        file.close();
        const QByteArray changed = readAll(vault(QString::fromLatin1(c.file)));

        apply(0);
        EXPECT_EQ(readAll(vault(QString::fromLatin1(c.file))), changed);
        EXPECT_EQ(proposal(0).state, Proposal::State::failed(changedSinceRefusal(QString::fromLatin1(c.title))));
        EXPECT_FALSE(proposal(0).canApply);
        EXPECT_FALSE(proposal(0).state.message.contains("notes store", Qt::CaseInsensitive));
    }
}

// Only a bare address in prose becomes a link; one in raw HTML, code or an
// embed stays as written. A note with none says so and offers no Apply.
TEST_F(AskOnFolderNotes, MakeLinksClickableWrapsOnlyBareAddressesInProse)
{
    propose({{"make_links_clickable", QJsonObject{{"note", links}}},
             {"make_links_clickable", QJsonObject{{"note", linked}}}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 2);
    ASSERT_TRUE(proposal(0).base);
    EXPECT_EQ(proposal(0).base->links, 1);
    EXPECT_EQ(proposal(1).state, Proposal::State::failed(nothingToLinkRefusal()));
    EXPECT_FALSE(proposal(1).canApply);

    apply(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("1 link made clickable"));
    QByteArray expected = kLinks;
    expected.replace("See https://kestrin.example/list", "See <https://kestrin.example/list>");
    EXPECT_EQ(readAll(vault("Links.md")), expected);
    apply(1); // a refused card is not applied
    EXPECT_EQ(proposal(1).state, Proposal::State::failed(nothingToLinkRefusal()));
    EXPECT_EQ(readAll(vault("Linked.md")), kLinked);
}

// The model writes another note's placeholder (one number off): refused
// before Apply, the secret shown nowhere and written nowhere. Its own note's
// placeholder is restored and written.
TEST_F(AskOnFolderNotes, ASecretGoesBackOnlyIntoItsOwnNote)
{
    propose({}); // the notes are masked once, so their placeholders are known
    const QList<SecretVault::KnownSecret> doorSecret = SecretVault::shared().knownSecrets(QString::fromUtf8(kDoor));
    const QList<SecretVault::KnownSecret> wifiSecret = SecretVault::shared().knownSecrets(QString::fromUtf8(kWifi));
    ASSERT_EQ(doorSecret.size(), 1);
    ASSERT_EQ(wifiSecret.size(), 1);
    EXPECT_FALSE(sentMessage().contains(doorSecret[0].value));
    EXPECT_TRUE(sentMessage().contains("# Door\n\nCard " + doorSecret[0].token));

    propose({{"update_note", update(wifi, "# Wifi\n\nCard " + doorSecret[0].token.toUtf8() + "\n")},
             {"update_note", update(wifi, "# Wifi\n\nCard " + wifiSecret[0].token.toUtf8() + "\nPIN below\n")}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 2);
    EXPECT_EQ(proposal(0).state, Proposal::State::failed(foreignSecretRefusal("Wifi")));
    EXPECT_FALSE(proposal(0).canApply);
    EXPECT_EQ(proposal(0).text, "# Wifi\n\nCard " + doorSecret[0].token + "\n");
    apply(0);
    EXPECT_EQ(readAll(vault("Wifi.md")), kWifi);

    EXPECT_EQ(proposal(1).state, Proposal::State::pending());
    apply(1);
    EXPECT_EQ(proposal(1).state, Proposal::State::applied("Note updated"));
    EXPECT_EQ(readAll(vault("Wifi.md")), "# Wifi\n\nCard 4111 1111 1111 1111\nPIN below\n");
}

} // namespace
} // namespace kestrin

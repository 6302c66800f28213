// The corpus of notes with secrets and look-alikes, read through the real
// tool as an agent would: `read` (text and JSON), `recent` and `search
// --local`. No secret of it comes out, titles included, and every ordinary
// string comes out as it went in.
#include "SampleIndex.h"
#include "ToolRun.h"

#include "text/Dates.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/NotesDB.h"
#include "support/SecretCorpus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::CorpusNote;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;

namespace {

QString shortId(qsizetype i) { return QStringLiteral("s%1").arg(i + 1); }

// The corpus in an index of its own, each note's text beginning with its
// title as notes do. No sentence vectors: the offline search finds notes by
// their words.
void buildCorpusIndex(const QString& folder, const QList<CorpusNote>& notes)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    NotesDB db(folder);
    std::lock_guard guard(db.lock);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        RawNote n;
        n.id = test::idBase + shortId(i);
        n.title = notes[i].title;
        n.body = notes[i].title + u'\n' + notes[i].body;
        n.folder = QStringLiteral("Notes");
        n.folderId = QStringLiteral("folder-notes");
        const QDateTime modified = now.addSecs(-60 * (i + 1));
        db.upsert(n, modified.addDays(-1), modified, {}, {});
    }
    db.setMeta("last_sync", text::isoUTCSeconds(now));
}

class SecretCorpusTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = test::secretCorpus();
        ASSERT_GE(notes.size(), 60);
        buildCorpusIndex(w.dataDir(), notes);
        w.writePolicyFile(R"({"allowWrite": false, "excludeFolders": [], "redactSecrets": true})");
    }

    QString run(const QStringList& words)
    {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 0) << words.join(' ').toStdString() << "\n" << r.err.toStdString();
        return r.out;
    }

    // The secrets of every note found in `out`.
    QStringList leaks(const QString& out) const
    {
        QStringList found;
        for (const CorpusNote& n : notes)
            found += test::leakedSecrets(n, out);
        return found;
    }

    ToolWorld w;
    QList<CorpusNote> notes;
};

} // namespace

TEST_F(SecretCorpusTool, ReadShowsNoSecretAndKeepsOrdinaryText)
{
    // Every read, side by side: the text form of each note, and the JSON form
    // (which carries the same text) for the notes whose titles hold a secret
    // and a few others.
    const auto readsJSON = [&](qsizetype i) {
        return i < 4 || test::leakedSecrets(notes[i], notes[i].title).size() > 0;
    };
    QList<QStringList> commands;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        commands.append({"read", shortId(i)});
        if (readsJSON(i))
            commands.append({"read", shortId(i), "--json"});
    }
    const QList<ToolResult> results = w.runAll(commands);
    ASSERT_EQ(results.size(), commands.size());
    qsizetype next = 0;
    const auto output = [&] {
        const QStringList& words = commands[next];
        const ToolResult& r = results[next++];
        EXPECT_EQ(r.status, 0) << words.join(' ').toStdString() << "\n" << r.err.toStdString();
        return r.out;
    };
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const CorpusNote& n = notes[i];
        QStringList shown{output()};
        if (readsJSON(i)) {
            const QJsonObject o = QJsonDocument::fromJson(output().toUtf8()).object();
            shown.append(o.value("title").toString() + u'\n' + o.value("text").toString());
        }
        for (const QString& out : shown) {
            EXPECT_EQ(test::leakedSecrets(n, out), QStringList()) << n.title.toStdString() << "\n" << out.toStdString();
            EXPECT_EQ(test::maskedOrdinary(n, out), QStringList()) << n.title.toStdString() << "\n"
                                                                   << out.toStdString();
        }
    }
}

TEST_F(SecretCorpusTool, ListsAndSearchesShowNoSecretInTitlesOrSnippets)
{
    // Each listed note is checked against its own secrets: a short one (a
    // word of a seed phrase) may well be part of another note's words.
    const auto check = [this](const QString& id, const QString& shown) {
        const qsizetype i = id.mid(1).toLongLong() - 1;
        ASSERT_TRUE(i >= 0 && i < notes.size()) << id.toStdString();
        EXPECT_EQ(test::leakedSecrets(notes[i], shown), QStringList()) << shown.toStdString();
    };
    const auto checkLines = [&check](const QString& out) {
        const QStringList lines = out.split(u'\n');
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const qsizetype at = lines[l].lastIndexOf(QStringLiteral("id: "));
            if (at < 0)
                continue;
            // The snippet, when there is one, is on the line after.
            const QString next =
                l + 1 < lines.size() && lines[l + 1].startsWith(QStringLiteral("   ")) ? lines[l + 1] : QString();
            check(lines[l].mid(at + 4).trimmed(), lines[l] + u'\n' + next);
        }
    };
    const auto checkResults = [&check](const QString& json) {
        const QJsonArray results = QJsonDocument::fromJson(json.toUtf8()).object().value("results").toArray();
        EXPECT_FALSE(results.isEmpty());
        for (const QJsonValue& r : results) {
            const QJsonObject o = r.toObject();
            check(o.value("id").toString(), o.value("title").toString() + u'\n' + o.value("snippet").toString());
        }
    };

    const QString recent = run({"recent", "--limit", "1000"});
    const QString recentJSON = run({"recent", "--limit", "1000", "--json"});
    checkLines(recent);
    checkResults(recentJSON);
    // Titles stay recognisable: only their secrets go.
    EXPECT_TRUE(recent.contains("WiFi password [redacted]")) << recent.toStdString();
    EXPECT_TRUE(recentJSON.contains("IBAN [redacted IBAN]")) << recentJSON.toStdString();
    EXPECT_TRUE(recentJSON.contains("Zugangsdaten Büro"));

    for (const char* word : {"password", "wifi", "pin", "token", "key", "bank", "login"}) {
        const QString query = QString::fromLatin1(word);
        checkLines(run({"search", "--local", "--limit", "200", query}));
        checkResults(run({"search", "--local", "--limit", "200", "--json", query}));
    }
}

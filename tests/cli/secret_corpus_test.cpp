// The corpus of notes with secrets and look-alikes, read through the real
// tool as an agent would: `read` (text and JSON), `recent` and `search
// --local`. No secret of it comes out, titles included, and every ordinary
// string comes out as it went in.
#include "SampleIndex.h"
#include "ToolRun.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/NotesDB.h"
#include "support/SecretCorpus.h"
#include "text/Dates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <mutex>

using namespace kestrin;
using kestrin::test::CorpusNote;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;

namespace {

QString shortId(qsizetype i)
{
    return QStringLiteral("s%1").arg(i + 1);
}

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
        w.writeDataFile("access.json", R"({"allowWrite": false, "excludeFolders": [], "redactSecrets": true})");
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
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const CorpusNote& n = notes[i];
        const QString text = run({"read", shortId(i)});
        const QJsonObject o = QJsonDocument::fromJson(run({"read", shortId(i), "--json"}).toUtf8()).object();
        const QString json = o.value("title").toString() + u'\n' + o.value("text").toString();
        for (const QString& shown : {text, json}) {
            EXPECT_EQ(test::leakedSecrets(n, shown), QStringList()) << n.title.toStdString() << "\n" << shown.toStdString();
            EXPECT_EQ(test::maskedOrdinary(n, shown), QStringList()) << n.title.toStdString() << "\n" << shown.toStdString();
        }
    }
}

TEST_F(SecretCorpusTool, ListsAndSearchesShowNoSecretInTitlesOrSnippets)
{
    const QString recent = run({"recent", "--limit", "1000"});
    QString recentJSON;
    for (const QJsonValue& r : QJsonDocument::fromJson(run({"recent", "--limit", "1000", "--json"}).toUtf8())
                                   .object()
                                   .value("results")
                                   .toArray())
        recentJSON += r.toObject().value("title").toString() + u'\n';
    EXPECT_EQ(leaks(recent), QStringList()) << recent.toStdString();
    EXPECT_EQ(leaks(recentJSON), QStringList()) << recentJSON.toStdString();
    // Titles stay recognisable: only their secrets go.
    EXPECT_TRUE(recent.contains("WiFi password [redacted]")) << recent.toStdString();
    EXPECT_TRUE(recentJSON.contains("IBAN [redacted IBAN]")) << recentJSON.toStdString();
    EXPECT_TRUE(recentJSON.contains("Zugangsdaten Büro"));

    for (const char* word : {"password", "wifi", "pin", "token", "key", "bank", "login"}) {
        const QString query = QString::fromLatin1(word);
        const QString text = run({"search", "--local", "--limit", "200", query});
        const QString json = run({"search", "--local", "--limit", "200", "--json", query});
        EXPECT_EQ(leaks(text), QStringList()) << query.toStdString() << "\n" << text.toStdString();
        QString shown;
        for (const QJsonValue& r : QJsonDocument::fromJson(json.toUtf8()).object().value("results").toArray())
            shown += r.toObject().value("title").toString() + u'\n' + r.toObject().value("snippet").toString() + u'\n';
        EXPECT_FALSE(shown.isEmpty()) << query.toStdString();
        EXPECT_EQ(leaks(shown), QStringList()) << query.toStdString() << "\n" << shown.toStdString();
    }
}

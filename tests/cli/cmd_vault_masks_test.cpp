// A vault of ordinary notes as Obsidian and Logseq keep them, in many
// languages and scripts (tests/data/privacy/vault, no secret in any), through
// the real tool and notes host with masking on: nothing a person reads from
// it, in `read` or in a search's snippets, is masked.
#include "cmd_world.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

bool masked(const QString& text) { return text.contains(QLatin1String("[redacted")); }

TEST(VaultMasks, NothingOrdinaryIsMaskedInReadOrSearch)
{
    HostWorld w;
    const QString folder = w.scratch("vault");
    ASSERT_TRUE(copyFolder(testDataDir() + "/privacy/vault", folder));
    w.environment().insert("KESTRIN_NOTES_FOLDER", folder);
    w.writePolicy(false, true);
    ASSERT_EQ(w.run({"sync"}).status, 0);

    const ToolResult recent = w.run({"recent", "--limit", "1000", "--json"});
    ASSERT_EQ(recent.status, 0) << recent.err.toStdString();
    const QJsonArray notes = QJsonDocument::fromJson(recent.out.toUtf8()).object().value("results").toArray();
    ASSERT_GE(notes.size(), 150);

    // A few reads at a time: one after another, the library's reads outlast the
    // test's time in the sanitized build.
    QStringList ids;
    QList<QStringList> reads;
    for (const QJsonValue& v : notes) {
        ids << v.toObject().value("id").toString();
        reads << QStringList{"read", ids.last()};
    }
    const QList<ToolResult> readResults = w.runAll(reads);
    QStringList maskedNotes;
    for (qsizetype i = 0; i < readResults.size(); ++i) {
        const ToolResult& r = readResults[i];
        EXPECT_FALSE(r.crashed) << ids[i].toStdString();
        EXPECT_EQ(r.status, 0) << ids[i].toStdString() << ": " << r.err.toStdString();
        if (masked(r.out))
            maskedNotes << r.out.section('\n', 0, 0);
    }
    EXPECT_TRUE(maskedNotes.isEmpty()) << maskedNotes.size() << " read masked:\n"
                                       << maskedNotes.join('\n').toStdString();

    // Words that bring up the notes that talk about passwords and keys
    // (documentation placeholders, labels, branch names, digests).
    const QStringList queries{"password", "passphrase", "Kennwort", "mot de passe", "contraseña", "token",
                              "key",      "login",      "sha256",   "branch",       "version",    "receipt"};
    QList<QStringList> searches;
    for (const QString& query : queries)
        searches << QStringList{"search", "--local", "--limit", "50", query};
    const QList<ToolResult> searchResults = w.runAll(searches);
    QStringList maskedSearches;
    for (qsizetype i = 0; i < searchResults.size(); ++i) {
        const ToolResult& r = searchResults[i];
        EXPECT_FALSE(r.crashed) << queries[i].toStdString();
        EXPECT_EQ(r.status, 0) << queries[i].toStdString() << ": " << r.err.toStdString();
        if (masked(r.out))
            maskedSearches << queries[i];
    }
    EXPECT_TRUE(maskedSearches.isEmpty()) << "snippets masked for: " << maskedSearches.join(", ").toStdString();
}

} // namespace

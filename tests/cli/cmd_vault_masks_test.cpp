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

    QStringList maskedNotes;
    for (const QJsonValue& v : notes) {
        const QString id = v.toObject().value("id").toString();
        const ToolResult r = w.run({"read", id});
        EXPECT_EQ(r.status, 0) << id.toStdString() << ": " << r.err.toStdString();
        if (masked(r.out))
            maskedNotes << r.out.section('\n', 0, 0);
    }
    EXPECT_TRUE(maskedNotes.isEmpty()) << maskedNotes.size() << " read masked:\n"
                                       << maskedNotes.join('\n').toStdString();

    // Words that bring up the notes that talk about passwords and keys
    // (documentation placeholders, labels, branch names, digests).
    QStringList maskedSearches;
    for (const char* query : {"password", "passphrase", "Kennwort", "mot de passe", "contraseña", "token", "key",
                              "login", "sha256", "branch", "version", "receipt"}) {
        const ToolResult r = w.run({"search", "--local", "--limit", "50", query});
        EXPECT_EQ(r.status, 0) << query << ": " << r.err.toStdString();
        if (masked(r.out))
            maskedSearches << QString::fromUtf8(query);
    }
    EXPECT_TRUE(maskedSearches.isEmpty()) << "snippets masked for: " << maskedSearches.join(", ").toStdString();
}

} // namespace

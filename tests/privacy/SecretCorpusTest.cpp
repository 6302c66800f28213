// The corpus of notes as people write them (tests/data/privacy): through
// masking, as the tool shows a note, and through the vault, as a model
// request carries it, no secret comes out and every ordinary string does.
#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"
#include "support/SecretCorpus.h"

#include "QStringPrinter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

#include <iostream>

using namespace kestrin;
using kestrin::test::CorpusNote;

namespace {

// The strings of a JSON value, one per line.
QString stringsOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString() + u'\n';
    QString out;
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            out += stringsOf(e);
    } else if (v.isObject()) {
        for (const QJsonValue& e : v.toObject())
            out += stringsOf(e);
    }
    return out;
}

// What a model request carries of a note: its text with the title as
// context, the judge's excerpt, and a request body holding both.
QString sentToModel(SecretVault& vault, const CorpusNote& n)
{
    const QJsonObject request{
        {QStringLiteral("model"), QStringLiteral("some/model")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), QStringLiteral("# %1\n%2").arg(n.title, n.body)}}}},
    };
    return vault.redactForModel(n.body, n.title) + u'\n' + vault.redactForModelPrefix(n.body, n.title, 2000) + u'\n'
        + vault.redactText(n.title) + u'\n' + stringsOf(vault.redactJSON(request));
}

} // namespace

TEST(SecretCorpus, NoSecretComesOutAndOrdinaryTextStays)
{
    const QList<CorpusNote> notes = test::secretCorpus();
    ASSERT_GE(notes.size(), 60) << "tests/data/privacy/secrets-corpus.txt not found or cut short";
    SecretVault vault;
    int secrets = 0;
    int secretsLeaked = 0;
    int secretNotes = 0;
    int ordinary = 0;
    int ordinaryMasked = 0;
    int ordinaryNotes = 0;
    for (const CorpusNote& n : notes) {
        const QString body = Redactor::mask(n.body, n.title);
        const QString title = Redactor::mask(n.title);
        const QString shown = title + u'\n' + body;
        const QString sent = sentToModel(vault, n);
        const QStringList leaked = test::leakedSecrets(n, shown) + test::leakedSecrets(n, sent);
        const QStringList masked = test::maskedOrdinary(n, shown);
        EXPECT_TRUE(leaked.isEmpty()) << n.title.toStdString() << ": " << leaked.join(" | ").toStdString() << "\n"
                                      << shown.toStdString() << "\n" << sent.toStdString();
        EXPECT_TRUE(masked.isEmpty()) << n.title.toStdString() << ": " << masked.join(" | ").toStdString() << "\n"
                                      << shown.toStdString();
        // The title stays recognisable: only its secrets go.
        EXPECT_EQ(title.isEmpty(), n.title.isEmpty());
        EXPECT_EQ(Redactor::mask(body), body) << n.title.toStdString();
        EXPECT_EQ(Redactor::mask(title), title) << n.title.toStdString();
        secrets += int(n.secrets.size());
        secretsLeaked += int(QSet<QString>(leaked.cbegin(), leaked.cend()).size());
        secretNotes += n.secrets.isEmpty() ? 0 : 1;
        ordinary += int(n.ordinary.size());
        ordinaryMasked += int(masked.size());
        ordinaryNotes += n.secrets.isEmpty() ? 1 : 0;
    }
    std::cout << "[ corpus ] " << notes.size() << " notes (" << secretNotes << " with secrets, " << ordinaryNotes
              << " of look-alikes): secrets masked " << secrets - secretsLeaked << "/" << secrets
              << ", ordinary strings kept " << ordinary - ordinaryMasked << "/" << ordinary << std::endl;
}

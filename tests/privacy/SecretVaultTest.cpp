// The secret vault: placeholder numbering, known secrets, restoring in text,
// JSON and streams, and minting from several threads at once.
#include "QStringPrinter.h"

#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(SecretVault, NumbersPlaceholdersFromOneAndKeepsThem)
{
    SecretVault vault;
    EXPECT_EQ(vault.token(QStringLiteral("hunter2xyz")), QStringLiteral("{{secret_1}}"));
    EXPECT_EQ(vault.token(QStringLiteral("correcthorse")), QStringLiteral("{{secret_2}}"));
    EXPECT_EQ(vault.token(QStringLiteral("hunter2xyz")), QStringLiteral("{{secret_1}}"));

    // Across later requests the same secret keeps its placeholder, whether the
    // engine finds it again or the known-secrets pass does.
    EXPECT_EQ(vault.redactText(QStringLiteral("password: hunter2xyz")), QStringLiteral("password: {{secret_1}}"));
    EXPECT_EQ(vault.redactText(QStringLiteral("it was hunter2xyz all along")),
              QStringLiteral("it was {{secret_1}} all along"));
    EXPECT_EQ(vault.redactText(QStringLiteral("pin: 4821")), QStringLiteral("pin: {{secret_3}}"));
    EXPECT_EQ(vault.redactText(QStringLiteral("new pin: 4821")), QStringLiteral("new pin: {{secret_3}}"));
    // Canonically equivalent spellings are different texts: each comes back as written.
    const QString composed = QString::fromUtf8("caf\u00e9Secret9");
    const QString decomposed = QString::fromUtf8("cafe\u0301Secret9");
    EXPECT_NE(vault.token(composed), vault.token(decomposed));
    EXPECT_EQ(vault.restore(vault.token(decomposed)), decomposed);
}

TEST(SecretVault, KnownSecretsAreLongestFirstAndSixCharactersOrMore)
{
    SecretVault vault;
    vault.token(QStringLiteral("4821")); // too short to be looked for
    vault.token(QStringLiteral("swordfish"));
    vault.token(QStringLiteral("swordfish-2024-extra"));
    const auto found = vault.knownSecrets(QStringLiteral("4821 swordfish-2024-extra and swordfish"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].value, QStringLiteral("swordfish-2024-extra"));
    EXPECT_EQ(found[1].value, QStringLiteral("swordfish"));
    EXPECT_TRUE(vault.knownSecrets(QStringLiteral("abc")).isEmpty());
    EXPECT_TRUE(SecretVault().knownSecrets(QStringLiteral("swordfish")).isEmpty());

    // The longer is replaced first; the shorter is not found inside its placeholder.
    EXPECT_EQ(vault.redactText(QStringLiteral("swordfish-2024-extra, swordfish")),
              QStringLiteral("{{secret_3}}, {{secret_2}}"));
}

TEST(SecretVault, ATextMetAgainIsRedactedAgainOnceTheVaultLearnsASecretInIt)
{
    SecretVault vault;
    const QString text = QStringLiteral("the shed code is marigold77 as before");
    EXPECT_EQ(vault.redactText(text), text); // nothing in it reads as a secret
    EXPECT_EQ(vault.redactText(text), text);
    // Learned from another note: the text met before now hides it too.
    EXPECT_EQ(vault.token(QStringLiteral("marigold77")), QStringLiteral("{{secret_1}}"));
    EXPECT_EQ(vault.redactText(text), QStringLiteral("the shed code is {{secret_1}} as before"));

    // A text whose own redaction taught the vault a secret gives the same answer again.
    const QString card = QStringLiteral("password: swordfish-91");
    EXPECT_EQ(vault.redactText(card), QStringLiteral("password: {{secret_2}}"));
    EXPECT_EQ(vault.redactText(card), QStringLiteral("password: {{secret_2}}"));
    // Many texts, more than the vault keeps answers for: each still right.
    for (int i = 0; i < 3000; ++i) {
        const QString filler = QStringLiteral("note %1 on marigold77 ").arg(i).repeated(8);
        ASSERT_EQ(vault.redactText(filler),
                  QString(filler).replace(QStringLiteral("marigold77"), QStringLiteral("{{secret_1}}")));
    }
    EXPECT_EQ(vault.redactText(text), QStringLiteral("the shed code is {{secret_1}} as before"));
}

TEST(SecretVault, KnownSecretsNeverReachIntoAPlaceholder)
{
    SecretVault vault;
    // A value that looks like the end of a placeholder followed by text.
    EXPECT_EQ(vault.token(QStringLiteral("swordfish!")), QStringLiteral("{{secret_1}}"));
    EXPECT_EQ(vault.token(QStringLiteral("_1}}tail")), QStringLiteral("{{secret_2}}"));
    const QString text = QStringLiteral("swordfish!tail and {{secret_1}}tail");
    const QString redacted = vault.redactText(text);
    EXPECT_EQ(vault.restore(redacted), QStringLiteral("swordfish!tail and swordfish!tail"));
    EXPECT_EQ(redacted, QStringLiteral("{{secret_1}}tail and {{secret_1}}tail"));
}

// A known secret inside a longer word or number is another word: the PUK
// "12345678" is not in the tracking number "1Z999AA10123456784", nor the
// password "Hunter22" in "Hunter22x". Next to a sign, a blank or a script
// written without spaces it is the secret.
TEST(SecretVault, KnownSecretsAreReplacedAsWholeWordsOnly)
{
    SecretVault vault;
    const QString puk = vault.token(QStringLiteral("12345678"));
    const QString password = vault.token(QStringLiteral("Hunter22"));
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"UPS 1Z999AA10123456784 arrives", "UPS 1Z999AA10123456784 arrives"},
        {"Hunter22x is another word", "Hunter22x is another word"},
        {"pw=Hunter22;puk:12345678.", "pw=%2;puk:%1."},
        {"密码Hunter22", "密码%2"},
        {"(12345678) and Hunter22", "(%1) and %2"},
    };
    for (const auto& c : cases) {
        const QString expected =
            QString::fromUtf8(c.expected).replace(QStringLiteral("%1"), puk).replace(QStringLiteral("%2"), password);
        EXPECT_EQ(vault.redactText(QString::fromUtf8(c.text)), expected) << c.text;
    }
}

TEST(SecretVault, RestoreReplacesOnlyWhatItMinted)
{
    SecretVault vault;
    const QString t = vault.token(QStringLiteral("hunter2xyz"));
    EXPECT_EQ(vault.restore(t + " and " + t), QStringLiteral("hunter2xyz and hunter2xyz"));
    EXPECT_EQ(vault.restore(QStringLiteral("{{secret_9}} stays")), QStringLiteral("{{secret_9}} stays"));
    EXPECT_EQ(vault.restore(QStringLiteral("{{secret_1} near miss")), QStringLiteral("{{secret_1} near miss"));
    EXPECT_EQ(vault.restore(QStringLiteral("no placeholder")), QStringLiteral("no placeholder"));
    EXPECT_EQ(vault.restore(QString()), QString());
}

TEST(SecretVault, RedactForModelUsesTheTitleAsContext)
{
    SecretVault vault;
    const QString body = QStringLiteral("hunter22\nWe moved in last spring");
    EXPECT_EQ(vault.redactForModel(body, QString()), body);
    const QString redacted = vault.redactForModel(body, QStringLiteral("Guest Wi-Fi"));
    EXPECT_EQ(redacted, QStringLiteral("{{secret_1}}\nWe moved in last spring"));
    EXPECT_FALSE(redacted.startsWith(QStringLiteral("Guest")));
    EXPECT_EQ(vault.redactForModel(QStringLiteral("Wi-Fi\nbluefish77"), QStringLiteral("Wi-Fi")),
              QStringLiteral("Wi-Fi\n{{secret_2}}"));
}

TEST(SecretVault, PrefixFormsRedactBeforeCutting)
{
    SecretVault vault;
    const QString text = QStringLiteral("Card 4111 1111 1111 1111 then more");
    EXPECT_EQ(vault.redactTextPrefix(text, 14), QStringLiteral("Card ")); // never half a placeholder
    EXPECT_EQ(vault.redactTextPrefix(text, 18), QStringLiteral("Card {{secret_1}} "));
    EXPECT_EQ(vault.redactForModelPrefix(QStringLiteral("hunter22\nx"), QStringLiteral("Wi-Fi"), 100),
              QStringLiteral("{{secret_2}}\nx"));
}

TEST(SecretVault, PrefixFormsLookOnlyNearTheCut)
{
    // A long note: a secret crossing the cut is still found whole, a private
    // key block that begins before the cut is taken whole, and what lies far
    // beyond the cut is never looked at, so the vault mints nothing for it.
    QString filler;
    while (filler.size() < 1990)
        filler += QStringLiteral("plain words of a long note\n");
    filler.truncate(1990);
    QString far;
    while (far.size() < 200000)
        far += QStringLiteral("more ordinary text follows here\n");
    const QString text =
        filler + QStringLiteral("Card 4111 1111 1111 1111\n") + far + QStringLiteral("password: Far4wayS3cret\n");

    SecretVault vault;
    const QString cut = vault.redactTextPrefix(text, 2000);
    EXPECT_EQ(cut, filler + QStringLiteral("Card "));
    EXPECT_EQ(vault.redactTextPrefix(text, 2010), filler + QStringLiteral("Card {{secret_1}}\nmo"));
    EXPECT_EQ(vault.redactForModelPrefix(text, QStringLiteral("Card"), 2010), vault.redactTextPrefix(text, 2010));
    EXPECT_EQ(vault.knownSecrets(QStringLiteral("Far4wayS3cret")).size(), 0);

    const QString key = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n") + QString(5000, u'A')
                        + QStringLiteral("\n-----END RSA PRIVATE KEY-----\nafter");
    EXPECT_EQ(Redactor::maskPrefix(filler + key, 2100), filler + QStringLiteral("[redacted private key]\nafter"));
    EXPECT_EQ(Redactor::maskPrefix(filler + key, 9000), filler + QStringLiteral("[redacted private key]\nafter"));
    EXPECT_EQ(Redactor::maskPrefix(text, 2010), filler + QStringLiteral("Card [redacted card]"));
}

TEST(SecretVault, RedactJSONLeavesProtocolKeysAlone)
{
    SecretVault vault;
    const QByteArray body = R"({
        "model": "google/gemini-3.8-flash",
        "stream": true,
        "temperature": 0.2,
        "max_tokens": 800,
        "messages": [
            {"role": "system", "content": "You answer from notes."},
            {"role": "user", "content": [
                {"type": "text", "text": "password: hunter2xyz"},
                {"type": "image_url", "image_url": {"url": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ"}}
            ]}
        ],
        "tools": [{"type": "function", "function": {"name": "create_note",
                   "description": "password: hunter2xyz", "parameters": {"type": "object"}}}],
        "empty": ""
    })";
    const QJsonObject in = QJsonDocument::fromJson(body).object();
    ASSERT_FALSE(in.isEmpty());
    const QJsonObject out = vault.redactJSON(in).toObject();

    EXPECT_EQ(out["model"], in["model"]);
    EXPECT_EQ(out["stream"], in["stream"]);
    EXPECT_EQ(out["temperature"], in["temperature"]);
    EXPECT_EQ(out["max_tokens"], in["max_tokens"]);
    EXPECT_EQ(out["tools"], in["tools"]);
    EXPECT_EQ(out["empty"], in["empty"]);
    const QJsonArray messages = out["messages"].toArray();
    EXPECT_EQ(messages[0], in["messages"].toArray()[0]);
    const QJsonArray parts = messages[1].toObject()["content"].toArray();
    EXPECT_EQ(parts[0].toObject()["text"].toString(), QStringLiteral("password: {{secret_1}}"));
    EXPECT_EQ(parts[1], in["messages"].toArray()[1].toObject()["content"].toArray()[1]);
    EXPECT_EQ(messages[1].toObject()["role"].toString(), QStringLiteral("user"));

    // Tool-call arguments come back restored, however deep.
    const QJsonObject args =
        QJsonDocument::fromJson(
            R"({"title": "Login", "body": ["see {{secret_1}}", {"deep": "{{secret_1}}!"}], "n": 3})")
            .object();
    const QJsonObject restored = vault.restoreJSON(args).toObject();
    EXPECT_EQ(restored["body"].toArray()[0].toString(), QStringLiteral("see hunter2xyz"));
    EXPECT_EQ(restored["body"].toArray()[1].toObject()["deep"].toString(), QStringLiteral("hunter2xyz!"));
    EXPECT_EQ(restored["n"].toInt(), 3);
    EXPECT_EQ(restored["title"].toString(), QStringLiteral("Login"));
}

TEST(SecretVault, StreamHoldsBackAPlaceholderSplitAcrossPieces)
{
    SecretVault vault;
    ASSERT_EQ(vault.token(QStringLiteral("hunter2xyz")), QStringLiteral("{{secret_1}}"));

    SecretVault::Stream stream(vault);
    EXPECT_EQ(stream.feed(QStringLiteral("Your key is {")), QStringLiteral("Your key is "));
    EXPECT_EQ(stream.feed(QStringLiteral("{secr")), QString());
    EXPECT_EQ(stream.feed(QStringLiteral("et_1")), QString());
    EXPECT_EQ(stream.feed(QStringLiteral("}} ok")), QStringLiteral("hunter2xyz ok"));
    EXPECT_TRUE(stream.pending.isEmpty());

    // A piece ending in "{{" is held back.
    SecretVault::Stream two(vault);
    EXPECT_EQ(two.feed(QStringLiteral("a {{")), QStringLiteral("a "));
    EXPECT_EQ(two.pending, QStringLiteral("{{"));

    // An open "{{" that grows to 24 characters is no placeholder: released as it is.
    SecretVault::Stream three(vault);
    EXPECT_EQ(three.feed(QStringLiteral("x {{ not a placeholder")), QStringLiteral("x "));
    EXPECT_EQ(three.feed(QStringLiteral(" at all")), QStringLiteral("{{ not a placeholder at all"));

    // At the end of a reply the reader shows what was held back.
    SecretVault::Stream four(vault);
    EXPECT_EQ(four.feed(QStringLiteral("tail {")), QStringLiteral("tail "));
    EXPECT_EQ(vault.restore(four.pending), QStringLiteral("{"));
}

TEST(SecretVault, ThreadsMeetingTheSameSecretsGetTheSamePlaceholders)
{
    SecretVault vault;
    constexpr int kThreads = 8;
    constexpr int kSecrets = 200;
    std::vector<std::vector<QString>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSecrets; ++i) {
                const int k = (i * 7 + t * 13) % kSecrets;
                seen[t].push_back(QString::number(k) + vault.token(QStringLiteral("secret-value-%1").arg(k)));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    QHash<QString, QString> numberOf;
    QSet<QString> placeholders;
    for (const auto& list : seen) {
        for (const QString& s : list) {
            const qsizetype brace = s.indexOf(u'{');
            const QString k = s.left(brace);
            const QString p = s.mid(brace);
            if (numberOf.contains(k)) {
                EXPECT_EQ(numberOf[k], p);
            }
            numberOf[k] = p;
            placeholders.insert(p);
        }
    }
    EXPECT_EQ(placeholders.size(), kSecrets);
    for (int n = 1; n <= kSecrets; ++n)
        EXPECT_TRUE(placeholders.contains(QStringLiteral("{{secret_%1}}").arg(n))) << n;
}

TEST(SecretVault, RoundTripGivesBackTheText)
{
    SecretVault vault;
    const QString text =
        QStringLiteral("Home Wi-Fi\nBlueHorse77!\npassword: hunter2xyz\nCard 4111 1111 1111 1111\n"
                       "IBAN GB82 WEST 1234 5698 7654 32\nkey=AbCdEfGh12345678XyZ\nhunter2xyz again {single} {{x}}");
    const QString first = vault.redactText(text);
    EXPECT_FALSE(first.contains(QStringLiteral("4111")));
    EXPECT_FALSE(first.contains(QStringLiteral("BlueHorse77!")));
    EXPECT_EQ(vault.restore(first), text);
    // Once known, the secret is replaced wherever it stands.
    const QString second = vault.redactText(text);
    EXPECT_FALSE(second.contains(QStringLiteral("hunter2xyz")));
    EXPECT_EQ(vault.restore(second), text);
}

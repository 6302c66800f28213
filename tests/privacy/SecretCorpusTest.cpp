// The corpus of notes as people write them (tests/data/privacy): on every
// path a note leaves by, no secret comes out and every ordinary string does.
// Paths: what the tool shows (read and search mask the title and the text),
// the judge's excerpt, an Ask request holding the note in its context, a
// capture request holding the note's text, and titles and texts sent alone.
#include "QStringPrinter.h"

#include "notes/Note.h"
#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"
#include "ask/QuestionContext.h"
#include "support/SecretCorpus.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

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

// A chat request carrying `content` as the user's message, as the model
// client sends it: the whole body through the vault.
QString request(SecretVault& vault, const QString& content)
{
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("some/model")},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), content}}}},
    };
    return stringsOf(vault.redactJSON(body));
}

struct Path {
    const char* name;
    std::function<QString(SecretVault&, const CorpusNote&)> out;
    int shown = 0;
    int masked = 0;
};

} // namespace

TEST(SecretCorpus, NoSecretComesOutAndOrdinaryTextStays)
{
    const QList<CorpusNote> notes = test::secretCorpus();
    ASSERT_GE(notes.size(), 130) << "tests/data/privacy/secrets-corpus.txt not found or cut short";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Path> paths = {
        {"read and search",
         [](SecretVault&, const CorpusNote& n) {
             return Redactor::mask(n.title) + u'\n' + Redactor::mask(n.body, n.title);
         }},
        {"judge",
         [](SecretVault& vault, const CorpusNote& n) { return vault.redactForModelPrefix(n.body, n.title, 2000); }},
        {"Ask",
         [&now](SecretVault& vault, const CorpusNote& n) {
             Note note;
             note.title = n.title;
             note.body = n.body;
             note.folder = QStringLiteral("Notes");
             note.modified = now;
             return request(vault, buildContext({note}, nullptr, vault, now).blocks.join(u'\n'));
         }},
        {"capture", [](SecretVault& vault, const CorpusNote& n) { return request(vault, n.title + u'\n' + n.body); }},
        {"text and title alone",
         [](SecretVault& vault, const CorpusNote& n) {
             return vault.redactText(n.title) + u'\n' + vault.redactForModel(n.body, n.title);
         }},
    };
    // One vault for the whole corpus, as one process has: a secret of one
    // note is known when the next is sent.
    SecretVault vault;
    int secrets = 0;
    int ordinary = 0;
    for (const CorpusNote& n : notes) {
        secrets += int(n.secrets.size());
        ordinary += int(n.ordinary.size());
        for (Path& path : paths) {
            const QString out = path.out(vault, n);
            const QStringList leaked = test::leakedSecrets(n, out);
            const QStringList masked = test::maskedOrdinary(n, out);
            EXPECT_TRUE(leaked.isEmpty())
                << path.name << ", " << n.title.toStdString() << ": " << leaked.join(" | ").toStdString() << "\n"
                << out.toStdString();
            EXPECT_TRUE(masked.isEmpty())
                << path.name << ", " << n.title.toStdString() << ": " << masked.join(" | ").toStdString() << "\n"
                << out.toStdString();
            path.shown += int(QSet<QString>(leaked.cbegin(), leaked.cend()).size());
            path.masked += int(masked.size());
        }
        // What the tool shows is masked once and for all, and the title stays
        // recognisable: only its secrets go.
        const QString body = Redactor::mask(n.body, n.title);
        const QString title = Redactor::mask(n.title);
        EXPECT_EQ(title.isEmpty(), n.title.isEmpty());
        EXPECT_EQ(Redactor::mask(body), body) << n.title.toStdString();
        EXPECT_EQ(Redactor::mask(title), title) << n.title.toStdString();
    }
    int secretNotes = 0;
    for (const CorpusNote& n : notes)
        secretNotes += n.secrets.isEmpty() ? 0 : 1;
    std::cout << "[ corpus ] " << notes.size() << " notes (" << secretNotes << " with secrets, "
              << notes.size() - secretNotes << " of look-alikes), " << secrets << " secret strings, " << ordinary
              << " ordinary strings" << std::endl;
    for (const Path& path : paths)
        std::cout << "[ corpus ] " << path.name << ": secret strings shown " << path.shown << "/" << secrets
                  << ", ordinary strings masked " << path.masked << "/" << ordinary << std::endl;
}

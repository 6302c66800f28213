// The scans that stand before the masking expressions (MatchGates.h), held to
// the expressions themselves over the corpus of notes with secrets, the
// fuzzers' seeds, the demo notes, a synthetic library and many generated
// texts: no scan turns away a text its expression matches, the one-word line
// scan finds exactly what its expression finds, and masking with the scans
// gives, byte for byte, what masking with the expressions alone gives.
#include "BuildPaths.h"

#include "privacy/LazyRegex.h"
#include "privacy/MatchGates.h"
#include "privacy/Redactor.h"
#include "bench/SyntheticLibrary.h"
#include "support/SecretCorpus.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrin;
using bench::SyntheticLibrary;
using bench::SyntheticNote;
using text::Regex;
namespace gates = Redactor::gates;

namespace {

QStringList realTexts()
{
    QStringList texts;
    for (const test::CorpusNote& n : test::secretCorpus())
        texts.append(n.title + u'\n' + n.body);
    QFile demo(QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
    if (demo.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& v : QJsonDocument::fromJson(demo.readAll()).object().value("notes").toArray())
            texts.append(v.toObject().value("title").toString() + "\n" + v.toObject().value("text").toString());
    }
    QDirIterator it(QStringLiteral(KESTRIN_SOURCE_DIR "/tests/fuzz/seeds"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(f.readAll()));
    }
    for (const SyntheticNote& n : SyntheticLibrary::generate(1500, 42).notes)
        texts.append(n.text);
    return texts;
}

// The literal words of the gated expressions, read from their own source, so
// that a word added to an expression is made up here too, with no second list
// to keep in step with it.
QStringList expressionWords()
{
    QStringList sources;
    for (const Redactor::Pattern& p : Redactor::patterns()) {
        if (p.gate)
            sources.append(p.regex.get().pattern());
    }
    for (const Regex* r :
         {&Redactor::contextWordsExpression(), &Redactor::phraseExpression(), &Redactor::columnHeaderExpression(false),
          &Redactor::columnHeaderExpression(true), &Redactor::labelOrPlaceholderExpression()})
        sources.append(r->pattern());
    QSet<QString> words;
    for (const QString& s : sources) {
        // A word's spellings so far: a class of plain letters inside a word
        // ("contrase[ñn]a") gives one spelling per letter.
        QStringList runs = {QString()};
        const auto flush = [&] {
            for (const QString& run : runs) {
                const QString word = run.trimmed();
                if (word.size() < 2)
                    continue;
                words.insert(word);
                for (const QString& part : word.split(u' ', Qt::SkipEmptyParts)) {
                    if (part.size() >= 2)
                        words.insert(part);
                }
            }
            runs = {QString()};
        };
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = s[i];
            if (c == u'\\') { // \b, \d, \x{a0}, \p{L}: no literal
                flush();
                ++i;
                if (i + 1 < n && s[i + 1] == u'{')
                    i = std::max(i, s.indexOf(u'}', i));
            } else if (c == u'[') {
                const qsizetype close = s.indexOf(u']', i + 1);
                const QStringView members = close > i ? QStringView(s).mid(i + 1, close - i - 1) : QStringView();
                const bool letters =
                    !members.isEmpty() && members.size() <= 4
                    && std::all_of(members.cbegin(), members.cend(), [](QChar m) { return m.isLetter(); });
                if (letters && !runs.first().isEmpty()) {
                    QStringList spelled;
                    for (const QString& run : runs) {
                        for (QChar m : members)
                            spelled.append(run + m);
                    }
                    runs = spelled;
                    i = close;
                    continue;
                }
                flush(); // any other class: its letters are not a word
                for (++i; i < n && s[i] != u']'; ++i) {
                    if (s[i] == u'\\')
                        ++i;
                }
            } else if (c == u'{') { // a count
                flush();
                i = std::max(i, s.indexOf(u'}', i));
            } else if (c == u'(' && i + 1 < n && s[i + 1] == u'?') { // (?i) (?: (?<!
                flush();
                for (++i; i + 1 < n && (s[i + 1].isLetter() || s[i + 1] == u'<' || s[i + 1] == u'-');)
                    ++i;
            } else if (c.isLetter() || c.isMark() || c == u' ' || c == u'\'' || c == u'-' || c == u'_') {
                for (QString& run : runs)
                    run += c;
            } else {
                flush();
            }
        }
        flush();
    }
    QStringList sorted(words.cbegin(), words.cend());
    sorted.sort();
    return sorted;
}

// Texts made of the words the expressions look for (in every case, with the
// characters case folding takes to them), signs, digits of several scripts,
// every kind of space and line end, quotes, letters of several scripts,
// marks, labels, placeholders and long tokens.
QString madeUpText(QRandomGenerator& random)
{
    static const QStringList pieces = {
        // words, in several cases
        "password",
        "Password",
        "PASSWORD",
        "pAsSwOrD",
        "passwd",
        "Passwort",
        "passphrase",
        "pass",
        "Pass",
        "pw",
        "PWD",
        "pin",
        "PIN",
        "Pin code",
        "pincode",
        "pin-code",
        "puk",
        "passcode",
        "passord",
        "passordet",
        "secret",
        "Secret",
        "token",
        "TOKEN",
        "api key",
        "api_key",
        "API-KEY",
        "apikey",
        "private key",
        "Private_Key",
        "privatekey",
        "recovery code",
        "recovery codes",
        "Recovery keys",
        "recovery phrase",
        "recovery",
        "seed phrase",
        "Seed Phrase",
        "mnemonic",
        "otp",
        "OTP",
        "cvv",
        "CVV2",
        "cvc2",
        "cvn",
        "csc",
        "cid",
        "security code",
        "card code",
        "Sicherheitscode",
        "Prüfziffer",
        "prufnummer",
        "Kartenprüfnummer",
        "cryptogramme",
        "contraseña",
        "CONTRASEÑA",
        "contrasena",
        "clave",
        "código",
        "CÓDIGO",
        "codigo pin",
        "código pin",
        "mot de passe",
        "MDP",
        "wifi",
        "Wi-Fi",
        "WIFI key",
        "wi-fi code",
        "WLAN",
        "wachtwoord",
        "lösenord",
        "LÖSENORDET",
        "losenord",
        "lozinka",
        "Kennwort",
        "KENNWORT",
        "hasło",
        "HASŁO",
        "haslo",
        "пароль",
        "ПАРОЛЬ",
        "salasana",
        "adgangskode",
        "Adgangskoden",
        "jelszó",
        "JELSZO",
        "heslo",
        "şifre",
        "Şifre",
        "sifre",
        "parola",
        "parola d'ordine",
        "senha",
        "SENHA",
        "パスワード",
        "密码",
        "密碼",
        "口令",
        "비밀번호",
        "암호",
        "door code",
        "Door-Code",
        "doorcode",
        "gate code",
        "alarm code",
        "garage code",
        "keypad code",
        "safe code",
        "lock code",
        "lockbox code",
        "access code",
        "entry code",
        "building code",
        "code",
        "Code",
        "CODE",
        "zip code",
        "sort code",
        "Sort-Code",
        "sortcode",
        "s/c",
        "S/C",
        "account",
        "acc.",
        "a/c",
        "router",
        "Router",
        "credential",
        "credentials",
        "login",
        "Login",
        "2fa",
        "MFA",
        "backup codes",
        "machine",
        "default",
        "docker login",
        "podman login",
        "sshpass",
        "mysql",
        "-p",
        "--password",
        "--db-pass",
        "--api-key",
        "--token=",
        "-u",
        "-U",
        "--user",
        "<password>",
        "</password>",
        "<api_key>",
        "'db_password'",
        "'db_password', '",
        "<password>x",
        "\"secret\"",
        "Basic",
        "Bearer",
        "Authorization",
        "x-api-key",
        "https://",
        "http://",
        "hooks.slack.com/services/",
        "/hooks/",
        "key",
        "Key",
        "keys",
        "monkey",
        "passport",
        "shopping",
        "spin",
        "has",
        "sort",
        "resort",
        "for the router",
        "für den",
        "du",
        "is",
        "IS",
        "ist",
        "est",
        "es",
        "er",
        "är",
        "é",
        "è",
        "lautet",
        "now",
        "still",
        // folding and boundaries
        "\u017F",
        "\u212A",
        "\u00DF",
        "\u1E9E",
        "\u0130",
        "\u0131",
        "\uFB00",
        "\uFB06",
        "\u212B",
        "\u0345",
        "e\u0301",
        "\u0308",
        "\u200B",
        "\u200D",
        "\u2060",
        "_",
        "-",
        ".",
        "'",
        // signs
        ":",
        "\uFF1A",
        "=",
        "=>",
        "#",
        "\u2014",
        "\u2013",
        "\u306F",
        "\u662F",
        "\uB294",
        "\uC740",
        ",",
        ";",
        "|",
        // digits and numbers
        "0",
        "7",
        "42",
        "123",
        "1234",
        "98765",
        "00000000",
        "4111 1111 1111 1111",
        "4111-1111-1111-1111",
        "4111111111111111",
        "\u0664\u0665\u0666\u0667",
        "\u0967\u0968\u0969\u096A",
        "\U0001D7CF\U0001D7D0\U0001D7D1",
        "\uFF11\uFF12\uFF13\uFF14",
        "12-34-56",
        "09/27",
        "737",
        "GB82 WEST 1234 5698 7654 32",
        "DE89370400440532013000",
        "GB82",
        "\u00A3",
        "\u20AC",
        "$",
        // tokens
        "sk-abcdefghijklmnopqrst",
        "sk-or-v1-0123456789abcdef",
        "ghp_0123456789abcdefABCDEF",
        "AKIAIOSFODNN7EXAMPLE",
        "SG.abcdefghijklmnopq.rstuvwxyzABCDEFGH",
        "key-0123456789abcdef0123456789abcdef",
        "eyJhbGciOi.eyJzdWIi.abcdefgh",
        "ya29.abcdefghijklmnop",
        "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
        "JBSWY3DPEHPK3PXPJBSWY3DP",
        "abcdefghijklmnop",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
        "Tr0ub4dor&3",
        "hunter22",
        "S3cr3t!",
        "abcd efgh ijkl mnop",
        "0123456789abcdef0123456789abcdef",
        "x/y+z",
        "Hunter2024",
        // spaces and line ends
        " ",
        " ",
        " ",
        "  ",
        "\t",
        "\u00A0",
        "\u202F",
        "\u3000",
        "\u2003",
        "\u1680",
        "\n",
        "\n",
        "\n",
        "\r\n",
        "\r",
        "\u2028",
        "\u2029",
        "\u0085",
        "\u000B",
        "\u000C",
        "\u001C",
        // quotes
        "\"",
        "'",
        "`",
        "\u201C",
        "\u201D",
        "\u2019",
        "\u00AB",
        "\u00BB",
        // letters of several scripts
        "abc",
        "the",
        "and",
        "Ünïcödé",
        "日本語",
        "العربية",
        "עברית",
        "ελληνικά",
        "한국어",
        "Ελλάδα",
        "\U0001F99C",
        // labels and placeholders
        "[redacted]",
        "[redacted card]",
        "[redacted key]",
        "{{secret_12}}",
        "{{secret_x}}",
        "[",
        "]",
        "{",
        "}",
        // lone surrogates
        QString(QChar(0xD800)),
        QString(QChar(0xDC00)),
    };
    static const QStringList words = expressionWords();
    QString text;
    const int count = random.bounded(1, 40);
    for (int i = 0; i < count; ++i) {
        if (random.bounded(4) != 0) {
            text += pieces[random.bounded(int(pieces.size()))];
            continue;
        }
        const QString& word = words[random.bounded(int(words.size()))];
        switch (random.bounded(3)) {
        case 0: text += word; break;
        case 1: text += word.toUpper(); break;
        default: text += word.left(1).toUpper() + word.mid(1); break;
        }
    }
    return text;
}

QStringList madeUpTexts(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(madeUpText(random));
    return texts;
}

QStringList allTexts(quint32 seed, int count)
{
    static const QStringList real = realTexts();
    return real + madeUpTexts(seed, count);
}

// The lines of a text as masking takes them: split at "\n" only.
QList<QStringView> linesOf(const QString& text)
{
    QList<QStringView> lines;
    for (QStringView line : QStringView(text).split(u'\n'))
        lines.append(line);
    return lines;
}

QString show(QStringView s) { return s.toString().toHtmlEscaped(); }

} // namespace

// The made-up texts draw on the expressions' own words; a reading of their
// source that found none would leave the gates untried on new words.
TEST(MatchGates, TheExpressionsOwnWordsAreReadFromTheirSource)
{
    const QStringList words = expressionWords();
    for (const char* word : {"password", "kennwort", "machine", "mnemonic", "mot de passe", "contraseña", "пароль",
                             "パスワード", "door code"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << word;
}

// Each of the expressions' words alone, in the shapes a secret is written in:
// made-up texts hold so many words that a gate may let a line through for
// another one, and a word added to an expression but not to its gate would go
// unseen.
TEST(MatchGates, EachWordOfTheExpressionsAloneInTheShapesOfASecretIsLetThrough)
{
    const QStringList shapes = {"%1: Tr0ub4dor-3x",
                                "%1 = Tr0ub4dor-3x",
                                "%1 is Tr0ub4dor-3x",
                                "the %1 is 4821",
                                "%1 for the router is Garage4321",
                                "%1 Tr0ub4dor-3x",
                                "my %1: abcd efgh ijkl mnop",
                                "<%1>Tr0ub4dor-3x</%1>",
                                "'%1', 'Tr0ub4dor-3x'",
                                "\"%1\": \"Tr0ub4dor-3x\"",
                                "--%1=Tr0ub4dor-3x",
                                "%1_KEY=abcdefghijklmnop0123",
                                "machine x login me %1 Tr0ub4dor",
                                "%1 code: 4821",
                                "%1 pin 4821",
                                "%1\nTr0ub4dor-3x",
                                "%1 \u2014 Tr0ub4dor-3x",
                                "%1\uff1aTr0ub4dor-3x",
                                "%1 12345678"};
    const std::vector<Redactor::Pattern>& table = Redactor::patterns();
    int checked = 0;
    for (const QString& word : expressionWords()) {
        for (const QString& form : {word, word.toUpper(), word.left(1).toUpper() + word.mid(1)}) {
            for (const QString& shape : shapes) {
                const QString text = shape.arg(form);
                for (size_t row = 0; row < table.size(); ++row) {
                    const Redactor::Pattern& p = table[row];
                    if (!p.gate || !p.regex.contains(text))
                        continue;
                    ++checked;
                    EXPECT_TRUE(p.gate(text)) << "row " << row << ": " << show(text).toStdString();
                }
                for (QStringView line : linesOf(text)) {
                    const QString l = line.toString();
                    if (table[3].regex.contains(l) || Redactor::phraseExpression().contains(l)) {
                        ++checked;
                        EXPECT_TRUE(gates::mayHoldLabelledSecret(line)) << show(l).toStdString();
                    }
                    if (Redactor::contextWordsExpression().contains(l)) {
                        ++checked;
                        EXPECT_TRUE(gates::mayHoldContextWord(line)) << show(l).toStdString();
                    }
                }
                if (Redactor::columnHeaderExpression(false).matchesWhole(form)
                    || Redactor::columnHeaderExpression(true).matchesWhole(form)) {
                    ++checked;
                    EXPECT_TRUE(gates::mayNameColumn(form)) << form.toStdString();
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
}

TEST(MatchGates, NoRowGateTurnsAwayAStretchItsExpressionMatchesIn)
{
    const std::vector<Redactor::Pattern>& table = Redactor::patterns();
    const QStringList texts = allTexts(20261214, 6000);
    ASSERT_GE(texts.size(), 6100);
    int rowsWithGates = 0;
    for (const Redactor::Pattern& p : table)
        rowsWithGates += p.gate ? 1 : 0;
    ASSERT_GE(rowsWithGates, 20);
    int checked = 0;
    for (const QString& text : texts) {
        // Whole texts: rows that match across lines, and lines searched
        // together (a match may run on over the line it begins in).
        for (size_t row = 0; row < table.size(); ++row) {
            const Redactor::Pattern& p = table[row];
            if (p.gate && p.regex.contains(text)) {
                ++checked;
                EXPECT_TRUE(p.gate(text)) << "row " << row << " text: " << show(text).toStdString();
            }
        }
        const QList<QStringView> lines = linesOf(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].toString();
            for (size_t row = 0; row < table.size(); ++row) {
                const Redactor::Pattern& p = table[row];
                if (!p.gate)
                    continue;
                const QString searched =
                    p.toNextLine && i + 1 < lines.size() ? line + u'\n' + lines[i + 1].toString() : line;
                if (!p.regex.contains(searched))
                    continue;
                ++checked;
                EXPECT_TRUE(p.gate(searched)) << "row " << row << " line: " << show(searched).toStdString();
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(MatchGates, TheLabelAndContextGatesLetThroughEveryLineTheirExpressionsMatchIn)
{
    const Regex& labelled = Redactor::patterns()[3].regex.get();
    int checked = 0;
    for (const QString& text : allTexts(20261215, 6000)) {
        for (QStringView view : linesOf(text)) {
            const QString line = view.toString();
            if (labelled.contains(line) || Redactor::phraseExpression().contains(line)) {
                ++checked;
                EXPECT_TRUE(gates::mayHoldLabelledSecret(view)) << show(line).toStdString();
            }
            if (Redactor::contextWordsExpression().contains(line)) {
                ++checked;
                EXPECT_TRUE(gates::mayHoldContextWord(view)) << show(line).toStdString();
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(MatchGates, TheTextGatesLetThroughEveryTextTheirExpressionsMatch)
{
    int checked = 0;
    for (const QString& text : allTexts(20261216, 6000)) {
        QList<QStringView> parts = linesOf(text);
        parts.append(QStringView(text));
        for (QStringView view : parts) {
            const QString part = view.toString();
            const auto check = [&](bool matched, bool letThrough, const char* what) {
                if (!matched)
                    return;
                ++checked;
                EXPECT_TRUE(letThrough) << what << ": " << show(part).toStdString();
            };
            check(Redactor::assignmentExpression().contains(part), gates::mayHoldAssignment(view), "assignment");
            check(Redactor::cardExpression().contains(part), gates::holdsCardDigits(view), "card");
            check(Redactor::ibanExpression().contains(part), gates::holdsIbanStart(view), "IBAN");
            check(Redactor::labelOrPlaceholderExpression().contains(part), gates::mayHoldLabel(view), "label");
            for (qsizetype from = 0; from < part.size(); from += 7) {
                const QStringView cell = view.mid(from, 24).trimmed();
                const QString c = cell.toString();
                check(Redactor::columnHeaderExpression(false).matchesWhole(c)
                          || Redactor::columnHeaderExpression(true).matchesWhole(c),
                      gates::mayNameColumn(cell), "column header");
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(MatchGates, ColumnHeadersInAnyCaseAreLetThrough)
{
    const QStringList names = {
        "Password",        "PASSWORDS",   "passwort",      "Passwd",        "pwd",        "PW",          "pass",
        "secret",          "Secrets",     "token",         "Tokens",        "API key",    "Api Keys",    "Kennwort",
        "clave",           "Contraseña",  "contrasenas",   "Senha",         "wachtwoord", "Hasło",       "haslo",
        "пароль",          "Lösenord",    "losenord",      "mot de passe",  "MDP",        "salasana",    "Adgangskode",
        "parola d'ordine", "パスワード",  "密码",          "密碼",          "비밀번호",   "PIN",         "pins",
        "Pin code",        "pincode",     "Passcode",      "door code",     "Alarm Code", "access code", "Código",
        "codigo",          "\u017Fecret", "\u212Aennwort", "PA\u017F\u017F"};
    for (const QString& name : names) {
        const bool header = Redactor::columnHeaderExpression(false).matchesWhole(name)
                            || Redactor::columnHeaderExpression(true).matchesWhole(name);
        EXPECT_TRUE(header) << name.toStdString();
        EXPECT_TRUE(gates::mayNameColumn(name)) << name.toStdString();
    }
    for (const char* ordinary : {"Site", "User", "Name", "then", "so", "pinned", "Passport", "secretary", "tokens2"})
        EXPECT_FALSE(gates::mayNameColumn(QString::fromLatin1(ordinary))) << ordinary;
}

TEST(MatchGates, AOneWordLineIsFoundWhereTheExpressionFindsIt)
{
    const Regex& expression = Redactor::singleWordLineExpression();
    int decided = 0;
    for (const QString& text : allTexts(20261217, 8000)) {
        for (QStringView view : linesOf(text)) {
            const QString line = view.toString();
            const gates::SingleWord word = gates::singleWordOf(view);
            const bool plain = std::all_of(line.cbegin(), line.cend(), [](QChar c) {
                return c == u'\t' || (c.unicode() >= 0x20 && c.unicode() < 0x7F);
            });
            EXPECT_EQ(word.verdict == gates::SingleWord::Verdict::Undecided, !plain) << show(line).toStdString();
            if (word.verdict == gates::SingleWord::Verdict::Undecided)
                continue;
            ++decided;
            const QList<Regex::Match> matches = expression.findAll(line);
            if (word.verdict == gates::SingleWord::Verdict::None) {
                EXPECT_TRUE(matches.isEmpty()) << show(line).toStdString();
                continue;
            }
            ASSERT_EQ(matches.size(), 1) << show(line).toStdString();
            EXPECT_EQ(matches[0].start, 0);
            EXPECT_EQ(matches[0].end, line.size());
            EXPECT_EQ(matches[0].groupStarts.value(1), word.start) << show(line).toStdString();
            EXPECT_EQ(matches[0].groupEnds.value(1), word.end) << show(line).toStdString();
        }
    }
    EXPECT_GT(decided, 5000);
}

TEST(MatchGates, MaskingWithTheGatesGivesWhatTheExpressionsAloneGive)
{
    const QStringList texts = allTexts(20261218, 4000);
    QStringList gated;
    gated.reserve(texts.size());
    for (const QString& text : texts)
        gated.append(Redactor::mask(text) + u'\x1f' + Redactor::maskPrefix(text, 40));
    gates::setEnabled(false);
    int differ = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString alone = Redactor::mask(texts[i]) + u'\x1f' + Redactor::maskPrefix(texts[i], 40);
        if (alone != gated[i] && ++differ <= 5)
            ADD_FAILURE() << "text: " << show(texts[i]).toStdString() << "\nexpressions: " << alone.toStdString()
                          << "\ngates:       " << gated[i].toStdString();
    }
    gates::setEnabled(true);
    EXPECT_EQ(differ, 0);
}

TEST(MatchGates, MaskingOrdinaryNotesRunsNoExpression)
{
    QStringList notes;
    for (const SyntheticNote& n : SyntheticLibrary::generate(300, 7).notes)
        notes.append(n.text);
    notes.append(QStringLiteral("Groceries\nMilk, eggs, bread \u2014 and the good coffee.\nIt\u2019s \u00A312.50 at "
                                "the caf\u00E9; don\u2019t forget the receipts.\nBudget: \u00A31,056 for rent"));
    const quint64 before = LazyRegex::searches();
    for (const QString& note : notes)
        EXPECT_EQ(Redactor::mask(note), note);
    EXPECT_EQ(LazyRegex::searches(), before);
}

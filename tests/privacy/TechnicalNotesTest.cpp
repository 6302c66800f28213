// Masking on what technical notes hold: code, settings and translation files,
// tables of links, CSS, date patterns, math, file names and prose about
// passwords. None of it is a secret, on the tool's path (masking) or the
// model's (placeholders); a secret written in the same shape still goes. And
// Logseq's documentation graph, pages as their authors wrote them.
#include "QStringPrinter.h"

#include "privacy/Redactor.h"
#include "privacy/SecretVault.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cctype>
#include <iostream>
#include <ostream>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Runs Redactor::mask and SecretVault over two tables of short notes and over a folder of real
// pages. Rows of this struct reach two parameterised suites through ValuesIn: one wants its input
// back unchanged on both paths, the other wants an exact masked text, a second masking that
// changes nothing and a full round trip through the vault. The page test has no expected texts to
// compare with, so it goes line by line and accepts a change only from the start of a key or
// signature onward. The tests share nothing but constant tables, so their order doesn't matter.
struct NoteCase {
    const char* name;
    const char* text;
    // The plain suite never reads this and compares with the text itself. The secret suite hands
    // it straight to fromUtf8, where null becomes an empty string, so a row in kSecrets has to
    // fill it in.
    const char* expected; // nullptr: unchanged
};

// GoogleTest prints the parameter of a failing case through this operator; without it the struct
// would show up as raw bytes.
std::ostream& operator<<(std::ostream& os, const NoteCase& c) { return os << c.name; }

// Lines and short notes that hold no secret.
const NoteCase kPlain[] = {
    // Code: functions as headings, calls, chains, calls going on on the next line.
    {"call as heading", "## isTruthy()\n## toString()\n\nisTruthy()\ntoString()\nregisterEvent()", nullptr},
    {"member chain", "root.append(displayMap);\ndisplayMap.classList.add(\"hidden\");", nullptr},
    {"call going on",
     "function main() {\n  logseq.provideUI({\n    key: \"mindmap\",\n  });\n  logseq.showMainUI();\n}", nullptr},
    {"math", "sin(PI/2)\ncos(2*PI)\nsqrt(x^2+y^2)\n$$e^{i\\pi} + 1 = 0$$", nullptr},
    {"table of code", "|2|`0b`|`0b1110`|\n|16|`0x`|`0xE`|", nullptr},
    {"code span and element", "`Center`\n`Export`\n<summary>Documents</summary>", nullptr},
    {"shortcuts", "Ctrl+Shift+P\nStrg+Umschalt+P\nCmd-Option-I", nullptr},
    {"setting keys", "Hold the Alt key (Windows/Linux) while dragging.\nSet the key `:file/name-format` in config.edn.",
     nullptr},
    {"code naming secrets",
     "def get_password_hash(password: str) -> str:\ntoken = request.headers.get(\"Authorization\")\n"
     "api_key = os.environ[\"API_KEY\"]\nif not api_key: raise RuntimeError(\"Missing API key\")",
     nullptr},
    {"variables and templates",
     "curl -H \"Authorization: Bearer {replace with your-token-value-here}\" http://127.0.0.1:12315/api\n"
     "curl -H \"Authorization: Bearer ${API_TOKEN}\" https://api.example.com\nexport GITHUB_TOKEN=$(gh auth token)",
     nullptr},
    // Link text in tables, as written and as a reader shows it.
    {"table of links",
     "| Setting | Page |\n| --- | --- |\n| API key | [[Publish settings#API key\\|API key]] |\n"
     "| Password | [[Encryption\\|Password]] |\n| Access token | [[Sync settings#Token\\|Access token]] |",
     nullptr},
    {"table of links shown", "Setting | Page\nAPI key | API key\nPassword | Password\nAccess token | Access token",
     nullptr},
    {"heading after a table of links", "Einstellung | Seite\nPasswort | Passwort\n\nTastenkürzel\n\nStrg+Umschalt+P",
     nullptr},
    // "password is" and a word that says how it is.
    {"password is separate", "No. The vault password is separate. The account password is for logging in.", nullptr},
    {"password is separate from",
     "The vault password is separate from your account password.\nDas Passwort ist separat.\n"
     "Le mot de passe du coffre est séparé.\nLa contraseña es independiente de la cuenta.",
     nullptr},
    {"password is, in Japanese",
     "保管庫のパスワードはアカウントのパスワードとは別です。\nパスワードはパスワードマネージャーに保存されています。",
     nullptr},
    {"headings after a password's sentence",
     "La contraseña del almacén es distinta.\n\n## obtenerUsuario()\n## guardarNota()", nullptr},
    // Settings and translation files.
    {"translations",
     "translation=Symbolleiste\ntoolbar.title=Symbolleiste\nsettings.password=Passwort\nlogin.password=Passwort\n"
     "login.forgotPassword=Passwort vergessen?\nlogin.submit=Anmelden\nerror.wrongPassword=Falsches Passwort\n"
     "sync.encryptionPassword=Verschlüsselungspasswort",
     nullptr},
    {"translations in other languages",
     "settings.password=Contraseña\nlogin.forgotPassword=¿Olvidaste la contraseña?\nbuttonSave=Guardar\n"
     "settings.password=パスワード\nlogin.forgotPassword=パスワードをお忘れですか？\nwindowTitle=設定",
     nullptr},
    {"environment", "NODE_ENV=production\nTZ=Europe/Berlin\nLANG=de_DE.UTF-8\nPASSWORD_MIN_LENGTH=12", nullptr},
    // Numbers: CSS, timestamps, ids in addresses.
    {"css", "padding-bottom: 109.11016949152543%;\n<div style=\"padding-bottom: 109.11016949152543%; height: 0;\">",
     nullptr},
    {"timestamps", "created-at:: 1609230242742\nTimestamps: 1613831559033, 1700000000000.", nullptr},
    {"ids in addresses",
     "[View Tweet](https://twitter.com/dickiebush/status/1542528399851274240)\n"
     "https://cdn.discordapp.com/attachments/756886540038438992/815659573683683388/night_in_nature.png",
     nullptr},
    // Date patterns, folders and file names.
    {"date patterns", "\"MM-dd-yyyy\"\n\"yyyy_MM_dd\"\nHH:mm:ss\nYYYY-[W]ww\n%Y-%m-%d", nullptr},
    {"folders", "MyVault/\nProjekte/\nsrc/main/java/com/example/App.java", nullptr},
    {"file names", "Changelog_07_09\nchangelog_06\nCaf\\xE9 Men\\xFC.md\nR\\xE9sum\\xE9_final.md", nullptr},
    {"cut short", "\"age1m74wwsxtj.......w4drsvsyrjvuqlpga92\")", nullptr},
};

// The same shapes holding a secret.
const NoteCase kSecrets[] = {
    {"password is, shaped", "The vault password is Tr0ub4dor&3.", "The vault password is [redacted]"},
    {"password is, a word", "The guest wifi password is sunshine", "The guest wifi password is [redacted]"},
    {"passwort ist", "Das Passwort für den Tresor ist Sommer#2024.", "Das Passwort für den Tresor ist [redacted]."},
    {"password is, in Japanese", "パスワード：Sakura#2024", "パスワード：[redacted]"},
    {"environment", "NODE_ENV=production\napi_key=sk-wkby-B0gB1hR2qC1vJ6uW7rQ1mC1t\nDB_PASSWORD=Xy7#kLm2pQ",
     "NODE_ENV=production\napi_key=[redacted key]\nDB_PASSWORD=[redacted]"},
    {"setting of a password's shape", "admin=Hunter2024!", "admin=[redacted]"},
    {"translations", "login.password=Passwort\nsmtp.password=Qw3rty#88\nlogin.submit=Anmelden",
     "login.password=Passwort\nsmtp.password=[redacted]\nlogin.submit=Anmelden"},
    {"call of a password's shape", "Hunter(22)", "[redacted]"},
    {"code span", "`Hunter22!`", "[redacted]"},
    {"element", "<code>Hunter22!</code>", "[redacted]"},
    {"code", "password = \"Hunter2024!\"", "password = [redacted]"},
    {"password column", "| Site | Password |\n| --- | --- |\n| [[Bank]] | Blue#Heron77 |\n| [[Mail]] | Tulpe-Wind-42 |",
     "| Site | Password |\n| --- | --- |\n| [[Bank]] | [redacted] |\n| [[Mail]] | [redacted] |"},
    {"key of a password's shape", "wifi key Xk8#pQ2wz7", "wifi key [redacted]"},
    {"card", "Hosting card 5555 5555 5555 4444, expires 09/27", "Hosting card [redacted card], expires 09/27"},
};

// Two fixtures over the same row type, because a TEST_P body runs for every row given to its
// fixture: the tables need opposite checks.
class PlainNotes : public ::testing::TestWithParam<NoteCase> {};
class SecretNotes : public ::testing::TestWithParam<NoteCase> {};

// GoogleTest takes only letters, digits and underscores in a case's name, and no name twice in one
// suite. "password is, shaped" becomes "password_is__shaped", the comma and the space giving one
// underscore each, so two rows of a table may not differ in punctuation alone.
const auto caseName = [](const ::testing::TestParamInfo<NoteCase>& info) {
    std::string name;
    // The cast in the loop matters: isalnum is undefined for a negative char, which a byte outside
    // ASCII can be.
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
};

} // namespace

TEST_P(PlainNotes, NothingIsMaskedOrSentAsAPlaceholder)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QString title = QStringLiteral("Notes");
    // These are EXPECTs, not ASSERTs, so a row that fails one way of masking still reports on the
    // others.
    EXPECT_EQ(Redactor::mask(text), text);
    EXPECT_EQ(Redactor::mask(text, title), text);
    // Each line on its own, as a title is masked.
    for (const QString& line : text.split(u'\n'))
        EXPECT_EQ(Redactor::mask(line), line);
    SecretVault vault;
    // Equal text means that not one placeholder was put in; a false find here would hide ordinary
    // words from the model.
    EXPECT_EQ(vault.redactForModel(text, title), text);
}

TEST_P(SecretNotes, TheSecretGoesAndTheRestStays)
{
    const NoteCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString masked = Redactor::mask(text);
    // Compared whole, so a row also fixes what stays next to the secret: in "translations" the
    // label Passwort is kept while Qw3rty#88 goes. Punctuation counts too: the full stop after
    // Sommer#2024 stays, the one after Tr0ub4dor&3 goes with the password.
    EXPECT_EQ(masked, QString::fromUtf8(c.expected));
    // A label now stands where the secret stood, as in DB_PASSWORD=[redacted], and must not be
    // taken for a password itself when masked text is masked again.
    EXPECT_EQ(Redactor::mask(masked), masked);
    // The model's path swaps the same stretches for placeholders.
    SecretVault vault;
    const QString sent = vault.redactForModel(text, QString());
    // Counts are compared because the two outputs differ in wording. The "environment" row has two
    // labels, [redacted key] and [redacted], so two placeholders are expected.
    EXPECT_EQ(Redactor::placeholderExpression().findAll(sent).size(),
              Redactor::labelOrPlaceholderExpression().findAll(masked).size())
        << sent.toStdString();
    // Restoring has to give back the original exactly. This alone would also pass if nothing had
    // been swapped; the count above rules that out.
    EXPECT_EQ(vault.restore(sent), text);
}

// ValuesIn copies the rows, whose pointers lead to string literals and so stay valid. A new row in
// a table becomes a case with no other change. The prefix is also the name of the page test's
// suite, so the filter TechnicalNotes* runs all three.
INSTANTIATE_TEST_SUITE_P(TechnicalNotes, PlainNotes, ::testing::ValuesIn(kPlain), caseName);
INSTANTIATE_TEST_SUITE_P(TechnicalNotes, SecretNotes, ::testing::ValuesIn(kSecrets), caseName);

// Logseq's documentation graph holds no secret but its examples of age's
// secret keys and the signatures of signed picture addresses (which let
// anyone fetch the picture): every other line comes out as written.
TEST(TechnicalNotes, LogseqDocumentationGraphIsShownAsWritten)
{
    const QString root = test::testDataDir() + QStringLiteral("/corpora/logseq-docs");
    int pages = 0;
    int masked = 0;
    QStringList pagesMasked;
    for (const QString& folder : {QStringLiteral("pages"), QStringLiteral("journals")}) {
        // Without the Subdirectories flag only files directly in the folder are read. The iterator
        // promises no order, so the page names printed at the end may come in any.
        QDirIterator it(root + u'/' + folder, {QStringLiteral("*.md"), QStringLiteral("*.org")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            // Stops the whole test, since skipping an unreadable page would quietly test less.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            const QString title = it.fileInfo().completeBaseName();
            ++pages;
            EXPECT_EQ(Redactor::mask(title), title);
            const QStringList before = text.split(u'\n');
            const QStringList after = Redactor::mask(text, title).split(u'\n');
            // Lines are paired by index below, so masking may neither add nor swallow a line
            // break; with fewer lines after it, after[i] would run past the end.
            ASSERT_EQ(before.size(), after.size()) << title.toStdString();
            bool any = false;
            for (qsizetype i = 0; i < before.size(); ++i) {
                // An unchanged line needs no reason; only a changed one has to show a key or a
                // signature.
                if (before[i] == after[i])
                    continue;
                any = true;
                ++masked;
                // The line as written up to the key or the signature.
                qsizetype same = 0;
                while (same < before[i].size() && same < after[i].size() && before[i][same] == after[i][same])
                    ++same;
                // Where the secret starts, or -1 if the line has none, which makes any change to
                // it fail. With "key AGE-SECRET-KEY-..." it is 4, so the first four characters
                // must have survived.
                qsizetype secret = before[i].indexOf(QLatin1StringView("AGE-SECRET-KEY-"));
                // 11 is the length of "&Signature=", so the parameter's name must stay and only
                // its value may go: in "x?a=1&Signature=Q" the match is at 5 and the value starts
                // at 16. On a line with both, the signature's position counts.
                if (const qsizetype signature = before[i].indexOf(QLatin1StringView("&Signature=")); signature >= 0)
                    secret = signature + 11;
                EXPECT_TRUE(secret >= 0 && same >= secret)
                    << title.toStdString() << ":\n"
                    << before[i].toStdString() << "\n→ " << after[i].toStdString();
            }
            // Adds a page once, however many of its lines changed.
            if (any)
                pagesMasked.append(title);
        }
    }
    // A missing folder gives the iterator nothing to walk, and the loops would then pass without
    // checking a single page.
    ASSERT_GE(pages, 300) << "tests/data/corpora/logseq-docs not found or cut short";
    // For reading only: the number of masked lines is printed, not tested.
    std::cout << "[ logseq ] " << pages << " pages: " << masked << " masked lines in " << pagesMasked.size()
              << " pages (" << pagesMasked.join(QStringLiteral(", ")).toStdString() << ")" << std::endl;
}

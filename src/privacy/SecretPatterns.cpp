// The pattern table and the words it is built from: secrets by their shape
// (keys of known services, tokens, private key blocks), after their labels
// (in the languages the table knows), in command lines, settings, markup and
// headers, and the codes of cards and bank accounts. Each row is an
// expression, the group that holds the secret, the label masking writes,
// and what lets the passes skip most text without trying it (Pattern). Then
// the sets of words the passes weigh a value's neighbours by.
#include "privacy/SecretPatterns.h"

#include "text/CharClasses.h"
#include "privacy/LazyRegex.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretJudgements.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kestrin::Redactor {

using text::Regex;

// Where a password word names what it opens, the words between them ("for
// the router", "du wifi", "от почты").
const char* const kProseFor =
    "(?:[ \\t]+(?:for|to|of|on|at|in|from|f[üu]r|zum|zur|vom|von|du|de|des|del|della|di|da|do|das|dos|van|voor"
    "|od|от|для|pour|para)\\b[^\\n.:=]{0,40}?)?";

// Labels of a passphrase or a recovery phrase: several ordinary words that
// together are the secret ("ssh key passphrase: velvet tractor orbit
// pancake"), in the languages of the password words.
const char* const kPhraseLabels =
    "pass[ -]?phrase|(?:seed|recovery|secret|backup)[ -]?phrase|mnemonic(?: phrase)?"
    "|passwortsatz|wiederherstellungs(?:phrase|satz)|geheimphrase"
    "|phrase (?:secr[èe]te|de passe|de r[ée]cup[ée]ration|mn[ée]monique|de sauvegarde)"
    "|frase(?:[ -]senha| (?:de contrase[ñn]a|de paso|secreta|segreta|de recuperaci[óo]n|de recupera[çc][ãa]o"
    "|semilla|semente|mnemot[ée]cnica|mnem[óô]nica|mnemonica|di accesso|di recupero|de senha|de acesso|de respaldo))"
    "|wachtwoordzin|herstel(?:zin|frase)|geheime zin|seed-?zin";
// The sign after a phrase's label: as after a password's, a dash or an
// arrow after a blank ("master passphrase - ...", "passphrase -> ..."), or
// none before a quoted phrase.
const char* const kPhraseSign =
    "[ \\t]+(?:->|→|=>)[ \\t]*"
    "|[ \\t\\x{a0}]*(?::|：|=|[—–]|\\b(?:is|ist|lautet|luidt|est|es|è|é|er|är)\\b)[ \\t\\x{a0}]*|[ \\t]+-[ \\t]+"
    "|[ \\t]+(?=[\"“„'‘«])";

// Every phrase label holds one of these, in any case.
const char* const kPhraseStems[5] = {"phrase", "mnemonic", "frase", "satz", "zin"};

namespace {

// Words that say "password" or "code" in the prose rows, and the sign and
// value after them.
const char* const kProsePasswordWords =
    "pass(?:word|wort|code)|kennwort|wachtwoord|mot de passe|contrase[ñn]a|senha|has[łl]o|пароль|clave|parola";
const char* const kProseCodeWords =
    "pin(?:[ -]?code)?|pincode|(?:door|gate|alarm|garage|keypad|safe|lock|access|entry|building|lockbox)[ -]?code";
const char* const kProseIs =
    "[ \\t]*(\\b(?:is|ist|lautet|luidt|est|es|é|è|är|er)\\b|[—–=:])[ \\t]+(?:now[ \\t]+|still[ \\t]+)?[\"'“‘«]?"
    "([^\\s\"'”’»]{4,}?)(?=[.,;!?)\"'”’»]*(?:\\s|$))";

// Compiled the first time a text reaches it (most texts reach few).
LazyRegex compile(const QString& pattern) { return LazyRegex(pattern); }
LazyRegex compile(QString (*pattern)()) { return LazyRegex(pattern); }

// Key prefixes of well-known services, each followed by 12 or more letters,
// digits, "_" or "-". A longer prefix comes before one it begins with.
const char* const kKeyPrefixes[] = {"sk-or-v1-",     "sk-ant-",  "sk-",     "sk_live_",  "sk_test_", "pk_live_",
                                    "rk_live_",      "rk_test_", "whsec_", // AI, Stripe
                                    "ghp_",          "gho_",     "ghu_",    "ghs_",      "ghr_",     "github_pat_",
                                    "glpat-",        "gldt-",    "glrt-", // GitHub, GitLab
                                    "xox[abeoprs]-", "xapp-",    "AKIA",    "ASIA",      "AIza",     "GOCSPX-",
                                    "ya29\\.", // Slack, AWS, Google
                                    "shpat_",        "shpss_",   "shpca_",  "shppa_",    "npm_",     "pypi-",
                                    "hf_",           "dop_v1_",  "doo_v1_", "dckr_pat_", "gsk_",     "lin_api_",
                                    "figd_",         "tskey-",   "sq0atp-", "sq0csp-",   "api_"};
// Keys of a shape of their own: SendGrid, Mailgun, Twilio, Mailchimp,
// Telegram bots, age.
const char* const kKeyShapes[] = {
    "SG\\.[A-Za-z0-9_\\-]{16,}\\.[A-Za-z0-9_\\-]{16,}",
    "key-[0-9a-f]{32}\\b",
    "SK[0-9a-fA-F]{32}\\b",
    "[0-9a-f]{32}-us\\d{1,2}\\b",
    "\\d{8,10}:AA[A-Za-z0-9_\\-]{33}",
    "AGE-SECRET-KEY-1[0-9A-Z]{58}",
};

QString vendorKeyExpression()
{
    QStringList prefixes;
    for (const char* p : kKeyPrefixes)
        prefixes.append(QString::fromUtf8(p));
    return QStringLiteral("\\b(?:%1)[A-Za-z0-9_\\-]{12,}").arg(prefixes.join(u'|'));
}

QString keyShapeExpression()
{
    QStringList shapes;
    for (const char* s : kKeyShapes)
        shapes.append(QString::fromUtf8(s));
    return QStringLiteral("\\b(?:%1)").arg(shapes.join(u'|'));
}

// The prefixes in lower case, cut before their first expression character:
// the lines a key can be on hold one of them.
QStringList vendorKeyHints()
{
    QStringList hints;
    for (const char* p : kKeyPrefixes) {
        // The prefixes are ASCII: a byte is a character.
        const QString hint = QString::fromLatin1(p, qsizetype(std::strcspn(p, "\\["))).toLower();
        if (!hints.contains(hint))
            hints.append(hint);
    }
    return hints;
}

// The part of a webhook address that lets anyone post: Slack, Discord,
// Teams, Zapier, IFTTT, Telegram bots.
const char* const kWebhookBases[] = {
    "hooks\\.slack\\.com/(?:services|workflows|triggers)/",
    "(?:ptb\\.|canary\\.)?discord(?:app)?\\.com/api/webhooks/",
    "[\\w-]+\\.webhook\\.office\\.com/webhookb2/",
    "outlook\\.office(?:365)?\\.com/webhook/",
    "hooks\\.zapier\\.com/hooks/catch/",
    "maker\\.ifttt\\.com/(?:trigger/[^/\\s]+/with/)?key/",
    "api\\.telegram\\.org/bot",
    "[\\w.-]+(?::\\d+)?/(?:[\\w.-]+/)*(?:hooks|webhooks?)/",
};

QString webhookExpression()
{
    QStringList bases;
    for (const char* b : kWebhookBases)
        bases.append(QString::fromUtf8(b));
    return QStringLiteral("(?i)https?://(?:%1)([A-Za-z0-9_\\-:/]*[A-Za-z0-9_\\-])").arg(bases.join(u'|'));
}

// Values a label names without a sign ("password Hunter22", "pw t0mato99"):
// only those shaped like passwords, so "password reset" stays.
bool acceptPassword(const QString& value) { return looksLikePassword(value) && !isFourToTenDigits(value); }

// After "key", which names keys of keyboards, maps and settings too ("the
// Alt key (Windows/Linux)", "key `:file/name-format`"), a value holds a digit.
bool acceptPasswordAfterWord(const Regex::Match& m)
{
    if (!startsWithLower(m.text(), QLatin1StringView("key")))
        return true;
    const QString value = m.group(1);
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); });
}

// "The password for the portal is Garage4321", not "... is wrong" (label,
// sign and value are groups 1 to 3).
bool acceptProsePassword(const Regex::Match& m)
{
    // "Password: stored in the safe at home": a word that says how it is,
    // and prose after it.
    if (proseAfterLabel(m.subject, m.groupStarts[3], m.groupEnds[3]))
        return false;
    return !isWordSign(m.group(2)) || !ordinaryAfterWordSign(m.group(1), m.group(3));
}

// A setting's value, unless prose follows a word that says how it is
// ("token: valid until Friday").
bool acceptSettingValue(const Regex::Match& m) { return !proseAfterLabel(m.subject, m.groupStarts[1], m.groupEnds[1]); }

// Digits, or a value shaped like a password.
bool acceptCode(const QString& value) { return looksLikePassword(value); }

// The user part of "user:group" ids ("-u 1000:1000") is no password.
bool acceptNotNumber(const QString& value) { return !isNumberLike(value); }

// Anything that holds a digit or a base64 symbol: "Basic training" stays.
bool acceptEncoded(const QString& value)
{
    return std::any_of(value.cbegin(), value.cend(),
                       [](QChar c) { return c.isDigit() || c == u'+' || c == u'/' || c == u'='; });
}

// The path after a webhook's base: a token holds letters and digits ("/hooks/
// getting-started" is a page, "/hooks/48213977" a setting).
bool acceptWebhookToken(const QString& value)
{
    return value.size() >= 10 && std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isDigit(); })
           && std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetter(); });
}

// Mixed case, digits and a base64 symbol, and no "//" of an address.
bool acceptBase64Key(const QString& value)
{
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool symbol = false;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        upper |= u >= 'A' && u <= 'Z';
        lower |= u >= 'a' && u <= 'z';
        digit |= u >= '0' && u <= '9';
        symbol |= u == '/' || u == '+';
    }
    return upper && lower && digit && symbol && !value.contains(QLatin1StringView("//"));
}

// Lines that can hold a base32 secret: 24 or more of its characters in a row.
bool holdsBase32Run(QStringView line)
{
    qsizetype run = 0;
    for (QChar c : line) {
        const char16_t u = c.unicode();
        run = (u >= 'A' && u <= 'Z') || (u >= '2' && u <= '7') ? run + 1 : 0;
        if (run >= 24)
            return true;
    }
    return false;
}

// Lines that can hold an AWS secret key: a run of exactly 40 of its
// characters.
bool holdsRunOf40(QStringView line)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const char16_t u = i < line.size() ? line[i].unicode() : 0;
        if (text::isBase64Character(u)) {
            ++run;
            continue;
        }
        if (run == 40)
            return true;
        run = 0;
    }
    return false;
}

// Lines that can hold a run of `n` digits: `n` ASCII digits in a row, or a
// character outside ASCII (digits of other scripts count too).
template <int n> bool holdsDigits(QStringView line)
{
    int run = 0;
    for (QChar c : line) {
        if (c.unicode() >= 0x80)
            return true;
        run = c >= u'0' && c <= u'9' ? run + 1 : 0;
        if (run >= n)
            return true;
    }
    return false;
}

// Lines that can hold an expiry date ("09/27"): a digit, "/" and a digit, or
// a character outside ASCII.
bool holdsDateSlash(QStringView line)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i].unicode() >= 0x80)
            return true;
        if (line[i] == u'/' && i > 0 && i + 1 < line.size() && digit(line[i - 1]) && digit(line[i + 1]))
            return true;
    }
    return false;
}

// Lines that can hold a .pgpass entry: five fields.
bool holdsFourColons(QStringView line) { return line.count(u':') >= 4; }

// Keys and tokens known by their shape alone: a private key block (the
// passes take this row first and on its own), vendors' keys, JSON web tokens.
void addShapedKeys(std::vector<Pattern>& t)
{
    t.push_back({compile(QStringLiteral("-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----[\\s\\S]*?"
                                        "-----END [A-Z ]*PRIVATE KEY(?: BLOCK)?-----")),
                 0, Label::privateKey});
    t.push_back({compile(vendorKeyExpression), 0, Label::key, vendorKeyHints(), nullptr, false, nullptr, false, false,
                 gates::mayHoldVendorKey});
    t.push_back({compile(QStringLiteral("\\beyJ[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}")),
                 0,
                 Label::token,
                 {QStringLiteral("eyj")}});
}

// A secret after its label, in the languages the table knows, and codes
// after theirs. The first is the labelled-secrets row (kLabelledRow).
void addLabelledSecrets(std::vector<Pattern>& t)
{
    // Labelled secrets: password, passwort, pwd, pw, secret, token, api
    // key, private key, pin (code), puk, recovery codes, keys or phrase,
    // otp, cvv, cvc, seed phrase, mnemonic, wi-fi (key, code), wlan, and
    // the password words of Spanish, Norwegian, Swedish, German, French,
    // Portuguese, Italian, Dutch, Polish, Russian, Finnish, Danish,
    // Hungarian, Czech, Turkish, Serbo-Croatian, Japanese, Chinese and
    // Korean. The sign is a colon (also the full-width one), "=", a dash
    // or the word for "is"; a Google app password (four groups of four
    // letters) is taken whole. The words are grouped by their first
    // letter, keeping their order where one begins another (pass before
    // passord): the same matches as one flat list, found in a third of
    // the time. A login is no secret: the user name after it stays.
    t.push_back({compile(QStringLiteral(
                     "(?i)\\b((?:p(?:ass(?:word|wort|wd|phrase)?|wd?|rivate[ _-]?key|in(?: ?code)?|uk"
                     "|assord(?:et)?|arola d'ordine)"
                     "|s(?:ecret(?:[ _-]?key)?|eed phrase|enha|alasana)|token|api[ _-]?key"
                     "|recovery (?:codes?|keys?|phrase)|otp"
                     "|c(?:vv|vc|ontrase[ñn]a|lave|[óo]digo)|m(?:nemonic|ot de passe|dp)"
                     "|w(?:i-?fi(?: key| code)?|lan|achtwoord)|l(?:[öo]senord(?:et)?|ozinka)|kennwort"
                     "|has[łl]o|пароль|adgangskoden?|jelsz[óo]|heslo|[şs]ifre))"
                     "([ \\t\\x{a0}\\x{202f}]*(?::|：|=|\\bis\\b|\\ber\\b|\\bär\\b|\\bes\\b|\\bist\\b|\\best\\b"
                     "|\\bé\\b|\\bè\\b|[—–]|は|是|는|은)[ \\t\\x{a0}\\x{202f}]*)"
                     "((?:[a-z]{4} ){3}[a-z]{4}\\b|\\S{4,})")),
                 3,
                 Label::redacted,
                 {},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldLabelledSecret});
    // The same in scripts without word boundaries (a label is often
    // glued to the word before it), taken to the end of the value.
    // A value begins with a character of another script: "パスワードはパスワード
    // マネージャーに保存されています" goes on as a sentence.
    t.push_back({compile(QStringLiteral("(パスワード|密[码碼]|口令|비밀번호|암호)([ \\t\\x{a0}\\x{3000}]*(?::|："
                                        "|=|は|是|는|은|[—–])[ \\t\\x{a0}\\x{3000}]*)"
                                        "((?![\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}\\x{30FC}])\\S{4,})")),
                 3,
                 Label::redacted,
                 {QStringLiteral("パスワード"), QStringLiteral("密码"), QStringLiteral("密碼"), QStringLiteral("口令"),
                  QStringLiteral("비밀번호"), QStringLiteral("암호")}});
    t.push_back({compile(QStringLiteral("(?i)\\b(pin|puk|passcode|pin[ -]?code|pincode|c[óo]digo pin"
                                        "|(?:door|gate|alarm|garage|keypad|safe|lockbox) ?code)\\b"
                                        "[ \\t]*(?:is[ \\t]+|[:=#][ \\t]*)?(\\d{4,10})\\b")),
                 2,
                 Label::redacted,
                 {QStringLiteral("pin"), QStringLiteral("puk"), QStringLiteral("code"), QStringLiteral("digo")},
                 nullptr,
                 false,
                 holdsDigits<4>,
                 false,
                 false,
                 gates::mayHoldPin});
    t.push_back({compile(QStringLiteral("\\b[A-Z2-7]{24,}\\b")), 0, Label::code, {}, nullptr, false, holdsBase32Run});
}

// Passwords and codes named in a sentence, and a password word before a
// value shaped like one.
void addProse(std::vector<Pattern>& t)
{

    // "The password for the garage app is Garage4321", "das Passwort für
    // den Router ist ...", "the PIN for Mum's phone is 0412".
    t.push_back({compile(QStringLiteral("(?i)(?<!\\w)(%1)%2%3")
                             .arg(QString::fromUtf8(kProsePasswordWords), QString::fromUtf8(kProseFor),
                                  QString::fromUtf8(kProseIs))),
                 3,
                 Label::redacted,
                 {QStringLiteral("pass"), QStringLiteral("kennwort"), QStringLiteral("wachtwoord"),
                  QStringLiteral("contrase"), QStringLiteral("senha"), QStringLiteral("has"), QStringLiteral("пароль"),
                  QStringLiteral("clave"), QStringLiteral("parola")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldProsePassword,
                 acceptProsePassword});
    t.push_back({compile(QStringLiteral("(?i)(?<!\\w)(?:%1)%2%3")
                             .arg(QString::fromUtf8(kProseCodeWords), QString::fromUtf8(kProseFor),
                                  QString::fromUtf8(kProseIs))),
                 2,
                 Label::redacted,
                 {QStringLiteral("pin"), QStringLiteral("code")},
                 acceptCode,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldProseCode});
    // "code is 1998", not a postcode, a discount or an error code (the
    // words before "code" are looked at once "code" is found: a look
    // back at every position costs far more).
    t.push_back(
        {compile(QStringLiteral(
                     "(?i)\\bcode(?<!(?:zip |post|area |country |promo |discount |voucher |coupon |error |status "
                     "|exit |source |qr |bar |sort |dial |tax |product |item |reference |gift |referral )code)"
                     "%1[ \\t]*(?:\\bis\\b|:)[ \\t]*(\\d{4,8})\\b")
                     .arg(QString::fromUtf8(kProseFor))),
         1,
         Label::redacted,
         {QStringLiteral("code")},
         nullptr,
         false,
         holdsDigits<4>,
         false,
         false,
         gates::mayHoldCodeIs});
    // A password word, a blank and a value shaped like a password:
    // "Password Vpn-Autumn-21", "gym pw Squat4Life".
    t.push_back(
        {compile(QStringLiteral("(?i)(?<![\\w-])(?:password|passwort|passwd|pwd|pw|pass|kennwort|wachtwoord|senha"
                                "|contrase[ñn]a|has[łl]o|пароль|mdp|passcode|key)[ \\t]+(\\S{4,})")),
         1,
         Label::redacted,
         {QStringLiteral("pass"), QStringLiteral("pw"), QStringLiteral("kennwort"), QStringLiteral("wachtwoord"),
          QStringLiteral("senha"), QStringLiteral("contrase"), QStringLiteral("has"), QStringLiteral("пароль"),
          QStringLiteral("mdp"), QStringLiteral("key")},
         acceptPassword,
         false,
         nullptr,
         false,
         false,
         gates::mayHoldPasswordAndValue,
         acceptPasswordAfterWord});
}

// The files that keep credentials: .netrc and .pgpass.
void addCredentialFiles(std::vector<Pattern>& t)
{
    // .netrc: "machine host login me password x", and "password x" on
    // the line after "login me".
    t.push_back({compile(QStringLiteral("(?i)\\b(?:machine|default)\\b[^\\n]*?[ \\t]password[ \\t]+(\\S+)")),
                 1,
                 Label::redacted,
                 {QStringLiteral("machine"), QStringLiteral("default")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldNetrcPassword});
    t.push_back({compile(QStringLiteral("(?im)^[ \\t]*login[ \\t]+\\S+[ \\t]*\\r?\\n[ \\t]*password[ \\t]+(\\S+)")),
                 1,
                 Label::redacted,
                 {QStringLiteral("login")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 true,
                 gates::mayHoldNetrcLogin});
    // .pgpass: host:port:database:user:password.
    t.push_back({compile(QStringLiteral("(?m)^[^\\s:#][^\\s:]*:(?:\\d{1,5}|\\*):[^\\s:]+:[^\\s:]+:(\\S+)$")),
                 1,
                 Label::redacted,
                 {},
                 nullptr,
                 false,
                 holdsFourColons});
}

// Command lines, settings and variables, markup and code.
void addCommandLinesAndSettings(std::vector<Pattern>& t)
{
    // Command lines: "docker login -p x", "sshpass -p x", "mysql -px",
    // "--password x", "curl -u user:x", secrets in settings and
    // variables ("DB_PASSWORD=x", "client_secret: x").
    t.push_back({compile(QStringLiteral(
                     "\\b(?:docker(?:-compose)?[ \\t]+login|podman[ \\t]+login|nerdctl[ \\t]+login|helm[ \\t]+registry"
                     "[ \\t]+login|sshpass)\\b[^\\n|;&]*?[ \\t]-p(?:[ \\t]+|=)[\"']?([^\\s\"']{3,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("login"), QStringLiteral("sshpass")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldLoginCommand});
    t.push_back({compile(QStringLiteral(
                     "\\b(?:mysql|mariadb|mysqldump|mysqladmin|mysqlimport|mysqlsh)\\b[^\\n|;&]*?[ \\t]-p[\"']?"
                     "([^\\s\"'-][^\\s\"']{2,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("mysql"), QStringLiteral("mariadb")}});
    t.push_back({compile(QStringLiteral(
                     "(?i)(?<![\\w-])--(?:[a-z]+-)*(?:password|passwd|pass|pwd|secret|token|api-?key|access-key"
                     "|secret-key)(?:=|[ \\t]+)[\"']?([^\\s\"'-][^\\s\"']{2,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("--")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldSecretOption});
    t.push_back({compile(QStringLiteral(
                     "(?m)(?:^|[ \\t])(?:-u|--user|--proxy-user|--http-user|-U)(?:=|[ \\t]+)[\"']?[^\\s:\"']+:"
                     "([^\\s\"']+)")),
                 1,
                 Label::redacted,
                 {QStringLiteral("-u"), QStringLiteral("--")},
                 acceptNotNumber,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldUserOption});
    t.push_back({compile(QStringLiteral(
                     "(?i)(?<![\\w.-])(?:[a-z0-9_.-]*?(?:password|passwd|pwd|secret|token|api[_-]?key"
                     "|access[_-]?key|private[_-]?key|auth[_-]?key)|(?:[a-z0-9_.-]*[_.-])?pass)[\"']?[ \\t]*(?:=>|[:=])"
                     "[ \\t]*[\"']?([^\\s\"',;]{4,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("pass"), QStringLiteral("pwd"), QStringLiteral("secret"), QStringLiteral("token"),
                  QStringLiteral("key")},
                 nullptr,
                 false,
                 nullptr,
                 true,
                 false,
                 gates::mayHoldSecretSetting,
                 acceptSettingValue});
    // The same in markup and code: "<password>x</password>",
    // "define('DB_PASSWORD', 'x')".
    t.push_back({compile(QStringLiteral(
                     "(?i)<[\\w:.-]*(?:password|passwd|pwd|secret|token|api_?key|apikey)>[ \\t]*([^<\\s][^<]{2,}?)"
                     "[ \\t]*</")),
                 1,
                 Label::redacted,
                 {QStringLiteral("pass"), QStringLiteral("pwd"), QStringLiteral("secret"), QStringLiteral("token"),
                  QStringLiteral("key")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldSecretElement});
    t.push_back({compile(QStringLiteral(
                     "(?i)[\"'][\\w.-]*(?:password|passwd|pwd|secret|token|api_?key)[\"'][ \\t]*,[ \\t]*[\"']"
                     "([^\"'\\s][^\"']{2,})[\"']")),
                 1,
                 Label::redacted,
                 {QStringLiteral("pass"), QStringLiteral("pwd"), QStringLiteral("secret"), QStringLiteral("token"),
                  QStringLiteral("key")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldQuotedSecret});
}

// HTTP headers and the addresses of webhooks.
void addHeadersAndWebhooks(std::vector<Pattern>& t)
{
    // Headers: "Authorization: Basic ...", "Bearer ...", "X-Api-Key: ...".
    t.push_back({compile(QStringLiteral(
                     "(?i)\\bauthorization\\b[\"']?[ \\t]*[:=][ \\t]*[\"']?(?:(?:basic|bearer|token|digest|bot"
                     "|apikey)[ \\t]+)?([^\\s\"',;]{6,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("authorization")}});
    t.push_back({compile(QStringLiteral("\\b(?:Basic|Bearer)[ \\t]+([A-Za-z0-9+/._~\\-]{8,}={0,2})")),
                 1,
                 Label::token,
                 {QStringLiteral("basic"), QStringLiteral("bearer")},
                 acceptEncoded,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldEncodedCredential});
    t.push_back({compile(QStringLiteral(
                     "(?i)\\bx-[a-z0-9-]*?(?:api-?key|token|auth|secret|signature)[a-z0-9-]*[\"']?[ \\t]*:[ \\t]*"
                     "[\"']?([^\\s\"',;]{4,})")),
                 1,
                 Label::redacted,
                 {QStringLiteral("x-")}});
    t.push_back({compile(webhookExpression),
                 1,
                 Label::token,
                 {QStringLiteral("hook"), QStringLiteral("ifttt"), QStringLiteral("telegram")},
                 acceptWebhookToken,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldWebhook});
}

// Keys known by their shape and the words around them.
void addKeyShapes(std::vector<Pattern>& t)
{
    t.push_back({compile(keyShapeExpression),
                 0,
                 Label::key,
                 {QStringLiteral("sg."), QStringLiteral("key-"), QStringLiteral("sk"), QStringLiteral("-us"),
                  QStringLiteral(":aa"), QStringLiteral("age-secret")},
                 nullptr,
                 false,
                 nullptr,
                 false,
                 false,
                 gates::mayHoldKeyShape});
    // An AWS secret access key: 40 characters of base64 with a "/" or
    // "+", in a text that speaks of AWS or keys.
    t.push_back({compile(QStringLiteral("(?<![A-Za-z0-9/+=])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=])")),
                 0,
                 Label::key,
                 {QStringLiteral("aws"), QStringLiteral("akia"), QStringLiteral("secret"), QStringLiteral("key")},
                 acceptBase64Key,
                 false,
                 holdsRunOf40});
}

// Bank details: a card's security code and a UK sort code and account number.
void addBankDetails(std::vector<Pattern>& t)
{
    // A card's security code after its label; a UK sort code, and an
    // account number in a text that names a sort code.
    t.push_back({compile(QStringLiteral(
                     "(?i)\\b(?:cvv2?|cvc2?|cvn|csc|cid|security code|card code|sicherheitscode|pr[üu]fziffer"
                     "|pr[üu]fnummer|kartenpr[üu]fnummer|cryptogramme)\\b[ \\t]*(?:is\\b|[:=#])?[ \\t]*(\\d{3,4})\\b")),
                 1,
                 Label::redacted,
                 {QStringLiteral("cvv"), QStringLiteral("cvc"), QStringLiteral("cvn"), QStringLiteral("csc"),
                  QStringLiteral("cid"), QStringLiteral("code"), QStringLiteral("prüf"), QStringLiteral("pruf"),
                  QStringLiteral("crypto")},
                 nullptr,
                 false,
                 holdsDigits<3>,
                 false,
                 false,
                 gates::mayHoldSecurityCode});
    // After a card already masked or swapped for a placeholder, with its
    // expiry date between them.
    t.push_back({compile(QStringLiteral(
                     "(?:\\[redacted card\\]|\\{\\{secret_\\d+\\}\\})[ \\t,;/|(\\-–]+(?:[A-Za-z]{1,8}\\.?[ \\t:]*)?"
                     "\\d{1,2}/\\d{2,4}[ \\t,;/|(\\-–]+(?:[A-Za-z]{1,8}\\.?[ \\t:#]*)?(\\d{3})\\b(?![/.:\\d])")),
                 1,
                 Label::redacted,
                 {QStringLiteral("[redacted card]"), QStringLiteral("{{secret_")},
                 nullptr,
                 false,
                 holdsDateSlash});
    t.push_back({compile(QStringLiteral("(?i)(?:\\bsort[ -]?code\\b|\\bs/c)[ \\t]*(?:is\\b|[:=#])?[ \\t]*(\\d{2}[- "
                                        "]\\d{2}[- ]\\d{2}|\\d{6})\\b")),
                 1,
                 Label::redacted,
                 {QStringLiteral("sort"), QStringLiteral("s/c")},
                 nullptr,
                 false,
                 holdsDigits<2>,
                 false,
                 false,
                 gates::mayHoldSortCode});
    t.push_back(
        {compile(QStringLiteral("(?i)\\b(?:account|acc(?:ount|t)?\\.?|a/c)(?:[ \\t]*(?:number|no\\.?|num|#))?[ \\t]*"
                                "(?:is\\b|[:=#])?[ \\t]*(\\d{8})\\b")),
         1,
         Label::redacted,
         {QStringLiteral("sort code"), QStringLiteral("sortcode"), QStringLiteral("sort-code"), QStringLiteral("s/c")},
         nullptr,
         true,
         nullptr,
         false,
         false,
         gates::mayHoldAccountNumber});
}

} // namespace

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> table = [] {
        std::vector<Pattern> t;
        addShapedKeys(t);
        addLabelledSecrets(t);
        addProse(t);
        addCredentialFiles(t);
        addCommandLinesAndSettings(t);
        addHeadersAndWebhooks(t);
        addKeyShapes(t);
        addBankDetails(t);
        // The passes find these two rows by their place.
        Q_ASSERT(t[0].label == Label::privateKey);
        Q_ASSERT(t[kLabelledRow].gate == gates::mayHoldLabelledSecret);
        return t;
    }();
    return table;
}

const QSet<QString>& trackingParameters()
{
    static const QSet<QString> set = {
        QStringLiteral("si"),     QStringLiteral("is"),   QStringLiteral("s"),       QStringLiteral("t"),
        QStringLiteral("v"),      QStringLiteral("list"), QStringLiteral("feature"), QStringLiteral("ref"),
        QStringLiteral("source"), QStringLiteral("igsh"), QStringLiteral("igshid"),  QStringLiteral("fbclid"),
        QStringLiteral("gclid"),
    };
    return set;
}

// --- words ----------------------------------------------------------------------

namespace {

// A list of words as written in this file (UTF-8), as a set to look words up in.
template <std::size_t N> QSet<QString> wordSet(const char* const (&words)[N])
{
    QSet<QString> set;
    set.reserve(qsizetype(N));
    for (const char* w : words)
        set.insert(QString::fromUtf8(w));
    return set;
}

} // namespace

// Words that say how a password is rather than what it is ("The password
// is wrong", "Das Passwort ist falsch"), in the languages of the labels.
const QSet<QString>& predicateWords()
{
    static const QSet<QString> set = [] {
        const char* const words[] = {
            // English
            "required", "needed", "wrong", "incorrect", "invalid", "valid", "expired", "correct", "weak", "strong",
            "long", "short", "empty", "missing", "blank", "same", "different", "new", "old", "changed", "reset",
            "blocked", "locked", "saved", "stored", "written", "kept", "printed", "shared", "known", "unknown",
            "secure", "insecure", "safe", "unsafe", "simple", "easy", "hard", "fine", "broken", "lost", "forgotten",
            "sensitive", "case-sensitive", "optional", "mandatory", "encrypted", "hidden", "visible", "attached",
            "included", "inside", "unchanged", "noted", "elsewhere", "somewhere", "gone", "set", "fixed", "disabled",
            "enabled", "active", "inactive", "pending", "due", "good", "bad", "secret", "private", "public", "outdated",
            "compromised", "leaked", "generated", "random", "temporary", "default", "below", "above", "there", "here",
            "ready", "sent", "coming", "needed", "working", "useless", "too", "still", "taped", "stuck", "posted",
            "listed", "shown", "displayed", "managed", "synced", "rotated", "noted", "aufgeschrieben", "geschrieben",
            "gespeichert", "abgelegt", "écrit", "écrite", "noté", "notée", "collé", "collée", "affiché", "imprimé",
            "stocké", "sauvegardé", "escrita", "escrito", "anotada", "apuntada", "pegada", "impresa", "scritta",
            "annotata", "opgeschreven", "genoteerd", "bewaard", "guardado",
            // how it stands to other passwords ("The vault password is separate")
            "separate", "distinct", "independent", "unique", "individual", "personal", "identical", "hashed", "salted",
            "recoverable", "unrecoverable", "irrecoverable", "separat", "getrennt", "eigenständig", "unabhängig",
            "individuell", "persönlich", "verschlüsselt", "identisch", "verschieden", "unterschiedlich", "séparé",
            "séparée", "distincte", "indépendant", "indépendante", "personnel", "personnelle", "chiffré", "chiffrée",
            "identique", "différente", "independiente", "distinto", "separada", "separado", "única", "único", "cifrada",
            "cifrado", "idéntica", "separata", "separato", "indipendente", "personale", "cifrata", "unica",
            "independente", "pessoal", "criptografada", "apart", "gescheiden", "verschillend", "anders", "uniek",
            "persoonlijk", "versleuteld",
            // how strong, and words that begin a phrase of prose rather than a value
            "schwach", "stark", "faible", "fort", "forte", "débil", "fuerte", "debole", "zwak", "sterk", "fraca",
            "fraco", "ok", "okay", "trop", "très", "zu", "sehr", "demasiado", "muy", "troppo", "molto", "te", "erg",
            "muito", "bastante", "nicht", "not", "pas", "no", "non", "niet", "não", "kein", "keine", "down", "offline",
            "online", "slow", "kaputt", "lent", "lenta", "lento", "traag",
            // German
            "falsch", "richtig", "abgelaufen", "gültig", "ungültig", "erforderlich", "notwendig", "nötig", "leer",
            "neu", "alt", "geändert", "gesperrt", "gespeichert", "sicher", "unsicher", "einfach", "schwer", "kurz",
            "lang", "vergessen", "verloren", "korrekt", "geheim", "bekannt", "unbekannt", "aktiv", "inaktiv", "gleich",
            "anders", "hinterlegt", "notiert", "optional", "pflicht", "veraltet", "kompromittiert", "zufällig",
            "temporär", "unten", "oben", "dabei", "weg",
            // French
            "faux", "fausse", "bon", "bonne", "correct", "correcte", "incorrect", "incorrecte", "expiré", "expirée",
            "valide", "invalide", "obligatoire", "requis", "requise", "nécessaire", "vide", "nouveau", "nouvelle",
            "ancien", "ancienne", "changé", "bloqué", "enregistré", "sûr", "facile", "difficile", "court", "longue",
            "oublié", "perdu", "secrète", "connu", "inconnu", "actif", "différent", "même", "optionnel", "sensible",
            "temporaire", "compromis", "périmé", "ci-dessous",
            // Spanish
            "incorrecta", "incorrecto", "correcta", "correcto", "válida", "válido", "inválida", "caducada", "caducado",
            "expirada", "obligatoria", "obligatorio", "necesaria", "necesario", "vacía", "nueva", "nuevo", "antigua",
            "vieja", "cambiada", "bloqueada", "guardada", "segura", "seguro", "sencilla", "sencillo", "fácil",
            "difícil", "corta", "larga", "olvidada", "perdida", "secreta", "conocida", "distinta", "diferente", "misma",
            "temporal",
            // Italian
            "sbagliata", "errata", "corretta", "giusta", "valida", "scaduta", "scaduto", "obbligatoria", "necessaria",
            "vuota", "nuova", "vecchia", "cambiata", "bloccata", "salvata", "sicura", "semplice", "difficile", "lunga",
            "dimenticata", "persa", "segreta", "diversa", "stessa", "temporanea",
            // Dutch
            "fout", "verkeerd", "juist", "goed", "geldig", "ongeldig", "verlopen", "verplicht", "nodig", "leeg",
            "nieuw", "oud", "gewijzigd", "veranderd", "geblokkeerd", "opgeslagen", "veilig", "onveilig", "eenvoudig",
            "simpel", "makkelijk", "moeilijk", "kort", "vergeten", "kwijt", "bekend", "onbekend", "hetzelfde",
            "tijdelijk",
            // Portuguese
            "errada", "errado", "incorreta", "correta", "certa", "inválida", "vencida", "obrigatória", "necessária",
            "vazia", "antiga", "velha", "alterada", "salva", "simples", "curta", "longa", "esquecida", "diferente",
            "mesma", "temporária"};
        return wordSet(words);
    }();
    return set;
}

// Short words of prose that no passphrase holds ("The passphrase is stored in
// the safe"): articles, prepositions, conjunctions and the like.
const QSet<QString>& functionWords()
{
    static const QSet<QString> set = [] {
        const char* const words[] = {
            "the",  "a",    "an",    "in",   "on",    "at",    "of",    "to",   "for",   "with", "and",   "or",
            "not",  "is",   "are",   "was",  "be",    "it",    "my",    "our",  "your",  "his",  "her",   "their",
            "this", "that", "by",    "from", "as",    "now",   "very",  "also", "only",  "just", "der",   "die",
            "das",  "den",  "dem",   "ein",  "eine",  "einen", "im",    "auf",  "an",    "am",   "zu",    "zum",
            "zur",  "mit",  "und",   "oder", "nicht", "ist",   "sind",  "noch", "schon", "sehr", "bei",   "für",
            "von",  "vom",  "le",    "la",   "les",   "un",    "une",   "des",  "du",    "de",   "dans",  "sur",
            "à",    "au",   "aux",   "avec", "et",    "ou",    "pas",   "ne",   "est",   "sont", "très",  "pour",
            "en",   "el",   "los",   "las",  "una",   "del",   "con",   "y",    "o",     "no",   "es",    "está",
            "muy",  "para", "por",   "al",   "il",    "lo",    "i",     "gli",  "su",    "di",   "della", "e",
            "non",  "è",    "molto", "per",  "nel",   "nella", "het",   "een",  "op",    "aan",  "van",   "met",
            "en",   "of",   "niet",  "zijn", "nog",   "al",    "heel",  "voor", "os",    "as",   "um",    "uma",
            "em",   "na",   "do",    "da",   "não",   "é",     "muito", "ao"};
        return wordSet(words);
    }();
    return set;
}

// Words before a value that make it an identifier, not a secret: ids,
// hashes, orders and parcels, a coin's name or a donation before an address.
const QSet<QString>& identifierWords()
{
    static const QSet<QString> set = [] {
        const char* const words[] = {
            "id", "ids", "uuid", "guid", "commit", "sha", "sha1", "sha256", "sha512", "hash", "checksum", "digest",
            "md5", "tracking", "track", "trace", "order", "invoice", "ref", "reference", "booking", "confirmation",
            "serial", "isbn", "sku", "build", "version", "revision", "rev", "request", "correlation", "device", "asset",
            "container", "image", "ticket", "parcel", "shipment", "sendungsnummer", "vin", "imei", "mac", "number",
            "no", "nr", "nummer", "suivi", "commande", "pedido", "seguimiento", "awb", "ups", "dhl", "fedex", "usps",
            "object", "etag", "blob", "tree", "merge", "cherry-pick", "revert", "checkout",
            // a coin's name or a donation before an address
            "btc", "bitcoin", "eth", "ethereum", "xmr", "monero", "ltc", "litecoin", "doge", "dogecoin", "sol",
            "solana", "usdt", "usdc", "trx", "tron", "xrp", "ada", "cardano", "donate", "donation", "donations",
            "spenden", "spende", "dons", "donaciones", "donazioni", "donaties", "doações", "doacoes"};
        return wordSet(words);
    }();
    return set;
}

// Words that name a public key or the type of one.
const QSet<QString>& publicKeyWords()
{
    static const QSet<QString> set = {
        QStringLiteral("public"),
        QStringLiteral("pubkey"),
        QStringLiteral("ssh-ed25519"),
        QStringLiteral("ssh-rsa"),
        QStringLiteral("ssh-dss"),
        QStringLiteral("ecdsa-sha2-nistp256"),
        QStringLiteral("ecdsa-sha2-nistp384"),
        QStringLiteral("ecdsa-sha2-nistp521"),
        QStringLiteral("öffentlicher"),
        QStringLiteral("publique"),
        QStringLiteral("pública"),
        QStringLiteral("pubblica"),
        QStringLiteral("publieke"),
    };
    return set;
}

// Words that make a sentence one about logging in (lower case): "Login
// for the router admin page is admin and Xk8#pQ2wz7".
std::span<const char* const> loginWords()
{
    static const char* const words[] = {"login",
                                        "log in",
                                        "log into",
                                        "logged in",
                                        "logging in",
                                        "logon",
                                        "log on",
                                        "sign in",
                                        "sign into",
                                        "signed in",
                                        "sign-in",
                                        "signin",
                                        "admin",
                                        "administrator",
                                        "user name",
                                        "username",
                                        "password",
                                        "passwd",
                                        "credentials",
                                        "anmeldung",
                                        "anmelden",
                                        "einloggen",
                                        "anmeldename",
                                        "benutzer",
                                        "benutzername",
                                        "zugangsdaten",
                                        "zugang",
                                        "passwort",
                                        "kennwort",
                                        "connexion",
                                        "connecter",
                                        "identifiant",
                                        "identifiants",
                                        "mot de passe",
                                        "utilisateur",
                                        "iniciar sesión",
                                        "iniciar sesion",
                                        "inicio de sesión",
                                        "inicio de sesion",
                                        "usuario",
                                        "contraseña",
                                        "contrasena",
                                        "credenciales",
                                        "acceso",
                                        "accesso",
                                        "accedere",
                                        "accedi",
                                        "utente",
                                        "credenziali",
                                        "inloggen",
                                        "aanmelden",
                                        "inlog",
                                        "gebruiker",
                                        "gebruikersnaam",
                                        "wachtwoord",
                                        "inloggegevens",
                                        "entrar",
                                        "iniciar sessão",
                                        "iniciar sessao",
                                        "usuário",
                                        "utilizador",
                                        "senha",
                                        "palavra-passe",
                                        "credenciais",
                                        "acesso",
                                        "anmeldedaten",
                                        "logindaten",
                                        "login-daten",
                                        "aanmeldgegevens",
                                        "log-in",
                                        "sign-on"};
    return words;
}

// Words after which a word names who logs in, not the password ("user
// jsmith42", "Benutzername ist m.keller2019", "log in as root2").
const QSet<QString>& userWords()
{
    static const QSet<QString> set = [] {
        const char* const words[] = {
            "user",        "username", "name",    "login",       "account",      "email",          "e-mail",
            "mail",        "id",       "as",      "benutzer",    "benutzername", "nutzer",         "nutzername",
            "anmeldename", "konto",    "als",     "utilisateur", "identifiant",  "compte",         "nom",
            "comme",       "usuario",  "usuário", "nombre",      "cuenta",       "como",           "utilizador",
            "conta",       "utente",   "nome",    "come",        "gebruiker",    "gebruikersnaam", "naam"};
        return wordSet(words);
    }();
    return set;
}

// Words next to a password word that make the line one about passwords in
// general, not one that introduces a password ("the password reset page is
// broken", "Passwort-Reset", "cambio de contraseña").
const QSet<QString>& passwordTopicWords()
{
    static const QSet<QString> set = [] {
        const char* const words[] = {"reset",
                                     "resets",
                                     "policy",
                                     "policies",
                                     "manager",
                                     "managers",
                                     "change",
                                     "changes",
                                     "changed",
                                     "rules",
                                     "requirements",
                                     "expiry",
                                     "expiration",
                                     "strength",
                                     "rotation",
                                     "hint",
                                     "hints",
                                     "field",
                                     "page",
                                     "form",
                                     "prompt",
                                     "update",
                                     "updates",
                                     "forgot",
                                     "forgotten",
                                     "generator",
                                     "complexity",
                                     "length",
                                     "protected",
                                     "protection",
                                     "management",
                                     "vergessen",
                                     "zurücksetzen",
                                     "zurückgesetzt",
                                     "richtlinie",
                                     "richtlinien",
                                     "änderung",
                                     "ändern",
                                     "oublié",
                                     "oubliée",
                                     "réinitialisation",
                                     "réinitialiser",
                                     "changement",
                                     "changer",
                                     "politique",
                                     "gestionnaire",
                                     "olvidada",
                                     "olvidé",
                                     "olvido",
                                     "cambio",
                                     "cambiar",
                                     "restablecer",
                                     "política",
                                     "gestor",
                                     "dimenticata",
                                     "reimpostare",
                                     "reimpostazione",
                                     "modifica",
                                     "cambiare",
                                     "gestore",
                                     "vergeten",
                                     "wijzigen",
                                     "herstellen",
                                     "resetten",
                                     "beleid",
                                     "beheerder",
                                     "esqueci",
                                     "esquecida",
                                     "redefinir",
                                     "alterar",
                                     "alteração",
                                     "recuperar",
                                     "gerenciador"};
        return wordSet(words);
    }();
    return set;
}

} // namespace kestrin::Redactor

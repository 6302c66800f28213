// Gates before the masking expressions: each rejects only texts its
// expression provably cannot match.
#include "privacy/MatchGates.h"

#include "text/CharClasses.h"
#include "text/Whitespace.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace kestrin::Redactor::gates {

using text::codePointAt;
using text::isAsciiWordCharacter;
using text::isDecimalDigit;

namespace {

// Rules out text cheaply before a costlier expression is tried on it. A yes means only that a
// match is possible, so a gate may let too much through but must not refuse what its expression
// would match. Most gates hand a line to a static list of folded words, where Words::mayHold()
// folds the line and holdsOne() compares it and checks the neighbouring characters; some also ask
// for a run of digits. All share this switch: while it is off, the yes-or-no gates answer true and
// singleWordOf() gives no judgement.
std::atomic<bool> gatesOn{true};

// Lies above 0x10FFFF, the last code point, so it can't be mistaken for a folded character.
constexpr char32_t kLongFolding = 0xFFFFFFFF;

// The case folding of one code point, as a case-insensitive expression
// compares it, or kLongFolding when it folds to more than one code point.
char32_t foldOne(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    // Half of a surrogate pair standing alone is no character and has no folding, so it is
    // compared as it is.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    UChar src[2];
    int32_t srcLength = 0;
    U16_APPEND_UNSAFE(src, srcLength, UChar32(c));
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(folded, 8, src, srcLength, U_FOLD_CASE_DEFAULT, &status);
    // One code point takes one or two UTF-16 units, so a longer folding can't be a single
    // character. A folding that overflows the buffer comes back as a failure and ends here too.
    if (U_FAILURE(status) || n < 1 || n > 2)
        return kLongFolding;
    int32_t at = 0;
    UChar32 out = 0;
    U16_NEXT(folded, at, n, out);
    // Two units may be one character or two. "ß" folds to "ss": U16_NEXT reads the first "s" and
    // stops at 1 of 2, so the answer is kLongFolding.
    return at == n ? char32_t(out) : kLongFolding;
}

// A word of the source (UTF-8), folded.
std::u32string foldedWord(const char* word)
{
    // A list word must not contain a character such as "ß": kLongFolding would be stored in its
    // place, and no folded text can equal that.
    std::u32string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(word); *p;) {
        // The lead byte tells how many bytes follow and how many of its own bits count. "ñ" is C3
        // B1: one more byte, C3 & 1F = 3, then (3 << 6) | 31 = F1, all in hex. The bytes are taken
        // to be well-formed UTF-8.
        int more = *p < 0x80 ? 0 : *p < 0xE0 ? 1 : *p < 0xF0 ? 2 : 3;
        char32_t c = more == 0 ? *p : *p & (0x3F >> more);
        for (++p; more > 0 && *p; --more)
            c = (c << 6) | (*p++ & 0x3F);
        out.push_back(foldOne(c));
    }
    return out;
}

// A text folded a code point at a time into `out`; false when a character
// folds to more than one, which these comparisons can't follow.
bool foldedText(QStringView text, std::u32string* out)
{
    out->reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = 1;
        const char32_t c = foldOne(codePointAt(text, i, &len));
        // Both callers turn this false into a yes, so a text that can't be compared goes on to the
        // expression.
        if (c == kLongFolding)
            return false;
        out->push_back(c);
        i += len;
    }
    return true;
}

} // namespace

// The flag guards no other data, so relaxed order is enough. A change made while a text is being
// masked may reach only some of its gates.
void setEnabled(bool on) { gatesOn.store(on, std::memory_order_relaxed); }

bool enabled() { return gatesOn.load(std::memory_order_relaxed); }

// Counts code points, so a digit stored as a surrogate pair counts once. With n = 3, "12a345"
// counts 1, 2, 0, 1, 2, 3 and passes at the last digit.
bool holdsDigitRun(QStringView line, int n)
{
    if (!enabled())
        return true;
    int run = 0;
    for (qsizetype i = 0; i < line.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(line, i, &len);
        i += len;
        run = isDecimalDigit(c) ? run + 1 : 0;
        if (run >= n)
            return true;
    }
    return false;
}

// Counts digits across single blanks or dashes and passes at the thirteenth: "4111 1111 1111 1" is
// enough. The check digit and the card's network are left to passCards().
bool holdsCardDigits(QStringView line)
{
    if (!enabled())
        return true;
    int digits = 0;
    bool separated = false; // the last character was a blank or "-" after a digit
    for (qsizetype i = 0; i < line.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(line, i, &len);
        i += len;
        if (isDecimalDigit(c)) {
            separated = false;
            if (++digits >= 13)
                return true;
        } else if ((c == ' ' || c == '-') && digits > 0 && !separated) {
            separated = true;
        } else {
            // A second separator in a row lands here as well: in "4111 1111", two blanks, "1111 1"
            // the count falls from 8 to 0 and ends at 5.
            digits = 0;
            separated = false;
        }
    }
    return false;
}

// Tries each pair of capitals as a possible start. A pair that fails doesn't end the search, since
// a real start may follow later on the line.
bool holdsIbanStart(QStringView line)
{
    if (!enabled())
        return true;
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    for (qsizetype i = 0; i + 3 < line.size(); ++i) {
        if (!upper(line[i]) || !upper(line[i + 1]))
            continue;
        // Moves by code points while the two digits are read, because a digit outside ASCII may
        // take two units.
        qsizetype at = i + 2;
        int digits = 0;
        while (digits < 2 && at < line.size()) {
            qsizetype len = 1;
            if (!isDecimalDigit(codePointAt(line, at, &len)))
                break;
            at += len;
            ++digits;
        }
        if (digits < 2)
            continue;
        // Three or more groups of four capitals or digits follow, each after
        // at most one blank.
        int characters = 0;
        bool blank = false;
        // Only the total of 12 is checked, not where the blanks fall, so "DE12 3456 7890 1234"
        // passes and so does "DE12 34567 8901 234". Two blanks in a row, or a small letter, end
        // the count.
        for (; at < line.size() && characters < 12; ++at) {
            const char16_t u = line[at].unicode();
            if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
                ++characters;
                blank = false;
            } else if (u == ' ' && !blank) {
                blank = true;
            } else {
                break;
            }
        }
        if (characters >= 12)
            return true;
    }
    return false;
}

// Single units are enough here, because the base64 alphabet is plain ASCII. `dot` lets a run
// continue over dots: "ab.cd" is a run of five with it and of two without.
bool holdsTokenRun(QStringView line, int n, bool dot)
{
    if (!enabled())
        return true;
    int run = 0;
    for (QChar c : line) {
        run = text::isBase64UrlCharacter(c.unicode()) || (dot && c == u'.') ? run + 1 : 0;
        if (run >= n)
            return true;
    }
    return false;
}

// Files each word under its folded first character, so a word must not be empty. `next` is stored
// as given but compared with folded text, so its characters must be small letters or have no case.
Words::Words(std::initializer_list<const char*> words, Before before, After after, std::u32string next)
    : before_(before), after_(after), next_(std::move(next))
{
    for (const char* word : words) {
        std::u32string w = foldedWord(word);
        if (w[0] < 0x80)
            firstAscii_[w[0]] = true;
        else
            firstWide_ = true;
        words_.push_back(std::move(w));
    }
}

// Tries every position of the folded text as the start of a word. `at` gives the folded character
// at an index, which lets ASCII text be read in place and other text from a folded copy.
template <typename At> bool Words::holdsOne(size_t n, At at) const
{
    for (size_t p = 0; p < n; ++p) {
        const char32_t c = at(p);
        // Drops most positions with one lookup. Outside ASCII there is a single flag, so one word
        // beginning with such a character lets every such character through to the full
        // comparison.
        if (c < 0x80 ? !firstAscii_[c] : !firstWide_)
            continue;
        // The start of the text counts as a boundary. "key" in "my-key" is refused under
        // NoWordCharacterOrDash but accepted under NoWordCharacter. Only ASCII word characters
        // block, so a letter such as "ñ" before the word does not.
        if (p > 0 && before_ != Before::Anything) {
            const char32_t prev = at(p - 1);
            if (isAsciiWordCharacter(prev) || (before_ == Before::NoWordCharacterOrDash && prev == '-'))
                continue;
        }
        // A word that fails its end check must not end the loop, as a longer one may fit at the
        // same place: in "password: x", "pass" fails at the "w" and "password" then passes at the
        // colon.
        for (const std::u32string& w : words_) {
            // The length check keeps at(p + k) inside the text.
            if (w[0] != c || w.size() > n - p)
                continue;
            size_t k = 1;
            while (k < w.size() && at(p + k) == w[k])
                ++k;
            if (k < w.size())
                continue;
            const size_t end = p + w.size();
            // The two end rules differ at the end of the text: a line ending in "pin" passes
            // WordEnd, while Listed needs a character after the word and refuses it.
            if (after_ == After::WordEnd && end < n && isAsciiWordCharacter(at(end)))
                continue;
            if (after_ == After::Listed && (end >= n || next_.find(at(end)) == std::u32string::npos))
                continue;
            return true;
        }
    }
    return false;
}

bool Words::mayHold(QStringView text) const
{
    if (!enabled())
        return true;
    // Plain ASCII folds a unit at a time, in place.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return holdsOne(size_t(text.size()), [text](size_t i) { return foldOne(text[qsizetype(i)].unicode()); });
    std::u32string folded;
    // One character with a long folding, such as "ß", makes the whole text pass, even when none of
    // the words is in it.
    if (!foldedText(text, &folded))
        return true;
    return holdsOne(folded.size(), [&folded](size_t i) { return folded[i]; });
}

// Looks after each "=" or ":" for blanks, at most one quote and then 16 characters of either
// base64 alphabet, as in `key = "abcdefghijklmnop`. runOnce() asks this of the whole text, so a
// single hit has all of it scanned.
bool mayHoldAssignment(QStringView text)
{
    if (!enabled())
        return true;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u != '=' && u != ':')
            continue;
        qsizetype at = i + 1;
        while (at < n && text::isSpaceOrTab(text[at].unicode()))
            ++at;
        if (at < n && (text[at] == u'"' || text[at] == u'\'' || text[at] == u'`'))
            ++at;
        qsizetype run = 0;
        while (at + run < n && run < 16) {
            const char16_t v = text[at + run].unicode();
            if (!text::isBase64UrlCharacter(v) && !text::isBase64Character(v))
                break;
            ++run;
        }
        if (run >= 16)
            return true;
    }
    return false;
}

// Compares the whole cell instead of searching it, so "Password" is a name and "my password" is
// not. A cell with blanks left at its ends equals none of the names.
bool mayNameColumn(QStringView cell)
{
    if (!enabled())
        return true;
    std::u32string cellFolded;
    if (!foldedText(cell, &cellFolded))
        return true;
    // The names of the two header expressions; a password column's may
    // take an "s".
    static const std::vector<std::u32string> passwordNames = [] {
        std::vector<std::u32string> names;
        for (const char* name : {"password",        "passwort",   "passwd",       "pwd",      "pw",       "pass",
                                 "secret",          "token",      "api key",      "kennwort", "clave",    "contraseña",
                                 "contrasena",      "senha",      "wachtwoord",   "hasło",    "haslo",    "пароль",
                                 "lösenord",        "losenord",   "mot de passe", "mdp",      "salasana", "adgangskode",
                                 "parola d'ordine", "パスワード", "密码",         "密碼",     "비밀번호"})
            names.push_back(foldedWord(name));
        return names;
    }();
    // No "s" is added to these names when they are compared, which is why "pins" has its own
    // entry.
    static const std::vector<std::u32string> codeNames = [] {
        std::vector<std::u32string> names;
        for (const char* name : {"pin", "pins", "pin code", "pincode", "passcode", "door code", "alarm code",
                                 "access code", "código", "codigo"})
            names.push_back(foldedWord(name));
        return names;
    }();
    // The cell is already folded, so "Passwords" equals "password" with the "s" added.
    for (const std::u32string& name : passwordNames) {
        if (cellFolded == name || cellFolded == name + U's')
            return true;
    }
    for (const std::u32string& name : codeNames) {
        if (cellFolded == name)
            return true;
    }
    return false;
}

// Settles plain ASCII lines without the expression. Found says only that the shape fits; whether
// the word looks like a secret is judged by passSingleWordLines().
SingleWord singleWordOf(QStringView line)
{
    SingleWord word;
    if (!enabled())
        return word;
    for (QChar c : line) {
        // A control character other than a tab, or a unit outside ASCII, leaves the line unjudged,
        // and the caller gives it to the expression.
        const char16_t u = c.unicode();
        if (u != '\t' && (u < 0x20 || u > 0x7E))
            return word;
    }
    const auto [from, to] = text::withoutEndSpacesOrTabs(line);
    const QStringView core = line.mid(from, to - from);
    // Units can stand for characters here because the line is known to be ASCII; mayBeSingleWord()
    // has to allow 128 units for the same 64 characters.
    if (core.size() < 8 || core.size() > 64 || core.contains(u' ') || core.contains(u'\t')) {
        word.verdict = SingleWord::Verdict::None;
        return word;
    }
    word.verdict = SingleWord::Verdict::Found;
    // Positions count from the start of the line, blanks included: two blanks before "abcdefgh"
    // give 2 and 10. The caller adds the line's own start.
    word.start = from;
    word.end = to;
    return word;
}

bool mayHoldLabel(QStringView text)
{
    if (!enabled())
        return true;
    // Only the openings are searched, so a label passes whatever follows "[redacted". Unlike in
    // the word lists, case counts.
    return text.contains(QLatin1StringView("[redacted")) || text.contains(QLatin1StringView("{{secret_"));
}

// --- the rows' gates: the alternatives of each expression, written out ------

namespace {
using Before = Words::Before;
using After = Words::After;

// What may follow a label in the labelled-secrets row: blanks or a sign (a
// sign word needs a blank before it, as no word boundary falls between two
// letters).
const std::u32string kLabelNext = U" \t\u00a0\u202f:\uff1a=\u2014\u2013\u306f\u662f\ub294\uc740";
// What may follow the words of the prose rows: blanks or a sign.
const std::u32string kProseNext = U" \t\u2014\u2013=:";

} // namespace

bool mayHoldLabelledSecret(QStringView line)
{
    // Joined and inflected forms are written out because the character after a word must be in
    // kLabelNext: "passord" alone would fail at the "e" of "passordet". A label added to the
    // expression has to be added here too, or lines naming only that label never reach it.
    static const Words words(
        {"pass", "password", "passwort", "passwd", "passphrase", "pw", "pwd", "privatekey", "private key",
         "private_key", "private-key", "pin", "pincode", "pin code", "puk", "passord", "passordet", "parola d'ordine",
         "secret", "secret key", "secret_key", "secret-key", "secretkey", "seed phrase", "senha", "salasana", "token",
         "apikey", "api key", "api_key", "api-key", "recovery code", "recovery codes", "recovery key", "recovery keys",
         "recovery phrase", "otp", "cvv", "cvc", "contraseña", "contrasena", "clave", "código", "codigo", "mnemonic",
         "mot de passe", "mdp", "wifi", "wi-fi", "wifi key", "wifi code", "wi-fi key", "wi-fi code", "wlan",
         "wachtwoord", "lösenord", "losenord", "lösenordet", "losenordet", "lozinka", "kennwort", "hasło", "haslo",
         "пароль", "adgangskode", "adgangskoden", "jelszó", "jelszo", "heslo", "şifre", "sifre",
         // the labels of a passphrase
         "phrase", "seedphrase", "recoveryphrase", "secretphrase", "backupphrase", "passwortsatz",
         "wiederherstellungsphrase", "wiederherstellungssatz", "geheimphrase", "frase", "wachtwoordzin", "herstelzin",
         "herstelfrase", "zin", "seedzin"},
        Before::NoWordCharacter, After::Listed, kLabelNext);
    return words.mayHold(line);
}

bool mayHoldContextWord(QStringView line)
{
    // WordEnd lets a word stand last on its line or before punctuation, which matters where the
    // value may be on another line.
    static const Words bounded({"password",      "passwd",
                                "passcode",      "passord",
                                "passwort",      "pin",
                                "puk",           "pw",
                                "pwd",           "contraseña",
                                "contrasena",    "clave",
                                "código",        "codigo",
                                "lösenord",      "losenord",
                                "kennwort",      "door code",
                                "alarm code",    "mot de passe",
                                "mdp",           "senha",
                                "wachtwoord",    "hasło",
                                "haslo",         "пароль",
                                "salasana",      "adgangskode",
                                "backup code",   "backup codes",
                                "security code", "security codes",
                                "recovery code", "recovery codes",
                                "wifi",          "wi-fi",
                                "wlan",          "router",
                                "recovery",      "credential",
                                "credentials",   "login",
                                "2fa",           "mfa"},
                               Before::NoWordCharacter, After::WordEnd);
    // These words are often written without blanks around them, so no boundary is asked for:
    // "密码abc123" passes here and would fail WordEnd at the "a".
    static const Words unbounded({"パスワード", "密码", "密碼", "口令", "비밀번호", "암호"}, Before::Anything,
                                 After::Anything);
    return bounded.mayHold(line) || unbounded.mayHold(line);
}

bool mayHoldProsePassword(QStringView line)
{
    // A blank or sign must follow directly, so "the password is" passes, while "passwords" and a
    // line ending in "password" do not.
    static const Words words({"password", "passwort", "passcode", "kennwort", "wachtwoord", "mot de passe",
                              "contraseña", "contrasena", "senha", "hasło", "haslo", "пароль", "clave", "parola"},
                             Before::NoWordCharacter, After::Listed, kProseNext);
    return words.mayHold(line);
}

bool mayHoldProseCode(QStringView line)
{
    // Each name is listed joined, with a blank and with a dash, since the comparison is literal.
    // Plain "code" is left to mayHoldCodeIs(), which also asks for digits.
    static const Words words(
        {"pin",          "pincode",     "pin code",   "pin-code",     "doorcode",      "door code",     "door-code",
         "gatecode",     "gate code",   "gate-code",  "alarmcode",    "alarm code",    "alarm-code",    "garagecode",
         "garage code",  "garage-code", "keypadcode", "keypad code",  "keypad-code",   "safecode",      "safe code",
         "safe-code",    "lockcode",    "lock code",  "lock-code",    "accesscode",    "access code",   "access-code",
         "entrycode",    "entry code",  "entry-code", "buildingcode", "building code", "building-code", "lockboxcode",
         "lockbox code", "lockbox-code"},
        Before::NoWordCharacter, After::Listed, kProseNext);
    return words.mayHold(line);
}

bool mayHoldCodeIs(QStringView line)
{
    static const Words words({"code"}, Before::NoWordCharacter, After::Listed, U" \t:");
    // The digit test goes first because it needs no folding. "code 1234" passes; "code 123" fails
    // for its digits and "postcode 12345" for the letter before "code".
    return holdsDigitRun(line, 4) && words.mayHold(line);
}

bool mayHoldPin(QStringView line)
{
    // WordEnd instead of a list of signs lets the number stand on either side of the word: "1234
    // is the pin" passes as well as "PIN (1234)".
    static const Words words({"pin",        "puk",        "passcode",    "pincode",     "pin code",   "pin-code",
                              "código pin", "codigo pin", "doorcode",    "door code",   "gatecode",   "gate code",
                              "alarmcode",  "alarm code", "garagecode",  "garage code", "keypadcode", "keypad code",
                              "safecode",   "safe code",  "lockboxcode", "lockbox code"},
                             Before::NoWordCharacter, After::WordEnd);
    return holdsDigitRun(line, 4) && words.mayHold(line);
}

bool mayHoldPasswordAndValue(QStringView line)
{
    // The dash rule keeps out "key" as the tail of a longer name such as "api-key". Only a blank
    // or tab may follow, so "password:" is no hit here.
    static const Words words({"password", "passwort", "passwd", "pwd", "pw", "pass", "kennwort", "wachtwoord", "senha",
                              "contraseña", "contrasena", "hasło", "haslo", "пароль", "mdp", "passcode", "key"},
                             Before::NoWordCharacterOrDash, After::Listed, U" \t");
    return words.mayHold(line);
}

bool mayHoldNetrcPassword(QStringView line)
{
    // The word may end a longer one, but a blank or tab has to follow it on the same line.
    static const Words words({"password"}, Before::Anything, After::Listed, U" \t");
    return words.mayHold(line);
}

bool mayHoldNetrcLogin(QStringView line)
{
    static const Words words({"login"}, Before::Anything, After::Listed, U" \t");
    return words.mayHold(line);
}

bool mayHoldLoginCommand(QStringView line)
{
    // No boundaries are checked, so "dockerfile" passes too and the expression has to turn it
    // down.
    static const Words words({"docker", "podman", "nerdctl", "helm", "sshpass"}, Before::Anything, After::Anything);
    return words.mayHold(line);
}

bool mayHoldSecretOption(QStringView line)
{
    static const Words dashes({"--"}, Before::NoWordCharacterOrDash, After::Anything);
    static const Words names(
        {"password", "passwd", "pass", "pwd", "secret", "token", "apikey", "api-key", "access-key", "secret-key"},
        Before::Anything, After::Listed, U"= \t");
    // The two tests are independent: the dashes and the name need not touch. That admits
    // "--db-password=x", and also a line with "--" in one place and "token=" in another.
    return dashes.mayHold(line) && names.mayHold(line);
}

bool mayHoldUserOption(QStringView line)
{
    if (!enabled())
        return true;
    // The colon may be anywhere on the line; its place between a name and a password is for the
    // expression to check.
    if (!line.contains(u':'))
        return false;
    // The option begins its line (or follows another line end) or a blank,
    // and "=" or a blank follows it.
    const auto beginsOption = [line](qsizetype at) {
        if (at == 0)
            return true;
        const char16_t u = line[at - 1].unicode();
        return text::isSpaceOrTab(u) || text::isLineBreak(char32_t(u));
    };
    for (const char* option : {"-u", "-U", "--user", "--proxy-user", "--http-user"}) {
        const QLatin1StringView name(option);
        // The search goes on after an unsuitable hit: in "foo-u -u a:b" the "-u" at 3 follows a
        // letter and is refused, and the one at 6 is accepted.
        for (qsizetype at = line.indexOf(name); at >= 0; at = line.indexOf(name, at + 1)) {
            const qsizetype end = at + name.size();
            if (beginsOption(at) && end < line.size() && (line[end] == u'=' || text::isSpaceOrTab(line[end].unicode())))
                return true;
        }
    }
    return false;
}

bool mayHoldSecretSetting(QStringView line)
{
    // With no boundary in front, "DB_PASSWORD=" passes. The quotes cover keys written as
    // "password": in JSON.
    static const Words words({"password", "passwd", "pwd", "secret", "token", "apikey", "api_key", "api-key",
                              "accesskey", "access_key", "access-key", "privatekey", "private_key", "private-key",
                              "authkey", "auth_key", "auth-key", "pass"},
                             Before::Anything, After::Listed, U"\"' \t=:");
    return words.mayHold(line);
}

bool mayHoldWebhook(QStringView line)
{
    // Each line with a web address passes; telling a webhook from another address is left to the
    // expression.
    static const Words words({"http://", "https://"}, Before::Anything, After::Anything);
    return words.mayHold(line);
}

bool mayHoldEncodedCredential(QStringView line)
{
    if (!enabled())
        return true;
    // Searched exactly as spelled, without folding. If the expression is ever made to ignore case,
    // this test has to follow.
    for (const char* word : {"Basic ", "Basic\t", "Bearer ", "Bearer\t"}) {
        if (line.contains(QLatin1StringView(word)))
            return true;
    }
    return false;
}

bool mayHoldSecurityCode(QStringView line)
{
    // "cvv2" and "cvc2" need entries of their own, because the "2" is a word character and would
    // fail "cvv" or "cvc" at WordEnd.
    static const Words words({"cvv", "cvv2", "cvc", "cvc2", "cvn", "csc", "cid", "security code", "card code",
                              "sicherheitscode", "prüfziffer", "prufziffer", "prüfnummer", "prufnummer",
                              "kartenprüfnummer", "kartenprufnummer", "cryptogramme"},
                             Before::NoWordCharacter, After::WordEnd);
    return holdsDigitRun(line, 3) && words.mayHold(line);
}

bool mayHoldSortCode(QStringView line)
{
    static const Words words({"sortcode", "sort code", "sort-code", "s/c"}, Before::NoWordCharacter, After::Anything);
    // Two digits are all that can be asked for, as the number may be written in pairs: the longest
    // run in "12-34-56" is 2.
    return holdsDigitRun(line, 2) && words.mayHold(line);
}

bool mayHoldSecretElement(QStringView line)
{
    // The name must stand right before ">", so "<password>" and "</password>" pass and a tag with
    // attributes after the name does not.
    static const Words words({"password", "passwd", "pwd", "secret", "token", "apikey", "api_key"}, Before::Anything,
                             After::Listed, U">");
    return words.mayHold(line);
}

bool mayHoldQuotedSecret(QStringView line)
{
    // The quote must directly follow the name, as the closing one does in "password": "x".
    static const Words words({"password", "passwd", "pwd", "secret", "token", "apikey", "api_key"}, Before::Anything,
                             After::Listed, U"\"'");
    return words.mayHold(line);
}

bool mayHoldAccountNumber(QStringView text)
{
    // With nothing asked of what follows, "acc" alone already admits "account" and "acct", and
    // "accept" as well. The eight digits may be anywhere in the text, before or after the word.
    static const Words words({"account", "acc", "acct", "a/c"}, Before::NoWordCharacter, After::Anything);
    return holdsDigitRun(text, 8) && words.mayHold(text);
}

// Dots count towards the run, unlike in mayHoldKeyShape(): "abcdefgh.ijklmnop" is a run of 17 here
// and two runs of 8 there.
bool mayHoldVendorKey(QStringView line) { return holdsTokenRun(line, 15, true); }

bool mayHoldKeyShape(QStringView line) { return holdsTokenRun(line, 16); }

} // namespace kestrin::Redactor::gates

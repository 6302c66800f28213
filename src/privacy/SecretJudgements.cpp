// The validators of masking: what a value's characters, its notation and the
// words before it say. Pure functions of their arguments (and the fixed
// expressions); no finding is made here, only judged.
#include "privacy/SecretJudgements.h"

#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "privacy/Redactor.h"
#include "privacy/SecretChecksums.h"
#include "privacy/SecretExpressions.h"
#include "privacy/SecretPatterns.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace kestrin::Redactor {

using text::codePointAt;
using text::extendsCharacter;
using text::isLetter;
using text::isLower;
using text::isNumber;
using text::isUpper;
using text::Regex;

namespace {

// What the predicates need to know of a value's characters, in one walk.
struct Shape {
    qsizetype characters = 0;
    qsizetype dashes = 0;
    bool letter = false;
    bool number = false;
    bool upper = false;
    bool lower = false;
    bool symbol = false; // neither letter, number, "-" nor "_"
};

Shape shapeOf(const QString& s)
{
    Shape sh;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(s, i, &len);
        const bool first = i == 0;
        i += len;
        if (!first && extendsCharacter(c))
            continue;
        if (c == '-')
            ++sh.dashes;
        const bool letter = isLetter(c);
        const bool number = isNumber(c);
        sh.letter |= letter;
        sh.number |= number;
        sh.upper |= isUpper(c);
        sh.lower |= isLower(c);
        if (!letter && !number && c != '-' && c != '_')
            sh.symbol = true;
    }
    sh.characters = text::graphemeCount(s);
    return sh;
}

// Whether a text holds a control character (an escape code pasted from a
// terminal): no one types one into a password; it is shown escaped.
bool holdsControl(QStringView s)
{
    return std::any_of(s.cbegin(), s.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F);
    });
}

bool isUnspacedScriptLetter(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(UChar32(c), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
    case USCRIPT_TIBETAN: return U_SUCCESS(status);
    default: return false;
    }
}

} // namespace

// Whether a text holds a letter of a script written without blanks between
// words (Chinese, Japanese, Thai ...) or in syllable blocks (Korean): a run
// of them without blanks is a sentence or a name, not a password.
bool holdsUnspacedLetter(QStringView s)
{
    for (qsizetype i = 0; i < s.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(s, i, &len);
        i += len;
        if (c >= 0x0E00 && isUnspacedScriptLetter(c))
            return true;
    }
    return false;
}

namespace {

// The element symbols of the periodic table.
bool isElement(QStringView symbol)
{
    static const QSet<QString> elements = [] {
        QSet<QString> set;
        const char* const all =
            "H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr Rb Sr "
            "Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W "
            "Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt "
            "Ds Rg Cn Nh Fl Mc Lv Ts Og";
        for (const QString& e : QString::fromLatin1(all).split(u' '))
            set.insert(e);
        return set;
    }();
    return elements.contains(symbol.toString());
}

// A chemical formula ("C8H10N4O2", "K4[Fe(CN)6]·3H2O", "Ca(OH)2"): element
// symbols with counts, groups in brackets, hydrates after a dot. Three
// symbols at least, so that a word of capitals is not read as one.
bool isChemicalFormula(QStringView word)
{
    int symbols = 0;
    int depth = 0;
    bool digit = false;
    for (qsizetype i = 0; i < word.size();) {
        const QChar c = word[i];
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            qsizetype end = i + 1;
            if (end < word.size() && word[end].unicode() >= 'a' && word[end].unicode() <= 'z')
                ++end;
            if (!isElement(word.mid(i, end - i)))
                return false;
            ++symbols;
            i = end;
        } else if (c.unicode() >= '0' && c.unicode() <= '9') {
            digit = true;
            ++i;
        } else if (c == u'(' || c == u'[') {
            ++depth;
            ++i;
        } else if (c == u')' || c == u']') {
            if (--depth < 0)
                return false;
            ++i;
        } else if ((c == QChar(0x00B7) || c == QChar(0x22C5) || c == u'.') && i > 0 && depth == 0) {
            ++i;
        } else {
            return false;
        }
    }
    return depth == 0 && symbols >= 3 && digit;
}

// A version, alone or after a name ("3.2.0-beta.4+build.20240412",
// "torch==2.2.1+cu121", "v4.12.3-hotfix.2").
const LazyRegex& versionShape()
{
    static const LazyRegex regex(
        QStringLiteral("^(?:[A-Za-z][\\w.-]*(?:==|>=|<=|~=|!=|@|-|_))?[vV]?\\d+(?:\\.\\d+)+(?:[-+.~_][0-9A-Za-z]+)*$"));
    return regex;
}

// The leading words of git's branches ("feature/JIRA-4821-export").
bool isBranchPrefix(QStringView word)
{
    static const QSet<QString> prefixes = {
        QStringLiteral("feature"),    QStringLiteral("feat"),     QStringLiteral("fix"),
        QStringLiteral("bugfix"),     QStringLiteral("hotfix"),   QStringLiteral("release"),
        QStringLiteral("chore"),      QStringLiteral("docs"),     QStringLiteral("refactor"),
        QStringLiteral("origin"),     QStringLiteral("refs"),     QStringLiteral("heads"),
        QStringLiteral("remotes"),    QStringLiteral("upstream"), QStringLiteral("dependabot"),
        QStringLiteral("renovate"),   QStringLiteral("develop"),  QStringLiteral("dev"),
        QStringLiteral("wip"),        QStringLiteral("test"),     QStringLiteral("topic"),
        QStringLiteral("experiment"), QStringLiteral("support"),
    };
    return prefixes.contains(word.toString().toLower());
}

// Whether a part of a name between separators reads as a word: letters
// with a vowel (in any script but the ASCII consonant runs of codes).
bool isWordPart(QStringView part)
{
    if (part.size() < 3 || !std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetter(); }))
        return false;
    return std::any_of(part.cbegin(), part.cend(),
                       [](QChar c) { return c.unicode() >= 0x80 || QStringView(u"aeiouyAEIOUY").contains(c); });
}

// A name made of words joined by "_" or "/" (or "-", with `dashes`: a file
// name used as a title, a
// migration, a branch, a namespaced page): "IMG_20230714_183455_HDR_edited_v2",
// "2023-11-02_Kickoff_ProjectPhoenix_Notes_v3", "release/v2.14.0-rc.3",
// "Glossary/PKM". Every part is a word, a number, a date or a short code,
// and two parts at least are words; a branch's first part names its kind. A
// token with "_" in it has random parts, not words.
bool isNameOfWords(const QString& word, bool dashes = false)
{
    if (const qsizetype slash = word.indexOf(u'/'); slash > 0 && isBranchPrefix(QStringView(word).left(slash)))
        return word.size() > slash + 1;
    const QChar sep = word.contains(u'_') ? u'_' : word.contains(u'/') || !dashes ? u'/' : u'-';
    const QList<QStringView> parts = QStringView(word).split(sep, Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    int words = 0;
    int odd = 0;
    for (QStringView part : parts) {
        if (isWordPart(part)
            || (sep == u'/' && std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetter(); }))) {
            ++words;
            continue;
        }
        const bool digits = std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isDigit(); });
        const bool date = ex().isoDateStart.contains(part.toString()) && part.size() == 10;
        const bool shortCode = part.size() <= 6;
        // "ProjectPhoenix", "NewHires": words run together.
        const bool camel =
            part.size() > 6 && std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetter(); });
        if (camel)
            ++words;
        else if (!digits && !date && !shortCode)
            ++odd;
    }
    // "How_to_create_a_Github_personal_access_token-3f-": a long name of
    // words may hold one part of another kind; a token's parts are seldom
    // words.
    if (odd > 0)
        return odd == 1 && words >= 4;
    return words >= 2 || (sep == u'/' && words == int(parts.size()));
}

// Labels whose value after "is" may be a plain word: the password words.
// Keys, tokens, codes, PINs, wi-fi and the words that also mean "key" or
// "word" ("clave", "parola") take one only in a password's shape.
bool isPasswordLabel(const QString& label)
{
    static const QSet<QString> others = {
        QStringLiteral("token"),    QStringLiteral("otp"),     QStringLiteral("cvv"),
        QStringLiteral("cvc"),      QStringLiteral("puk"),     QStringLiteral("pin"),
        QStringLiteral("pin code"), QStringLiteral("pincode"), QStringLiteral("wifi"),
        QStringLiteral("wi-fi"),    QStringLiteral("wlan"),    QStringLiteral("clave"),
        QStringLiteral("código"),   QStringLiteral("codigo"),  QStringLiteral("parola"),
        QStringLiteral("mnemonic"), QStringLiteral("pincode"), QStringLiteral("seed phrase"),
    };
    const QString l = label.toLower();
    for (const char* prefix : {"api", "private", "secret", "recovery"}) {
        if (l.startsWith(QLatin1StringView(prefix)))
            return false;
    }
    return !others.contains(l);
}

// What the words just before a value (on its line, the last three) say it
// is: a secret ("api key", "auth token", "client_secret"), an identifier
// ("commit", "Device ID", "tracking number"), or neither.
struct KeyWords {
    bool secret = false;
    bool identifier = false;
};

KeyWords keyWordsBefore(const QString& text, qsizetype at)
{
    static const char* const secretStems[] = {"key",    "token",      "secret",   "pass",      "pwd",
                                              "auth",   "credential", "private",  "signature", "session",
                                              "cookie", "bearer",     "kennwort", "clave",     "senha"};
    qsizetype from = at;
    const qsizetype limit = std::max<qsizetype>(0, at - 40);
    while (from > limit && text[from - 1] != u'\n')
        --from;
    QStringList words = wordsOf(text.mid(from, at - from));
    KeyWords kw;
    bool publicKey = false;
    bool privateWord = false;
    for (qsizetype i = std::max<qsizetype>(0, words.size() - 3); i < words.size(); ++i) {
        const QString w = words[i].toLower();
        for (const char* stem : secretStems)
            kw.secret |= w.contains(QLatin1StringView(stem));
        kw.identifier |= identifierWords().contains(w) || (w.size() > 2 && w.endsWith(QLatin1StringView("id")))
                         || w.endsWith(QLatin1StringView("-id")) || w.endsWith(QLatin1StringView("_id"));
        publicKey |= publicKeyWords().contains(w);
        privateWord |= w.contains(QLatin1StringView("private")) || w.contains(QLatin1StringView("secret"));
    }
    // A public key ("SSH public key: ...", "ssh-ed25519 AAAA...") is given
    // out by purpose.
    if (publicKey && !privateWord) {
        kw.secret = false;
        kw.identifier = true;
    }
    return kw;
}

// A digest named by its algorithm ("image@sha256:9f86...", "md5:d41d..."):
// whatever the words before it (an image named "auth-service" or
// "keycloak"), it is the hash of something, not a secret. `at` is where the
// value or the sign before it begins.
bool isDigest(const QString& text, qsizetype at, const QString& value)
{
    if (!ex().longHex.contains(value))
        return false;
    qsizetype end = at;
    if (end > 0 && text[end - 1] == u':')
        --end;
    else if (end < text.size() && text[end] == u':')
        ; // the match begins with the sign
    else
        return false;
    const QString before = text.mid(std::max<qsizetype>(0, end - 8), std::min<qsizetype>(end, 8)).toLower();
    for (const char* algorithm : {"sha1", "sha224", "sha256", "sha384", "sha512", "md5", "blake2b", "blake3"}) {
        const QLatin1StringView name(algorithm);
        if (before.endsWith(name)) {
            const qsizetype start = end - name.size();
            return start == 0 || !text[start - 1].isLetterOrNumber();
        }
    }
    return false;
}

const char* const kBech32Prefixes[] = {"bc1", "tb1", "ltc1", "tltc1"};

bool isIdentifierStart(QChar c) { return text::isAsciiLetter(c.unicode()) || c == u'_' || c == u'$'; }
bool isIdentifierUnit(QChar c) { return text::isAsciiWordCharacter(c.unicode()) || c == u'$'; }

// Where the brackets opened at `at` (one of "([{") close, quotes skipped;
// -1 when they don't close within `s`.
qsizetype closingBracket(QStringView s, qsizetype at)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = at; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`')
            quote = c;
        else if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if ((c == u')' || c == u']' || c == u'}') && --depth == 0)
            return i;
    }
    return -1;
}

// A locale's name ("de_DE.UTF-8", "pt-BR", "zh_Hant_TW").
const LazyRegex& localeShape()
{
    static const LazyRegex regex(
        QStringLiteral("^[a-z]{2,3}(?:[_-][A-Z][a-z]{3})?[_-](?:[A-Z]{2}|\\d{3})(?:\\.[A-Za-z0-9-]+)?(?:@[a-z]+)?$"));
    return regex;
}

// A name and a number made of words and counters, as a file or a page is
// named in a series ("Changelog_07_09", "changelog_06", "IMG_0042",
// "Changelog_2020"): one word, the rest numbers, one of them led by a zero
// or a year alone.
bool isNumberedName(QStringView word)
{
    const QList<QStringView> parts = word.split(u'_');
    if (parts.size() < 2 || !isWordPart(parts.first()))
        return false;
    bool padded = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView p = parts[i];
        if (p.isEmpty() || p.size() > 4
            || !std::all_of(p.cbegin(), p.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        padded |= p.size() > 1 && p[0] == u'0';
    }
    const bool year =
        parts.size() == 2 && parts[1].size() == 4 && (parts[1].startsWith(u"19") || parts[1].startsWith(u"20"));
    return padded || year;
}

// A keyboard shortcut ("Ctrl+Shift+P", "Strg+Umschalt+P", "Cmd-Option-I"):
// names of modifier keys joined by "+" or "-", and a key.
bool isKeyboardShortcut(QStringView word)
{
    static const QSet<QString> modifiers = {
        QStringLiteral("ctrl"),     QStringLiteral("control"), QStringLiteral("strg"),  QStringLiteral("shift"),
        QStringLiteral("umschalt"), QStringLiteral("maj"),     QStringLiteral("mayús"), QStringLiteral("alt"),
        QStringLiteral("altgr"),    QStringLiteral("option"),  QStringLiteral("opt"),   QStringLiteral("cmd"),
        QStringLiteral("command"),  QStringLiteral("meta"),    QStringLiteral("super"), QStringLiteral("win"),
        QStringLiteral("fn"),       QStringLiteral("mod"),     QStringLiteral("hyper"),
    };
    const QChar sep = word.contains(u'+') ? u'+' : u'-';
    const QList<QStringView> keys = word.split(sep);
    if (keys.size() < 2 || keys.last().isEmpty() || keys.last().size() > 9)
        return false;
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        if (!modifiers.contains(keys[i].toString().toLower()))
            return false;
    }
    return true;
}

} // namespace

bool isCodeCall(QStringView word)
{
    qsizetype end = word.size();
    while (end > 0 && (word[end - 1] == u';' || word[end - 1] == u','))
        --end;
    const QStringView w = word.left(end);
    qsizetype i = 0;
    bool dotted = false;
    bool calls = false;
    while (i < w.size()) {
        // A name, or a chain of them ("this.app.vault").
        if (!isIdentifierStart(w[i]))
            return false;
        const qsizetype nameStart = i;
        while (i < w.size() && isIdentifierUnit(w[i]))
            ++i;
        if (i < w.size() && w[i] == u'.') {
            dotted = true;
            ++i;
            continue;
        }
        if (i == w.size() || (w[i] != u'(' && w[i] != u'['))
            return false;
        // Lower case first, a member or no arguments: a call. "Hunter(22)" may
        // be a password.
        const bool emptyArguments = i + 1 < w.size() && w[i] == u'(' && w[i + 1] == u')';
        if (!calls && !dotted && !emptyArguments && !w[nameStart].isLower() && w[nameStart] != u'_')
            return false;
        const qsizetype close = closingBracket(w, i);
        if (close < 0) {
            // "logseq.provideUI({": the call goes on on the next line.
            const QStringView rest = w.mid(i);
            return rest == u"(" || rest == u"({" || rest == u"([" || rest == u"(`";
        }
        calls = calls || w[i] == u'(';
        i = close + 1;
        if (i == w.size())
            return calls;
        if (w[i] != u'.')
            return false;
        dotted = true;
        ++i;
    }
    return false;
}

bool isDateFormat(QStringView word)
{
    QStringView w = word;
    while (!w.isEmpty() && QStringView(u"\"'`").contains(w.front()))
        w = w.mid(1);
    while (!w.isEmpty() && QStringView(u"\"'`,").contains(w.back()))
        w.chop(1);
    static const QStringView letters = u"yYMdDhHmsSaAEeZzWwQqGgkKuLcXx";
    bool year = false;
    bool hour = false;
    bool minute = false;
    int runs = 0;
    for (qsizetype i = 0; i < w.size();) {
        const QChar c = w[i];
        if (c == u'[') {
            // Moment's escaped text: "YYYY-[W]ww".
            const qsizetype close = w.indexOf(u']', i);
            if (close < 0 || close - i > 4)
                return false;
            i = close + 1;
            continue;
        }
        if (c == u'%' && i + 1 < w.size() && w[i + 1].isLetter()) {
            // strftime: "%Y-%m-%d %H:%M:%S".
            year |= w[i + 1] == u'Y' || w[i + 1] == u'y';
            hour |= w[i + 1] == u'H';
            minute |= w[i + 1] == u'M';
            ++runs;
            i += 2;
            continue;
        }
        if (letters.contains(c)) {
            qsizetype j = i;
            while (j < w.size() && w[j] == c)
                ++j;
            // "Do": the day of the month as an ordinal.
            if ((c == u'D' || c == u'd') && j < w.size() && w[j] == u'o')
                ++j;
            year |= (c == u'y' || c == u'Y' || c == u'g') && j - i >= 2;
            hour |= (c == u'H' || c == u'h') && j - i == 2;
            minute |= c == u'm' && j - i == 2;
            ++runs;
            i = j;
            continue;
        }
        if (!QStringView(u"-_/.:, T").contains(c))
            return false;
        ++i;
    }
    return runs >= 2 && (year || (hour && minute));
}

bool isReference(QStringView value)
{
    QStringView v = value;
    while (!v.isEmpty() && QStringView(u"\"'`").contains(v.front()))
        v = v.mid(1);
    if (v.size() < 2)
        return false;
    // "${API_TOKEN}", "$(gh auth token)", "{replace with your token}", "{{token}}".
    if (v.startsWith(u"${") || v.startsWith(u"$("))
        return true;
    if (v.front() == u'{') {
        static const LazyRegex braces(QStringLiteral("^\\{+[A-Za-z_][\\w-]*\\}*[\"'`,;)]*$"));
        return braces.contains(v.toString());
    }
    // "$API_TOKEN", "%API_TOKEN%": a variable of the shell or of Windows.
    const auto variableName = [](QStringView n) {
        return !n.isEmpty() && std::all_of(n.cbegin(), n.cend(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        }) && !(n[0] >= u'0' && n[0] <= u'9');
    };
    qsizetype end = v.size();
    while (end > 0 && QStringView(u"\"'`;,)").contains(v[end - 1]))
        --end;
    const QStringView core = v.left(end);
    if (core.startsWith(u'$') && variableName(core.mid(1)))
        return true;
    return core.size() > 2 && core.startsWith(u'%') && core.endsWith(u'%')
           && variableName(core.mid(1, core.size() - 2));
}

bool isCodeValue(QStringView value)
{
    if (isReference(value))
        return true;
    qsizetype end = value.size();
    while (end > 0 && (value[end - 1] == u';' || value[end - 1] == u','))
        --end;
    const QStringView v = value.left(end);
    // "request.headers.get(", "os.environ[": a member of an object or a module.
    qsizetype i = 0;
    int names = 0;
    while (i < v.size() && isIdentifierStart(v[i])) {
        while (i < v.size() && isIdentifierUnit(v[i]))
            ++i;
        ++names;
        if (i < v.size() && v[i] == u'.' && i + 1 < v.size() && isIdentifierStart(v[i + 1]))
            ++i;
        else
            break;
    }
    if (names >= 2 && i < v.size() && (v[i] == u'(' || v[i] == u'['))
        return true;
    if (isCodeCall(v))
        return true;
    // A type where a parameter is declared ("password: str)") and the words
    // of code that a value never is ("if not api_key: raise ...").
    static const QSet<QString> words = {
        QStringLiteral("str"),   QStringLiteral("string"), QStringLiteral("String"),    QStringLiteral("bytes"),
        QStringLiteral("int"),   QStringLiteral("bool"),   QStringLiteral("boolean"),   QStringLiteral("number"),
        QStringLiteral("char*"), QStringLiteral("&str"),   QStringLiteral("SecretStr"), QStringLiteral("Optional[str]"),
        QStringLiteral("None"),  QStringLiteral("null"),   QStringLiteral("nil"),       QStringLiteral("undefined"),
        QStringLiteral("true"),  QStringLiteral("false"),  QStringLiteral("True"),      QStringLiteral("False"),
        QStringLiteral("raise"), QStringLiteral("return"), QStringLiteral("throw"),     QStringLiteral("await"),
        QStringLiteral("self"),  QStringLiteral("this"),   QStringLiteral("new"),       QStringLiteral("any"),
    };
    qsizetype coreEnd = v.size();
    while (coreEnd > 0 && QStringView(u"),;=").contains(v[coreEnd - 1]))
        --coreEnd;
    return words.contains(v.left(coreEnd).toString());
}

bool holdsPlaceholder(const QString& value)
{
    return value.contains(kPlaceholderStart) && ex().placeholder.contains(value);
}

bool leftAlone(const QString& value)
{
    return value.contains(kRedactedPrefix) || holdsPlaceholder(value) || isDocumentationPlaceholder(value);
}

// `s` without its last `n` characters.
QString dropLastCharacters(const QString& s, qsizetype n)
{
    if (n <= 0)
        return s;
    const qsizetype count = text::graphemeCount(s);
    if (n >= count)
        return QString();
    return text::graphemePrefix(s, count - n);
}

// Words of a text: runs of letters, numbers, "_" and "-".
QStringList wordsOf(const QString& s)
{
    QStringList words;
    QString cur;
    for (qsizetype i = 0; i < s.size();) {
        qsizetype len = 1;
        const char32_t c = codePointAt(s, i, &len);
        const bool wordChar =
            isLetter(c) || isNumber(c) || c == '_' || c == '-' || (!cur.isEmpty() && extendsCharacter(c));
        if (wordChar) {
            cur += QStringView(s).mid(i, len);
        } else if (!cur.isEmpty()) {
            words.append(cur);
            cur.clear();
        }
        i += len;
    }
    if (!cur.isEmpty())
        words.append(cur);
    return words;
}

bool startsWithLower(const QString& s, QLatin1StringView prefix)
{
    return s.left(prefix.size() * 2).toLower().startsWith(prefix);
}

// A word between angle brackets in documentation ("<password>",
// "<standard|e2ee>", "<API_KEY>"), quoted or not: what to type there, never
// the value itself.
bool isDocumentationPlaceholder(const QString& value)
{
    QStringView v(value);
    while (!v.isEmpty() && QStringView(u".,;)").contains(v.back()))
        v.chop(1);
    while (!v.isEmpty() && QStringView(u"\"'`").contains(v.front()))
        v = v.mid(1);
    while (!v.isEmpty() && QStringView(u"\"'`").contains(v.back()))
        v.chop(1);
    if (v.size() < 3 || v.size() > 64 || v.front() != u'<' || v.back() != u'>')
        return false;
    const QStringView inner = v.mid(1, v.size() - 2);
    return std::any_of(inner.cbegin(), inner.cend(), [](QChar c) { return c.isLetter(); })
           && std::none_of(inner.cbegin(), inner.cend(), [](QChar c) { return c == u'<' || c == u'>'; });
}

// A word of another notation than a password's: Markdown's links and
// embeds, templates and placeholders, escape codes, text of scripts without
// blanks, versions, chemical formulas, names of words.
bool isNotation(const QString& word)
{
    static const QStringView openers[] = {u"![", u"[[", u"{{", u"<%", u"{%"};
    for (QStringView o : openers)
        if (QStringView(word).startsWith(o))
            return true;
    if (word.endsWith(QLatin1StringView("]]")) || word.endsWith(QLatin1StringView("}}")))
        return true;
    if (isDocumentationPlaceholder(word) || holdsControl(word) || holdsUnspacedLetter(word))
        return true;
    // A file's name with the extension of a picture, a recording or a
    // document ("DSC04821.JPG", "Screenshot_20240402-093011.png").
    static const LazyRegex fileName(QStringLiteral(
        "(?i)^[^\\s/\\\\]+\\.(?:jpe?g|png|gif|webp|svg|heic|tiff?|bmp|pdf|md|txt|mp3|m4a|wav|ogg|webm|mp4|mov"
        "|docx?|xlsx?|pptx?|odt|csv|json|zip|excalidraw|canvas)(?:#[^\\s]*)?$"));
    if (fileName.contains(word))
        return true;
    // A keyword of EDN or Clojure (":file/name-format", ":journal/page-title-format"):
    // a setting's name, not its value.
    static const LazyRegex keyword(QStringLiteral("^`?:[a-z][a-z0-9.-]*(?:/[a-z][a-z0-9.-]*)?`?$"));
    if (word.startsWith(u':') || word.startsWith(QLatin1StringView("`:"))) {
        if (keyword.contains(word))
            return true;
    }
    return versionShape().contains(word) || isChemicalFormula(word) || isNameOfWords(word) || isNumberedName(word)
           || isCodeCall(word) || isDateFormat(word) || isKeyboardShortcut(word) || localeShape().contains(word);
}

// `s` without the punctuation of a sentence after it.
QStringView withoutClosingPunctuation(QStringView s)
{
    qsizetype end = s.size();
    while (end > 0 && QStringView(u".,;:!?)\"'”’»").contains(s[end - 1]))
        --end;
    return s.left(end);
}

// Whether a token-shaped value is an identifier rather than a secret: its
// shape (a UUID, a hash) or the words before it say so, and none of those
// words names a secret.
bool keptAsIdentifier(const QString& text, qsizetype at, const QString& value)
{
    if (isDigest(text, at, value))
        return true;
    const KeyWords kw = keyWordsBefore(text, at);
    // "IMG_20230714_183455_HDR_edited_v2_FINAL", a migration's name.
    return !kw.secret && (kw.identifier || looksLikeIdentifier(value) || isNameOfWords(value, true));
}

// --- judgements the table's row filters share (SecretPatterns.h) ---------------

// A sign that is a word ("is", "ist", "est", "は") rather than ":", "=" or a
// dash: what follows it may be prose.
bool isWordSign(QStringView sign)
{
    if (sign.trimmed().isEmpty())
        return false;
    return std::none_of(sign.cbegin(), sign.cend(), [](QChar c) {
        return c == u':' || c == u'=' || c == QChar(0xFF1A) || c == u'-' || c == QChar(0x2013) || c == QChar(0x2014)
               || c == QChar(0x2192);
    });
}

// Whether the value after a label and a word sign is prose: a date or a time,
// or a plain word (after a password's label, a word that says how it is).
// "The secret is butter.", "My metro token is valid until Friday.", "Das
// Passwort ist falsch".
bool ordinaryAfterWordSign(const QString& label, QStringView value)
{
    const QStringView core = withoutClosingPunctuation(value);
    if (core.isEmpty())
        return true;
    if (ex().dateOrTime.contains(core.toString()))
        return true;
    const bool word = std::all_of(core.cbegin(), core.cend(), [](QChar c) {
        return c.isLetter() || c.isMark() || c == u'-' || c == u'\'' || c == QChar(0x2019);
    });
    if (!word)
        return false;
    // "The master password is only in my head": a word of prose's grammar.
    const QString lower = core.toString().toLower();
    return !isPasswordLabel(label) || predicateWords().contains(lower) || functionWords().contains(lower);
}

// Whether the value at [start, end) of `text` is a word that says how a
// thing is with prose after it on its line ("Token: valid until Friday").
bool proseAfterLabel(QStringView text, qsizetype start, qsizetype end)
{
    if (!predicateWords().contains(withoutClosingPunctuation(text.mid(start, end - start)).toString().toLower()))
        return false;
    qsizetype lineEnd = end;
    while (lineEnd < text.size() && text[lineEnd] != u'\n')
        ++lineEnd;
    return text.mid(end, lineEnd - end).split(u' ', Qt::SkipEmptyParts).size() >= 2;
}

bool namesSecretItself(QStringView text, qsizetype start, qsizetype end)
{
    const QStringView value = text.mid(start, end - start);
    if (value.isEmpty() || !std::all_of(value.cbegin(), value.cend(), [](QChar c) {
            return c.isLetter() || c.isMark() || c == u'-' || QStringView(u"¿¡?!？！。、ー").contains(c);
        }))
        return false;
    static const char* const words[] = {
        "passw",       "kennw",      "contrase", "mot de passe", "senha", "wachtwoord", "hasło",   "haslo",
        "пароль",      "lösenord",   "losenord", "salasana",     "jelsz", "heslo",      "şifre",   "lozinka",
        "adgangskode", "passphrase", "passcode", "パスワード",   "密码",  "密碼",       "비밀번호"};
    const auto holdsWord = [](const QString& s) {
        return std::any_of(std::begin(words), std::end(words),
                           [&s](const char* w) { return s.contains(QString::fromUtf8(w)); });
    };
    if (holdsWord(value.toString().toLower()))
        return true;
    // "error.wrongPassword=Falsches Passwort": after a key of code (dotted,
    // or words run together), the password word within the next words.
    qsizetype keyEnd = start;
    while (keyEnd > 0 && QStringView(u"=: \t\"'").contains(text[keyEnd - 1]))
        --keyEnd;
    qsizetype keyStart = keyEnd;
    while (keyStart > 0 && (text[keyStart - 1].isLetterOrNumber() || QStringView(u"._-").contains(text[keyStart - 1])))
        --keyStart;
    const QStringView key = text.mid(keyStart, keyEnd - keyStart);
    bool camel = false;
    for (qsizetype i = 1; i < key.size(); ++i)
        camel |= key[i].isUpper() && key[i - 1].isLower();
    if (keyEnd == start || (keyStart > 0 && !text[keyStart - 1].isSpace()) || (!camel && !key.contains(u'.')))
        return false;
    qsizetype lineEnd = end;
    while (lineEnd < text.size() && text[lineEnd] != u'\n')
        ++lineEnd;
    const QList<QStringView> after = text.mid(end, lineEnd - end).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min<qsizetype>(after.size(), 2); ++i) {
        if (holdsWord(after[i].toString().toLower()))
            return true;
    }
    return false;
}

bool isFourToTenDigits(const QString& value) { return ex().digitsOnly.contains(value); }

bool isNumberLike(const QString& value) { return ex().numberLike.contains(value); }

bool isPublicAddress(const QString& value)
{
    const qsizetype n = value.size();
    if (n < 26 || n > 110)
        return false;
    // Each shape begins its own way; most tokens are turned away here.
    const char16_t first = value[0].unicode();
    const bool hexStart = n == 42 && first == u'0' && (value[1] == u'x');
    const bool moneroStart = (n == 95 || n == 106) && (first == u'4' || first == u'8');
    const bool bech32Start =
        std::any_of(std::begin(kBech32Prefixes), std::end(kBech32Prefixes),
                    [&value](const char* prefix) { return startsWithLower(value, QLatin1StringView(prefix)); });
    if ((hexStart || moneroStart || bech32Start) && ex().publicAddress.contains(value))
        return true;
    return (bech32Start && isBech32Address(value)) || (n <= 35 && isBase58Address(value));
}

// --- predicates -----------------------------------------------------------------

bool looksLikeToken(const QString& value, qsizetype minLength)
{
    const Shape sh = shapeOf(value);
    if (sh.characters < minLength)
        return false;
    if (value.contains(u' ') || value.startsWith(u'/') || startsWithLower(value, QLatin1StringView("http"))
        || startsWithLower(value, QLatin1StringView("www.")))
        return false;
    if (ex().isoDateStart.contains(value))
        return false;
    if (ex().uuid.contains(value) || ex().longHex.contains(value))
        return true;
    if (sh.dashes > 4 || double(sh.dashes) > 0.12 * double(sh.characters))
        return false;
    return sh.letter && sh.number;
}

bool looksLikePassword(const QString& value)
{
    if (value.isEmpty() || leftAlone(value) || value.contains(QLatin1StringView("://")) || value.contains(u'@'))
        return false;
    if (ex().digitsOnly.contains(value))
        return true;
    // A sentence's punctuation after the value is not part of its shape.
    qsizetype end = value.size();
    while (end > 0 && QStringView(u".,;:!?)\"'”’»").contains(value[end - 1]))
        --end;
    QStringView core = QStringView(value).left(end);
    // "(Windows/Linux)", "`Hunter22!`": what the brackets or backticks hold.
    if (core.size() > 2
        && ((core.front() == u'(' && core.back() == u')') || (core.front() == u'`' && core.back() == u'`')))
        core = core.mid(1, core.size() - 2);
    if (core.contains(u' ')) {
        for (QStringView word : core.split(u' ', Qt::SkipEmptyParts)) {
            // "ThinkPad X1", "Dell U2723QE": a model's code is no password.
            if (word.size() < core.size() && looksLikePassword(word.toString())
                && !ex().capitalsCode.contains(word.toString()))
                return true;
        }
        return false;
    }
    if (ex().numberLike.contains(core.toString()) || looksLikeIdentifier(core.toString()))
        return false;
    // AVM's products: "FRITZ!Box", "FRITZ!Repeater". A branch, a version,
    // a file's name.
    if (startsWithLower(core.toString(), QLatin1StringView("fritz!")) || isNotation(core.toString()))
        return false;
    bool letter = false;
    bool digit = false;
    bool symbol = false;
    for (QChar c : core) {
        letter |= c.isLetter();
        digit |= c.isDigit();
        symbol |= QStringView(u"!@#$%^&*+=~|<>?/\\€£§").contains(c);
    }
    return letter && (digit || symbol);
}

bool looksLikeIdentifier(const QString& value) { return ex().identifier.contains(value) || isPublicAddress(value); }

bool looksLikeStandaloneSecret(const QString& word)
{
    if (word.contains(QLatin1StringView("://")) || startsWithLower(word, QLatin1StringView("www."))
        || word.contains(u'@') || word.startsWith(u'#') || word.startsWith(u'/') || word.startsWith(u'['))
        return false;
    // The shape first: it turns most words away without an expression.
    const Shape sh = shapeOf(word);
    if (sh.symbol ? !sh.letter : !(sh.letter && sh.number))
        return false;
    if (sh.dashes > 2)
        return false;
    const bool shaped =
        (sh.upper && sh.lower)
        || (sh.number && (sh.upper && !sh.lower && sh.characters < 12 ? sh.characters >= 8 : sh.characters >= 12));
    if (!shaped || ex().bareDomain.contains(word) || ex().numberLike.contains(word) || ex().labelOnly.contains(word)
        || ex().path.contains(word) || looksLikeIdentifier(word) || isNotation(word))
        return false;
    // "`Center`", "<summary>Documents</summary>": code or an element of
    // HTML, judged by what it holds.
    if (word.size() > 2 && word.startsWith(u'`') && word.endsWith(u'`'))
        return looksLikeStandaloneSecret(word.mid(1, word.size() - 2));
    if (const std::optional<Regex::Match> m = ex().htmlElement.find(word); m && m->hasGroup(2))
        return looksLikeStandaloneSecret(m->group(2));
    // "age1m74wwsxtj.......w4drsvsyrjvuqlpga92": a value cut short to show
    // its shape, in documentation.
    if (word.contains(QLatin1StringView("...")) || word.contains(QChar(0x2026)))
        return false;
    // "Projects/", "|2|`0b`|`0b1110`|": a folder, a row of a table.
    if (word.endsWith(u'/') || (word.startsWith(u'|') && word.endsWith(u'|') && word.count(u'|') >= 3))
        return false;
    // "translation=Symbolleiste", "TZ=Europe/Berlin": a setting's name and
    // its value, which is judged alone.
    if (const std::optional<Regex::Match> m = ex().settingWord.find(word); m && m->hasGroup(1))
        return looksLikeStandaloneSecret(m->group(1));
    return true;
}

bool looksLikeSecretValue(const QString& value)
{
    // A label anywhere, not only at the start: "Code: [redacted]" on a line
    // of a context window is a masked line, not a two-word password.
    if (holdsPlaceholder(value) || value.contains(kRedactedPrefix) || value.contains(QLatin1StringView("://"))
        || startsWithLower(value, QLatin1StringView("www.")) || value.contains(u'@')
        || isDocumentationPlaceholder(value))
        return false;
    if (ex().digitsOnly.contains(value))
        return true;
    if (ex().numberLikeWithBlanks.contains(value))
        return false;
    const qsizetype words = value.split(u' ', Qt::SkipEmptyParts).size();
    if (words == 2)
        return text::graphemeCount(value) <= 24 && !value.endsWith(u':');
    if (words == 1) {
        const qsizetype n = text::graphemeCount(value);
        return n >= 6 && n <= 64;
    }
    return false;
}

} // namespace kestrin::Redactor

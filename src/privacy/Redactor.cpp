// The redaction engine: seven passes over a text (fixed patterns, assignment
// values, long opaque tokens, single-word lines, context windows, card numbers,
// IBANs), each collecting its findings on the text the previous pass left and
// rebuilding it once. Masking and redaction share every step; only what a
// finding is replaced with differs. The table the first pass tries and the
// words it is built from are in SecretPatterns.cpp, the checksums the card,
// IBAN and address judgements rest on in SecretChecksums.cpp.
#include "privacy/Redactor.h"

#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "privacy/LazyRegex.h"
#include "privacy/MatchGates.h"
#include "privacy/SecretChecksums.h"
#include "privacy/SecretPatterns.h"
#include "privacy/SecretVault.h"
#include "privacy/SeedWords.h"

#include <QCryptographicHash>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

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

// Whether a line holds one of kPhraseStems, in any case. A character
// outside ASCII may fold to a stem's letter, so one inside a stem counts as
// a match.
bool holdsPhraseStem(QStringView line)
{
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = line[i].unicode();
        if (u >= 'A' && u <= 'Z')
            u = char16_t(u + ('a' - 'A'));
        if (u != 'p' && u != 'm' && u != 'f' && u != 's' && u != 'z' && u < 0x80)
            continue;
        for (const char* stem : kPhraseStems) {
            qsizetype k = 0;
            for (; stem[k] && i + k < n; ++k) {
                char16_t c = line[i + k].unicode();
                if (c >= 0x80)
                    return true;
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + ('a' - 'A'));
                if (c != char16_t(stem[k]))
                    break;
            }
            if (!stem[k])
                return true;
        }
    }
    return false;
}

// Compiled the first time a text reaches it (most texts reach few).
LazyRegex compile(const QString& pattern, Regex::Options options = Regex::NoOptions)
{
    return LazyRegex(pattern, options);
}

// Every expression besides the pattern table, each compiled once.
struct Expressions {
    LazyRegex privateKeyEnd = compile(QStringLiteral("-----END [A-Z ]*PRIVATE KEY(?: BLOCK)?-----"));
    LazyRegex privateKeyBegin = compile(QStringLiteral("^-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----"));
    // A phrase after its label (and what it opens: "for the backup disk",
    // "(Ledger)"), to the end of its sentence (groups as in the
    // labelled-secrets row: label, sign, value).
    LazyRegex phrase = compile(
        QStringLiteral("(?i)\\b(%1)%2(?:[ \\t]*\\([^()\\n]{1,30}\\))?(%3)"
                       "(?:(?:now|still|noch|jetzt|maintenant|toujours|encore|ahora|todav[íi]a"
                       "|a[úu]n|ora|ancora|nu|nog|agora|ainda)[ \\t]+)?(\\S.*)")
            .arg(QString::fromUtf8(kPhraseLabels), QString::fromUtf8(kProseFor), QString::fromUtf8(kPhraseSign)));
    // A line that names a phrase and ends in a colon ("Recovery phrase:",
    // "The wallet's recovery phrase is written below:"): the phrase is on the
    // lines after it.
    LazyRegex phraseLabelLine =
        compile(QStringLiteral("(?i)\\b(?:%1)\\b[^\\n]{0,48}?[:：]$").arg(QString::fromUtf8(kPhraseLabels)));
    // The value after "=" or ":". The sign is matched rather than looked
    // behind for (the matches are the same, and a look-behind tried at every
    // position costs ten times as much); group 1 starts right after it.
    LazyRegex assignment = compile(QStringLiteral("[=:]([ \\t]*[\"'`]?)([A-Za-z0-9_\\-+/]{16,})"));
    LazyRegex longToken = compile(QStringLiteral("(?<![/=\\w+.\\-])[A-Za-z0-9_\\-]{32,}(?![\\w\\-/])"));
    LazyRegex singleWordLine = compile(QStringLiteral("(?m)^[ \\t]*(\\S{8,64})[ \\t]*$"));
    LazyRegex lines = compile(QStringLiteral("(?m)^[^\\n]*$"));
    // Context words, in two groups. Group 1 names a password, PIN or code
    // (in the languages of the label row): the lines after it hold secrets
    // whatever they look like. Group 2 names a place secrets are kept (wi-fi,
    // router, login, credentials, recovery, 2fa): the lines after it are
    // often ordinary, so only values shaped like passwords are taken there.
    // Group 3 is the password word in scripts without word boundaries.
    // Grouped by first letter, which finds the same places in half the time
    // (only whether a line holds one, and which kind, matters).
    LazyRegex contextWords = compile(QStringLiteral(
        "(?i)(?:\\b(p(?:ass(?:word|wd|code|ord|wort)|in|uk|wd?)|c(?:ontrase[ñn]a|lave|[óo]digo)|l[öo]senord"
        "|kennwort|door code|alarm code|mot de passe|mdp|senha|wachtwoord|has[łl]o|пароль|salasana|adgangskode"
        "|(?:backup|security|recovery) codes?)\\b"
        "|\\b(w(?:i-?fi|lan)|r(?:outer|ecovery)|credentials?|login|2fa|mfa)\\b"
        "|(パスワード|密[码碼]|口令|비밀번호|암호))"));
    // Words of a label that make any value after it a secret.
    LazyRegex secretLabelWords = compile(QStringLiteral(
        "(?i)(?:\\b(?:key|code|secret|token|pin|pass\\w*|pwd?|kennwort|clave|senha|wachtwoord|has[łl]o|пароль)\\b"
        "|パスワード|密[码碼]|비밀번호)"));
    LazyRegex labelledLine = compile(QStringLiteral("^(.{1,40}?[:=][ \\t]*)(\\S.{3,63})$"));
    LazyRegex card = compile(QStringLiteral("\\b(?:\\d[ -]?){13,19}\\b"));
    LazyRegex iban = compile(QStringLiteral("\\b[A-Z]{2}\\d{2}(?: ?[A-Z0-9]{4}){3,7}(?: ?[A-Z0-9]{1,4})?\\b"));
    LazyRegex placeholder = compile(QStringLiteral("\\{\\{secret_\\d+\\}\\}"));

    // Shapes of values, searched anywhere, the anchors doing the rest.
    LazyRegex isoDateStart = compile(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
    LazyRegex uuid =
        compile(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    LazyRegex longHex = compile(QStringLiteral("^[0-9a-fA-F]{32,}$"));
    LazyRegex bareDomain = compile(QStringLiteral("^[\\w-]+\\.[a-z]{2,5}$"));
    LazyRegex numberLike = compile(QStringLiteral("^[\\d\\-+./:()]+$"));
    LazyRegex numberLikeWithBlanks = compile(QStringLiteral("^[\\d\\-+./:() ]+$"));
    LazyRegex labelOnly = compile(QStringLiteral("^[\\w-]+:$"));
    LazyRegex digitsOnly = compile(QStringLiteral("^\\d{4,10}$"));
    LazyRegex oneToken = compile(QStringLiteral("^\\S{4,}$"));
    LazyRegex leadingFraction = compile(QStringLiteral("^\\d{2,5}/"));
    // Words in a sentence that look like a password and are not, in one
    // expression: numbers and dates, versions with a name before them
    // ("DSM7.2.1-69057", "OAuth2.0"), host names, codes of capitals and digits
    // (tickets, updates, models: "INC0012345", "KB5034441", "AES-256-GCM"),
    // screen sizes, product names led by a digit ("1Password"), machines
    // named in lower case with a short number ("build-server-03",
    // "admin@web-01"), numbers with their unit ("8443/tcp", "500GB"), paths.
    LazyRegex notAPasswordInProse = compile(
        QStringLiteral("^(?:[\\d\\-+./:()]+|\\d{4}-\\d{2}-\\d{2}.*"
                       "|[A-Za-z]{0,8}[-_]?[vV]?\\d+(?:\\.\\d+)+(?:[-+_.~][0-9A-Za-z.~+_-]*)?"
                       "|(?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,}|[A-Z0-9]+(?:[-_][A-Z0-9]+)*|\\d+[x×]\\d+|\\d{1,2}[A-Z][a-z]+"
                       "|(?:[\\w.+-]+@)?[a-z]+(?:-[a-z]+)*-\\d{1,3}|\\d[\\d.,:]*(?:[/x×]\\d+)?/?[A-Za-z/]{1,8}"
                       "|(?:[A-Za-z]:[\\\\/]|\\\\\\\\|~/|\\.{1,2}/).*)$|[\\\\/][^\\\\/]+[\\\\/]"));
    // Codes of capitals and digits, for the windows of wi-fi and logins.
    LazyRegex capitalsCode = compile(QStringLiteral("^[A-Z0-9]+(?:[-_][A-Z0-9]+)*$"));
    // A date or a time written with digits ("31.03.2025", "2025-03-31",
    // "12/26", "14:30").
    LazyRegex dateOrTime = compile(QStringLiteral("^(?:\\d{1,4}[-./]\\d{1,2}(?:[-./]\\d{1,4})?|\\d{1,2}:\\d{2})$"));
    // Identifiers shaped like tokens: UUIDs, hex runs in one case (commit
    // hashes, digests, checksums), and parcel tracking numbers (UPS, the
    // postal S10 form, DHL, Amazon) and vehicle numbers.
    LazyRegex identifier = compile(QStringLiteral(
        "^(?:[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}|[0-9a-f]{12,}|[0-9A-F]{12,}"
        "|1Z[0-9A-Z]{16}|[A-Z]{2}\\d{9}[A-Z]{2}|J?JD\\d{10,20}|TBA\\d{12}|[A-HJ-NPR-Z0-9]{17})$"));
    // Addresses of cryptocurrencies by their shape: Ethereum and its kin
    // ("0x" and 40 hex digits), Monero (95 or 106 characters of Base58 after
    // "4" or "8"), and Bech32 addresses of the lengths a payment address has
    // (a copy with a slip in its checksum is still an address).
    LazyRegex publicAddress =
        compile(QStringLiteral("^(?:0x[0-9a-fA-F]{40}|[48][0-9AB][1-9A-HJ-NP-Za-km-z]{93}(?:[1-9A-HJ-NP-Za-km-z]{11})?"
                               "|(?:bc|ltc)1[qp][02-9ac-hj-np-z]{38}(?:[02-9ac-hj-np-z]{20})?)$"));
    // A file path: a drive letter, a share, or a home or relative start.
    LazyRegex path = compile(QStringLiteral("^(?:[A-Za-z]:[\\\\/]|\\\\\\\\|~/|\\.{1,2}/)|[\\\\/][^\\\\/]+[\\\\/]"));
    // A 3-digit security code after a card on its line: after blanks and
    // separators, an optional expiry date and one short word.
    LazyRegex cvvAfterCard =
        compile(QStringLiteral("^[ \\t,;/|(\\-–]*(?:(?:[A-Za-z]{1,8}\\.?[ \\t:]*)?\\d{1,2}/\\d{2,4}[ "
                               "\\t,;|/(\\-–]*)?(?:[A-Za-z]{1,8}\\.?[ \\t:#]*)?(\\d{3})\\b(?![/.:\\d])"));

    // A whole label or placeholder, so that a cut never splits one.
    LazyRegex labelOrPlaceholder = compile(
        QStringLiteral("\\[redacted(?: key| token| private key| code| card| IBAN)?\\]|\\{\\{secret_\\d+\\}\\}"));
};

const Expressions& ex()
{
    static const Expressions e;
    return e;
}

const QString kRedactedPrefix = QStringLiteral("[redacted");
const QString kPlaceholderStart = QStringLiteral("{{secret_");

bool holdsPlaceholder(const QString& value)
{
    return value.contains(kPlaceholderStart) && ex().placeholder.contains(value);
}

// A finding whose value already carries a placeholder or a label is left
// alone, so masking twice gives what masking once gave, and masking leaves
// what redaction would leave.
bool isDocumentationPlaceholder(const QString& value);

bool leftAlone(const QString& value)
{
    return value.contains(kRedactedPrefix) || holdsPlaceholder(value) || isDocumentationPlaceholder(value);
}

// --- characters ------------------------------------------------------------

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

// --- notations that are not secrets ------------------------------------------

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
            return false;
    }
    return words >= 2 || (sep == u'/' && words == int(parts.size()));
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
    return versionShape().contains(word) || isChemicalFormula(word) || isNameOfWords(word);
}

// --- passes ------------------------------------------------------------------

QList<Regex::Match> privateKeyMatches(const LazyRegex& regex, const QString& text)
{
    // A begin line with no end line after it would make the lazy search run to
    // the end of the text for each one; nothing can match past the last end
    // line, so the search stops there. The matches are the same.
    if (!text.contains(QLatin1StringView("PRIVATE KEY")))
        return {};
    const QList<Regex::Match> ends = ex().privateKeyEnd.findAll(text);
    if (ends.isEmpty())
        return {};
    const qsizetype limit = ends.last().end;
    if (limit == text.size())
        return regex.findAll(text);
    QList<Regex::Match> found = regex.findAll(text.left(limit));
    for (Regex::Match& m : found)
        m.subject = text;
    return found;
}

// A match found in text.mid(offset) moved to its place in `text`.
Regex::Match shifted(Regex::Match m, qsizetype offset, const QString& text)
{
    for (qsizetype g = 0; g < m.groupStarts.size(); ++g) {
        if (m.groupStarts[g] >= 0) {
            m.groupStarts[g] += offset;
            m.groupEnds[g] += offset;
        }
    }
    m.start += offset;
    m.end += offset;
    m.subject = text;
    return m;
}

// Matches of an expression whose matches never cross a "\n" and always begin
// a word with one of `stems` (lower-case ASCII), in any case, or with a
// character outside ASCII. The expression is tried only at the places where
// such a word can begin, hopping over the rest: trying a long
// case-insensitive alternation at every position of a long text is most of
// the cost of masking; the matches are the same. `findIn` gets each line and
// those places, in the line (none: anywhere).
using Starts = QList<qsizetype>;

using LineFinder = QList<Regex::Match> (*)(const LazyRegex& regex, const QString& line, const Starts* starts);

// The first match in `line` that begins at or after `at`; with `starts`, the
// first beginning at one of them.
std::optional<Regex::Match> firstFrom(const LazyRegex& regex, const QString& line, const Starts* starts, qsizetype at)
{
    if (!starts)
        return regex.find(line, at);
    return regex.findAt(line, 0, line.size(), *starts, at);
}

// What findAll gives, trying only the places where a match can begin.
QList<Regex::Match> allFrom(const LazyRegex& regex, const QString& line, const Starts* starts)
{
    if (!starts)
        return regex.findAll(line);
    QList<Regex::Match> found;
    for (qsizetype at = 0;;) {
        std::optional<Regex::Match> m = firstFrom(regex, line, starts, at);
        if (!m)
            break;
        at = m->end > m->start ? m->end : m->end + 1;
        found.append(std::move(*m));
    }
    return found;
}

// Stems (lower-case ASCII) by their first letter, in either case.
class StemTable {
public:
    StemTable(std::initializer_list<const char*> stems)
    {
        for (const char* stem : stems) {
            const uchar first = uchar(stem[0]);
            byFirst_[first].push_back(stem);
            if (first >= 'a' && first <= 'z')
                byFirst_[first - 'a' + 'A'].push_back(stem);
        }
    }
    const std::vector<const char*>& startingWith(char16_t u) const { return byFirst_[u]; }

private:
    std::vector<const char*> byFirst_[128];
};

// The places of `line` where a word holding one of `stems` can begin. On a
// line with characters outside ASCII, case folding reaches further ("ß" is
// "ss", "ſ" is "s"), so a stem that meets one of them before it ends counts
// as found, and so does every such character that begins a character. Null
// when so many places are left that searching the whole line costs less.
const Starts* stemStarts(QStringView line, const StemTable& stems, Starts& starts)
{
    starts.clear();
    const qsizetype n = line.size();
    const QChar* units = line.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i].unicode();
        if (u >= 0x80) {
            if (!(QChar::isLowSurrogate(u) && i > 0 && units[i - 1].isHighSurrogate()))
                starts.append(i);
            continue;
        }
        const std::vector<const char*>& candidates = stems.startingWith(u);
        if (candidates.empty() || (i > 0 && text::isAsciiWordCharacter(units[i - 1].unicode())))
            continue;
        for (const char* stem : candidates) {
            qsizetype k = 1;
            bool wide = false;
            while (stem[k] && i + k < n) {
                char16_t c = units[i + k].unicode();
                if (c >= 0x80) {
                    wide = true;
                    break;
                }
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + ('a' - 'A'));
                if (c != char16_t(stem[k]))
                    break;
                ++k;
            }
            if (wide || !stem[k]) {
                starts.append(i);
                break;
            }
        }
    }
    // An attempt at one place costs a few places of a search.
    return starts.size() * 4 <= n ? &starts : nullptr;
}

// `gate`, when given, turns away lines the expression cannot match in.
QList<Regex::Match> lineLocalMatches(const LazyRegex& regex, const QString& text, const StemTable& stems,
                                     LineFinder findIn = allFrom, bool (*gate)(QStringView line) = nullptr)
{
    QList<Regex::Match> found;
    Starts starts;
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    while (lineStart <= n) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView view = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const Starts* places = stemStarts(view, stems, starts);
        if ((!places || !starts.isEmpty()) && (!gate || gate(view))) {
            for (Regex::Match& m : findIn(regex, view.toString(), places))
                found.append(shifted(std::move(m), lineStart, text));
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

// Beginnings of the labels of the labelled-secrets row and of the context words.
const StemTable kLabelStems = {"pass", "pw",   "secr", "toke", "api",  "priv",  "pin",   "puk",   "reco",   "otp",
                               "cvv",  "cvc",  "seed", "mnem", "wif",  "wi-f",  "wlan",  "contr", "clav",   "lose",
                               "kenn", "mot ", "mdp",  "codi", "senh", "salas", "paro",  "wach",  "hasl",   "lozi",
                               "adga", "jels", "hesl", "sifr", "phra", "fras",  "herst", "wiede", "geheim", "back"};
const StemTable kContextStems = {"wif",  "wi-f", "wlan", "rout", "reco", "pass", "pin",  "puk",   "pw",   "contr",
                                 "clav", "cred", "codi", "lose", "logi", "kenn", "door", "alar",  "back", "secu",
                                 "2fa",  "mfa",  "mot ", "mdp",  "senh", "wach", "hasl", "salas", "adga"};

// The password in the user part of an address ("postgres://admin:S3cr3t@db").
// The user part ends at "@" and holds no "/", "?", "#" or blank; the password
// follows its first ":".
QList<Replacement> addressPasswords(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const qsizetype n = text.size();
    const QLatin1StringView separator("://");
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + 3)) {
        qsizetype scheme = at;
        while (scheme > 0 && text::isUrlSchemeCharacter(text[scheme - 1].unicode()))
            --scheme;
        if (scheme == at || !text[scheme].isLetter())
            continue;
        auto inUserPart = [&text](qsizetype i) {
            const QChar c = text[i];
            return !c.isSpace() && c != u'/' && c != u'?' && c != u'#' && c != u'@';
        };
        qsizetype i = at + 3;
        while (i < n && inUserPart(i) && text[i] != u':')
            ++i;
        if (i >= n || text[i] != u':')
            continue;
        const qsizetype start = ++i;
        while (i < n && inUserPart(i))
            ++i;
        if (i >= n || text[i] != u'@' || i == start)
            continue;
        // A password may hold "@" itself ("p@ss@db"): the user part ends at
        // the last "@" before the host.
        for (qsizetype k = i + 1; k < n && inUserPart(k) && text[k] != u':'; ++k) {
            if (k + 1 < n && text[k + 1] == u'@')
                i = k + 1;
        }
        const QString value = text.mid(start, i - start);
        if (!leftAlone(value))
            found.append({start, i, replace(value, Label::redacted)});
    }
    return found;
}

// `s` without the punctuation of a sentence after it.
QStringView withoutClosingPunctuation(QStringView s)
{
    qsizetype end = s.size();
    while (end > 0 && QStringView(u".,;:!?)\"'”’»").contains(s[end - 1]))
        --end;
    return s.left(end);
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

// Where the sentence that begins at `from` ends: before ".", "!", "?" or "…"
// followed by a blank or the end of the line, less the blanks before it.
qsizetype sentenceEnd(QStringView line, qsizetype from)
{
    qsizetype end = line.size();
    for (qsizetype i = from; i < line.size(); ++i) {
        const QChar c = line[i];
        const bool stop = c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
        if (stop && (i + 1 == line.size() || line[i + 1].isSpace())) {
            end = i;
            break;
        }
    }
    while (end > from && line[end - 1].isSpace())
        --end;
    return end;
}

// Whether the words after a phrase's label and "is" read as a passphrase
// rather than as prose: three or more words, none of them a word of prose's
// grammar, and the first not one that says how the phrase is. A recovery
// phrase of twelve words or more always is one.
bool readsAsPhrase(const QList<QStringView>& words)
{
    if (words.size() >= 12)
        return true;
    if (words.size() < 3 || predicateWords().contains(words.first().toString().toLower()))
        return false;
    return std::none_of(words.cbegin(), words.cend(), [](QStringView w) {
        return functionWords().contains(withoutClosingPunctuation(w).toString().toLower());
    });
}

// How many of `words` are words of prose's grammar, and how many say how a
// thing is.
int countOf(const QList<QStringView>& words, const QSet<QString>& set)
{
    return int(std::count_if(words.cbegin(), words.cend(), [&set](QStringView w) {
        return set.contains(withoutClosingPunctuation(w).toString().toLower());
    }));
}

// Whether the words after a phrase's label and a sign are prose, not the
// phrase: the first says how the phrase is ("stored in 1Password") or where
// it is ("see 1Password", "in the safe"), or two or more are words of
// prose's grammar ("written on the paper in the safe").
bool readsAsProse(const QList<QStringView>& words)
{
    // Words that point elsewhere: "see 1Password", "in the safe".
    static const QSet<QString> pointers = {
        QStringLiteral("see"),  QStringLiteral("siehe"), QStringLiteral("voir"),  QStringLiteral("ver"),
        QStringLiteral("vedi"), QStringLiteral("zie"),   QStringLiteral("veja"),  QStringLiteral("ask"),
        QStringLiteral("frag"), QStringLiteral("check"), QStringLiteral("in"),    QStringLiteral("im"),
        QStringLiteral("dans"), QStringLiteral("nel"),   QStringLiteral("nella"), QStringLiteral("em"),
        QStringLiteral("op"),   QStringLiteral("auf"),   QStringLiteral("bei"),   QStringLiteral("chez"),
    };
    if (words.isEmpty())
        return false;
    // Twelve words or more are a recovery phrase, unless they are a sentence
    // ("choose a long one and store it in the password manager, not here").
    const int grammar = countOf(words, functionWords());
    if (words.size() >= 12)
        return grammar >= 3;
    const QString first = withoutClosingPunctuation(words.first()).toString().toLower();
    if (words.size() > 1 && pointers.contains(first))
        return true;
    // "correct horse battery staple": four words or more that say nothing
    // of how the phrase is, after a first one that might.
    if (words.size() > 1 && predicateWords().contains(first))
        return words.size() < 4 || grammar > 0 || countOf(words, predicateWords()) > 1;
    return grammar >= 2;
}

// Units that join settings on one line ("a=1,b=2", "a=1&b=2", "a=1;b=2").
bool isValueSeparator(QChar c) { return c == u',' || c == u';' || c == u'&' || c == u'|'; }

// Where a value that runs up to `end` ends without the blanks and the one
// separator before what follows it.
qsizetype withoutSeparatorBefore(QStringView line, qsizetype start, qsizetype end)
{
    while (end > start && line[end - 1].isSpace())
        --end;
    if (end > start && isValueSeparator(line[end - 1]))
        --end;
    return end;
}

// Labels that name a password itself, in the languages of the label row:
// what follows them may be a passphrase of ordinary words.
bool namesPassword(const QString& label)
{
    static const QSet<QString> words = {
        QStringLiteral("password"),
        QStringLiteral("passwort"),
        QStringLiteral("passwd"),
        QStringLiteral("passphrase"),
        QStringLiteral("pwd"),
        QStringLiteral("passord"),
        QStringLiteral("passordet"),
        QStringLiteral("kennwort"),
        QStringLiteral("mot de passe"),
        QStringLiteral("mdp"),
        QStringLiteral("contraseña"),
        QStringLiteral("contrasena"),
        QStringLiteral("senha"),
        QStringLiteral("wachtwoord"),
        QStringLiteral("hasło"),
        QStringLiteral("haslo"),
        QStringLiteral("пароль"),
        QStringLiteral("lösenord"),
        QStringLiteral("losenord"),
        QStringLiteral("lösenordet"),
        QStringLiteral("losenordet"),
        QStringLiteral("salasana"),
        QStringLiteral("jelszó"),
        QStringLiteral("jelszo"),
        QStringLiteral("heslo"),
        QStringLiteral("şifre"),
        QStringLiteral("sifre"),
        QStringLiteral("lozinka"),
        QStringLiteral("adgangskode"),
        QStringLiteral("adgangskoden"),
        QStringLiteral("parola d'ordine"),
    };
    return words.contains(label.toLower());
}

// A passphrase of ordinary words after a password's label ("Kennwort: Tanne
// Wolke Fahrrad Spiegel", "Password: \"correct horse battery staple\""):
// three to eleven words of letters to the end of the sentence (or inside the
// quotes), none a word of prose's grammar, none but the first one that says
// how a thing is (and that one only before three more words). After a word
// instead of a sign, only words that read as a phrase. `m` is a match of the
// labelled-secrets row; its value is moved over the words when they qualify.
bool passphraseAfterPassword(const QString& text, Regex::Match& m)
{
    constexpr int value = 3;
    if (!m.hasGroup(1) || !m.hasGroup(value) || !namesPassword(m.group(1)))
        return false;
    qsizetype from = m.groupStarts[value];
    qsizetype lineEnd = text.indexOf(u'\n', from);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView line = QStringView(text).left(lineEnd);
    qsizetype end = sentenceEnd(line, from);
    static const QString opening = QStringLiteral("\"“„'‘«");
    static const QString closing = QStringLiteral("\"”“'’»");
    if (from < line.size() && opening.contains(line[from])) {
        qsizetype close = from + 1;
        while (close < line.size() && !closing.contains(line[close]))
            ++close;
        if (close == line.size())
            return false;
        ++from;
        end = close;
    }
    if (end <= from)
        return false;
    const QList<QStringView> words = line.mid(from, end - from).split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 3 || words.size() > 11)
        return false;
    // Words of letters; only the last may carry a sentence's punctuation
    // ("folder: Notes, edited today" is a list of labels and values).
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QStringView core = i + 1 == words.size() ? withoutClosingPunctuation(words[i]) : words[i];
        if (core.isEmpty() || !std::all_of(core.cbegin(), core.cend(), [](QChar c) {
                return c.isLetter() || c.isMark() || c == u'-' || c == u'\'' || c == QChar(0x2019);
            }))
            return false;
    }
    if (isWordSign(m.group(2)) ? !readsAsPhrase(words) : countOf(words, functionWords()) > 0)
        return false;
    // "correct horse battery staple", "cheval correct pile agrafe": one word
    // that might say how a thing is, among four or more that don't.
    const int how = countOf(words, predicateWords());
    if (how > 1 || (how == 1 && words.size() < 4))
        return false;
    m.groupStarts[value] = from;
    m.groupEnds[value] = end;
    m.end = end;
    return true;
}

// Matches of the labelled-secrets row in one line. A value ends before the
// next label glued to it ("api_key=sk-...,password: hunter22"): a match
// taking the whole run of non-blanks would hide the second label from the
// search and leave its value in the clear. So the search goes on from inside
// each value, and a value is cut where the next match begins. After a word
// instead of a sign ("is", "ist" ...), a plain word or a date is prose, not a
// value. A passphrase after its label ("ssh key passphrase: velvet tractor
// orbit pancake") is taken to the end of its sentence, not only its first
// word; after a word instead of a sign only when it reads as a phrase.
QList<Regex::Match> labelledIn(const LazyRegex& regex, const QString& line, const Starts* starts)
{
    constexpr int value = 3;
    QList<Regex::Match> found;
    for (qsizetype at = 0;;) {
        const std::optional<Regex::Match> m = firstFrom(regex, line, starts, at);
        if (!m || !m->hasGroup(value))
            break;
        at = m->groupStarts[value];
        // "Lösenord — folder: Notes": a label of its own is no value.
        const QString v = m->group(value);
        const bool label = v.endsWith(u':') && v.size() > 1
                           && std::all_of(v.cbegin(), v.cend() - 1, [](QChar c) { return c.isLetter(); });
        // "Token: valid until Friday": a word that says how it is, and
        // prose after it.
        const bool prose = proseAfterLabel(line, m->groupStarts[value], m->groupEnds[value]);
        Regex::Match words = *m;
        if (passphraseAfterPassword(line, words))
            found.append(words);
        else if (!label && !prose && (!isWordSign(m->group(2)) || !ordinaryAfterWordSign(m->group(1), v)))
            found.append(*m);
    }
    // Every phrase label holds one of these words, which a plain search finds
    // (in any case) in a fraction of the time the expression takes.
    const bool mayHoldPhrase = holdsPhraseStem(line);
    for (Regex::Match p : mayHoldPhrase ? ex().phrase.findAll(line) : QList<Regex::Match>()) {
        qsizetype from = p.groupStarts[value];
        qsizetype end = sentenceEnd(line, from);
        // A quoted phrase ends at its closing quote.
        static const QString opening = QStringLiteral("\"“„'‘«");
        static const QString closing = QStringLiteral("\"”“'’»");
        if (opening.contains(line[from])) {
            qsizetype close = from + 1;
            while (close < line.size() && !closing.contains(line[close]))
                ++close;
            if (close < line.size()) {
                ++from;
                end = close;
            }
        }
        const QList<QStringView> words = QStringView(line).mid(from, end - from).split(u' ', Qt::SkipEmptyParts);
        if (end <= from)
            continue;
        if (isWordSign(p.group(2)) ? !readsAsPhrase(words) : readsAsProse(words)) {
            // Prose after the label ("Seed phrase: see the paper in the
            // safe"): neither the phrase nor its first word is a secret.
            found.removeIf([&p](const Regex::Match& m) { return m.start == p.start; });
            continue;
        }
        p.groupStarts[value] = from;
        p.groupEnds[value] = end;
        p.end = end;
        // In place of the row's matches inside it: the same label, which
        // took one word, or a label word inside the phrase's own label
        // ("Frase de contraseña = ...").
        found.removeIf([&p](const Regex::Match& m) { return m.start >= p.start && m.start < p.groupStarts[value]; });
        found.append(std::move(p));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Regex::Match& a, const Regex::Match& b) { return a.start < b.start; });
    for (qsizetype i = 0; i + 1 < found.size(); ++i) {
        Regex::Match& m = found[i];
        const qsizetype next = found[i + 1].start;
        if (next >= m.groupEnds[value])
            continue;
        m.groupEnds[value] = m.end = withoutSeparatorBefore(line, m.groupStarts[value], next);
    }
    // A value that ends in a label of its own glued by a separator
    // ("abcd1234;login:") ends before that separator.
    for (Regex::Match& m : found) {
        const qsizetype from = m.groupStarts[value];
        qsizetype i = m.groupEnds[value];
        if (i - from < 2 || line[i - 1] != u':')
            continue;
        --i;
        while (i > from && line[i - 1].isLetter())
            --i;
        if (i < m.groupEnds[value] - 1 && i > from && isValueSeparator(line[i - 1]))
            m.groupEnds[value] = m.end = withoutSeparatorBefore(line, from, i);
    }
    // A value cut short by the next label ("pin::pin: 1234") is no value.
    found.removeIf([](const Regex::Match& m) { return m.groupEnds[value] - m.groupStarts[value] < 4; });
    return found;
}

// What may stand between two words of a seed phrase: blanks and line breaks,
// with at most one list number ("2.", "#3", "4)") or bullet among them; no
// letters, no commas, no label's colon.
bool isSeedGap(QStringView gap)
{
    if (gap.isEmpty() || gap.size() > 12)
        return false;
    const QStringView mark = gap.trimmed();
    if (mark.isEmpty())
        return true;
    if (mark.size() == 1 && (mark[0] == u'-' || mark[0] == u'*' || mark[0] == QChar(0x2022)))
        return gap[0].isSpace();
    qsizetype i = mark.startsWith(u'#') ? 1 : 0;
    const qsizetype digits = i;
    while (i < mark.size() && mark[i] >= u'0' && mark[i] <= u'9')
        ++i;
    if (i == digits || i - digits > 2)
        return false;
    if (i < mark.size() && (mark[i] == u'.' || mark[i] == u')' || mark[i] == u':'))
        ++i;
    return i == mark.size() && gap[0].isSpace();
}

// Twelve or more words of the seed-phrase list in a row, split only by
// blanks, line breaks and list numbers: a wallet's recovery phrase written
// without a label ("legal winner thank ...", or "1. abandon" on 12 lines).
// Each line's stretch of the run is masked whole, so a numbered list keeps
// its numbers. Prose breaks such a run within a few words (the, and, is ...
// are not on the list), and a list of things is split by commas.
QList<Replacement> seedPhrases(const QString& text, const Replace& replace)
{
    // A word already masked or swapped for a placeholder (the vault swaps
    // the words it knows before the search) still counts towards the run.
    struct Word {
        qsizetype start;
        qsizetype end;
        bool sealed;
    };
    QList<Replacement> found;
    QList<Word> run;
    const QStringView view(text);
    const auto flush = [&] {
        if (run.size() >= 12) {
            // Each stretch of words in clear on one line becomes one finding.
            for (qsizetype i = 0; i < run.size();) {
                if (run[i].sealed) {
                    ++i;
                    continue;
                }
                qsizetype j = i;
                while (j + 1 < run.size() && !run[j + 1].sealed
                       && !view.mid(run[j].end, run[j + 1].start - run[j].end).contains(u'\n'))
                    ++j;
                const QString value = text.mid(run[i].start, run[j].end - run[i].start);
                found.append({run[i].start, run[j].end, replace(value, Label::redacted)});
                i = j + 1;
            }
        }
        run.clear();
    };
    const auto glued = [&text](qsizetype at) {
        if (at < 0 || at >= text.size())
            return false;
        const QChar c = text[at];
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'[' || c == u']' || c == u'{' || c == u'}'
               || c.isMark();
    };
    const auto add = [&](qsizetype start, qsizetype end, bool sealed) {
        if (!run.isEmpty() && !isSeedGap(view.mid(run.last().end, start - run.last().end)))
            flush();
        run.append({start, end, sealed});
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if ((text[i] == u'[' || text[i] == u'{') && gates::mayHoldLabel(view.mid(i, 24))) {
            const std::optional<Regex::Match> m = ex().labelOrPlaceholder.find(text.mid(i, 24));
            if (m && m->start == 0 && !glued(i - 1) && !glued(i + m->end)) {
                add(i, i + m->end, true);
                i += m->end;
                continue;
            }
        }
        if (!text::isAsciiLetter(text[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && text::isAsciiLetter(text[end].unicode()))
            ++end;
        if (!glued(i - 1) && !glued(end) && SeedWords::isWord(view.mid(i, end - i)))
            add(i, end, false);
        else
            flush();
        i = end;
    }
    flush();
    return found;
}

// Header cells that name a column of passwords, and of PINs or codes (whose
// cells are masked only when they are 4 to 10 digits: a "Pin" column of a
// wiring table stays).
const LazyRegex& passwordHeader()
{
    static const LazyRegex r = compile(QStringLiteral(
        "(?i)^(?:password|passwort|passwd|pwd|pw|pass|secret|token|api key|kennwort|clave|contrase[ñn]a|senha"
        "|wachtwoord|has[łl]o|пароль|l[öo]senord|mot de passe|mdp|salasana|adgangskode|parola d'ordine"
        "|パスワード|密[码碼]|비밀번호)s?$"));
    return r;
}

const LazyRegex& codeHeader()
{
    static const LazyRegex r = compile(
        QStringLiteral("(?i)^(?:pin|pins|pin code|pincode|passcode|door code|alarm code|access code|c[óo]digo)$"));
    return r;
}

// Whether a cell can be one of those headers: it begins with a letter one
// of them begins with, in any case, or with a character outside ASCII
// (which case folding may take to one). Most cells are passed over without
// the expressions.
bool mayNameColumn(QStringView cell)
{
    const char16_t u = cell.isEmpty() ? 0 : cell[0].unicode();
    if (u >= 0x80)
        return true;
    const char16_t lower = u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    return lower != 0 && QStringView(u"pstakcwhlmd").contains(QChar(lower));
}

// The cells of a line split at `sep`, as ranges of the text.
QList<std::pair<qsizetype, qsizetype>> cellsOf(const QString& text, qsizetype start, qsizetype end, QChar sep)
{
    QList<std::pair<qsizetype, qsizetype>> cells;
    qsizetype from = start;
    for (qsizetype i = start; i <= end; ++i) {
        if (i == end || text[i] == sep) {
            cells.append({from, i});
            from = i + 1;
        }
    }
    return cells;
}

// A cell's range without blanks, quotes and emphasis around it.
std::pair<qsizetype, qsizetype> trimmedCell(const QString& text, std::pair<qsizetype, qsizetype> cell)
{
    auto [from, to] = cell;
    const auto around = [](QChar c) {
        return c.isSpace() || c == u'"' || c == u'\'' || c == u'`' || c == u'*' || c == u'_';
    };
    while (from < to && around(text[from]))
        ++from;
    while (to > from && around(text[to - 1]))
        --to;
    return {from, to};
}

// Tables with a column named for passwords, in Markdown, tab- or
// comma-separated form ("| Site | User | Password |", "site,user,password"):
// the cells of that column in the rows below the header, to the end of the
// table (a line without the separator).
QList<Replacement> tableColumns(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const qsizetype n = text.size();
    QChar sep;
    int column = -1;
    bool codes = false;
    for (qsizetype lineStart = 0; lineStart < n;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (column >= 0 && !line.contains(sep))
            column = -1;
        if (column >= 0) {
            const auto cells = cellsOf(text, lineStart, lineEnd, sep);
            if (column < cells.size()) {
                const auto [from, to] = trimmedCell(text, cells[column]);
                const QString value = text.mid(from, to - from);
                const bool rule = std::all_of(value.cbegin(), value.cend(),
                                              [](QChar c) { return c == u'-' || c == u':' || c == u'='; });
                if (!value.isEmpty() && !rule && !leftAlone(value) && (!codes || ex().digitsOnly.contains(value)))
                    found.append({from, to, replace(value, Label::redacted)});
            }
        } else if (line.size() <= 240) {
            for (const QChar candidate : {QChar(u'|'), QChar(u'\t'), QChar(u';'), QChar(u',')}) {
                if (!line.contains(candidate))
                    continue;
                const auto cells = cellsOf(text, lineStart, lineEnd, candidate);
                for (qsizetype c = 0; c < cells.size() && column < 0; ++c) {
                    const auto [from, to] = trimmedCell(text, cells[c]);
                    if (to - from == 0 || to - from > 24)
                        continue;
                    if (!mayNameColumn(QStringView(text).mid(from, to - from))
                        || !gates::mayNameColumn(QStringView(text).mid(from, to - from)))
                        continue;
                    const QString cell = text.mid(from, to - from);
                    if (passwordHeader().matchesWhole(cell) || codeHeader().matchesWhole(cell)) {
                        column = int(c);
                        codes = !passwordHeader().matchesWhole(cell);
                        sep = candidate;
                    }
                }
                break;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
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

// Matches of an expression whose matches never cross a "\n", found only in
// the lines of `text` that hold one of `hints` (`hinted`: their lines).
using LineRanges = QList<std::pair<qsizetype, qsizetype>>;

// Every hint of the pattern table, the hints of each row (by their place in
// `hints`), and for the first two characters of each hint of two or more,
// the hints that begin with them.
struct HintTable {
    QStringList hints;
    std::vector<std::vector<int>> rows;
    std::vector<quint64> pairBits = std::vector<quint64>((1 << 16) / 64); // the pairs that begin a hint
    QHash<quint32, QList<int>> pairs;
    QList<int> singles; // hints of one character
};

quint32 pairKey(char16_t a, char16_t b) { return (quint32(a & 0xFF) << 8) | quint32(b & 0xFF); }

const HintTable& hintTable()
{
    static const HintTable table = [] {
        HintTable t;
        // Each hint's place, looked up rather than searched for: many rows
        // share hints, and a search per hint would be quadratic.
        QHash<QString, int> places;
        for (const Pattern& p : patterns()) {
            std::vector<int>& row = t.rows.emplace_back();
            for (const QString& hint : p.hints) {
                auto at = places.constFind(hint);
                if (at == places.cend()) {
                    at = places.insert(hint, int(t.hints.size()));
                    t.hints.append(hint);
                }
                row.push_back(*at);
            }
        }
        for (int h = 0; h < t.hints.size(); ++h) {
            const QString& hint = t.hints[h];
            if (hint.size() >= 2) {
                const quint32 key = pairKey(hint[0].unicode(), hint[1].unicode());
                t.pairs[key].append(h);
                t.pairBits[key / 64] |= quint64(1) << (key % 64);
            } else {
                t.singles.append(h);
            }
        }
        return t;
    }();
    return table;
}

// A unit of text.toLower() at the same place, where lower-casing keeps the
// length (see hintLines). Surrogates stay as they are: no hint holds one.
char16_t lowerUnit(char16_t u)
{
    if (u < 0x80)
        return u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    if (QChar::isSurrogate(u))
        return u;
    return char16_t(QChar::toLower(char32_t(u)));
}

// The lines of `text` that hold each hint of the table in any case, each line
// once per hint (indexed as the table's hints), found in one walk over the
// text. Hints are compared with the text lower-cased a unit at a time: a
// search that ignores case costs several times as much, once per hint. Only
// a dotted capital I lower-cases to two units; where one is in the text,
// positions would not carry over, and the caller runs every row on the whole
// text instead.
std::vector<LineRanges> hintLines(const QString& text)
{
    const HintTable& table = hintTable();
    std::vector<LineRanges> found(table.hints.size());
    const QChar* u = text.constData();
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    qsizetype lineEnd = -1;
    const auto record = [&](int hint, qsizetype at) {
        LineRanges& lines = found[hint];
        if (!lines.isEmpty() && lines.last().first == lineStart)
            return;
        if (lineEnd < at) {
            lineEnd = text.indexOf(u'\n', at);
            if (lineEnd < 0)
                lineEnd = n;
        }
        lines.append({lineStart, lineEnd});
    };
    char16_t next = n > 0 ? lowerUnit(u[0].unicode()) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = next;
        if (c == u'\n') {
            lineStart = i + 1;
            if (i + 1 < n)
                next = lowerUnit(u[i + 1].unicode());
            continue;
        }
        for (int h : table.singles) {
            if (c == table.hints[h][0])
                record(h, i);
        }
        if (i + 1 >= n)
            break;
        next = lowerUnit(u[i + 1].unicode());
        const quint32 key = pairKey(c, next);
        if (!(table.pairBits[key / 64] & (quint64(1) << (key % 64))))
            continue;
        for (int h : *table.pairs.constFind(key)) {
            const QString& hint = table.hints[h];
            if (i + hint.size() > n)
                continue;
            qsizetype k = 0;
            while (k < hint.size() && lowerUnit(u[i + k].unicode()) == hint[k].unicode())
                ++k;
            if (k == hint.size())
                record(h, i);
        }
    }
    return found;
}

// Matches in some lines of `text` (ranges in order). Neighbouring lines
// are searched together: one search of a stretch costs less than one per
// line. A few rows' values may run on into the next line of a stretch (a
// quoted or tagged value), so which lines are searched together is part of
// what they find: a gate judges a whole stretch, never drops a line of it.
QList<Regex::Match> matchesInLines(const LazyRegex& regex, const QString& text, const LineRanges& lines,
                                   bool (*gate)(QStringView searched) = nullptr)
{
    LineRanges merged;
    for (const auto& range : lines) {
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    QList<Regex::Match> found;
    for (const auto& [start, end] : merged) {
        if (!gate || gate(QStringView(text).mid(start, end - start)))
            found += regex.findAllIn(text, start, end);
    }
    return found;
}

// Matches in the lines holding one of `hints` that `mayHold` (if any) accepts,
// in the stretches searched together that `gate` (if any) lets through,
// each with the line after it when `toNextLine`.
QList<Regex::Match> hintedLineMatches(const LazyRegex& regex, const QString& text, const std::vector<int>& hints,
                                      const std::vector<LineRanges>& hinted, bool (*mayHold)(QStringView line),
                                      bool toNextLine, bool (*gate)(QStringView searched))
{
    LineRanges lines;
    for (int hint : hints)
        lines += hinted[hint];
    std::sort(lines.begin(), lines.end());
    if (mayHold) {
        lines.removeIf([&text, mayHold](const std::pair<qsizetype, qsizetype>& line) {
            return !mayHold(QStringView(text).mid(line.first, line.second - line.first));
        });
    }
    if (toNextLine) {
        for (auto& line : lines) {
            if (line.second < text.size()) {
                const qsizetype next = text.indexOf(u'\n', line.second + 1);
                line.second = next < 0 ? text.size() : next;
            }
        }
    }
    return matchesInLines(regex, text, lines, gate);
}

// Whether a unit belongs to a name in a setting ("db.password", "API_KEY").
bool isNameUnit(char16_t u) { return text::isAsciiWordCharacter(u) || u == '.' || u == '-'; }

// Whether a setting's sign follows the run of name units ending at `at`: an
// optional quote, blanks, then "=" or ":".
bool signFollows(QStringView line, qsizetype at)
{
    if (at < line.size() && (line[at] == u'"' || line[at] == u'\''))
        ++at;
    while (at < line.size() && text::isSpaceOrTab(line[at].unicode()))
        ++at;
    return at < line.size() && (line[at] == u'=' || line[at] == u':');
}

// Matches of a row whose matches are the run of name units holding one of
// its hints and a sign (see Pattern::fromHintRun), in the lines holding a
// hint. On an ASCII line only the beginnings of such runs are tried; on
// another, the whole line.
QList<Regex::Match> hintedRunMatches(const LazyRegex& regex, const QString& text, const QStringList& hints,
                                     const std::vector<int>& ids, const std::vector<LineRanges>& hinted,
                                     bool (*gate)(QStringView searched))
{
    LineRanges lines;
    for (int id : ids)
        lines += hinted[id];
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    QList<Regex::Match> found;
    Starts starts;
    for (const auto& [start, end] : lines) {
        const QStringView line = QStringView(text).mid(start, end - start);
        if (gate && !gate(line))
            continue;
        const bool wide = std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() >= 0x80; });
        starts.clear();
        for (qsizetype i = 0; !wide && i < line.size(); ++i) {
            const char16_t c = lowerUnit(line[i].unicode());
            for (const QString& hint : hints) {
                if (c != hint[0].unicode() || !line.mid(i).startsWith(hint, Qt::CaseInsensitive))
                    continue;
                qsizetype from = i;
                while (from > 0 && isNameUnit(line[from - 1].unicode()))
                    --from;
                qsizetype to = i;
                while (to < line.size() && isNameUnit(line[to].unicode()))
                    ++to;
                if (signFollows(line, to))
                    starts.append(from);
            }
        }
        if (!wide && starts.isEmpty())
            continue;
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (Regex::Match& m : allFrom(regex, line.toString(), wide ? nullptr : &starts))
            found.append(shifted(std::move(m), start, text));
    }
    return found;
}

// Matches in the lines `mayHold` accepts.
QList<Regex::Match> acceptedLineMatches(const LazyRegex& regex, const QString& text, bool (*mayHold)(QStringView line),
                                        bool (*gate)(QStringView searched) = nullptr)
{
    LineRanges lines;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (mayHold(QStringView(text).mid(start, end - start)))
            lines.append({start, end});
        start = end + 1;
    }
    return matchesInLines(regex, text, lines, gate);
}

// Words skipped when looking for the word before a value: "is" and signs.
bool isLinkWord(const QString& w)
{
    static const QSet<QString> set = {
        QStringLiteral("is"), QStringLiteral("ist"), QStringLiteral("est"),    QStringLiteral("es"),
        QStringLiteral("è"),  QStringLiteral("é"),   QStringLiteral("lautet"), QStringLiteral("luidt"),
        QStringLiteral("er"), QStringLiteral("är"),  QStringLiteral("="),      QStringLiteral(":"),
    };
    return w.isEmpty() || set.contains(w);
}

// Symbols that make a word of letters a password ("Fritz!Box" aside).
bool isPasswordSymbol(QChar c)
{
    switch (c.unicode()) {
    case u'!':
    case u'@':
    case u'#':
    case u'$':
    case u'%':
    case u'^':
    case u'&':
    case u'*':
    case u'+':
    case u'=':
    case u'~':
    case u'|':
    case u'<':
    case u'>':
    case u'?':
    case u'€':
    case u'£':
    case u'§': return true;
    default: return false;
    }
}

// Whether a line ends in ":" (or a full-width one) before blanks.
bool endsInColon(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return end > 0 && (line[end - 1] == u':' || line[end - 1] == QChar(0xFF1A));
}

// Whether a word of a sentence about logging in is shaped like a password:
// 8 to 64 characters, letters with digits, or with symbols in both cases;
// not an address, a path, a host, a date, a version, an identifier or a code
// of capitals and digits.
bool looksLikePasswordInProse(const QString& word)
{
    const qsizetype n = text::graphemeCount(word);
    if (n < 8 || n > 64 || leftAlone(word) || word.contains(QLatin1StringView("://"))
        || startsWithLower(word, QLatin1StringView("www.")) || word.startsWith(u'#') || word.startsWith(u'@'))
        return false;
    // "pi@nas.local", "anna@example.com": a host after "@".
    if (const qsizetype at = word.lastIndexOf(u'@'); at > 0 && word.indexOf(u'.', at) > at)
        return false;
    // Product names: "FRITZ!Box", "1Password", "3Com".
    if (startsWithLower(word, QLatin1StringView("fritz!")))
        return false;
    QStringView shape(word);
    while (!shape.isEmpty() && (shape.back() == u'!' || shape.back() == u'?'))
        shape.chop(1);
    bool letter = false;
    bool digit = false;
    bool symbol = false;
    bool upper = false;
    bool lower = false;
    for (QChar c : shape) {
        letter |= c.isLetter();
        digit |= c.isDigit();
        symbol |= isPasswordSymbol(c);
        upper |= c.isUpper();
        lower |= c.isLower();
    }
    if (!letter || !(digit || (symbol && upper && lower)))
        return false;
    return !ex().notAPasswordInProse.contains(word) && !looksLikeIdentifier(word) && !isNotation(word);
}

// Whether a line holds a run of 8 or more non-blanks with a letter and a
// digit or a symbol: a line without one holds no password for the scan below.
bool holdsPasswordShapedRun(QStringView line)
{
    // Classes of ASCII units: 0 other, 1 blank, 2 letter, 3 digit or symbol.
    static const std::array<unsigned char, 128> kinds = [] {
        std::array<unsigned char, 128> k{};
        for (int c = 0; c < 128; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                k[c] = 1;
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                k[c] = 2;
            else if ((c >= '0' && c <= '9') || isPasswordSymbol(QChar(c)))
                k[c] = 3;
        }
        return k;
    }();
    qsizetype run = 0;
    bool letter = false;
    bool other = false;
    bool address = false; // the run holds "://": a link, which is never a password here
    const qsizetype n = line.size();
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t u = i < n ? line[i].unicode() : u' ';
        if (u == u':' && i + 2 < n && line[i + 1] == u'/' && line[i + 2] == u'/')
            address = true;
        unsigned char kind;
        if (u < 0x80)
            kind = kinds[u];
        else if (QChar::isSpace(u))
            kind = 1;
        else if (QChar::isLetter(u))
            kind = 2;
        else
            kind = QChar::isDigit(u) || isPasswordSymbol(QChar(u)) ? 3 : 0;
        if (kind == 1) {
            if (run >= 8 && letter && other && !address)
                return true;
            run = 0;
            letter = other = address = false;
            continue;
        }
        ++run;
        letter |= kind == 2;
        other |= kind == 3;
    }
    return false;
}

// Where the login words of a line are, compared lower-cased unit by unit.
// The words are tried only where a word begins with their first letter (all
// begin with one of ASCII).
QList<qsizetype> loginWordsIn(QStringView line)
{
    static const std::array<QStringList, 128> byFirst = [] {
        std::array<QStringList, 128> t;
        for (const char* w : loginWords())
            t[uchar(w[0]) & 0x7F].append(QString::fromUtf8(w));
        return t;
    }();
    QList<qsizetype> at;
    const qsizetype n = line.size();
    const auto wordUnit = [line, n](qsizetype i) {
        if (i >= n)
            return false;
        const char16_t u = line[i].unicode();
        return u < 0x80 ? text::isAsciiWordCharacter(u) && u != '_' : line[i].isLetterOrNumber() || line[i].isMark();
    };
    bool afterWord = false;
    for (qsizetype i = 0; i < n; ++i) {
        const bool before = afterWord;
        afterWord = wordUnit(i);
        const char16_t u = lowerUnit(line[i].unicode());
        if (before || u >= 0x80 || byFirst[u].isEmpty())
            continue;
        for (const QString& word : byFirst[u]) {
            const qsizetype k = word.size();
            if (i + k > n || wordUnit(i + k))
                continue;
            qsizetype m = 1;
            while (m < k && lowerUnit(line[i + m].unicode()) == word[m].unicode())
                ++m;
            if (m == k) {
                at.append(i);
                break;
            }
        }
    }
    return at;
}

// A password written in a sentence about logging in, without a label of its
// own: "Login for the router admin page is admin and Xk8#pQ2wz7", "Anmeldung
// mit Benutzer admin und Eltern#Haus55". Each word shaped like a password in
// such a sentence is masked, except one named as the user ("user
// jsmith42"). A line ending in ":" that names a login carries its sentence
// on to the next line ("Router login:" / "admin / Xk8#pQ2wz7").
QList<Replacement> loginSentencePasswords(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    bool carried = false;
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const bool carry = carried;
        const bool labelLine = endsInColon(line);
        carried = false;
        const bool shaped = holdsPasswordShapedRun(line);
        if (shaped || labelLine) {
            const QList<qsizetype> logins = loginWordsIn(line);
            carried = labelLine && !logins.isEmpty();
            for (qsizetype from = 0; shaped && from < line.size();) {
                qsizetype end = sentenceEnd(line, from);
                qsizetype next = end;
                while (next < line.size() && !line[next].isSpace())
                    ++next;
                if (next <= from)
                    next = line.size();
                const bool aboutLogin = (from == 0 && carry)
                                        || std::any_of(logins.cbegin(), logins.cend(),
                                                       [&](qsizetype at) { return at >= from && at < next; });
                QString before;
                for (qsizetype i = from; aboutLogin && i < end;) {
                    while (i < end && line[i].isSpace())
                        ++i;
                    qsizetype j = i;
                    while (j < end && !line[j].isSpace())
                        ++j;
                    if (j == i)
                        break;
                    // "... and Hunter2024!": the mark that ends the sentence
                    // is glued to the word; a password often ends in one.
                    while (j == end && j < line.size() && (line[j] == u'!' || line[j] == u'?'))
                        end = ++j;
                    // The word without the quotes and punctuation around it.
                    qsizetype a = i;
                    qsizetype b = j;
                    while (a < b && QStringView(u"\"'“‘«([<").contains(line[a]))
                        ++a;
                    while (b > a && QStringView(u".,;:)\"'”’»]>").contains(line[b - 1]))
                        --b;
                    // "PASSWORD=x", "user:x": the value after a name's sign,
                    // the name standing before it as a word would.
                    QString named = before;
                    for (qsizetype k = a; k < b; ++k) {
                        const QChar c = line[k];
                        if (c == u'=' || c == u':') {
                            if (k > a && k + 1 < b && line[k + 1] != u'/') {
                                named = line.mid(a, k - a).toString().toLower();
                                a = k + 1;
                            }
                            break;
                        }
                        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
                            break;
                    }
                    while (a < b && QStringView(u"\"'`").contains(line[a]))
                        ++a;
                    const QString word = line.mid(a, b - a).toString();
                    // "--mode <standard|e2ee>": what to type, in documentation.
                    const bool placeholder = isDocumentationPlaceholder(line.mid(i, j - i).toString());
                    if (!word.isEmpty() && !placeholder && !userWords().contains(named)
                        && looksLikePasswordInProse(word))
                        found.append({lineStart + a, lineStart + b, replace(word, Label::redacted)});
                    // "x1;login: jane": the name after the last separator.
                    QStringView piece = withoutClosingPunctuation(line.mid(i, j - i));
                    for (qsizetype k = piece.size() - 2; k > 0; --k) {
                        if (isValueSeparator(piece[k])) {
                            piece = piece.mid(k + 1);
                            break;
                        }
                    }
                    const QString w = piece.toString().toLower();
                    const bool hasWord =
                        std::any_of(w.cbegin(), w.cend(), [](QChar c) { return c.isLetterOrNumber(); });
                    if (!isLinkWord(w) && hasWord)
                        before = w;
                    i = j;
                }
                from = next;
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

// Where a list item's text begins: after "1.", "2)", "-", "*" or "•" and a
// blank, if the line starts with one.
qsizetype afterListMark(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isDigit())
        ++i;
    if (i > 0 && i <= 2 && i < line.size() && (line[i] == u'.' || line[i] == u')'))
        ++i;
    else if (i == 0 && !line.isEmpty() && (line[0] == u'-' || line[0] == u'*' || line[0] == QChar(0x2022)))
        i = 1;
    else
        return 0;
    return i < line.size() && line[i].isSpace() ? i + 1 : 0;
}

// A phrase on the lines after its label ("Recovery phrase:" / "tiger ocean
// maple rocket"): the next line that is not blank and, when that holds only
// a word or two, the lines after it as long as they go on as such a list.
QList<Replacement> phrasesAfterLabelLines(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    const QStringView view(text);
    int following = 0; // lines of the phrase still to come; -1: its first
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView raw = view.mid(lineStart, lineEnd - lineStart);
        if (following == 0 && !endsInColon(raw)) {
            lineStart = lineEnd + 1;
            continue;
        }
        const QStringView line = text::trimHorizontal(raw);
        const qsizetype offset = lineStart + (line.data() - raw.data());
        if (following != 0) {
            const qsizetype mark = afterListMark(line);
            const QStringView words = line.mid(mark);
            const qsizetype count = words.split(u' ', Qt::SkipEmptyParts).size();
            const bool listed =
                following < 0 || (count >= 1 && count <= 2 && !words.contains(u':') && !words.contains(u'='));
            // One blank line may stand between the label and its phrase.
            if (line.isEmpty() && following == -1) {
                following = -2;
                lineStart = lineEnd + 1;
                continue;
            }
            if (!listed || line.isEmpty()) {
                following = 0;
            } else {
                const QString value = words.toString();
                const bool sealed = leftAlone(value);
                if (!sealed)
                    found.append({offset + mark, offset + line.size(), replace(value, Label::redacted)});
                // A phrase on one line ends there; one word to a line goes on
                // as a list. A first line masked before says nothing of its
                // words unless it is numbered or bulleted as a list's.
                const bool list = sealed ? mark > 0 : count < 3;
                following = following >= 0 ? following - 1 : list ? 23 : 0;
                lineStart = lineEnd + 1;
                continue;
            }
        }
        if ((line.endsWith(u':') || line.endsWith(QChar(0xFF1A))) && holdsPhraseStem(line)
            && ex().phraseLabelLine.contains(line.toString()))
            following = -1;
        lineStart = lineEnd + 1;
    }
    return found;
}

// The stretches of `value` (which begins at `start`) between its
// placeholders, without the blanks around them, each replaced on its own.
QList<Replacement> aroundPlaceholders(const QString& value, qsizetype start, const QString& label,
                                      const Replace& replace)
{
    QList<Replacement> found;
    qsizetype from = 0;
    const auto stretch = [&](qsizetype to) {
        const QStringView part = text::trimHorizontal(QStringView(value).mid(from, to - from));
        if (std::any_of(part.cbegin(), part.cend(), [](QChar c) { return c.isLetterOrNumber(); })) {
            const qsizetype at = part.data() - value.constData();
            found.append({start + at, start + at + part.size(), replace(part.toString(), label)});
        }
    };
    // Placeholders found by hand ("{{secret_", digits, "}}"): most values
    // here are one placeholder and nothing else.
    for (qsizetype at = value.indexOf(kPlaceholderStart); at >= 0; at = value.indexOf(kPlaceholderStart, at + 1)) {
        qsizetype end = at + kPlaceholderStart.size();
        const qsizetype digits = end;
        while (end < value.size() && value[end] >= u'0' && value[end] <= u'9')
            ++end;
        if (end == digits || !QStringView(value).mid(end).startsWith(QLatin1StringView("}}")))
            continue;
        stretch(at);
        from = end + 2;
        at = from - 1;
    }
    stretch(value.size());
    return found;
}

QString passPatterns(const QString& input, const Replace& replace)
{
    const std::vector<Pattern>& table = patterns();
    // Private key blocks first and on their own: a block is masked whole even
    // when another finding starts inside its first line (a label glued to
    // it), which would otherwise win the overlap, leave the block's lines to
    // the other scanners and let a later begin line match on the next run.
    QString text = input;
    {
        QList<Replacement> keys;
        const Pattern& p = table[0];
        for (const Regex::Match& m : privateKeyMatches(p.regex, text)) {
            const QString value = m.text();
            // Masked whole even when a label was pasted into it.
            if (!holdsPlaceholder(value))
                keys.append({m.start, m.end, replace(value, p.label)});
        }
        text = applyReplacements(text, std::move(keys));
    }
    QList<Replacement> found;
    // Where the hints' positions would not carry over (a dotted capital I),
    // every row runs on the whole text.
    const bool hinted = !text.contains(QChar(0x130));
    const std::vector<LineRanges> lines = hinted ? hintLines(text) : std::vector<LineRanges>();
    const HintTable& hints = hintTable();
    for (size_t row = 1; row < table.size(); ++row) {
        const Pattern& p = table[row];
        QList<Regex::Match> matches;
        if (row == kLabelledRow)
            matches = lineLocalMatches(p.regex, text, kLabelStems, labelledIn, p.gate);
        else if (p.mayHold && p.hints.isEmpty())
            matches = acceptedLineMatches(p.regex, text, p.mayHold);
        else if (p.hints.isEmpty() || !hinted)
            matches = p.regex.findAll(text);
        else if (p.acrossLines)
            matches = std::any_of(hints.rows[row].cbegin(), hints.rows[row].cend(),
                                  [&](int h) { return !lines[h].isEmpty(); })
                              && (!p.gate || p.gate(text))
                          ? p.regex.findAll(text)
                          : QList<Regex::Match>();
        else if (p.fromHintRun)
            matches = hintedRunMatches(p.regex, text, p.hints, hints.rows[row], lines, p.gate);
        else
            matches = hintedLineMatches(p.regex, text, hints.rows[row], lines, p.mayHold, p.toNextLine, p.gate);
        for (const Regex::Match& m : matches) {
            if (!m.hasGroup(p.group))
                continue;
            const QString value = m.group(p.group);
            // A phrase some of whose words the vault swapped already (they
            // were secrets of an earlier text): the words between them.
            if (row == kLabelledRow && !value.contains(kRedactedPrefix) && holdsPlaceholder(value)) {
                found.append(aroundPlaceholders(value, m.groupStarts[p.group], p.label, replace));
                continue;
            }
            // "Passwort für das NAS: blaue Katze tanzt leise": the whole phrase.
            if (p.group == 3 && row != kLabelledRow) {
                Regex::Match words = m;
                if (passphraseAfterPassword(text, words)) {
                    found.append({words.groupStarts[3], words.groupEnds[3], replace(words.group(3), p.label)});
                    continue;
                }
            }
            if (value.isEmpty() || leftAlone(value) || (p.accept && !p.accept(value))
                || (p.acceptMatch && !p.acceptMatch(m)))
                continue;
            found.append({m.groupStarts[p.group], m.groupEnds[p.group], replace(value, p.label)});
        }
    }
    found.append(seedPhrases(text, replace));
    found.append(tableColumns(text, replace));
    found.append(addressPasswords(text, replace));
    found.append(loginSentencePasswords(text, replace));
    found.append(phrasesAfterLabelLines(text, replace));
    return applyReplacements(text, std::move(found));
}

// Matches of the long-token expression. A match is always a whole run of
// token characters (the look-behind rules out a start inside a run, the
// look-ahead an end inside one), so only runs of 32 or more are handed to the
// expression, each with the characters around it; trying the expression at
// every position of a long text costs far more.
QList<Regex::Match> longTokenMatches(const QString& text)
{
    QList<Regex::Match> found;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (!text::isBase64UrlCharacter(text[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && text::isBase64UrlCharacter(text[end].unicode()))
            ++end;
        if (end - i >= 32) {
            const qsizetype from = std::max<qsizetype>(0, i - 2);
            const qsizetype to = std::min(n, end + 2);
            // The region hides the text around it, as a copy of it would.
            if (std::optional<Regex::Match> m = ex().longToken.findIn(text, from, to, from))
                found.append(std::move(*m));
        }
        i = end;
    }
    return found;
}

QString passLongTokens(const QString& text, const Replace& replace)
{
    QList<Replacement> found;
    for (const Regex::Match& m : longTokenMatches(text)) {
        const QString value = m.text();
        if (leftAlone(value) || !looksLikeToken(value, 32) || keptAsIdentifier(text, m.start, value))
            continue;
        found.append({m.start, m.end, replace(value, Label::token)});
    }
    return applyReplacements(text, std::move(found));
}

// Lines that can be one word of 8 to 64 characters between blanks: such a
// word without blanks, or a line with another line end inside, which the
// expression judges by its own "^" and "$".
bool mayBeSingleWord(QStringView line)
{
    if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return text::isLineBreak(c); }))
        return true;
    const auto [from, to] = text::withoutEndSpacesOrTabs(line);
    // 64 characters take at most 128 units.
    return to - from >= 8 && to - from <= 128
           && std::none_of(line.begin() + from, line.begin() + to, [](QChar c) { return c.isSpace(); });
}

QString passSingleWordLines(const QString& text, const Replace& replace)
{
    // Lines of plain ASCII are judged without the expression; the rest go to
    // it, searched together as acceptedLineMatches would.
    LineRanges words;
    LineRanges undecided;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        if (mayBeSingleWord(line)) {
            const gates::SingleWord word = gates::singleWordOf(line);
            if (word.verdict == gates::SingleWord::Verdict::Found)
                words.append({start + word.start, start + word.end});
            else if (word.verdict == gates::SingleWord::Verdict::Undecided)
                undecided.append({start, end});
        }
        start = end + 1;
    }
    for (const Regex::Match& m : matchesInLines(ex().singleWordLine, text, undecided)) {
        if (m.hasGroup(1))
            words.append({m.groupStarts[1], m.groupEnds[1]});
    }
    std::sort(words.begin(), words.end());
    QList<Replacement> found;
    for (const auto& [start, end] : words) {
        const QString word = text.mid(start, end - start);
        if (leftAlone(word) || !looksLikeStandaloneSecret(word))
            continue;
        found.append({start, end, replace(word, Label::redacted)});
    }
    return applyReplacements(text, std::move(found));
}

// "label: value" with a value shaped like a secret.
bool holdsLabelledValue(const QString& line)
{
    const std::optional<Regex::Match> m = ex().labelledLine.find(line);
    return m && m->hasGroup(2) && looksLikeSecretValue(m->group(2));
}

// Where each applied replacement landed in the rebuilt text.
using Placed = QList<std::pair<qsizetype, qsizetype>>;

// The context-line scanner; `weighed` collects the lines (numbered by "\n")
// that it met inside a window or that name a context word.
QList<Replacement> scanContext(const QString& text, const QString& label, const Replace& replace,
                               QSet<qsizetype>* weighed);

// The labels and placeholders of a text in order, each as [start, end).
// Where the next "[redacted" and "{{secret_" begin is kept, so that the walk
// costs one search of the text for each.
class LabelWalk {
public:
    explicit LabelWalk(const QString& text)
        : text_(&text), label_(text.indexOf(kRedactedPrefix)), placeholder_(text.indexOf(kPlaceholderStart))
    {
        advance();
    }
    qsizetype start() const { return start_; }
    qsizetype end() const { return end_; }
    void next() { advance(); }

private:
    void advance()
    {
        static const QString labels[] = {Label::redacted, Label::key,  Label::token, Label::privateKey,
                                         Label::code,     Label::card, Label::iban};
        start_ = end_ = -1;
        while (start_ < 0 && (label_ >= 0 || placeholder_ >= 0)) {
            if (label_ >= 0 && (placeholder_ < 0 || label_ < placeholder_)) {
                const qsizetype at = label_;
                for (const QString& l : labels) {
                    if (QStringView(*text_).mid(at).startsWith(l)) {
                        start_ = at;
                        end_ = at + l.size();
                        break;
                    }
                }
                label_ = text_->indexOf(kRedactedPrefix, start_ >= 0 ? end_ : at + 1);
            } else {
                const qsizetype at = placeholder_;
                qsizetype end = at + kPlaceholderStart.size();
                const qsizetype digits = end;
                while (end < text_->size() && (*text_)[end] >= u'0' && (*text_)[end] <= u'9')
                    ++end;
                if (end > digits && QStringView(*text_).mid(end).startsWith(QLatin1StringView("}}"))) {
                    start_ = at;
                    end_ = end + 2;
                }
                placeholder_ = text_->indexOf(kPlaceholderStart, start_ >= 0 ? end_ : at + 1);
            }
        }
    }

    const QString* text_;
    qsizetype label_;
    qsizetype placeholder_;
    qsizetype start_ = -1;
    qsizetype end_ = -1;
};

QString applyTracked(const QString& text, QList<Replacement> replacements, Placed* placed)
{
    if (replacements.isEmpty())
        return text;
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    // Labels and placeholders already in the text, in order: a finding that
    // begins or ends inside one would splice it, so it is dropped.
    LabelWalk labels(text);
    for (const Replacement& r : replacements) {
        // A range outside the text is never applied.
        if (r.start < cursor || r.end < r.start || r.end > text.size())
            continue;
        // Labels before the end of `r`: each lies before it, inside it or
        // across one of its ends. Those that `r` covers are passed over
        // only when it is applied.
        while (labels.start() >= 0 && labels.end() <= r.start)
            labels.next();
        bool cuts = false;
        LabelWalk ahead = labels;
        for (; ahead.start() >= 0 && ahead.start() < r.end; ahead.next()) {
            if ((r.start > ahead.start() && r.start < ahead.end()) || (r.end > ahead.start() && r.end < ahead.end())) {
                cuts = true;
                break;
            }
        }
        if (cuts)
            continue;
        labels = ahead;
        out += QStringView(text).mid(cursor, r.start - cursor);
        if (placed)
            placed->append({out.size(), out.size() + r.text.size()});
        out += r.text;
        cursor = r.end;
    }
    out += QStringView(text).mid(cursor);
    return out;
}

// An ISBN-13 (978 or 979, and its own check digit) can pass the Luhn check
// of a card; it is a book, not a card.
bool isIsbn(const QString& value)
{
    QList<int> digits;
    for (QChar c : value) {
        if (c.isDigit())
            digits.append(c.digitValue());
    }
    if (digits.size() != 13 || digits[0] != 9 || digits[1] != 7 || (digits[2] != 8 && digits[2] != 9))
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < 13; ++i)
        sum += digits[i] * (i % 2 == 0 ? 1 : 3);
    return sum % 10 == 0;
}

// Lines that can hold a card number: 13 digits or more, counting every unit
// outside ASCII as one (digits of other scripts count too).
bool mayHoldCard(QStringView line)
{
    qsizetype digits = 0;
    for (QChar c : line) {
        if ((c.unicode() >= 0x80 || (c >= u'0' && c <= u'9')) && ++digits >= 13)
            return true;
    }
    return false;
}

QString passCards(const QString& text, const Replace& replace, Placed* placed)
{
    QList<Replacement> found;
    for (const Regex::Match& m : acceptedLineMatches(ex().card, text, mayHoldCard, gates::holdsCardDigits)) {
        // The expression may take the blank or dash after the last digit; it
        // belongs to the text around the number, not to the number.
        qsizetype end = m.end;
        while (end > m.start && (text[end - 1] == u' ' || text[end - 1] == u'-'))
            --end;
        // A number of more than 19 digits in groups (a parcel's tracking
        // number) holds no card; a date after a card ("09/27") ends its run.
        qsizetype digits = 0;
        for (qsizetype k = m.start; k < text.size(); ++k) {
            if (text[k].isDigit())
                ++digits;
            else if (!((text[k] == u' ' || text[k] == u'-') && k + 1 < text.size() && text[k + 1].isDigit()))
                break;
        }
        if (digits > 19)
            continue;
        QString value = text.mid(m.start, end - m.start);
        // Digits after the card ("4111 ... 1111 09 27") join its match; the
        // card is the longest run of whole groups that passes the check.
        while (!luhnValid(value)) {
            qsizetype cut = value.size() - 1;
            while (cut > 0 && value[cut] != u' ' && value[cut] != u'-')
                --cut;
            while (cut > 0 && (value[cut - 1] == u' ' || value[cut - 1] == u'-'))
                --cut;
            if (cut <= 0)
                break;
            value.truncate(cut);
        }
        end = m.start + value.size();
        if (leftAlone(value) || !luhnValid(value) || isIsbn(value))
            continue;
        found.append({m.start, end, replace(value, Label::card)});
        // The three-digit security code written after the card on its line
        // ("4111 ... 09/27 737"), with or without a label.
        const qsizetype lineEnd = text.indexOf(u'\n', end);
        const QString rest = text.mid(end, std::min<qsizetype>(40, (lineEnd < 0 ? text.size() : lineEnd) - end));
        if (const std::optional<Regex::Match> cvv = ex().cvvAfterCard.find(rest); cvv && cvv->hasGroup(1)) {
            const QString code = cvv->group(1);
            found.append({end + cvv->groupStarts[1], end + cvv->groupEnds[1], replace(code, Label::redacted)});
        }
    }
    return applyTracked(text, std::move(found), placed);
}

// Lines that can hold an IBAN: two capitals and two digits in a row, where a
// unit outside ASCII may be a digit (digits of other scripts count too).
bool mayHoldIban(QStringView line)
{
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const auto digit = [](QChar c) { return c.unicode() >= 0x80 || (c >= u'0' && c <= u'9'); };
    for (qsizetype i = 0; i + 3 < line.size(); ++i) {
        if (upper(line[i]) && upper(line[i + 1]) && digit(line[i + 2]) && digit(line[i + 3]))
            return true;
    }
    return false;
}

QString passIbans(const QString& text, const Replace& replace, Placed* placed)
{
    QList<Replacement> found;
    for (const Regex::Match& m : acceptedLineMatches(ex().iban, text, mayHoldIban, gates::holdsIbanStart)) {
        const QString value = m.text();
        if (leftAlone(value) || !ibanValid(value))
            continue;
        found.append({m.start, m.end, replace(value, Label::iban)});
    }
    return applyTracked(text, std::move(found), placed);
}

// A character of either base64 alphabet: what an assignment's value is made of.
bool isValueUnit(QChar c) { return text::isBase64UrlCharacter(c.unicode()) || text::isBase64Character(c.unicode()); }

// Whether a card's or IBAN's label can change what the scanners before them
// saw: it touches a run of token or value characters (which the digits had
// joined or split), or it stands on a line the context scanner weighed (inside
// a window, or naming a context word). Lines the scanner passed over with no
// window and no context word are judged the same whatever they hold.
bool labelsMatter(const QString& text, const Placed& placed, const QSet<qsizetype>& weighedLines)
{
    qsizetype line = 0;
    qsizetype counted = 0;
    for (const auto& [start, end] : placed) {
        if ((start > 0 && isValueUnit(text[start - 1])) || (end < text.size() && isValueUnit(text[end])))
            return true;
        line += QStringView(text).mid(counted, start - counted).count(u'\n');
        counted = start;
        if (weighedLines.contains(line))
            return true;
    }
    return false;
}

QString runOnce(const QString& input, const Replace& replace)
{
    if (input.isEmpty())
        return input;
    QString text = input;
    // Card numbers and IBANs are looked for last, after the scanners that
    // judge values by their neighbours and lines by their length and window.
    // Their labels can change what those scanners see (a token no longer
    // joined to the digits, a shorter line inside a window), so when a label
    // landed where it matters those scanners run again until nothing changes:
    // masking a masked text must give the same text. The fixed patterns and
    // the single-word lines cannot be changed by such a label and run once.
    for (int round = 0; round < 8; ++round) {
        if (round == 0)
            text = passPatterns(text, replace);
        if (gates::mayHoldAssignment(text))
            text =
                applyReplacements(text, scanAssignments(text, ex().assignment.get(), 2, 16, Label::redacted, replace));
        text = passLongTokens(text, replace);
        if (round == 0)
            text = passSingleWordLines(text, replace);
        QSet<qsizetype> weighedLines;
        text = applyReplacements(text, scanContext(text, Label::redacted, replace, &weighedLines));
        Placed cards;
        Placed ibans;
        text = passCards(text, replace, &cards);
        const bool cardsMatter = labelsMatter(text, cards, weighedLines);
        text = passIbans(text, replace, &ibans);
        if (!cardsMatter && !labelsMatter(text, ibans, weighedLines))
            break;
    }
    return text;
}

// A label can also change what the scanners see before it: a masked value no
// longer ends a labelled line's value early, a masked line no longer uses up a
// window. Masking is repeated until nothing changes, so that no secret the
// second look would find stays in the clear and masking a masked text gives
// the same text. A text without secrets is looked at once.
QString run(const QString& input, const Replace& replace)
{
    QString text = runOnce(input, replace);
    for (int round = 0; round < 8 && text != input; ++round) {
        QString again = runOnce(text, replace);
        if (again == text)
            break;
        text = std::move(again);
    }
    return text;
}

QString labelOf(const QString&, const QString& label) { return label; }

} // namespace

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

bool isFourToTenDigits(const QString& value) { return ex().digitsOnly.contains(value); }

bool isNumberLike(const QString& value) { return ex().numberLike.contains(value); }

const text::Regex& assignmentExpression() { return ex().assignment.get(); }

const text::Regex& placeholderExpression() { return ex().placeholder.get(); }

const text::Regex& contextWordsExpression() { return ex().contextWords.get(); }

const text::Regex& phraseExpression() { return ex().phrase.get(); }

const text::Regex& singleWordLineExpression() { return ex().singleWordLine.get(); }

const text::Regex& columnHeaderExpression(bool codes) { return codes ? codeHeader().get() : passwordHeader().get(); }

const text::Regex& labelOrPlaceholderExpression() { return ex().labelOrPlaceholder.get(); }

const text::Regex& cardExpression() { return ex().card.get(); }

const text::Regex& ibanExpression() { return ex().iban.get(); }

const char* const kBech32Prefixes[] = {"bc1", "tb1", "ltc1", "tltc1"};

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
    const QStringView core = QStringView(value).left(end);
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
    return shaped && !ex().bareDomain.contains(word) && !ex().numberLike.contains(word)
           && !ex().labelOnly.contains(word) && !ex().path.contains(word) && !looksLikeIdentifier(word)
           && !isNotation(word);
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

// --- scanners -------------------------------------------------------------------

QList<Replacement> scanAssignments(const QString& text, const text::Regex& expression, int group, qsizetype minLength,
                                   const QString& label, const Replace& replace)
{
    QList<Replacement> found;
    for (const Regex::Match& m : expression.findAll(text)) {
        if (!m.hasGroup(group))
            continue;
        const QString value = m.group(group);
        if (!looksLikeToken(value, minLength) || leftAlone(value))
            continue;
        if (group == 2) {
            if (ex().leadingFraction.contains(value) || keptAsIdentifier(text, m.start, value))
                continue;
            // The key before "=" or ":": a tracking parameter of a link
            // ("?si=", "&feature=") is no secret. The 40 units before the
            // value's match, less the sign itself.
            const qsizetype anchor = m.start + 1;
            const qsizetype from = std::max<qsizetype>(0, anchor - 40);
            QString before = text.mid(from, anchor - from);
            before.chop(1);
            const QStringList words = wordsOf(before);
            if (!words.isEmpty()) {
                const QString& key = words.last();
                const QString context = dropLastCharacters(before, text::graphemeCount(key));
                if (!context.isEmpty() && (context.endsWith(u'?') || context.endsWith(u'&'))
                    && trackingParameters().contains(key.toLower()))
                    continue;
            }
        }
        found.append({m.groupStarts[group], m.groupEnds[group], replace(value, label)});
    }
    return found;
}

// The lines the lines expression finds, as ranges. Text whose only line
// ends are "\n" is split by hand, which gives the same lines; other line ends
// ("\r\n", the vertical tab, U+2028 ...) are left to the expression, whose
// "^" and "$" honour them in their own ways.
LineRanges lineRanges(const QString& text)
{
    LineRanges lines;
    // One branch-free pass over the units (the compiler can vectorise it):
    // most texts hold no such line end.
    bool vertical = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        vertical |= (char16_t(u - 0x0b) <= 2) | (u == 0x85) | ((u | 1) == 0x2029);
    }
    if (vertical) {
        for (const Regex::Match& m : ex().lines.findAll(text))
            lines.append({m.start, m.end});
        return lines;
    }
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        lines.append({start, end});
        if (end == text.size())
            break;
        start = end + 1;
        if (start == text.size())
            break; // no empty line after a final "\n", as with the expression
    }
    return lines;
}

QList<Replacement> scanContextLines(const QString& text, const QString& label, const Replace& replace)
{
    return scanContext(text, label, replace, nullptr);
}

namespace {

// Last words of labels that name a thing rather than a secret: a user, an
// address, a network, a device ("User: a.berg", "Network: Cabin-5G").
// `topic`, when given, tells whether the label's last word makes it one about
// passwords in general ("Password manager:").
bool namesAThing(const QString& label, bool* topic = nullptr)
{
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "user", "username", "benutzer", "benutzername", "nutzer", "nutzername", "usuario", "utilisateur",
            "identifiant", "utente", "gebruiker", "gebruikersnaam", "użytkownik", "uzytkownik", "login", "логин",
            "пользователь", "아이디", "账号", "帐号", "用户名", "ユーザー名", "ユーザー", "email", "e-mail", "mail",
            "courriel", "network", "netzwerk", "réseau", "rete", "red", "netwerk", "ssid", "name", "nom", "nombre",
            "nome", "naam", "host", "hostname", "server", "ip", "port", "url", "address", "adresse", "model", "modell",
            "provider", "location", "id", "account", "imap", "smtp", "pop", "dns", "gateway", "subnet", "hostnamn",
            "kundennummer", "kundennr", "mitgliedsnummer", "vertragsnummer", "customer", "member", "membership",
            "client", "cliente", "klant", "klantnummer", "lidnummer",
            // who and what a ticket or a task names
            "ticket", "incident", "incidencia", "incidente", "melding", "case", "issue", "request", "owner", "assignee",
            "assigned", "reporter", "contact", "status", "priority", "due", "deadline", "team", "zuständig",
            "verantwortlich", "ansprechpartner", "besitzer", "responsable", "propriétaire", "asignado", "asignada",
            "referente", "assegnato", "eigenaar", "toegewezen", "responsável", "atribuído", "statut", "estado", "stato",
            // devices and their models
            "laptop", "notebook", "monitor", "screen", "display", "printer", "phone", "device", "computer", "tablet",
            "bildschirm", "drucker", "gerät", "telefon", "handy", "écran", "portable", "ordinateur", "imprimante",
            "portátil", "ordenador", "impresora", "pantalla", "portatile", "stampante", "schermo", "beeldscherm",
            "telefoon", "impressora", "tela", "ecrã", "computador", "telemóvel", "celular"};
        QSet<QString> s;
        for (const char* w : list)
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    // "Asignado a:", "Assigned to:": the word before the preposition.
    static const QSet<QString> prepositions = {QStringLiteral("a"),   QStringLiteral("to"),  QStringLiteral("à"),
                                               QStringLiteral("an"),  QStringLiteral("by"),  QStringLiteral("für"),
                                               QStringLiteral("aan"), QStringLiteral("para")};
    QStringList labelWords = wordsOf(label);
    if (labelWords.isEmpty())
        return false;
    const QString last = labelWords.last().toLower();
    if (topic)
        *topic = passwordTopicWords().contains(last);
    if (labelWords.size() > 1 && prepositions.contains(last))
        return words.contains(labelWords[labelWords.size() - 2].toLower());
    // "Order number:", "Booking reference:": an identifier's name, unless
    // another word of the label names a secret.
    if (identifierWords().contains(last)
        && !ex().secretLabelWords.contains(labelWords.mid(std::max<qsizetype>(0, labelWords.size() - 2)).join(u' ')))
        return true;
    return words.contains(last);
}

// Two words, the first naming a thing and the second holding a digit.
bool namedWithoutSign(const QString& line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    return words.size() == 2 && namesAThing(words[0])
           && std::any_of(words[1].cbegin(), words[1].cend(), [](QChar c) { return c.isDigit(); });
}

// A value on a line of a window opened by wi-fi, a login or talk of
// passwords: shaped like a password, and not a code of capitals and digits
// (a ticket "INC0012345", "REQ-20451"; a model "U2723QE").
bool looksLikeWeakWindowPassword(const QString& value)
{
    return looksLikePassword(value) && !ex().capitalsCode.contains(withoutClosingPunctuation(value).toString());
}

// Whether the password word at [start, end) of a line speaks of passwords in
// general: the word after it or one of the two before it is a topic word, or
// the line is a sentence of eight words or more that introduces nothing (no
// closing ":"). Such a line opens a window only for values shaped like
// passwords, as wi-fi or login do.
bool speaksAboutPasswords(QStringView line, qsizetype start, qsizetype end)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.endsWith(u':') || trimmed.endsWith(QChar(0xFF1A)))
        return false;
    if (trimmed.split(u' ', Qt::SkipEmptyParts).size() >= 8)
        return true;
    const auto isTopic = [](QStringView w) {
        return !w.isEmpty() && passwordTopicWords().contains(w.toString().toLower());
    };
    qsizetype i = end;
    while (i < line.size() && (line[i] == u'-' || line[i].isSpace()))
        ++i;
    qsizetype j = i;
    while (j < line.size() && line[j].isLetter())
        ++j;
    if (isTopic(line.mid(i, j - i)))
        return true;
    qsizetype k = start;
    for (int words = 0; words < 2; ++words) {
        while (k > 0 && !line[k - 1].isLetter())
            --k;
        qsizetype from = k;
        while (from > 0 && line[from - 1].isLetter())
            --from;
        if (isTopic(line.mid(from, k - from)))
            return true;
        k = from;
    }
    return false;
}

// A word of letters alone (with ".", "-" or "_"), at most 32 units long.
bool isPlainWord(const QString& line)
{
    return line.size() <= 32 && std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetter(); })
           && std::all_of(line.cbegin(), line.cend(),
                          [](QChar c) { return c.isLetter() || c == u'.' || c == u'-' || c == u'_'; });
}

QList<Replacement> scanContext(const QString& text, const QString& label, const Replace& replace,
                               QSet<qsizetype>* weighed)
{
    QList<Replacement> found;
    int window = 0;      // lines still to look at after a context line
    bool strong = false; // whether the window was opened by a password word
    int blanks = 0;      // blank lines in a row
    // Context words are searched once in the whole text rather than line by
    // line: no context word spans a line break, so a line holds one exactly
    // when a match starts inside it.
    const QList<Regex::Match> contextMatches =
        lineLocalMatches(ex().contextWords, text, kContextStems, allFrom, gates::mayHoldContextWord);
    qsizetype nextContext = 0;
    qsizetype lineNumber = 0;
    qsizetype counted = 0;
    for (const auto& [lineStart, lineEnd] : lineRanges(text)) {
        // Most lines are neither in a window nor name a context word: they
        // are judged on views of the text, without a copy.
        const QStringView raw = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (weighed) {
            lineNumber += QStringView(text).mid(counted, lineStart - counted).count(u'\n');
            counted = lineStart;
            if (window > 0)
                weighed->insert(lineNumber);
        }
        const bool hasBom = raw.contains(QChar(0xFEFF));
        QString withoutBom;
        QStringView trimmed;
        if (hasBom) {
            withoutBom = raw.toString();
            withoutBom.remove(QChar(0xFEFF));
            withoutBom = text::trimHorizontal(withoutBom);
            trimmed = withoutBom;
        } else {
            trimmed = text::trimHorizontal(raw);
        }

        if (hasBom && trimmed.isEmpty()) {
            blanks = 0;
            continue;
        }
        if (trimmed.isEmpty()) {
            if (++blanks >= 3)
                window = 0;
            continue;
        }
        blanks = 0;

        while (nextContext < contextMatches.size() && contextMatches[nextContext].start < lineStart)
            ++nextContext;
        bool context = false;
        bool strongLine = false;
        for (qsizetype c = nextContext; c < contextMatches.size() && contextMatches[c].start < lineEnd; ++c) {
            context = true;
            strongLine |=
                !contextMatches[c].hasGroup(2)
                && !speaksAboutPasswords(raw, contextMatches[c].start - lineStart, contextMatches[c].end - lineStart);
        }
        if (!context && window <= 0) {
            window = 0;
            continue;
        }
        const QString proper = hasBom ? withoutBom : trimmed.toString();

        // "[sync]": a section of a settings file begins; the window of the
        // one before ends.
        if (window > 0 && !context && proper.size() > 2 && proper.startsWith(u'[') && proper.endsWith(u']')
            && !proper.startsWith(kRedactedPrefix)) {
            window = 0;
            continue;
        }
        if (window > 0) {
            if (proper.startsWith(kRedactedPrefix) || holdsPlaceholder(proper)) {
                --window;
                continue;
            }
            // A label line: "Router:" before its values. "password: x1y2z3:"
            // is no label line but a value, masked below.
            if (proper.endsWith(u':') && !proper.contains(QLatin1StringView("://")) && text::graphemeCount(proper) <= 40
                && !holdsLabelledValue(proper))
                continue;
        }

        const qsizetype offset = hasBom ? raw.indexOf(proper) : trimmed.data() - raw.data();
        const bool located = offset >= 0;
        const qsizetype base = lineStart + offset;
        const bool hasAddress = proper.contains(QLatin1StringView("://"));
        const std::optional<Regex::Match> lm =
            located && !hasAddress ? ex().labelledLine.find(proper) : std::optional<Regex::Match>();
        const bool labelled = lm && lm->hasGroup(2);
        // "User: a.berg" inside a window names who logs in, not the secret;
        // like a label line it neither uses up the window nor closes it.
        // "Kundennummer 448812" names a thing the same way without a sign.
        // "Password manager: Bitwarden" names a tool, not the password.
        bool topic = false;
        const bool named = labelled ? namesAThing(lm->group(1), &topic) || (topic && !looksLikePassword(lm->group(2)))
                                    : located && window > 0 && namedWithoutSign(proper);
        if (window > 0 && named)
            continue;

        if (located && window > 0) {
            // Vertical white space at the ends is left out of the value: it
            // starts lines of its own for the expressions, and masking must
            // not merge them.
            qsizetype from = 0;
            qsizetype to = proper.size();
            while (from < to && text::isLineBreak(proper[from]))
                ++from;
            while (to > from && text::isLineBreak(proper[to - 1]))
                --to;
            const QString value = from == 0 && to == proper.size() ? proper : proper.mid(from, to - from);
            const bool hasCharacters =
                std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetterOrNumber(); });
            if (hasCharacters && looksLikeSecretValue(value) && (strong || looksLikeWeakWindowPassword(value))) {
                found.append({base + from, base + to, replace(value, label)});
                --window;
                continue;
            }
        }

        if (weighed && context)
            weighed->insert(lineNumber);

        if (labelled && !named) {
            const QString value = lm->group(2);
            // On a line of a window opened by wi-fi, login or the like, a
            // value counts when it looks like a password or its label names
            // one ("Key: ...").
            const bool weak = context ? !strongLine : !strong;
            const bool shaped =
                (looksLikeSecretValue(value) || ex().oneToken.contains(value))
                && (!weak || looksLikeWeakWindowPassword(value) || ex().secretLabelWords.contains(lm->group(1)));
            const bool excluded = value.contains(kRedactedPrefix) || holdsPlaceholder(value)
                                  || value.contains(QLatin1StringView("://")) || value.contains(u'@')
                                  || isDocumentationPlaceholder(value);
            // A value masked before ("Code: [redacted]") is not masked
            // again, but counts for the window as it did when it was
            // masked; otherwise masking the result again could open a
            // window the first masking had used up.
            const bool masked =
                value.startsWith(kRedactedPrefix) || (value.startsWith(kPlaceholderStart) && holdsPlaceholder(value));
            if ((shaped && !excluded) || masked) {
                if (!masked)
                    found.append({base + lm->groupStarts[2], base + lm->groupEnds[2], replace(value, label)});
                if (context) {
                    window = 12;
                    strong = strongLine;
                } else if (--window <= 0) {
                    window = 0;
                }
                continue;
            }
        }

        // One plain word ("admin", "Kitchen") between a login and its
        // password neither uses up a window nor closes it.
        if (window > 0 && !context && isPlainWord(proper))
            continue;

        // A line without a value opens a window when it names a context word
        // and is not a long paragraph; otherwise it closes the window.
        const bool shortLine = raw.size() <= 160 || text::graphemeCount(raw.toString()) <= 160;
        window = (context && shortLine) ? 12 : 0;
        strong = strongLine;
    }
    return found;
}

} // namespace

QString applyReplacements(const QString& text, QList<Replacement> replacements)
{
    return applyTracked(text, std::move(replacements), nullptr);
}

// --- entry points ---------------------------------------------------------------

QString mask(const QString& text)
{
    const QString masked = run(text, labelOf);
    // Masking is idempotent: labels and kept text read as nothing to mask,
    // so a masked text shown again (a read of a read) never changes.
    Q_ASSERT(run(masked, labelOf) == masked);
    return masked;
}

QString mask(const QString& text, const QString& title)
{
    return withTitle(text, title, [](const QString& t) { return mask(t); });
}

bool holdsSecret(const QString& text) { return mask(text) != text; }

QString prefixKeepingLabels(const QString& text, qsizetype n)
{
    if (n <= 0)
        return QString();
    qsizetype cut = text::graphemeOffset(text, n);
    if (cut >= text.size())
        return text;
    // Labels and placeholders are at most a few dozen units long.
    qsizetype from = std::max<qsizetype>(0, cut - 64);
    if (!gates::mayHoldLabel(QStringView(text).mid(from)))
        return text.left(cut);
    while (std::optional<Regex::Match> m = ex().labelOrPlaceholder.find(text, from)) {
        if (m->start >= cut)
            break;
        if (m->end > cut) {
            cut = m->start;
            break;
        }
        from = m->end;
    }
    return text.left(cut);
}

QString prefixWindow(const QString& text, qsizetype n, qsizetype extra)
{
    if (n <= 0)
        return QString();
    const qsizetype cut = text::graphemeOffset(text, n);
    const qsizetype margin = prefixMargin + extra;
    if (cut + margin >= text.size())
        return text;
    qsizetype end = cut + margin;
    const qsizetype reach = std::min(text.size(), end + prefixLineReach - prefixMargin);
    const qsizetype lineEnd = QStringView(text).mid(end, reach - end).indexOf(u'\n');
    end = lineEnd >= 0 ? end + lineEnd + 1 : reach;
    // A key block that begins inside the window is masked whole or not at
    // all: its lines before the cut would otherwise be sent as they are.
    const QLatin1StringView begin("-----BEGIN ");
    const qsizetype last = QStringView(text).left(end).lastIndexOf(begin);
    if (last >= 0 && ex().privateKeyBegin.contains(text.mid(last, 80))) {
        const QString rest = text.mid(last, end - last);
        if (!ex().privateKeyEnd.contains(rest)) {
            if (std::optional<Regex::Match> close = ex().privateKeyEnd.find(text, end))
                end = close->end;
        }
    }
    return text.left(end);
}

QString maskPrefix(const QString& text, qsizetype n)
{
    return onPrefix(text, n, [](const QString& window) { return mask(window); });
}

QString maskPrefix(const QString& text, const QString& title, qsizetype n)
{
    return onPrefix(text, n, [&title](const QString& window) { return mask(window, title); });
}

QString redact(const QString& text, SecretVault& vault)
{
    return run(text, [&vault](const QString& value, const QString&) { return vault.token(value); });
}

} // namespace kestrin::Redactor

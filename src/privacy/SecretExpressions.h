// The expressions masking searches with besides the pattern table (the
// passes', the scanners' and the judgements'), and the beginnings of what
// masking writes. Every expression is compiled once per process, the first
// time a text reaches it; ex() may be called from any thread.
#pragma once

#include "privacy/LazyRegex.h"
#include "privacy/SecretPatterns.h"

#include <QString>

namespace kestrin::Redactor {

// Every expression of masking besides the pattern table, each compiled the
// first time a text reaches it (most texts reach few).
struct SecretExpressions {
    static LazyRegex compile(const QString& pattern, text::Regex::Options options = text::Regex::NoOptions)
    {
        return LazyRegex(pattern, options);
    }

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
    // A setting written as one word: a name of letters, digits and "._-",
    // "=" or ":", and the value (group 1).
    LazyRegex settingWord = compile(QStringLiteral("^[A-Za-z][A-Za-z0-9]*(?:[._-][A-Za-z0-9]+)*[=:](.+)$"));
    // An element of HTML around a text ("<summary>Documents</summary>"): the
    // text is group 2.
    LazyRegex htmlElement = compile(QStringLiteral("^<([A-Za-z][A-Za-z0-9]*)(?:\\s[^<>]*)?>([^<>]+)</\\1>$"));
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

const SecretExpressions& ex();

// How every label and every placeholder begins.
inline const QString kRedactedPrefix = QStringLiteral("[redacted");
inline const QString kPlaceholderStart = QStringLiteral("{{secret_");

} // namespace kestrin::Redactor

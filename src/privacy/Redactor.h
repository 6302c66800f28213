// Finds secrets in free text (passwords, keys, tokens, PINs, recovery codes,
// card numbers, IBANs) and swaps them for a bracketed label, one way, or for a
// secret vault's placeholder, which can be turned back. Stateless apart from
// the expressions, each compiled once per process the first time a text
// reaches it; every function may run on any thread.
#pragma once

#include "text/Graphemes.h"
#include "text/Regex.h"
#include "privacy/LazyRegex.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kestrin {

class SecretVault;

namespace Redactor {

// The seven labels. Each begins with "[redacted", which the scanners take as
// text that is already masked.
namespace Label {
inline const QString redacted = QStringLiteral("[redacted]");
inline const QString key = QStringLiteral("[redacted key]");
inline const QString token = QStringLiteral("[redacted token]");
inline const QString privateKey = QStringLiteral("[redacted private key]");
inline const QString code = QStringLiteral("[redacted code]");
inline const QString card = QStringLiteral("[redacted card]");
inline const QString iban = QStringLiteral("[redacted IBAN]");
} // namespace Label

// One row of the fixed pattern table: the expression, the capture group that
// holds the secret (0: the whole match) and the label that masking writes.
// A row with hints (lower case) is tried only on the lines that hold one of
// them, in any case, or on the whole text when a match can span lines: most
// rows name a word that most notes never use, and searching for it first is
// far cheaper than trying the expression at every position. A row with
// `mayHold` runs only on the lines it accepts (of those holding a hint, when
// it has hints), which must hold every match the row can have. A row with a
// `gate` (MatchGates.h) searches only the stretches of text (a line, lines
// searched together, the whole text) the gate lets through: the gate turns
// away only text the expression cannot match. A row
// `fromHintRun` is tried, on a line without characters outside ASCII, only
// where a run of letters, digits, "_", "." and "-" holding one of its hints
// begins and is followed, after an optional quote and blanks, by "=" or ":":
// its matches are such a run (a setting's name) and its sign. A row
// `toNextLine` has matches that begin on a line holding a hint and may end
// on the line after it: it is tried on those lines and the lines after them.
// A row with `accept` masks only the values it accepts; one with
// `acceptMatch`, only the matches it accepts (it sees the label and the sign).
struct Pattern {
    LazyRegex regex;
    int group = 0;
    QString label;
    QStringList hints = {};
    bool (*accept)(const QString& value) = nullptr;
    bool acrossLines = false;
    bool (*mayHold)(QStringView line) = nullptr;
    bool fromHintRun = false;
    bool toNextLine = false;
    bool (*gate)(QStringView searched) = nullptr;
    bool (*acceptMatch)(const text::Regex::Match& m) = nullptr;
};

// A finding: a range of UTF-16 units of the text a pass works on, and what
// replaces it (a label or a placeholder).
struct Replacement {
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
};

// How a finding is written back: masking returns the label, redaction the
// vault's placeholder for the value.
using Replace = std::function<QString(const QString& value, const QString& label)>;

// The text with every secret found replaced by its label.
QString mask(const QString& text);
// The same, with the note's title giving context to the first lines of the
// text; the title itself is not returned.
QString mask(const QString& text, const QString& title);
// True when masking would change the text.
bool holdsSecret(const QString& text);

// The first `n` characters of the masked text. Masking comes first so that a
// secret cut in half by the limit is still found whole; the cut never ends
// inside a label. Only a window around the cut is masked (onPrefix), so the
// cost does not grow with the length of the text.
QString maskPrefix(const QString& text, qsizetype n);
QString maskPrefix(const QString& text, const QString& title, qsizetype n);

// What finds the secrets: a judgement kept from another version of the
// program (whether a note holds one, say) may not stand under this one's.
inline constexpr const char* kRules = KESTRIN_VERSION;

// What masking the first `n` characters of `text` needs to see: those
// characters and `prefixMargin` (plus `extra`) units after them, so that a
// secret crossing the cut is found whole; on to the end of that line when it
// ends within `prefixLineReach` units of the cut (the line scanners judge
// whole lines); and on to the end of a private key block that begins inside.
inline constexpr qsizetype prefixMargin = 512;
inline constexpr qsizetype prefixLineReach = 4096;
QString prefixWindow(const QString& text, qsizetype n, qsizetype extra = 0);

// The text with every secret found replaced by `vault`'s placeholder for it.
// Same search, passes and exclusions as `mask`.
QString redact(const QString& text, SecretVault& vault);

// The first `n` characters (grapheme clusters) of a masked or redacted text,
// moved back so that no label or placeholder is cut in two.
QString prefixKeepingLabels(const QString& text, qsizetype n);

// The first `n` characters of `fn` (a masking or a redaction) applied to
// prefixWindow(text, n). Where `fn` shrank the window so much (a key block)
// that its end comes near the cut, the window grows and `fn` runs again.
template <typename Fn> QString onPrefix(const QString& text, qsizetype n, Fn fn)
{
    if (n <= 0)
        return QString();
    for (qsizetype extra = 0;; extra = 2 * extra + prefixMargin) {
        const QString window = prefixWindow(text, n, extra);
        const QString done = fn(window);
        if (window.size() == text.size() || text::graphemeOffset(done, n) + prefixMargin / 2 <= done.size())
            return prefixKeepingLabels(done, n);
    }
}

// The pattern table, tried in this order.
const std::vector<Pattern>& patterns();
// Query-parameter names of link tracking, compared with a lower-cased key.
const QSet<QString>& trackingParameters();
// The assignment expression: "=" or ":", blanks and an opening quote (group 1),
// then a value of 16 or more token characters (group 2).
const text::Regex& assignmentExpression();
// "{{secret_N}}" anywhere in a text.
const text::Regex& placeholderExpression();
// Expressions that cheaper scans stand before (MatchGates.h), for the tests
// that hold each scan to its expression: the context words, the phrase after
// its label, a line of one word, a column header naming passwords or codes, a
// label or placeholder, a card number, an IBAN.
const text::Regex& contextWordsExpression();
const text::Regex& phraseExpression();
const text::Regex& singleWordLineExpression();
const text::Regex& columnHeaderExpression(bool codes);
const text::Regex& labelOrPlaceholderExpression();
const text::Regex& cardExpression();
const text::Regex& ibanExpression();

// Whether an opaque value of at least `minLength` characters is a token.
bool looksLikeToken(const QString& value, qsizetype minLength);
// Whether a word standing alone on its line looks like a password.
bool looksLikeStandaloneSecret(const QString& word);
// Whether a value after a label, or a line of a context window, looks like a
// password, PIN or code.
bool looksLikeSecretValue(const QString& value);
// Whether a value after a label that does not itself say "password" (a
// network, a device, a sentence's last word) still reads as one: a letter
// with a digit or a symbol, or 4 to 10 digits. Plain words stay.
bool looksLikePassword(const QString& value);
// Identifiers that look like tokens but are not secret: a UUID, a run of hex
// digits (commit hashes, digests), a parcel's tracking number.
bool looksLikeIdentifier(const QString& value);
// An address of a cryptocurrency, public by purpose (it is given out to be
// paid): Bitcoin and its kin by their checksums, Ethereum and Monero by shape.
bool isPublicAddress(const QString& value);
// The Luhn check of card numbers (13 to 19 digits; separators ignored).
bool luhnValid(const QString& value);
// The ISO 13616 check of IBANs (15 to 34 characters; spaces ignored).
bool ibanValid(const QString& value);

// Values after "=" or ":" that look like tokens, except tracking parameters
// of links and leading fractions or dates. Each match of `expression` begins
// with the "=" or ":" sign.
QList<Replacement> scanAssignments(const QString& text, const text::Regex& expression, int group, qsizetype minLength,
                                   const QString& label, const Replace& replace);
// Values on the lines after a line that mentions Wi-Fi, a router, a password
// or the like.
QList<Replacement> scanContextLines(const QString& text, const QString& label, const Replace& replace);
// Applies one pass's findings in one left-to-right walk; of two overlapping
// findings the one that starts first wins (the one found first on a tie). A
// finding that begins or ends inside a label or placeholder already in the
// text is dropped.
QString applyReplacements(const QString& text, QList<Replacement> replacements);

// `fn` applied to `text` with its title placed before it, so that a context
// word in the title reaches the first lines; the title's lines are cut off
// the result again.
template <typename Fn> QString withTitle(const QString& text, const QString& title, Fn fn)
{
    if (title.isEmpty() || text.startsWith(title))
        return fn(text);
    const QString done = fn(title + u'\n' + text);
    qsizetype at = -1;
    for (qsizetype breaks = title.count(u'\n') + 1; breaks > 0; --breaks) {
        at = done.indexOf(u'\n', at + 1);
        if (at < 0)
            return done;
    }
    return done.mid(at + 1);
}

} // namespace Redactor
} // namespace kestrin

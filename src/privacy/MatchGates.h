// Scans that tell, without the expression, that a masking expression cannot
// match a text. The first ICU expression a process compiles costs more than
// masking an ordinary note, and most notes hold nothing the expressions look
// for. Each gate is a necessary condition of its expression's match: where a
// gate lets a text through, the expression still decides. A gate that turned
// away a text its expression matches would let a secret through, so each is
// written to be provably weaker than its expression and is tested against it.
#pragma once

#include <QStringView>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrin::Redactor::gates {

// Off, every gate lets every text through and the expressions decide alone
// (for tests that compare masking with and without the gates).
void setEnabled(bool on);
bool enabled();

// Whether the line holds a run of `n` decimal digits.
bool holdsDigitRun(QStringView line, int n);
// Whether the line holds 13 digits, each pair split by at most one blank or
// "-" (what a card number is made of).
bool holdsCardDigits(QStringView line);
// Whether the line holds two capitals A-Z, two decimal digits and twelve
// capitals or digits, split by single blanks at most (an IBAN's start).
bool holdsIbanStart(QStringView line);
// Whether the line holds a run of `n` characters of [A-Za-z0-9_-] (with
// `dot`, "." too).
bool holdsTokenRun(QStringView line, int n, bool dot = false);

// Words a case-insensitive expression must match somewhere, compared with the
// text case-folded one character at a time, as the expression compares them.
// A text with a character whose folding is longer than one character ("ß",
// ligatures, a dotted capital I) is always let through. `before`: the
// expression has a word boundary (or a look-behind for no word character)
// before the word, so a word after a letter, digit or "_" does not count;
// `after` says what the character after the word may be.
class Words {
public:
    enum class Before { Anything, NoWordCharacter, NoWordCharacterOrDash };
    enum class After {
        Anything,
        WordEnd, // a word boundary: no letter, digit or "_" right after it
        Listed,  // one of `next`
    };
    Words(std::initializer_list<const char*> words, Before before, After after, std::u32string next = {});

    bool mayHold(QStringView text) const;

private:
    template <typename At> bool holdsOne(size_t n, At at) const;

    std::vector<std::u32string> words_;
    std::array<bool, 128> firstAscii_{}; // the first characters of the words
    bool firstWide_ = false;
    Before before_;
    After after_;
    std::u32string next_;
};

// Whether `text` holds "=" or ":", then blanks, an optional quote and 16
// characters of [A-Za-z0-9_+/-]: every match of the assignment expression
// is such a place.
bool mayHoldAssignment(QStringView text);

// Whether a table cell can name a column of passwords or codes: folded as
// Words folds, it must be one of the names.
bool mayNameColumn(QStringView cell);

// "^[ \t]*(\S{8,64})[ \t]*$" on one line, decided without the expression for
// a line of printable ASCII and tabs; other lines are left to it.
struct SingleWord {
    enum class Verdict { None, Found, Undecided } verdict = Verdict::Undecided;
    qsizetype start = 0; // the word, in the line
    qsizetype end = 0;
};
SingleWord singleWordOf(QStringView line);

// Whether a text may hold a label or placeholder ("[redacted ...]",
// "{{secret_N}}") from `from` on.
bool mayHoldLabel(QStringView text);

// Gates of the rows of the pattern table and of the context words: each
// lets through every line its expression can match in (the labelled-secrets
// row's also every line the phrase expression can), and turns away most
// lines of prose.
bool mayHoldLabelledSecret(QStringView line);
bool mayHoldContextWord(QStringView line);
bool mayHoldProsePassword(QStringView line);
bool mayHoldProseCode(QStringView line);
bool mayHoldCodeIs(QStringView line);
bool mayHoldPin(QStringView line);
bool mayHoldPasswordAndValue(QStringView line);
bool mayHoldNetrcPassword(QStringView line);
bool mayHoldNetrcLogin(QStringView line);
bool mayHoldLoginCommand(QStringView line);
bool mayHoldSecretOption(QStringView line);
bool mayHoldUserOption(QStringView line);
bool mayHoldSecretSetting(QStringView line);
bool mayHoldWebhook(QStringView line);
bool mayHoldEncodedCredential(QStringView line);
bool mayHoldSecurityCode(QStringView line);
bool mayHoldSortCode(QStringView line);
bool mayHoldSecretElement(QStringView line);
bool mayHoldQuotedSecret(QStringView line);
bool mayHoldAccountNumber(QStringView text);
bool mayHoldVendorKey(QStringView line);
bool mayHoldKeyShape(QStringView line);

} // namespace kestrin::Redactor::gates

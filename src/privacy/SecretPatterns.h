// The data of masking: the pattern table's rows (Redactor::patterns(), in
// SecretPatterns.cpp with the key prefixes, webhook bases and row filters
// they are built from), the words of labels and phrases in the languages the
// table knows, and the link parameters that are no secret. The passes that
// use them are in MaskingPasses.cpp and the scanners; this header is what they share.
#pragma once

#include "privacy/Redactor.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <span>

namespace kestrin::Redactor {

// The row of labelled secrets ("password: ...", "PIN = ...", in many
// languages), which the patterns pass searches line by line and whose
// values it cuts where the next label begins.
inline constexpr size_t kLabelledRow = 3;

// Expression fragments the table's prose rows and the passes' phrase
// expressions share: the words that link a password word to what it opens
// ("for the router", "du wifi"); the labels of a passphrase or recovery
// phrase; the sign after such a label; and the stems every phrase label
// holds (lower-case ASCII), which a plain search finds before the
// expression is tried.
extern const char* const kProseFor;
extern const char* const kPhraseLabels;
extern const char* const kPhraseSign;
extern const char* const kPhraseStems[5];

// Words the passes weigh, each set lower case, in the languages of the
// labels:
// - what says how a password is rather than what it is ("wrong", "falsch");
// - short words of prose's grammar that no passphrase holds ("the", "dans");
// - what makes the value after it an identifier ("commit", "tracking");
// - what names a public key or its type ("pubkey", "ssh-ed25519");
// - what makes a sentence one about logging in ("log in", "Benutzername");
// - what makes the next word the one who logs in ("user", "als");
// - what makes a line about passwords in general ("reset", "policy").
const QSet<QString>& predicateWords();
const QSet<QString>& functionWords();
const QSet<QString>& identifierWords();
const QSet<QString>& publicKeyWords();
std::span<const char* const> loginWords();
const QSet<QString>& userWords();
const QSet<QString>& passwordTopicWords();

// Judgements of the passes (SecretJudgements.cpp) that filters of the table's rows
// make too.
//
// A sign that is a word ("is", "ist", "est", "は") rather than ":", "=" or a
// dash: what follows it may be prose.
bool isWordSign(QStringView sign);
// Whether the value after a label and a word sign is prose: a date or a
// time, or a plain word (after a password's label, a word that says how it
// is).
bool ordinaryAfterWordSign(const QString& label, QStringView value);
// Whether the value at [start, end) of `text` is a word that says how a thing
// is with prose after it on its line ("Token: valid until Friday").
bool proseAfterLabel(QStringView text, qsizetype start, qsizetype end);
// Whether the value at [start, end) of `text` is a word of the label's own
// text rather than a secret: a word of letters with a password word on the
// rest of its line ("login.password=Passwort", "error.wrongPassword=Falsches
// Passwort"), as translations and forms write them.
bool namesSecretItself(QStringView text, qsizetype start, qsizetype end);
// 4 to 10 decimal digits (of any script) and nothing else.
bool isFourToTenDigits(const QString& value);
// Only digits and the signs of numbers, dates and times ("-+./:()").
bool isNumberLike(const QString& value);

} // namespace kestrin::Redactor

// The scanners that find secrets by what stands around them rather than by
// a fixed pattern: a label and its value or passphrase, a seed phrase, a
// table's password column, the password in an address, a sentence about
// logging in, a phrase on the lines after its label, and the lines after a
// context word (ContextScanner.cpp). Each returns its findings on the text
// it was given; the passes (MaskingPasses.cpp) apply them.
#pragma once

#include "text/Regex.h"
#include "privacy/LazyRegex.h"
#include "privacy/LineSearch.h"
#include "privacy/Redactor.h"

#include <QList>
#include <QSet>
#include <QString>

namespace kestrin::Redactor {

// Matches of the labelled-secrets row in one line (a LineFinder). A value
// ends before the next label glued to it ("api_key=sk-...,password:
// hunter22"); after a word instead of a sign ("is", "ist" ...), a plain word
// or a date is prose, not a value; a passphrase after its label is taken to
// the end of its sentence.
QList<text::Regex::Match> labelledIn(const LazyRegex& regex, const QString& line, const Starts* starts);
// A passphrase of ordinary words after a password's label ("Kennwort: Tanne
// Wolke Fahrrad Spiegel"). `m` is a match of the labelled-secrets row; its
// value (group 3) is moved over the words when they qualify.
bool passphraseAfterPassword(const QString& text, text::Regex::Match& m);
// The stretches of `value` (which begins at `start`) between its
// placeholders, without the blanks around them, each replaced on its own.
QList<Replacement> aroundPlaceholders(const QString& value, qsizetype start, const QString& label,
                                      const Replace& replace);

// Twelve or more words of the seed-phrase list in a row: a wallet's
// recovery phrase written without a label.
QList<Replacement> seedPhrases(const QString& text, const Replace& replace);
// The cells of a table's column named for passwords (or PINs and codes).
QList<Replacement> tableColumns(const QString& text, const Replace& replace);
// The password in the user part of an address ("postgres://admin:S3cr3t@db").
QList<Replacement> addressPasswords(const QString& text, const Replace& replace);
// Passwords written in a sentence about logging in, without a label.
QList<Replacement> loginSentencePasswords(const QString& text, const Replace& replace);
// A phrase on the lines after its label ("Recovery phrase:" / "tiger ocean
// maple rocket").
QList<Replacement> phrasesAfterLabelLines(const QString& text, const Replace& replace);

// The context-line scanner (scanContextLines); `weighed`, when given,
// collects the lines (numbered by "\n") that it met inside a window or that
// name a context word.
QList<Replacement> scanContext(const QString& text, const QString& label, const Replace& replace,
                               QSet<qsizetype>* weighed);

} // namespace kestrin::Redactor

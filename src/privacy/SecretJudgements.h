// What a value, a word or the words before it say on their own: whether a
// value is already masked, reads as a notation (a version, a formula, a
// name of words), or is an identifier rather than a secret. The passes and
// scanners ask these; the predicates of Redactor.h and the judgements the
// table's row filters share (SecretPatterns.h) are defined beside them, in
// SecretJudgements.cpp.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kestrin::Redactor {

// Whether a value holds one of a vault's placeholders.
bool holdsPlaceholder(const QString& value);
// A finding whose value already carries a placeholder or a label is left
// alone, so masking twice gives what masking once gave, and masking leaves
// what redaction would leave.
bool leftAlone(const QString& value);
// A word between angle brackets in documentation ("<password>"): what to
// type there, never the value itself.
bool isDocumentationPlaceholder(const QString& value);
// A word of another notation than a password's: Markdown's links and
// embeds, templates and placeholders, escape codes, text of scripts without
// blanks, versions, chemical formulas, names of words.
bool isNotation(const QString& word);

// Whether a text holds a letter of a script written without blanks between
// words (Chinese, Japanese, Thai ...) or in syllable blocks (Korean).
bool holdsUnspacedLetter(QStringView s);
// A call of a function or a method, alone or in a chain ("isTruthy()",
// "sin(PI/2)", "root.append(displayMap);", "logseq.provideUI({").
bool isCodeCall(QStringView word);
// A pattern of a date or a time ("MM-dd-yyyy", "HH:mm:ss", "%Y-%m-%d").
bool isDateFormat(QStringView word);
// A variable or a template standing where a value goes ("${API_TOKEN}",
// "$(gh auth token)", "{replace with your token}", "%TOKEN%").
bool isReference(QStringView value);
// A value of code rather than a secret after a setting's name: a reference,
// a call or member of an object, a type or a keyword ("os.environ[",
// "str)", "raise").
bool isCodeValue(QStringView value);

// `s` without its last `n` characters.
QString dropLastCharacters(const QString& s, qsizetype n);
// Words of a text: runs of letters, numbers, "_" and "-".
QStringList wordsOf(const QString& s);
// Whether `s` begins with `prefix` (lower-case ASCII), in any case.
bool startsWithLower(const QString& s, QLatin1StringView prefix);
// `s` without the punctuation of a sentence after it.
QStringView withoutClosingPunctuation(QStringView s);

// Whether a token-shaped value at `at` of `text` is an identifier rather
// than a secret: its shape (a UUID, a hash) or the words before it say so,
// and none of those words names a secret.
bool keptAsIdentifier(const QString& text, qsizetype at, const QString& value);

} // namespace kestrin::Redactor

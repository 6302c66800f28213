// Reading a command's options out of the shared argument words, piped
// standard input and on/off words. Options are consumed: what a command has
// not taken out of `args` is its positional words.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kestrin::cli {

// Options are looked for only among the first `optionWordCount` words of
// `args` (none after a "--").

// Yes when `args` holds the word; its first occurrence is removed.
bool hasFlag(const QString& word);
// The word after the first occurrence of `word` (both removed); nothing when
// the word is absent. Fails with "<word> needs a value" when it is the last word.
std::optional<QString> optionValue(const QString& word);
// optionValue read as a decimal integer; `fallback` when absent or not one.
std::int64_t intOption(const QString& word, std::int64_t fallback);

// A whole decimal integer: an optional sign and ASCII digits, fitting in 64 bits.
std::optional<std::int64_t> parseInteger(const QString& text);

// The same routines on a given word list, for the option parsing rules alone:
// only its first `optionWords` words are looked at (all when negative).
bool takeFlag(QStringList& words, const QString& word, qsizetype optionWords = -1);
// Nothing when the word is absent; sets `missingValue` when it is the last
// option word.
std::optional<QString> takeValue(QStringList& words, const QString& word, bool& missingValue,
                                 qsizetype optionWords = -1);

// Yes when "--help" or "-h" stands among the words, not as the value of a
// value option ("--text -h" adds the text "-h").
bool asksForHelp(const QStringList& optionWords);

// True when standard input is a terminal (the tool then never reads it).
bool standardInputIsTerminal();
// All of standard input as text, in whatever encoding it came (see
// text::readText); fails with text::unreadableTextMessage() when it can't be
// read with confidence, so nothing half-read is written.
QString readStandardInput();
// The text of `bytes` when they are valid UTF-8, else empty.
QString decodeUTF8OrEmpty(const QByteArray& bytes);

// "on", "true", "yes" / "off", "false", "no" in any case; fails with
// "say on or off" for anything else or nothing.
bool parseOnOff(const std::optional<QString>& word);
// The same without failing: nothing for a word that is neither.
std::optional<bool> readOnOff(const std::optional<QString>& word);

} // namespace kestrin::cli

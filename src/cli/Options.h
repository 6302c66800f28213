// The routines under a command's options (OptionTable.h), piped standard
// input and on/off words.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kestrin::cli {

// A whole decimal integer: an optional sign and ASCII digits, fitting in 64 bits.
std::optional<std::int64_t> parseInteger(const QString& text);

// The first occurrence of `word` among the first `optionWords` words (all
// when negative), taken out; whether it was there.
bool takeFlag(QStringList& words, const QString& word, qsizetype optionWords = -1);
// Nothing when the word is absent; sets `missingValue` when it is the last
// option word.
std::optional<QString> takeValue(QStringList& words, const QString& word, bool& missingValue,
                                 qsizetype optionWords = -1);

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

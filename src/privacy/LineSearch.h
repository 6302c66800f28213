// Where in a text an expression is tried: the lines that hold a row's hints,
// the places a word of some stems can begin, the lines a cheap test accepts.
// Each search here finds exactly the matches a search of the whole text
// would (of those that never cross a line break); it only skips the places
// where none can begin. The scanners and passes say what to search for.
#pragma once

#include "text/Regex.h"
#include "privacy/LazyRegex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace kestrin::Redactor {

class StemTable;

// A unit of text.toLower() at the same place, where lower-casing keeps the
// length (see hintLines). Surrogates stay as they are. Inline for ASCII: the
// hint scans ask it once or more for every unit of a note.
char16_t lowerUnitOutsideAscii(char16_t u);
inline char16_t lowerUnit(char16_t u)
{
    if (u < 0x80)
        return u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u;
    return lowerUnitOutsideAscii(u);
}

// Ranges [start, end) of lines of a text, in order.
using LineRanges = QList<std::pair<qsizetype, qsizetype>>;

// Places in a line where a match may begin.
using Starts = QList<qsizetype>;

// Finds the matches in one line; `starts` (null: anywhere) are the places a
// match may begin.
using LineFinder = QList<text::Regex::Match> (*)(const LazyRegex& regex, const QString& line, const Starts* starts);

// The first match in `line` that begins at or after `at`; with `starts`, the
// first beginning at one of them.
std::optional<text::Regex::Match> firstFrom(const LazyRegex& regex, const QString& line, const Starts* starts,
                                            qsizetype at);
// What findAll gives, trying only the places where a match can begin.
QList<text::Regex::Match> allFrom(const LazyRegex& regex, const QString& line, const Starts* starts);

// Matches of an expression whose matches never cross a "\n" and always begin
// a word with one of `stems` (lower-case ASCII), in any case, or with a
// character outside ASCII. The expression is tried only at the places where
// such a word can begin, hopping over the rest: trying a long
// case-insensitive alternation at every position of a long text is most of
// the cost of masking; the matches are the same. `findIn` gets each line and
// those places, in the line (none: anywhere). `gate`, when given, turns away
// lines the expression cannot match in.
QList<text::Regex::Match> lineLocalMatches(const LazyRegex& regex, const QString& text, const StemTable& stems,
                                           LineFinder findIn = allFrom, bool (*gate)(QStringView line) = nullptr);

// The lines of `text` that hold each hint of the pattern table in any case,
// each line once per hint (indexed as the table's hints), found in one walk
// over the text. Where a dotted capital I is in the text positions would not
// carry over, and the caller runs every row on the whole text instead.
std::vector<LineRanges> hintLines(const QString& text);
// The hints of the pattern table's row `row`, by their place in hintLines.
const std::vector<int>& hintsOfRow(size_t row);

// Matches in some lines of `text` (ranges in order). Neighbouring lines
// are searched together: one search of a stretch costs less than one per
// line. A few rows' values may run on into the next line of a stretch (a
// quoted or tagged value), so which lines are searched together is part of
// what they find: a gate judges a whole stretch, never drops a line of it.
QList<text::Regex::Match> matchesInLines(const LazyRegex& regex, const QString& text, const LineRanges& lines,
                                         bool (*gate)(QStringView searched) = nullptr);
// Matches in the lines holding one of `hints` that `mayHold` (if any)
// accepts, in the stretches searched together that `gate` (if any) lets
// through, each with the line after it when `toNextLine`.
QList<text::Regex::Match> hintedLineMatches(const LazyRegex& regex, const QString& text, const std::vector<int>& hints,
                                            const std::vector<LineRanges>& hinted, bool (*mayHold)(QStringView line),
                                            bool toNextLine, bool (*gate)(QStringView searched));
// Matches of a row whose matches are the run of name units holding one of
// its hints and a sign (see Pattern::fromHintRun), in the lines holding a
// hint. On an ASCII line only the beginnings of such runs are tried; on
// another, the whole line.
QList<text::Regex::Match> hintedRunMatches(const LazyRegex& regex, const QString& text, const QStringList& hints,
                                           const std::vector<int>& ids, const std::vector<LineRanges>& hinted,
                                           bool (*gate)(QStringView searched));
// Matches in the lines `mayHold` accepts.
QList<text::Regex::Match> acceptedLineMatches(const LazyRegex& regex, const QString& text,
                                              bool (*mayHold)(QStringView line),
                                              bool (*gate)(QStringView searched) = nullptr);

// The lines of `text` as "(?m)^[^\n]*$" finds them, as ranges. Text whose
// only line ends are "\n" is split by hand, which gives the same lines;
// other line ends ("\r\n", the vertical tab, U+2028 ...) are left to the
// expression, whose "^" and "$" honour them in their own ways.
LineRanges lineRanges(const QString& text);

} // namespace kestrin::Redactor

// How the tool shows a note's pieces: the short id, the three date forms,
// the text it may print (attachments removed, secrets masked while the
// access policy says so), result snippets and rounded relevance values.
#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin {
struct Note;
}

namespace kestrin::cli {

// Default length of a result snippet, in characters.
inline constexpr int snippetLength = 220;

// The last non-empty "/"-separated piece of a note id; the id itself when it has none.
QString shortID(const QString& noteID);

// 2024-05-01T09:30:00Z
QString isoDate(const QDateTime& date);
// Day, abbreviated month and year in the user's locale ("May 1, 2024").
QString dayDate(const QDateTime& date);
// Relative to now, in words ("3 hours ago", "yesterday").
QString relativeDate(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

// Note text as the tool may print it: U+FFFC removed, then masked one way
// with the title as context when `mask`.
QString shownText(const QString& text, const QString& title, bool mask);
// The same under the loaded access policy.
QString shownText(const QString& text, const QString& title);

// A note's title as the tool may print it: its secrets masked one way when
// `mask` ("Wi-Fi password [redacted]"), the rest kept so it stays
// recognisable.
QString shownTitle(const QString& title, bool mask);
// The same under the loaded access policy.
QString shownTitle(const QString& title);

// The body without its first line when that line is the title, as a note's
// first line is: `read` prints the title above the text already.
QString bodyAfterTitle(const QString& body, const QString& title);

// A one-line excerpt of the body (without a leading copy of the title),
// whitespace collapsed, at most `length` characters; masked when `mask`.
QString snippet(const Note& note, bool mask, int length = snippetLength);
// The same under the loaded access policy.
QString snippet(const Note& note, int length = snippetLength);

// Text safe to show on a terminal: control characters (C0 but line feed and
// tab, DEL, C1; ESC among them) written as \xHH, so a note can't move the
// cursor, retitle the window or clear the screen. `oneLine` escapes line
// feeds and tabs too, for titles and names inside a line.
QString terminalText(const QString& text, bool oneLine = true);

// Rounded to two decimals, halves away from zero.
double roundedRelevance(double relevance);

// "Indexing <done>/<total>…" every 100 notes, else nothing.
QString progressLine(long long done, long long total);
// Writes progressLine (when there is one) to standard error.
void printProgress(long long done, long long total);

} // namespace kestrin::cli

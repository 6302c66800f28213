// Short ids, dates, masked text and snippets for every command's output.
#include "cli/NoteText.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "notes/Note.h"
#include "privacy/Redactor.h"
#include "cli/Tool.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kestrin::cli {

namespace {

// Shapes note data for output: ids, dates, titles, bodies, snippets and progress lines. Functions
// without a `mask` argument take it from the loaded policy and call the form that has one. Masking
// and terminal escaping are separate steps, so masked text still needs terminalText before it goes
// to a terminal.
const QChar kAttachment(0xFFFC);

// Whether `body` begins with `title` and the title ends on a character
// boundary of the body (an accent after it would make a different character).
bool beginsWithTitle(const QString& body, const QString& title)
{
    if (title.isEmpty())
        return true;
    if (!body.startsWith(title))
        return false;
    // With title "Cafe" and a body starting "Cafe" plus U+0301, four characters end at offset 5,
    // not 4, so the title doesn't match.
    return text::graphemeOffset(body, text::graphemeCount(title)) == title.size();
}

} // namespace

QString shortID(const QString& noteID)
{
    // Skipping empty pieces lets "a/p4120/" still give "p4120".
    const QStringList pieces = noteID.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? noteID : pieces.last();
}

QString isoDate(const QDateTime& date) { return text::isoUTCSeconds(date); }

QString dayDate(const QDateTime& date) { return text::formatSkeleton(date, QStringLiteral("dMMMy")); }

QString relativeDate(const QDateTime& date, const QDateTime& now) { return text::relativeDate(date, now); }

QString shownText(const QString& text, const QString& title, bool mask)
{
    QString out = text;
    // Removed before masking, so the redactor sees the text without gaps.
    out.remove(kAttachment);
    return mask ? Redactor::mask(out, title) : out;
}

QString shownText(const QString& text, const QString& title) { return shownText(text, title, policy().redactSecrets); }

QString shownTitle(const QString& title, bool mask) { return mask ? Redactor::mask(title) : title; }

QString shownTitle(const QString& title) { return shownTitle(title, policy().redactSecrets); }

QString bodyAfterTitle(const QString& body, const QString& title)
{
    if (title.isEmpty() || !beginsWithTitle(body, title))
        return body;
    qsizetype at = title.size();
    if (at < body.size() && body[at] != u'\n')
        return body; // the title is only the start of a longer first line
    // Blank lines after the title go too; a body that is only the title gives an empty string.
    while (at < body.size() && body[at] == u'\n')
        ++at;
    return body.mid(at);
}

QString snippet(const Note& note, bool mask, int length)
{
    QString body = note.body;
    if (beginsWithTitle(body, note.title))
        body = body.mid(note.title.size());
    // Cut before masking so a long note costs no more than a short one.
    body = text::graphemePrefix(body, qsizetype(length) * 4);
    // At the default length up to 880 characters remain here, leaving spare text for what removal
    // and collapsing take away.
    body.remove(kAttachment);
    if (mask)
        body = Redactor::mask(body, note.title);
    // The final cut comes after masking, so `length` counts the characters really shown.
    return text::graphemePrefix(text::collapseSpace(body, [](QChar c) { return c.isSpace(); }), length);
}

QString snippet(const Note& note, int length) { return snippet(note, policy().redactSecrets, length); }

QString terminalText(const QString& text, bool oneLine)
{
    const auto isControl = [oneLine](char16_t c) {
        if (c == u'\n' || c == u'\t')
            return oneLine;
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        // ESC becomes \x1B and, with `oneLine`, a line feed becomes \x0A.
        if (isControl(c.unicode()))
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            shown += c;
    }
    return shown;
}

// 0.125 becomes 12.5, rounds to 13 and gives 0.13.
double roundedRelevance(double relevance) { return std::round(relevance * 100.0) / 100.0; }

QString progressLine(long long done, long long total)
{
    // A count of 0 passes, so 250 notes can report 0, 100 and 200, but not 250.
    if (total <= 0 || done % 100 != 0)
        return {};
    return QStringLiteral("Indexing %1/%2\u2026").arg(done).arg(total);
}

void printProgress(long long done, long long total)
{
    const QString line = progressLine(done, total);
    if (!line.isEmpty())
        notice(line);
}

} // namespace kestrin::cli

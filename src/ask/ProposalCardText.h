// The words of a proposal card: its title, the linkify explanation, the
// excerpts of a created note and of a reminder, and a reminder's due text.
// Pure apart from the user's locale and time zone; any thread.
#pragma once

#include "ask/Proposal.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrin::ProposalCardText {

// "Update “T”", "Create note “T” in F" …: T is the note's title for the
// first three kinds and the proposal's own title for create and reminder.
QString title(Proposal::Kind kind, const QString& noteTitle, const QString& ownTitle, const QString& folder);
// The symbol shown before the title.
QString symbol(Proposal::Kind kind);
// "… Found 1 link in the text." / "… Found 3 links in the text."
QString linkifyDetail(qsizetype linkCount);
// The first six non-empty lines of a new note's body.
QString createExcerpt(const QString& body);
// "Tomorrow, 9:30 AM", or the day alone for a due time of 00:00.
QString dueText(const QDateTime& due, const QDateTime& now = QDateTime::currentDateTime());
// "No date" or the due text, then "List: F" and the notes, joined by " · ".
QString reminderExcerpt(const std::optional<QDateTime>& due, const QString& list, const QString& notes,
                        const QDateTime& now = QDateTime::currentDateTime());
// The apply pill's title.
QString applyTitle(Proposal::Kind kind);
// The closing line under a diff of `count` changed lines, when more than
// `shown` of them are not drawn; always plural.
QString moreChangedLines(qsizetype count, qsizetype shown);

} // namespace kestrin::ProposalCardText

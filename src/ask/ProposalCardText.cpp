/*
 * Turns a proposal's kind and values into the words on its card. The functions keep no state and
 * don't call the store or the model; dueText and reminderExcerpt take the current time as an
 * argument, so a fixed time gives a repeatable day label.
 */
#include "ask/ProposalCardText.h"

#include "text/Dates.h"
#include "reminders/ReminderCalendar.h"

#include <QStringList>

namespace kestrin::ProposalCardText {

// The folder matters only for a new note; a reminder's list isn't shown here but in
// reminderExcerpt.
QString title(Proposal::Kind kind, const QString& noteTitle, const QString& ownTitle, const QString& folder)
{
    const auto quoted = [](const QString& t) { return u'\u201C' + t + u'\u201D'; };
    switch (kind) {
    case Proposal::Kind::linkify: return QStringLiteral("Make links clickable in ") + quoted(noteTitle);
    case Proposal::Kind::update: return QStringLiteral("Update ") + quoted(noteTitle);
    case Proposal::Kind::append: return QStringLiteral("Add to ") + quoted(noteTitle);
    case Proposal::Kind::create:
        return QStringLiteral("Create note ") + quoted(ownTitle)
               + (folder.isEmpty() ? QString() : QStringLiteral(" in ") + folder);
    case Proposal::Kind::reminder: return QStringLiteral("Add reminder ") + quoted(ownTitle);
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new kind isn't handled.
    return {};
}

QString symbol(Proposal::Kind kind)
{
    switch (kind) {
    case Proposal::Kind::linkify: return QStringLiteral("link");
    case Proposal::Kind::update: return QStringLiteral("pencil");
    case Proposal::Kind::append: return QStringLiteral("text.append");
    case Proposal::Kind::create: return QStringLiteral("square.and.pencil");
    case Proposal::Kind::reminder: return QStringLiteral("checklist");
    }
    return {};
}

QString linkifyDetail(qsizetype linkCount)
{
    // Only a count of 1 drops the "s", so none reads "0 links".
    return QStringLiteral("Web links and bare domains in this note become real, clickable links. Nothing else in the "
                          "note changes. Found %1 link%2 in the text.")
        .arg(linkCount)
        .arg(linkCount == 1 ? QString() : QStringLiteral("s"));
}

QString createExcerpt(const QString& body)
{
    // Empty lines go before the cap and don't use up any of the six. A line of spaces isn't empty
    // and does count.
    QStringList lines = body.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > 6)
        lines.resize(6);
    return lines.join(u'\n');
}

QString dueText(const QDateTime& due, const QDateTime& now)
{
    // Converted first, so that both the day and the test for midnight follow the user's clock.
    // Seconds are ignored: 00:00:30 still shows the day alone.
    const QDateTime local = due.toLocalTime();
    QString text = ReminderCalendar::dayLabel(local, now);
    if (local.time().hour() != 0 || local.time().minute() != 0)
        text += QStringLiteral(", ") + text::formatDate(local, text::DateStyle::None, text::DateStyle::Short);
    return text;
}

QString reminderExcerpt(const std::optional<QDateTime>& due, const QString& list, const QString& notes,
                        const QDateTime& now)
{
    // Empty parts are never added, so no separator is left hanging: no due date, list "Home" and
    // no notes give "No date · List: Home".
    QStringList pieces{due ? dueText(*due, now) : QStringLiteral("No date")};
    if (!list.isEmpty())
        pieces.append(QStringLiteral("List: ") + list);
    if (!notes.isEmpty())
        pieces.append(notes);
    return pieces.join(QStringLiteral(" \u00B7 "));
}

QString applyTitle(Proposal::Kind kind)
{
    return kind == Proposal::Kind::reminder ? QStringLiteral("Add to Reminders")
                                            : QStringLiteral("Apply to your notes");
}

QString moreChangedLines(qsizetype count, qsizetype shown)
{
    // With 10 changed lines and 8 shown it says 2 more; when all are shown the text is empty.
    if (count <= shown)
        return {};
    return QStringLiteral("\u2026 and %1 more changed lines").arg(count - shown);
}

} // namespace kestrin::ProposalCardText

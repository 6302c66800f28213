// The Home screen's window-free rules.
#include "home/HomeView.h"

#include "text/Dates.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace kestrin::HomeView {

// Turns plain counts, times and strings into what the Home screen lays out and writes. The width
// rules build on each other: the available width gives the content width, from which the columns
// and the top space follow. An available width of 1088 gives 1040 and three columns, 748 gives 700
// and two, and from 1248 on the content stays at 1200. Nothing is kept between calls; the two key
// functions return strings that a caller can compare with earlier ones.
double contentWidth(double available) { return std::min(1200.0, available - 48); }

int columns(double contentWidth) { return contentWidth >= 1040 ? 3 : contentWidth >= 700 ? 2 : 1; }

bool wide(double contentWidth) { return contentWidth >= 860; }

double topSpace(double contentWidth) { return wide(contentWidth) ? 72 : 52; }

QList<Bento::Tile> tiles(const TileInputs& in)
{
    QList<Bento::Tile> out;
    // The block also stands while Discover is loading and has no connections yet. As long as it
    // stands, the onthisday and asked tiles are left out, so onthisday appears only once loading
    // has ended without a connection.
    const bool discoverBlock = in.discoverOn && (in.discoverLoading || in.connections > 0);
    if (discoverBlock) {
        out.append({QStringLiteral("discover"), 2});
        out.append({QStringLiteral("side"), 1});
        if (in.linkPreviews && in.discoverLinks > 0)
            out.append({QStringLiteral("pictures"), 3});
    } else if (in.discoverOn && in.onThisDay > 0) {
        out.append({QStringLiteral("onthisday"), 1});
    }
    if (in.remindersGranted && in.reminders > 0)
        out.append({QStringLiteral("reminders"), 1});
    if (in.notes > 0)
        out.append({QStringLiteral("pickup"), 1});
    if (in.lists > 0)
        out.append({QStringLiteral("lists"), 1});
    if (in.savedLinks > 0)
        out.append({QStringLiteral("saved"), 1});
    // Questions to ask need notes to answer them (or questions asked before).
    if (!discoverBlock && (in.notes > 0 || in.asked > 0))
        out.append({QStringLiteral("asked"), 1});
    return out;
}

bool showsIndexing(bool syncing, qsizetype notes) { return syncing && notes < 50; }

QString salutation(int hour)
{
    if (hour >= 5 && hour <= 11)
        return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 17)
        return QStringLiteral("Good afternoon");
    // Hours 18 to 23 end up here, and so do 0 to 4.
    return QStringLiteral("Good evening");
}

QString firstName(const QString& fullName)
{
    // Split at single spaces only, as the account's name is written.
    const QStringList words = fullName.split(u' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.front();
}

QString greeting(const QDateTime& now, bool demo, const QString& fullName)
{
    const QString hello = salutation(now.toLocalTime().time().hour());
    if (demo)
        return hello;
    const QString first = firstName(fullName);
    return first.isEmpty() ? hello : hello + QStringLiteral(", ") + first;
}

QString grouped(qsizetype n) { return QLocale(text::localeName()).toString(qlonglong(n)); }

QString headerLine(const QDateTime& now, qsizetype notes)
{
    return text::formatSkeleton(now, QStringLiteral("EEEEdMMMM")) + QStringLiteral(" · ") + grouped(notes)
           + QStringLiteral(" notes");
}

int folderCount(const QList<Note>& notes)
{
    QSet<QString> names;
    for (const Note& n : notes)
        names.insert(n.folder);
    return int(names.size());
}

QString countsLine(qsizetype notes, int folders)
{
    return grouped(notes) + QStringLiteral(" notes in ") + QString::number(folders)
           + QStringLiteral(" folders · indexed on this computer");
}

QString listsKey(const QList<Note>& notes, int discoverLinks)
{
    // The first note is taken as the newest, so the notes have to come newest first. Three
    // decimals keep the milliseconds, so two edits within one second can still give different
    // keys. With 12 notes, a newest time of 1000.25 and 4 links the key is "12|1000.250|4";
    // without notes the time is 0.000.
    const double newest = notes.isEmpty() ? 0 : text::toEpochSeconds(notes.front().modified);
    return QString::number(notes.size()) + u'|' + QString::number(newest, 'f', 3) + u'|'
           + QString::number(discoverLinks);
}

QString suggestionsKey(qsizetype notes, bool syncing)
{
    return QString::number(notes) + u'-' + (syncing ? QStringLiteral("true") : QStringLiteral("false"));
}

Due dueReminders(const QList<RItem>& items, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime today(local.date(), QTime(0, 0));
    // Worked out by date rather than by adding 24 hours, so a day of 23 or 25 hours still ends at
    // its own midnight. At 15:00 on a Friday, an item due Thursday 23:59 is overdue, one due
    // Friday 09:00 counts as today, and one due Saturday 00:00 is left out.
    const QDateTime tomorrow(local.date().addDays(1), QTime(0, 0));
    Due out;
    for (const RItem& r : items)
        if (r.due && *r.due < tomorrow)
            out.due.append(r);
    // Items without a due time were left out above, which the unchecked *a.due relies on. Items
    // due at the same moment keep the order they came in.
    std::stable_sort(out.due.begin(), out.due.end(), [](const RItem& a, const RItem& b) { return *a.due < *b.due; });
    out.overdue = int(std::count_if(out.due.begin(), out.due.end(), [&](const RItem& r) { return *r.due < today; }));
    return out;
}

QString remindersSubtitle(const Due& due)
{
    // In a Due from dueReminders() the overdue items are part of this count, so the difference
    // below is never negative: 5 due with 1 overdue reads "1 overdue · 4 today".
    const int d = int(due.due.size());
    if (due.overdue > 0)
        return QString::number(due.overdue) + QStringLiteral(" overdue · ") + QString::number(d - due.overdue)
               + QStringLiteral(" today");
    return QString::number(d) + QStringLiteral(" due today");
}

bool canSend(const QString& input)
{
    return std::any_of(input.begin(), input.end(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

QString question(const QString& input) { return input.trimmed(); }

} // namespace kestrin::HomeView

// The Home screen's decisions that need no window: its width and columns,
// which cards it shows in which order, the greeting, the header and counts
// lines, the reminders due, and the ask box's rules. Pure functions; any
// thread.
#pragma once

#include "notes/Note.h"
#include "home/Bento.h"
#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin::HomeView {

// --- width ------------------------------------------------------------------
// The column's width: the screen's own width less 48 points, at most 1200.
double contentWidth(double available);
// 3 from 1040 points of content width, 2 from 700, else 1.
int columns(double contentWidth);
// The larger greeting and the larger space above the top block from 860.
bool wide(double contentWidth);
double topSpace(double contentWidth);

// --- cards ------------------------------------------------------------------
struct TileInputs {
    bool discoverOn = true;
    bool linkPreviews = true;
    bool discoverLoading = false;
    int connections = 0;
    int onThisDay = 0;
    int discoverLinks = 0;
    bool remindersGranted = false;
    int reminders = 0;
    int notes = 0;
    int lists = 0;
    int savedLinks = 0;
    int asked = 0; // questions asked recently
};
QList<Bento::Tile> tiles(const TileInputs& in);

// While a sync runs over a library of fewer than 50 notes the grid waits.
bool showsIndexing(bool syncing, qsizetype notes);

// --- greeting and text lines --------------------------------------------------
QString salutation(int hour);
// The first blank-separated word of an account's full name; empty for none.
QString firstName(const QString& fullName);
// Never a name in demo mode.
QString greeting(const QDateTime& now, bool demo, const QString& fullName);
// "Friday, December 11 · 1,234 notes" in the user's locale.
QString headerLine(const QDateTime& now, qsizetype notes);
// Distinct folder names, compared exactly.
int folderCount(const QList<Note>& notes);
// "1,234 notes in 12 folders · indexed on this computer"
QString countsLine(qsizetype notes, int folders);
// A count with the locale's digit grouping.
QString grouped(qsizetype n);

// --- the refresh keys -------------------------------------------------------
// Changes when a note comes or goes, the newest note changes, or Discover's
// links change in number.
QString listsKey(const QList<Note>& notes, int discoverLinks);
QString suggestionsKey(qsizetype notes, bool syncing);

// --- reminders due ----------------------------------------------------------
struct Due {
    QList<RItem> due; // due before tomorrow, earliest first
    int overdue = 0;  // of those, due before today
};
Due dueReminders(const QList<RItem>& items, const QDateTime& now);
// "2 overdue · 3 today" or "3 due today".
QString remindersSubtitle(const Due& due);

// --- the ask box ------------------------------------------------------------
// Something besides spaces and tabs (newlines count).
bool canSend(const QString& input);
// The question to send: trimmed of all whitespace; empty for none.
QString question(const QString& input);

} // namespace kestrin::HomeView

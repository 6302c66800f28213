// What the Home cards' rows show of a note, worked out on the worker pool:
// the secret test masks whole bodies, too slow for the main thread on a
// large note. Pure functions; any thread.
#pragma once

#include "notes/Note.h"
#include "home/Discovery.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin::HomeRows {

// A latest note: title, preview (or the lock label when the body holds a
// secret), and "<folder> · <modified, relative>".
struct NoteRow {
    QString id;
    QString title;
    QString preview;
    bool locked = false;
    QString folderLine;
};

// A Discover connection: the older note with its month and year and its
// preview, and the recent note it relates to.
struct ConnectionRow {
    QString recentId;
    QString recentTitle;
    QString olderId;
    QString olderTitle;
    QString olderDate;
    QString preview;
    bool locked = false;
};

// A note written on this day in an earlier year.
struct OnThisDayRow {
    QString id;
    QString year;
    QString title;
    QString hint; // the first 120 characters of the preview, or the lock label
};

// Each given whether the note's body holds a secret (Discovery::secretsOf):
// its text is then kept off the screen.
NoteRow noteRow(const Note& note, const QDateTime& now, bool secret);
ConnectionRow connectionRow(const Discovery::Connection& connection, bool secret);
OnThisDayRow onThisDayRow(const Note& note, bool secret);

} // namespace kestrin::HomeRows

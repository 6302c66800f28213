// The optional, anonymous usage report: counters of three kinds of events in
// the settings store, and at most one small report a day while the user
// allows sharing. No note text, title, folder, question or key goes into it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace kestrin {

class Settings;

namespace Usage {

enum class Event { ask, note, search };
QString name(Event e);

// Schedules the report (20 s after launch, then every 3 hours); never in demo
// mode; a second call does nothing. Main thread.
void start();
// Adds one to the event's counter and keeps the record of active days.
// Searches count at most once per 30 seconds. Main thread.
void count(Event e);
// The user allows the report ("usage.share", true unless it holds false).
bool sharing();
// The installation id, made on first use.
QString id();
// The report as it would be sent.
QJsonObject payload();
// Sends the report when sharing is on, outside demo mode, and none was
// accepted in the last 24 hours. Never fails.
QCoro::Task<void> sendIfDue();

// The endpoint: https on the maker's host; KESTRIN_USAGE_URL overrides it for
// tests, accepted only for https or for http on a loopback address.
QUrl endpoint();

// The same with the store, the clock and demo mode given (tests).
namespace detail {
void count(Settings& s, Event e, const QDateTime& now);
QString id(Settings& s);
QJsonObject payload(Settings& s, const QDateTime& now);
QCoro::Task<void> sendIfDue(Settings& s, bool demo, QUrl url, QDateTime now);
void resetSearchClock();
} // namespace detail

} // namespace Usage
} // namespace kestrin

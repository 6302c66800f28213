// The diagnostic reports of the developer modes: what Discover, the Home
// lists, the daily find and the suggested questions make of the user's
// index right now, as plain lines. Each takes its own store and a sink for
// its lines and returns the process's exit status; nothing is scheduled,
// sent or recorded, except that the suggestions report makes today's
// questions anew. Main thread.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace kestrin {

class Store;

namespace HomeReports {

using Print = std::function<void(const QString& line)>;

// --discovery-report [--no-judge]: five rounds, each leaving out the pairs
// printed before. "no index" and 1 without an index.
QCoro::Task<int> discovery(Store& store, bool judge, Print print);
// --home-report: the time the Home lists take, the latest notes, the lists
// and the saved links.
QCoro::Task<int> home(Store& store, Print print);
// --daily-find-report: the connections, the usual hour, the next time and
// the notification the daily find would send now.
QCoro::Task<int> dailyFind(Store& store, Print print);
// --suggestions-report: today's suggested questions made anew.
QCoro::Task<int> suggestions(Store& store, Print print);

} // namespace HomeReports
} // namespace kestrin

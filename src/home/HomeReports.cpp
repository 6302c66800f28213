// Diagnostic reports of Discover, Home, the daily find and the suggestions.
#include "home/HomeReports.h"

#include "base/Settings.h"
#include "text/Graphemes.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/Discovery.h"
#include "home/HomeData.h"
#include "home/Suggestions.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>

namespace kestrin::HomeReports {

namespace {

// Prints plain-line reports on Discover, the Home data, the daily find and the suggested
// questions, each made by calling those modules on the notes of the given store. Every report is a
// coroutine that hands its lines to print and ends with an exit status: 1 when a report that needs
// the index finds none, else 0. The store is held by reference, so it has to outlive the task;
// print is held by value in the coroutine.
constexpr int rounds = 5;

QString cut(const QString& title, qsizetype n) { return text::graphemePrefix(title, n); }

// Keeps the order and any repeats: two links on one site print its host twice.
QString hostsOf(const QList<QUrl>& urls)
{
    QStringList hosts;
    for (const QUrl& url : urls)
        hosts.append(url.host());
    return hosts.join(QStringLiteral(", "));
}

QString seconds(const QElapsedTimer& timer) { return QString::asprintf("%.2f", double(timer.nsecsElapsed()) / 1e9); }

} // namespace

QCoro::Task<int> discovery(Store& store, bool judge, Print print)
{
    if (!store.db()) {
        print(QStringLiteral("no index"));
        co_return 1;
    }
    const QLocale locale;
    // Ids of the connections shown so far. Each round passes the set to compute() and then adds
    // its own, so that a later round can leave them out.
    QSet<QString> printed;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<Discovery> computing =
            Discovery::compute(store.notes(), store.db(), round, QDateTime::currentDateTime(), judge, printed);
        const Discovery result = co_await std::move(computing);
        for (const Discovery::Connection& c : result.connections)
            printed.insert(c.id());
        // The time is read before the lines below are formatted and printed, so it stands for the
        // computing and not for the output.
        print(QStringLiteral("=== round %1 (%2s)").arg(round).arg(seconds(timer)));
        for (const Discovery::Connection& c : result.connections)
            print(QStringLiteral("  [") + cut(c.recent.title, 40) + QStringLiteral("] (")
                  + locale.toString(c.recent.created.toLocalTime().date(), QStringLiteral("MMM d, yyyy"))
                  + QStringLiteral(")  \u2192  ") + cut(c.older.title, 45) + QStringLiteral(" (")
                  + locale.toString(c.older.modified.toLocalTime().date(), QStringLiteral("MMM yyyy"))
                  + QStringLiteral(", ") + c.older.folder + u')');
        for (const Note& n : result.onThisDay)
            print(QStringLiteral("  on this day: ") + cut(n.title, 50) + QStringLiteral(" (")
                  + QString::number(n.created.toLocalTime().date().year()) + u')');
        QList<QUrl> urls;
        for (const Discovery::Link& l : result.links)
            urls.append(l.url);
        // Printed even when the round found no links; nothing follows the colon then.
        print(QStringLiteral("  links: ") + hostsOf(urls));
    }
    co_return 0;
}

QCoro::Task<int> home(Store& store, Print print)
{
    QElapsedTimer timer;
    timer.start();
    const QList<Note> notes = store.notes();
    // These two calls are made only for their time, and their results are dropped. The limits 3
    // and 5 equal HomeModel's listLimit and linkLimit, but the default filters are used here,
    // where HomeModel passes Discovery's functions along with the index.
    HomeData::lists(notes, QDateTime::currentDateTime(), 3);
    HomeData::links(notes, {}, QDateTime::currentDateTime(), 5);
    print(QStringLiteral("home data: %1s for %2 notes").arg(seconds(timer)).arg(notes.size()));
    QStringList latest;
    for (const Note& n : notes.mid(0, 4))
        latest.append(cut(n.title, 40));
    print(QStringLiteral("pick up: ") + latest.join(QStringLiteral(" | ")));
    // Asks again with a limit of 8, more than the 3 lists HomeModel keeps, so the report also
    // shows those that come next in order.
    for (const HomeData::ListNote& l : HomeData::lists(notes, QDateTime::currentDateTime(), 8))
        print(QStringLiteral("  list: ") + cut(l.note.title, 50) + QStringLiteral(" [") + l.note.folder
              + QStringLiteral("] ") + QString::number(l.items.size()) + QStringLiteral(" items"));
    QList<QUrl> urls;
    for (const HomeData::SavedLink& l : HomeData::links(notes, {}, QDateTime::currentDateTime(), 5))
        urls.append(l.url);
    print(QStringLiteral("  links: ") + hostsOf(urls));
    co_return 0;
}

QCoro::Task<int> dailyFind(Store& store, Print print)
{
    if (!store.db()) {
        print(QStringLiteral("no index"));
        co_return 1;
    }
    const QList<Note> notes = store.notes();
    // A single round, unlike discovery(): number 0, with judging on and no ids to leave out.
    QCoro::Task<Discovery> computing = Discovery::compute(notes, store.db(), 0, QDateTime::currentDateTime(), true, {});
    const Discovery result = co_await std::move(computing);
    const int hour = DailyFind::usualHour(notes);
    const QDateTime next = DailyFind::shared().nextFireDate(hour);
    const QLocale locale;
    print(QStringLiteral("connections: %1  usual hour: %2  next time: %3")
              .arg(result.connections.size())
              .arg(hour)
              .arg(locale.toString(next.toLocalTime(), QLocale::ShortFormat)));
    for (const Discovery::Connection& c : result.connections)
        print(QStringLiteral(" - ") + c.older.title + QStringLiteral(" (")
              + QString::number(c.older.modified.toLocalTime().date().year()) + QStringLiteral(")  <-> ")
              + c.recent.title);
    // Having no pick is a normal outcome, so the report still ends with 0. chosen may be
    // dereferenced only past the test below.
    const std::optional<DailyFind::Pick> chosen = DailyFind::shared().pick(result.connections);
    if (!chosen) {
        print(QStringLiteral("nothing new to send"));
        co_return 0;
    }
    print(QStringLiteral("TITLE: ") + chosen->content.title);
    print(QStringLiteral("BODY:  ") + chosen->content.body);
    co_return 0;
}

QCoro::Task<int> suggestions(Store& store, Print print)
{
    // The stored entry is removed before refresh() starts, so that no questions are found under
    // that key. The new ones are read from s only after the refresh has been awaited.
    Settings::shared().remove(Suggestions::cacheKey());
    Suggestions& s = Suggestions::shared();
    QCoro::Task<void> refreshing = s.refresh(store.notes(), false, store.db());
    co_await std::move(refreshing);
    print(QStringLiteral("personal: ") + (s.personal() ? QStringLiteral("true") : QStringLiteral("false")));
    for (const QString& q : s.questions())
        print(QStringLiteral(" - ") + q);
    co_return 0;
}

} // namespace kestrin::HomeReports

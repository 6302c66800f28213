// The daily find: at most one notification a day pointing to an older note
// that connects to something written lately, at the user's usual writing
// hour, never the same pair or older note twice. What was sent is kept in
// the settings ("dailyFind.*"). Main thread.
#pragma once

#include "home/DailyFindNotifier.h"
#include "home/Discovery.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace kestrin {

class Settings;

class DailyFind : public QObject {
    Q_OBJECT

public:
    static inline const QString requestId = QStringLiteral("daily-find");

    // The chosen connection and what its notification says.
    struct Pick {
        Discovery::Connection connection;
        DailyFindNotifier::Content content;
    };

    explicit DailyFind(QObject* parent = nullptr);

    static DailyFind& shared();
    static void setShared(DailyFind* dailyFind);

    // "dailyFind.on", true when absent or not a Bool.
    static bool enabled();

    // Records a find whose time has passed, picks the next connection and
    // hands its notification to the notifier for the next usual hour.
    QCoro::Task<void> scheduleIfNeeded(QList<Discovery::Connection> connections, QList<Note> notes);
    // At launch: hands a pending find that is still due to the notifier,
    // since nothing outside this process keeps it.
    QCoro::Task<void> armPending();

    // The clock every "now" of the scheduling is read from (tests set it).
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);
    QDateTime now() const { return clock_(); }

    void recordDelivered() const { recordDelivered(now()); }
    void recordDelivered(const QDateTime& now) const;
    std::optional<Pick> pick(const QList<Discovery::Connection>& connections) const;
    // The most common creation hour of the newest 300 notes, 8 to 20; 9 for
    // fewer than 10 notes.
    static int usualHour(const QList<Note>& notes);
    // The next hour:07 more than 10 minutes ahead, not on the day of the last
    // delivered find; never on a later day than a pending find still ahead,
    // which keeps its own time then.
    QDateTime nextFireDate(int hour) const { return nextFireDate(hour, now()); }
    QDateTime nextFireDate(int hour, const QDateTime& now) const;
    static DailyFindNotifier::Content content(const Discovery::Connection& connection);

Q_SIGNALS:
    // The user opened a find: the note to show (empty: only bring the main
    // window forward).
    void openNote(const QString& noteId);

public:
    // The notifier reports a click on a notification with its user info.
    void activated(const QVariantMap& userInfo);

private:
    // The fire time of the pending find when it is still ahead of `now`.
    std::optional<QDateTime> pendingAhead(const QDateTime& now) const;

    Clock clock_ = [] { return QDateTime::currentDateTime(); };
};

} // namespace kestrin

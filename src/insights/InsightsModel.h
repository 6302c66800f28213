// The state behind the Insights screen: the statistics on display, today's
// written reading (a headline and a few insights), whether a reading is being
// made and the last failure. `load` refreshes the numbers from the notes and
// the reminders store, then takes today's reading from the daily cache in the
// settings or asks the model for one. One shared instance; main thread only.
#pragma once

#include "notes/Note.h"
#include "insights/AIInsight.h"
#include "insights/InsightStats.h"
#include "reminders/RItem.h"
#include "reminders/RList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class Store;

class InsightsModel : public QObject {
    Q_OBJECT

public:
    // A headline and its insights, as the model wrote them.
    struct Reading {
        QString headline;
        QList<AIInsight> insights;
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // Today's reading as the settings keep it, with the numbers it was made
    // from ("notes|open reminders").
    struct Cache {
        QString day; // yyyy-MM-dd in UTC
        QString basis;
        QString headline;
        QList<AIInsight> insights;
        QByteArray toJson() const;
        // None unless every key is there with a text value.
        static std::optional<Cache> fromJson(const QByteArray& json);
    };

    // What a caller holds to call off a load it started (the screen's load
    // task, when the number of notes changes or the screen goes away).
    struct Ticket {
        bool cancelled = false;
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    using Clock = std::function<QDateTime()>;

    explicit InsightsModel(QObject* parent = nullptr);

    static InsightsModel& shared();
    static void setShared(InsightsModel* model);

    const std::optional<InsightStats>& stats() const { return stats_; }
    const QString& headline() const { return headline_; }
    const QList<AIInsight>& insights() const { return insights_; }
    bool thinking() const { return thinking_; }
    const std::optional<QString>& error() const { return error_; }
    // "insights.cache.demo.v1" in demo mode, else "insights.cache.v1".
    const QString& cacheKey() const { return cacheKey_; }

    // Never fails. `force` skips today's cached reading (Refresh). A load
    // whose ticket is cancelled stops at its next step; a reading it was
    // waiting for is dropped unseen, with no error and no cache.
    QCoro::Task<void> load(QList<Note> notes, bool force, TicketPtr ticket = {});
    QCoro::Task<void> load(Store& store, bool force, TicketPtr ticket = {});
    void cancel(const TicketPtr& ticket);

    // The clock every "now" is read from (tests pin it).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The threads the statistics are worked out on: Qt's shared pool unless
    // set (tests hold their own to see the screen before the numbers).
    void setPool(QThreadPool* pool) { pool_ = pool; }

    // The written reading: the prompt, one completion, the reply read.
    // Throws the model client's errors, or DecodeError when the reply is unreadable.
    static QCoro::Task<Reading> generate(InsightStats stats, QList<Note> notes, QList<RItem> reminders,
                                         QList<RList> lists, QDateTime now);
    static QString buildPrompt(const InsightStats& stats, const QList<Note>& notes, const QList<RItem>& reminders,
                               const QList<RList>& lists, const QDateTime& now);
    // Throws DecodeError "The insights couldn't be read. Try Refresh.".
    static Reading parseReply(const QString& reply);

    // The day of a reading: the UTC calendar date, yyyy-MM-dd.
    static QString readingDay(const QDateTime& now);
    // "<notes>|<open reminders>".
    static QString basis(const InsightStats& stats);

Q_SIGNALS:
    void statsChanged();
    // The headline and the insights change together.
    void readingChanged();
    void thinkingChanged();
    void errorChanged();

private:
    void publishStats(const InsightStats& stats);
    void publishReading(const QString& headline, const QList<AIInsight>& insights);
    void setThinking(bool thinking);
    void setError(const std::optional<QString>& error);
    static bool cancelled(const TicketPtr& ticket) { return ticket && ticket->cancelled; }

    QString cacheKey_;
    Clock clock_;
    QThreadPool* pool_ = nullptr;
    std::optional<InsightStats> stats_;
    QString headline_;
    QList<AIInsight> insights_;
    bool thinking_ = false;
    std::optional<QString> error_;
    // The reading under way: its number and the load that asked for it. A
    // reading whose number is no longer current was called off.
    quint64 readings_ = 0;
    TicketPtr reader_;
};

} // namespace kestrin

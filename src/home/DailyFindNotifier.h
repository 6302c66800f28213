// Where the daily find's one notification goes: the desktop's notification
// service in the application, nothing by default (the tool, tests without a
// bus). The service has no scheduled delivery of its own, so an
// implementation holds the request until its time comes.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace kestrin {

class DailyFindNotifier {
public:
    struct Content {
        QString title;
        QString body;
        QVariantMap userInfo; // "note", "pair", "older"
    };

    virtual ~DailyFindNotifier() = default;

    // The user said yes to notifications and the service is there.
    virtual QCoro::Task<bool> authorised() = 0;
    // Shows `content` at `at` (at once when `at` has passed), replacing a
    // pending request with the same id. False when it could not be taken.
    virtual QCoro::Task<bool> add(QString id, Content content, QDateTime at) = 0;
    // Drops the pending request with `id`; one already shown stays.
    virtual void remove(const QString& id) = 0;

    // The installed notifier; by default one that is never authorised.
    static DailyFindNotifier& shared();
    static void setShared(DailyFindNotifier* notifier);
};

} // namespace kestrin

// An in-memory keychain for tests: items by (service, account), an optional
// forced status for every query, and a count of the calls it received.
#pragma once

#include "models/Keychain.h"

#include <QMap>
#include <QMutex>
#include <QPair>

#include <optional>

namespace kestrin {

class FakeKeychain final : public Keychain {
public:
    // Installs itself as the keychain in use for its lifetime.
    FakeKeychain() { Keychain::install(this); }
    ~FakeKeychain() override { Keychain::install(nullptr); }

    void setItem(const QString& service, const QString& account, const QByteArray& data)
    {
        QMutexLocker l(&lock_);
        items_.insert({service, account}, data);
    }
    bool hasItem(const QString& service, const QString& account) const
    {
        QMutexLocker l(&lock_);
        return items_.contains({service, account});
    }
    // Every query answers with this status (and no data) until cleared.
    void forceStatus(std::optional<Status> status)
    {
        QMutexLocker l(&lock_);
        forced_ = status;
    }
    // Deletes fail and leave the item in place.
    void setDeleteFails(bool fails)
    {
        QMutexLocker l(&lock_);
        deleteFails_ = fails;
    }
    int queries() const
    {
        QMutexLocker l(&lock_);
        return queries_;
    }
    int deletes() const
    {
        QMutexLocker l(&lock_);
        return deletes_;
    }

    Item copyGenericPassword(const QString& service, const QString& account, bool) override
    {
        QMutexLocker l(&lock_);
        ++queries_;
        if (forced_)
            return {*forced_, {}};
        const auto it = items_.constFind({service, account});
        if (it == items_.constEnd())
            return {Status::ItemNotFound, {}};
        return {Status::Success, *it};
    }

    Status deleteGenericPassword(const QString& service, const QString& account) override
    {
        QMutexLocker l(&lock_);
        ++deletes_;
        if (deleteFails_)
            return Status::Failed;
        return items_.remove({service, account}) ? Status::Success : Status::ItemNotFound;
    }

private:
    mutable QMutex lock_;
    QMap<QPair<QString, QString>, QByteArray> items_;
    std::optional<Status> forced_;
    bool deleteFails_ = false;
    int queries_ = 0;
    int deletes_ = 0;
};

} // namespace kestrin

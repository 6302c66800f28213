// A store whose state the tests set directly, for driving window models.
#pragma once

#include "app/StoreApi.h"

namespace kestrin::test {

// Stands in for the real store: tests write its public fields, the overrides hand them back, and
// window models hear of changes only through setHasKey() and setState(), since a plain field write
// emits nothing.
class FakeStore : public StoreApi {
    Q_OBJECT
public:
    bool key = false;
    bool busy = false;
    QString statusLine;
    std::optional<QString> failure;
    QList<Note> loaded;
    int syncCalls = 0;
    bool lastForce = false;

    bool hasKey() const override { return key; }
    void setHasKey(bool on) override
    {
        // Setting the same value again emits nothing.
        if (key == on)
            return;
        key = on;
        Q_EMIT hasKeyChanged();
    }
    bool syncing() const override { return busy; }
    QString status() const override { return statusLine; }
    std::optional<QString> error() const override { return failure; }
    QList<Note> notes() const override { return loaded; }
    std::optional<Note> note(const QString& id) const override
    {
        for (const Note& n : loaded)
            if (n.id == id)
                return n;
        return std::nullopt;
    }
    QCoro::Task<> sync(bool force) override
    {
        // Only records the call; busy and the notes stay as the test left them.
        ++syncCalls;
        lastForce = force;
        co_return;
    }

    void setState(bool syncing, std::optional<QString> error, QString status)
    {
        // The three fields are written before the first signal, so a slot reading any of them sees
        // the complete new state.
        busy = syncing;
        failure = std::move(error);
        statusLine = std::move(status);
        Q_EMIT syncingChanged();
        Q_EMIT errorChanged();
        Q_EMIT statusChanged();
    }
};

} // namespace kestrin::test

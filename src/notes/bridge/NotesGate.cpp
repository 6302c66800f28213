// The FIFO gate. A waiter is resumed on its own thread (through that thread's
// event loop), never inside release(), so the releasing caller finishes its own
// unwinding first and the waiter runs where it was suspended.
#include "notes/bridge/NotesGate.h"

#include "base/Shared.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

namespace kestrin {

NotesGate& NotesGate::shared()
{
    return sharedInstance<NotesGate>([] { return new NotesGate; });
}

void NotesGate::setShared(NotesGate* gate) { installShared(gate); }

bool NotesGate::Acquire::await_suspend(std::coroutine_handle<> waiter)
{
    std::lock_guard lock(gate_.mutex_);
    if (!gate_.busy_) {
        gate_.busy_ = true;
        return false; // held at once: carry on without suspending
    }
    gate_.waiters_.push_back({waiter, QAbstractEventDispatcher::instance(QThread::currentThread())});
    return true;
}

void NotesGate::release()
{
    Waiter next{};
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        // The gate passes straight to the oldest waiter; busy_ stays true, so
        // no newcomer can slip in between.
        next = waiters_.front();
        waiters_.pop_front();
    }
    if (QAbstractEventDispatcher* dispatcher = next.dispatcher.data()) {
        const std::coroutine_handle<> handle = next.handle;
        QMetaObject::invokeMethod(
            dispatcher, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
        next.handle.resume();
    }
}

bool NotesGate::isBusy() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

int NotesGate::waiting() const
{
    std::lock_guard lock(mutex_);
    return int(waiters_.size());
}

} // namespace kestrin

// The program's one gate in front of every request that reads or changes the
// notes, so that a single notes host process runs at a time, first come
// first served. Not re-entrant: a holder that acquires again waits for
// ever. Waiters can't time out or be cancelled.
#pragma once

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <mutex>

namespace kestrin {

class NotesGate {
public:
    // The program's gate, created on first use and never destroyed.
    static NotesGate& shared();
    static void setShared(NotesGate* gate);

    class Acquire {
    public:
        explicit Acquire(NotesGate& gate) : gate_(gate) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}

    private:
        NotesGate& gate_;
    };

    // co_await it: returns when the caller holds the gate.
    Acquire acquire() { return Acquire(*this); }
    // Gives the gate up, straight to the oldest waiter when there is one.
    void release();

    bool isBusy() const;
    int waiting() const;

    NotesGate() = default;
    NotesGate(const NotesGate&) = delete;
    NotesGate& operator=(const NotesGate&) = delete;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QAbstractEventDispatcher> dispatcher; // the waiter's thread's event loop, if any
    };

    mutable std::mutex mutex_;
    bool busy_ = false;
    std::deque<Waiter> waiters_; // oldest first; non-empty only while busy_
};

// Holds the gate from construction to the end of its scope: release on every
// path, success or error. Construct it only after `co_await acquire()`.
class NotesGateHold {
public:
    explicit NotesGateHold(NotesGate& gate) : gate_(gate) {}
    ~NotesGateHold() { gate_.release(); }
    NotesGateHold(const NotesGateHold&) = delete;
    NotesGateHold& operator=(const NotesGateHold&) = delete;

private:
    NotesGate& gate_;
};

} // namespace kestrin

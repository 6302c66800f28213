// The lock that guards an index's connection (`NotesDB::lock`): a plain
// mutex, a drop-in for std::lock_guard, std::unique_lock and
// std::scoped_lock. Where invariants are checked (builds without NDEBUG: the
// debug and sanitizer builds) it also knows which thread holds it, so the
// index asserts at a method's top that its caller took it, and a method that
// takes it itself asserts it was not called with it held (the lock is not
// recursive: that call would deadlock). Locking it again on the thread that
// holds it, or unlocking it on one that doesn't, aborts there too instead of
// hanging or corrupting the mutex. Release builds keep the bare mutex: no
// owner, no atomic writes, the asserts compile to nothing.
//
// `BasicIndexLock<true>` tracks its owner in every build (its own tests use it).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kestrin {

#ifdef NDEBUG
inline constexpr bool kIndexLockTracksOwner = false;
#else
inline constexpr bool kIndexLockTracksOwner = true;
#endif

namespace detail {
// Where an assert was called from, as the compiler's builtins give it
// (std::source_location is not there for every compiler the tree builds
// with).
struct LockCallSite {
    const char* function;
    const char* file;
    unsigned line;
};
// Says on stderr what went wrong with the lock, and where when known (the
// guard types call lock and unlock from the standard library's headers, so
// those name no useful place), then aborts.
[[noreturn]] void indexLockMisused(const char* what, const LockCallSite* where = nullptr);
} // namespace detail

template <bool TracksOwner> class BasicIndexLock {
public:
    BasicIndexLock() = default;
    BasicIndexLock(const BasicIndexLock&) = delete;
    BasicIndexLock& operator=(const BasicIndexLock&) = delete;

    void lock()
    {
        if constexpr (TracksOwner) {
            if (heldByThisThread())
                detail::indexLockMisused("locked again by the thread that holds it (it is not recursive)");
        }
        mutex_.lock();
        if constexpr (TracksOwner)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    bool try_lock()
    {
        if (!mutex_.try_lock())
            return false;
        if constexpr (TracksOwner)
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }

    void unlock()
    {
        if constexpr (TracksOwner) {
            if (!heldByThisThread())
                detail::indexLockMisused("unlocked by a thread that does not hold it");
            owner_.store(std::thread::id(), std::memory_order_relaxed);
        }
        mutex_.unlock();
    }

    // Whether this thread holds the lock. Only this thread ever stores its
    // own id, so a relaxed load can't see it unless this thread holds it.
    bool heldByThisThread() const requires TracksOwner
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // At the top of a method the caller must hold the lock for.
    void assertHeld(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) const
    {
        if constexpr (TracksOwner) {
            if (!heldByThisThread()) {
                const detail::LockCallSite where{function, file, line};
                detail::indexLockMisused("not held by this thread, and the caller must hold it", &where);
            }
        }
    }

    // At the top of a method that takes the lock itself.
    void assertNotHeld(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE()) const
    {
        if constexpr (TracksOwner) {
            if (heldByThisThread()) {
                const detail::LockCallSite where{function, file, line};
                detail::indexLockMisused("already held by this thread, and this method takes it itself", &where);
            }
        }
    }

private:
    struct NoOwner {};
    std::mutex mutex_;
    [[no_unique_address]] std::conditional_t<TracksOwner, std::atomic<std::thread::id>, NoOwner> owner_{};
};

using IndexLock = BasicIndexLock<kIndexLockTracksOwner>;

} // namespace kestrin

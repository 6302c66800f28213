// One way to reach the objects a whole program shares (settings, permissions,
// stores, services) and to swap them for fakes in tests.
//
// A shared type X declares
//     static X& shared();             // the installed object, else the default
//     static void setShared(X* x);    // installs x; nullptr restores the default
// and implements them with sharedInstance / installShared below. The default is
// made on first use and lives until exit. Install before other threads use the
// object; tests use ScopedShared, which puts back what was there before.
#pragma once

#include <atomic>

namespace kestrin {

template <class X> std::atomic<X*>& sharedSlot()
{
    static std::atomic<X*> slot{nullptr};
    return slot;
}

template <class X, class MakeDefault> X& sharedInstance(MakeDefault makeDefault)
{
    if (X* installed = sharedSlot<X>().load(std::memory_order_acquire))
        return *installed;
    static X* fallback = makeDefault();
    return *fallback;
}

template <class X> void installShared(X* x) { sharedSlot<X>().store(x, std::memory_order_release); }

// Installs an object for a scope, typically a test.
template <class X> class ScopedShared {
public:
    explicit ScopedShared(X& x) : previous_(sharedSlot<X>().load()) { X::setShared(&x); }
    ~ScopedShared() { X::setShared(previous_); }
    ScopedShared(const ScopedShared&) = delete;
    ScopedShared& operator=(const ScopedShared&) = delete;

private:
    X* previous_;
};

} // namespace kestrin

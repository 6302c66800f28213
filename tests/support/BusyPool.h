// Holds every thread of Qt's shared pool until released, so that work a test
// hands to the pool cannot finish before the test has looked.
#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace kestrin::test {

class BusyPool {
public:
    BusyPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start([gate = gate_] { gate->acquire(); });
        held_ = threads;
    }
    ~BusyPool() { release(); }
    void release()
    {
        gate_->release(held_);
        held_ = 0;
    }

private:
    // Shared with the held threads, which may still be leaving acquire()
    // when this object is gone.
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    int held_ = 0;
};

} // namespace kestrin::test

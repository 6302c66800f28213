// Holds every thread of Qt's shared pool until released, so that work a test
// hands to the pool cannot finish before the test has looked.
#pragma once

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrin::test {

class BusyPool {
public:
    BusyPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start([this] { gate_.acquire(); });
        held_ = threads;
    }
    ~BusyPool() { release(); }
    void release()
    {
        gate_.release(held_);
        held_ = 0;
    }

private:
    QSemaphore gate_;
    int held_ = 0;
};

} // namespace kestrin::test

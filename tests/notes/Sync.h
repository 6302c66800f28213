// Waits in a plain test body for a coroutine task, spinning the event loop.
// QCoro::waitFor never returns when the task throws; this rethrows instead,
// and gives up (throwing) after the time limit rather than hanging the run.
#pragma once

#include "support/TestSupport.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace kestrin::test {

template <typename T>
T sync(QCoro::Task<T>& task, int timeoutMs = 60000)
{
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto waiter = [&]() -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        QCoro::Task<> waiting = waiter();
        if (!waitUntil([&] { return done; }, timeoutMs))
            throw std::runtime_error("the task didn't finish in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto waiter = [&]() -> QCoro::Task<> {
            try {
                value.emplace(co_await task);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        QCoro::Task<> waiting = waiter();
        if (!waitUntil([&] { return done; }, timeoutMs))
            throw std::runtime_error("the task didn't finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

template <typename T>
T sync(QCoro::Task<T>&& task, int timeoutMs = 60000)
{
    return sync(task, timeoutMs);
}

} // namespace kestrin::test

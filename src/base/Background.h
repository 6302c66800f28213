// Runs a blocking function on a worker thread while the calling coroutine is
// suspended, and hands back its value or rethrows its exception in the caller.
// The caller's thread needs an event loop: that is where it resumes.
//
// GCC 12 miscompiles a temporary callable (a lambda written inside the
// co_await expression) that lives across the suspension; name it first:
//     auto work = [..] { .. };
//     QCoro::Task<R> task = Background::run(std::move(work));
//     R value = co_await task;
#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrin::Background {

template <typename F> auto run(QThreadPool* pool, F fn) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        QFuture<std::exception_ptr> done = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
            try {
                fn();
                return std::exception_ptr{};
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await done;
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        QFuture<Outcome> done = QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
            Outcome o;
            try {
                o.value.emplace(fn());
            } catch (...) {
                o.error = std::current_exception();
            }
            return o;
        });
        Outcome o = co_await done;
        if (o.error)
            std::rethrow_exception(o.error);
        co_return std::move(*o.value);
    }
}

// The same on Qt's shared pool, for short blocking work (a small file).
template <typename F> auto run(F fn) -> QCoro::Task<std::invoke_result_t<F&>>
{
    return run(QThreadPool::globalInstance(), std::move(fn));
}

} // namespace kestrin::Background

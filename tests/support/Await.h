// Runs a coroutine to its end from a plain test body, with its exception.
// QCoro::waitFor never returns when the awaited task throws; this does, and
// rethrows the task's exception to the test. A task still running after
// `timeoutMs` fails with a std::runtime_error: the bound ends a task that
// hangs, so a sanitized build, whose work runs slower, waits longer.
#pragma once

#include "SlowBuild.h"
#include "TestSupport.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kestrin::test {

namespace detail {

template <typename T> struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
};

// The state is shared so that a task outliving a timed-out wait writes
// into memory that still exists.
template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.emplace(true);
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

} // namespace detail

template <typename T> T await(QCoro::Task<T> task, int timeoutMs = 120000 * kSlowBuild)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    detail::capture<T>(std::move(task), state);
    if (!waitUntil([&] { return state->done; }, timeoutMs))
        throw std::runtime_error("the coroutine did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace kestrin::test

// Waits in a plain test body for a coroutine task (see support/Await.h); the
// bridge tests start several tasks first and then wait for each by name.
#pragma once

#include "support/Await.h"
#include "support/SlowBuild.h"

namespace kestrin::test {

template <typename T> T sync(QCoro::Task<T>& task, int timeoutMs = 60000 * kSlowBuild)
{
    return await(std::move(task), timeoutMs);
}

template <typename T> T sync(QCoro::Task<T>&& task, int timeoutMs = 60000 * kSlowBuild)
{
    return await(std::move(task), timeoutMs);
}

} // namespace kestrin::test

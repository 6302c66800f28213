// A pause of the main thread's task on a precise timer: the coarse timers
// behind QCoro::sleepFor may end a few percent early.
#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace kestrin {

QCoro::Task<> pause(std::chrono::milliseconds duration);

} // namespace kestrin

// The installed reminders service.
#include "reminders/ReminderService.h"

#include <atomic>

namespace kestrin {

namespace {

std::atomic<ReminderService*> slot{nullptr};

} // namespace

ReminderService* ReminderService::installed() { return slot.load(); }

void ReminderService::install(ReminderService* service) { slot.store(service); }

} // namespace kestrin

// The reminders service over the process's reminders folder
// (ReminderFolder::shared(), read at each call, so a test's folder counts).
#pragma once

#include "reminders/ReminderService.h"

namespace kestrin {

class FolderReminderService final : public ReminderService {
    Q_OBJECT

public:
    using ReminderService::ReminderService;

    Access access() const override;
    Access requestAccess() override;
    std::shared_ptr<RemindersBackend> backend() override;
};

} // namespace kestrin

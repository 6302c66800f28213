// The reminders folder as the reminders store's service.
#include "platform/reminders/FolderReminderService.h"

#include "platform/reminders/ReminderFolder.h"
#include "platform/reminders/VTodoBackend.h"

namespace kestrin {

namespace {

// Presents the process's shared reminders folder as a reminder service. Access questions go to
// ReminderFolder and its answer is narrowed to three states, so anything but full access or an
// undecided folder counts as denied. Asking for a backend also starts the folder's watch and
// passes its changes on.
ReminderService::Access accessOf(ReminderFolder::Authorization authorization)
{
    switch (authorization) {
    case ReminderFolder::Authorization::notDetermined: return ReminderService::Access::notDetermined;
    case ReminderFolder::Authorization::fullAccess: return ReminderService::Access::granted;
    default: return ReminderService::Access::denied;
    }
}

} // namespace

ReminderService::Access FolderReminderService::access() const
{
    return accessOf(ReminderFolder::shared().authorization());
}

ReminderService::Access FolderReminderService::requestAccess()
{
    return accessOf(ReminderFolder::shared().requestFullAccess());
}

std::shared_ptr<RemindersBackend> FolderReminderService::backend()
{
    ReminderFolder& folder = ReminderFolder::shared();
    folder.watch();
    // UniqueConnection keeps one link however often a backend is asked for, so one folder change
    // is passed on once.
    connect(&folder, &ReminderFolder::changed, this, &ReminderService::changed, Qt::UniqueConnection);
    return std::make_shared<VTodoBackend>(folder);
}

} // namespace kestrin

// The reminders of this computer as the store reads them: whether they may be
// used, asking for them, and a backend over them, with a signal for any change
// made outside. The programs install the desktop's (platform/reminders: a
// folder of VTODO files) where they start; with none installed there is no
// access.
#pragma once

#include "reminders/RemindersBackend.h"

#include <QObject>

#include <memory>

namespace kestrin {

class ReminderService : public QObject {
    Q_OBJECT

public:
    enum class Access { notDetermined, granted, denied };

    using QObject::QObject;

    virtual Access access() const = 0;
    // Asks once (the folder is made when the user agrees); the state after.
    virtual Access requestAccess() = 0;
    // A backend over the reminders; changed() follows outside changes from then on.
    virtual std::shared_ptr<RemindersBackend> backend() = 0;

    // The installed service (not owned), or null.
    static ReminderService* installed();
    static void install(ReminderService* service);

Q_SIGNALS:
    void changed();
};

} // namespace kestrin

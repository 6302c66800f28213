// The undo notice's six seconds.
#include "app/reminders/UndoToast.h"

#include "reminders/RemindersStore.h"

namespace kestrin {

UndoToast::UndoToast(RemindersStore& store, QObject* parent) : QObject(parent), store_(store)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kShownMs);
    // Only the change the timer was started for is cleared: any newer change
    // restarts it (a QTimer restarted never fires for the older start).
    connect(&timer_, &QTimer::timeout, this, [this] { store_.clearLastChange(); });
    connect(&store_, &RemindersStore::lastChangeChanged, this, &UndoToast::storeChanged);
    if (store_.lastChange())
        timer_.start();
}

bool UndoToast::shown() const { return store_.lastChange().has_value(); }

QString UndoToast::label() const { return store_.lastChangeLabel(); }

void UndoToast::undo() { store_.undo(); }

void UndoToast::storeChanged()
{
    if (store_.lastChange())
        timer_.start();
    else
        timer_.stop();
    Q_EMIT changed();
}

} // namespace kestrin

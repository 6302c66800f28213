// The sync item's label, help tag and action.
#include "app/shell/SyncStatus.h"

#include "notes/store/Store.h"

namespace kestrin {

// Holds no copy of the store's state: the getters read it afresh, and three store signals are
// forwarded as the one changed() that the properties share. The static functions make the choices
// from plain values, and the getters feed them the store's current ones. The polling notice is the
// only text kept here. The store is held by reference, so it must outlive the use of this object.
SyncStatus::SyncStatus(Store& store, QObject* parent) : QObject(parent), store_(store)
{
    connect(&store_, &Store::syncingChanged, this, &SyncStatus::changed);
    connect(&store_, &Store::errorChanged, this, &SyncStatus::changed);
    connect(&store_, &Store::statusChanged, this, &SyncStatus::changed);
}

SyncStatus::Label SyncStatus::labelFor(bool syncing, const std::optional<QString>& error)
{
    // A running sync hides an error that is still set: syncing with an error gives spinner, and
    // problem shows once syncing is false.
    if (syncing)
        return Label::spinner;
    if (error)
        return Label::problem;
    return Label::sync;
}

QString SyncStatus::helpFor(const std::optional<QString>& error, const QString& status, const QString& notice)
{
    if (error)
        return QStringLiteral("Sync problem: ") + *error;
    // A status of "Done" reads "Done. Click to sync now.", so the status should come without its
    // own full stop.
    const QString help =
        status.isEmpty() ? QStringLiteral("Sync with your notes") : status + QStringLiteral(". Click to sync now.");
    return notice.isEmpty() ? help : help + QStringLiteral("\n") + notice;
}

QString SyncStatus::pollingNotice(int seconds)
{
    return QStringLiteral("The system's limit on watched folders is reached: changes in your notes folder are found "
                          "every %1 seconds. Raise fs.inotify.max_user_watches to have them found at once.")
        .arg(seconds);
}

void SyncStatus::setPolling(int seconds)
{
    // The notice is not part of the store, so changed() has to be emitted here for bound help text
    // to be read again.
    notice_ = pollingNotice(seconds);
    Q_EMIT changed();
}

QString SyncStatus::label() const
{
    switch (labelFor(store_.syncing(), store_.error())) {
    case Label::spinner: return QStringLiteral("spinner");
    case Label::problem: return QStringLiteral("problem");
    case Label::sync: return QStringLiteral("sync");
    }
    return {};
}

QString SyncStatus::title() const
{
    // Goes through labelFor() so that the title agrees with the label: during a sync it stays
    // "Sync" even with an error set.
    return labelFor(store_.syncing(), store_.error()) == Label::problem ? QStringLiteral("Sync problem")
                                                                        : QStringLiteral("Sync");
}

QString SyncStatus::symbol() const
{
    return labelFor(store_.syncing(), store_.error()) == Label::problem ? QStringLiteral("exclamationmark.triangle")
                                                                        : QStringLiteral("arrow.triangle.2.circlepath");
}

QString SyncStatus::help() const { return helpFor(store_.error(), store_.status(), notice_); }

bool SyncStatus::enabled() const { return !store_.syncing(); }

void SyncStatus::syncNow() { store_.sync(true); }

} // namespace kestrin

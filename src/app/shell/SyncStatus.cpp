// The sync item's label, help tag and action.
#include "app/shell/SyncStatus.h"

#include "notes/store/Store.h"

namespace kestrin {

SyncStatus::SyncStatus(Store& store, QObject* parent) : QObject(parent), store_(store)
{
    connect(&store_, &Store::syncingChanged, this, &SyncStatus::changed);
    connect(&store_, &Store::errorChanged, this, &SyncStatus::changed);
    connect(&store_, &Store::statusChanged, this, &SyncStatus::changed);
}

SyncStatus::Label SyncStatus::labelFor(bool syncing, const std::optional<QString>& error)
{
    if (syncing)
        return Label::spinner;
    if (error)
        return Label::problem;
    return Label::sync;
}

QString SyncStatus::helpFor(const std::optional<QString>& error, const QString& status)
{
    if (error)
        return QStringLiteral("Sync problem: ") + *error;
    if (status.isEmpty())
        return QStringLiteral("Sync with your notes");
    return status + QStringLiteral(". Click to sync now.");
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
    return labelFor(store_.syncing(), store_.error()) == Label::problem ? QStringLiteral("Sync problem")
                                                                        : QStringLiteral("Sync");
}

QString SyncStatus::symbol() const
{
    return labelFor(store_.syncing(), store_.error()) == Label::problem ? QStringLiteral("exclamationmark.triangle")
                                                                        : QStringLiteral("arrow.triangle.2.circlepath");
}

QString SyncStatus::help() const { return helpFor(store_.error(), store_.status()); }

bool SyncStatus::enabled() const { return !store_.syncing(); }

void SyncStatus::syncNow() { store_.sync(true); }

} // namespace kestrin

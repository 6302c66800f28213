// The agents page's status block.
#include "app/shell/AgentsOnboardingModel.h"

#include "notes/store/Store.h"

namespace kestrin {

// No reading is cached here: the getters ask the store each time, so a swap only has to drop the
// old store's connections, make three new ones and emit changed() once for the bindings to read
// again. A null store is allowed.
void AgentsOnboardingModel::setStore(Store* store)
{
    if (store == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_) {
        connect(store_, &Store::syncingChanged, this, &AgentsOnboardingModel::changed);
        connect(store_, &Store::statusChanged, this, &AgentsOnboardingModel::changed);
        connect(store_, &Store::notesChanged, this, &AgentsOnboardingModel::changed);
    }
    Q_EMIT changed();
}

bool AgentsOnboardingModel::spinning() const { return store_ && store_->syncing(); }

QString AgentsOnboardingModel::statusLineFor(bool syncing, const QString& status)
{
    // The || binds tighter than ?:, so a sync with an empty status gives an empty line; the
    // placeholder needs neither.
    return syncing || !status.isEmpty() ? status : QStringLiteral("Reading your notes…");
}

QString AgentsOnboardingModel::statusLine() const
{
    return store_ ? statusLineFor(store_->syncing(), store_->status()) : statusLineFor(false, {});
}

bool AgentsOnboardingModel::showsFirstReadHint() const { return !store_ || store_->noteCount() == 0; }

} // namespace kestrin

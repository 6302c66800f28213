// The index-less store.
#include "app/StoreWithoutIndex.h"

#include "models/KeyStore.h"

namespace kestrin {

// The saved key is looked up once, here; after that hasKey changes through setHasKey alone, which
// signals real changes.
StoreWithoutIndex::StoreWithoutIndex(QObject* parent) : StoreApi(parent), hasKey_(!KeyStore::load().isEmpty()) {}

void StoreWithoutIndex::setHasKey(bool on)
{
    if (hasKey_ == on)
        return;
    hasKey_ = on;
    Q_EMIT hasKeyChanged();
}

QCoro::Task<> StoreWithoutIndex::sync(bool)
{
    co_return;
}

} // namespace kestrin

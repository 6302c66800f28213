// The system keychain layer. On Linux nothing was ever stored by an older
// release, so every query finds nothing and every delete has nothing to do.
#include "models/Keychain.h"

#include <atomic>

namespace kestrin {

namespace {

class SystemKeychain final : public Keychain {
public:
    Item copyGenericPassword(const QString&, const QString&, bool) override { return {}; }
    Status deleteGenericPassword(const QString&, const QString&) override { return Status::ItemNotFound; }
};

SystemKeychain& systemKeychain()
{
    static SystemKeychain instance;
    return instance;
}

std::atomic<Keychain*> installed{nullptr};

} // namespace

Keychain& Keychain::current()
{
    Keychain* k = installed.load();
    return k ? *k : systemKeychain();
}

void Keychain::install(Keychain* keychain) { installed.store(keychain); }

} // namespace kestrin

// The keychain item where older releases kept the model key. It is only read
// and deleted, never written: KeyStore moves its key into the key file once.
#pragma once

#include <QString>

#include <optional>

namespace kestrin::LegacyKeychain {

// The item's service name: the application's bundle identifier.
inline constexpr const char* service = "app.kestrin.Kestrin";

// The item's text for `account`, or nothing: any status other than success,
// a missing item, an item that would need a prompt and data that is not
// UTF-8 all give nothing.
std::optional<QString> read(const QString& account);

// Deletes the item; the outcome is not reported.
void remove(const QString& account);

} // namespace kestrin::LegacyKeychain

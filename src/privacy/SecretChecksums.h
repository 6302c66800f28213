// The checksums of public crypto addresses, for the judgement whether a
// value is one (isPublicAddress, Redactor.h). The card and IBAN checksums
// are declared with the passes that use them (Redactor.h).
#pragma once

#include <QString>

namespace kestrin::Redactor {

// A Base58Check address of 25 bytes whose checksum holds.
bool isBase58Address(const QString& value);
// A Bech32 or Bech32m address of Bitcoin or Litecoin whose checksum holds.
bool isBech32Address(const QString& value);

} // namespace kestrin::Redactor

// Whether the tool may write to Apple Notes: the access file's switch, or
// KESTRIN_ALLOW_WRITE=1 for this one process (the application ignores it).
#pragma once

#include "privacy/AccessPolicy.h"

namespace kestrin::cli {

// The policy's allowWrite, else the environment variable set to exactly "1";
// the environment is read at each call.
bool allowsWrite(const AccessPolicy& policy);
// Returns when writing is allowed; otherwise fails with the write-switch message.
void requireWrite();

} // namespace kestrin::cli

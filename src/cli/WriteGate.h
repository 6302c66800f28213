// Whether the tool may write to the notes store: the access file's switch,
// which a person changes (`kestrin access write on`, or the app). A build made
// for tests (KESTRIN_TEST_WRITE_OVERRIDE) also honours KESTRIN_ALLOW_WRITE=1
// for one process; no installed build does.
#pragma once

#include "privacy/AccessPolicy.h"

namespace kestrin::cli {

// Whether this build honours KESTRIN_ALLOW_WRITE at all.
bool honoursWriteVariable();
// The policy's allowWrite; in a test build also the environment variable set
// to exactly "1", read at each call.
bool allowsWrite(const AccessPolicy& policy);
// Returns when writing is allowed; otherwise fails with the write-switch message.
void requireWrite();

} // namespace kestrin::cli

// A failure of the model service, in a sentence the user can act on: no key,
// a refused key, an HTTP status, an empty reply, an address that was not used.
// Transport failures are TransportError.
#pragma once

#include "base/Error.h"

namespace kestrin {

class ModelError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

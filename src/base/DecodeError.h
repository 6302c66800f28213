// Bytes, or a model's reply, not in the shape they were expected in.
#pragma once

#include "base/Error.h"

namespace kestrin {

class DecodeError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

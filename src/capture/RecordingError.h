// A recording that couldn't start: the microphone or dictation is off, or the
// recorder couldn't be made.
#pragma once

#include "base/Error.h"

namespace kestrin {

class RecordingError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

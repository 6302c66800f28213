// A failure of the reminders service: a list or reminder that is gone, or a
// change its folder refused.
#pragma once

#include "base/Error.h"

namespace kestrin {

class RemindersError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

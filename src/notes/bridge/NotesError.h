// A failure of the notes service: its host couldn't be started, refused, or
// reported an error (the program's own message or the host's reason).
#pragma once

#include "base/Error.h"

namespace kestrin {

class NotesError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

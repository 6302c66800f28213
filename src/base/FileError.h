// A file or folder that couldn't be read, written, made or removed, with the
// path and the system's reason in its message.
#pragma once

#include "base/Error.h"

namespace kestrin {

class FileError : public Error {
public:
    using Error::Error;
};

} // namespace kestrin

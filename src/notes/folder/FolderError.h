// A read or write the notes folder refused: the note's file is gone or can't
// be read, changed since Kestrin read it, can't hold the new text. The
// message names the note and says what happened, for a person to read.
#pragma once

#include "base/Error.h"

namespace kestrin::folder {

class FolderError : public Error {
public:
    enum class Kind {
        failed,   // the message says why
        notFound, // no such note (its file left the folder)
        changed,  // the file changed since Kestrin read it; nothing was written
    };

    explicit FolderError(QString message, Kind kind = Kind::failed) : Error(std::move(message)), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace kestrin::folder

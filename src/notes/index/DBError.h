// A failure of the index's database (SQLite, or the files beside it), with
// SQLite's result code when SQLite raised it. Other failures have types of
// their own (base/Error.h).
#pragma once

#include "base/Error.h"

namespace kestrin {

class DBError : public Error {
public:
    explicit DBError(QString message, int sqliteCode = 0) : Error(std::move(message)), sqliteCode_(sqliteCode) {}

    // SQLite's (extended) result code when SQLite raised it, else 0.
    int sqliteCode() const noexcept { return sqliteCode_; }

private:
    int sqliteCode_ = 0;
};

} // namespace kestrin

// The system's ordinary error: a user-facing message and nothing else. The
// index, the bridge, the model client and the tool all throw it; whoever
// catches it shows `message` unchanged.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kestrin {

class DBError : public std::exception {
public:
    explicit DBError(QString message, int sqliteCode = 0)
        : message_(std::move(message)), utf8_(message_.toStdString()), sqliteCode_(sqliteCode)
    {
    }

    const QString& message() const noexcept { return message_; }
    // SQLite's (extended) result code when SQLite raised it, else 0.
    int sqliteCode() const noexcept { return sqliteCode_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
    int sqliteCode_ = 0;
};

} // namespace kestrin

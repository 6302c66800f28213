// The program's own failures: a message a person can read, shown unchanged by
// whoever catches it. Each kind of failure has a type of its own deriving
// from Error (DBError for the index's database, Store::WriteError for a
// refused write), so a catch can tell them apart and one describe() serves
// them all.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kestrin {

class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The message of any exception: an Error's own text, else what() read as UTF-8.
QString describe(const std::exception& e);

} // namespace kestrin

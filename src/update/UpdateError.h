// The error of every updater step: a complete sentence meant for the user,
// shown exactly as it is.
#pragma once

#include <QString>

#include <exception>

namespace kestrin {

class UpdateError : public std::exception {
public:
    explicit UpdateError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace kestrin

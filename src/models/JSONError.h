// A reply body that is not JSON: the parser's own message, passed on to the
// caller unchanged like a transport failure.
#pragma once

#include <QJsonParseError>
#include <QString>

#include <exception>
#include <string>

namespace kestrin {

class JSONError : public std::exception {
public:
    explicit JSONError(const QJsonParseError& error)
        : error_(error.error), offset_(error.offset), message_(error.errorString()),
          utf8_(QStringLiteral("%1 at offset %2").arg(message_).arg(offset_).toStdString())
    {
    }

    QJsonParseError::ParseError error() const noexcept { return error_; }
    int offset() const noexcept { return offset_; }
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QJsonParseError::ParseError error_;
    int offset_;
    QString message_;
    std::string utf8_;
};

} // namespace kestrin

// A failure of the HTTP transport itself (no connection, host not found, the
// time limit, a cancelled request, a connection broken mid-reply), passed on
// to the caller unchanged: the network layer's own code and message.
#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <string>

namespace kestrin {

class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, QString message)
        : code_(code), message_(std::move(message)), utf8_(message_.toStdString())
    {
    }

    QNetworkReply::NetworkError code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

    bool isTimeout() const noexcept { return code_ == QNetworkReply::TimeoutError; }
    bool isCancelled() const noexcept { return code_ == QNetworkReply::OperationCanceledError; }

private:
    QNetworkReply::NetworkError code_;
    QString message_;
    std::string utf8_;
};

namespace Transport {

// Failures of the connection itself, as opposed to a status the server sent.
bool isFailure(QNetworkReply::NetworkError e);
// The network layer's error, unchanged; a request that ran into its time limit
// (which Qt ends by cancelling it) is reported as the timeout it was.
TransportError errorOf(QNetworkReply* reply, bool cancelledByUs);
// The HTTP status, 0 when the reply is not an HTTP response.
int statusOf(QNetworkReply* reply);

} // namespace Transport

} // namespace kestrin

// Reading a network reply's outcome the same way for every model request.
#include "models/TransportError.h"

namespace kestrin::Transport {

bool isFailure(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    // Qt numbers connection errors 1 to 99, proxy errors 101 to 199 and protocol errors 301 to
    // 399. A 404 arrives as 203, so it is no failure here and its status can still be read.
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

TransportError errorOf(QNetworkReply* reply, bool cancelledByUs)
{
    // Only `cancelledByUs` tells the two apart, so a caller must set it before aborting on a stop
    // request.
    if (reply->error() == QNetworkReply::OperationCanceledError && !cancelledByUs)
        return TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    return TransportError(reply->error(), reply->errorString());
}

int statusOf(QNetworkReply* reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

} // namespace kestrin::Transport

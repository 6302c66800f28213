// The first trouble with the model service, kept for the line that explains
// local results.
#include "models/ServiceTrouble.h"

#include <mutex>

namespace kestrin::ServiceTrouble {

namespace {

// Guards `kept`, which requests on several threads may write. It isn't recursive, so noteStatus()
// and noteTransport() take no lock themselves and leave that to note().
std::mutex guard;
Noted kept;

// Starts with the semicolon because it is appended straight to a finished reason.
const QString localResults = QStringLiteral("; these are local results");

} // namespace

void note(Kind kind, int status, QString detail)
{
    const std::lock_guard hold(guard);
    // The first trouble wins: a 429 followed by a timeout stays tooMany until clear(), and a later
    // success doesn't remove it either.
    if (kept.kind == Kind::none)
        kept = {kind, status, std::move(detail)};
}

void noteStatus(int status)
{
    if (status == 200)
        return;
    // The named codes go first and the rest fall through by range: 529 becomes serviceFailed,
    // while 404, or 0 for a reply without an HTTP status, ends as refused.
    if (status == 401 || status == 403)
        note(Kind::keyRefused, status);
    else if (status == 429)
        note(Kind::tooMany, status);
    else if (status >= 500 && status <= 599)
        note(Kind::serviceFailed, status);
    else
        note(Kind::refused, status);
}

bool isNoNetwork(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return true;
    default: return false;
    }
}

void noteTransport(QNetworkReply::NetworkError error, bool timedOut, const QString& host, const QString& message)
{
    // Tested before the code, so a time limit that surfaces as a cancelled operation is still
    // noted. A cancellation without `timedOut` matches no branch and leaves no trace, since the
    // caller stopped the request itself.
    if (timedOut)
        note(Kind::noAnswer);
    else if (isNoNetwork(error))
        note(Kind::noNetwork, 0, host);
    else if (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ProxyConnectionClosedError)
        note(Kind::cutOff);
    else if (error != QNetworkReply::OperationCanceledError)
        note(Kind::unreachable, 0, message);
}

Noted first()
{
    const std::lock_guard hold(guard);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // noting.
    return kept;
}

void clear()
{
    const std::lock_guard hold(guard);
    kept = {};
}

QString localResultsLine(const Noted& noted, std::chrono::seconds limit)
{
    // No default, so a compiler can warn when a new Kind lacks its line. `limit` matters to
    // noAnswer alone and should be the one the request ran with.
    switch (noted.kind) {
    case Kind::none: break;
    case Kind::noAnswer:
        return QStringLiteral("the model service didn't answer in %1 s").arg(limit.count()) + localResults;
    case Kind::noNetwork:
        // The parentheses matter: `+` binds tighter than `?:`, so without them only the second
        // text would get the ending.
        return (noted.detail.isEmpty() ? QStringLiteral("no network: the model service couldn't be reached")
                                       : QStringLiteral("no network: %1 couldn't be looked up").arg(noted.detail))
               + localResults;
    case Kind::unreachable:
        return QStringLiteral("couldn't reach the model service (%1)").arg(noted.detail) + localResults;
    case Kind::keyRefused:
        return QStringLiteral("the model service refused the OpenRouter key (%1)").arg(noted.status) + localResults;
    case Kind::tooMany:
        return QStringLiteral("the model service had too many requests (%1)").arg(noted.status) + localResults;
    case Kind::serviceFailed: return QStringLiteral("the model service failed (%1)").arg(noted.status) + localResults;
    case Kind::refused:
        return QStringLiteral("the model service refused the request (%1)").arg(noted.status) + localResults;
    case Kind::cutOff: return QStringLiteral("the model service's reply was cut off") + localResults;
    case Kind::unreadable: return QStringLiteral("the model service's reply couldn't be read") + localResults;
    }
    return {};
}

} // namespace kestrin::ServiceTrouble

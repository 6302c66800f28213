// Why the model service gave no answer to this process's last requests: no
// answer in time, no network, a refused key, too many requests, a failure of
// its own, a reply cut off or one that couldn't be read. Requests that fail
// quietly (the plan and the judgement are advice, and a search goes on
// without them) note it here, so whoever shows the results can say in one
// line why they are local ones.
#pragma once

#include <QNetworkReply>
#include <QString>

#include <chrono>

namespace kestrin::ServiceTrouble {

enum class Kind {
    none,
    noAnswer,      // nothing came in time
    noNetwork,     // the service's name couldn't be looked up, or no network to reach it by
    unreachable,   // any other failure to connect (refused, TLS): `detail` says which
    keyRefused,    // 401, 403
    tooMany,       // 429: too many requests
    serviceFailed, // 5xx
    refused,       // any other status but 200
    cutOff,        // the connection closed before the reply ended
    unreadable,    // a 200 reply that isn't JSON, or not of the shape asked for
};

struct Noted {
    Kind kind = Kind::none;
    int status = 0; // the HTTP status where there was one
    QString detail; // the host not found, or the network layer's message
};

// Keeps the first trouble since the last clear(); safe from any thread.
void note(Kind kind, int status = 0, QString detail = {});
// A status the service answered with: any but 200 is a trouble of its kind.
void noteStatus(int status);
// A failure of the connection itself, by the network layer's code; `timedOut`
// when the request ran into its time limit.
void noteTransport(QNetworkReply::NetworkError error, bool timedOut, const QString& host, const QString& message);
Noted first();
void clear();

// Whether a transport failure means there is no network to the service: the
// name lookup failed, or the system has no route.
bool isNoNetwork(QNetworkReply::NetworkError error);

// "the model service didn't answer in 60 s; these are local results"; empty for none.
QString localResultsLine(const Noted& noted, std::chrono::seconds limit);

} // namespace kestrin::ServiceTrouble

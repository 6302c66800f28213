// Why the model service gave no answer to this process's last requests: no
// answer in time, a refused key, a failure of its own. Requests that fail
// quietly (the plan and the judgement are advice, and a search goes on
// without them) note it here, so whoever shows the results can say in one
// line why they are local ones.
#pragma once

#include <QString>

#include <chrono>

namespace kestrin::ServiceTrouble {

enum class Kind { none, noAnswer, keyRefused, serviceFailed };

struct Noted {
    Kind kind = Kind::none;
    int status = 0; // the HTTP status for keyRefused and serviceFailed
};

// Keeps the first trouble since the last clear(); safe from any thread.
void note(Kind kind, int status = 0);
// A status the service answered with: 401 and 403 refuse the key, 5xx is the
// service's own failure; any other is no trouble of these kinds.
void noteStatus(int status);
Noted first();
void clear();

// "the model service didn't answer in 60 s; these are local results"; empty for none.
QString localResultsLine(const Noted& noted, std::chrono::seconds limit);

} // namespace kestrin::ServiceTrouble

// The first trouble with the model service, kept for the line that explains
// local results.
#include "models/ServiceTrouble.h"

#include <mutex>

namespace kestrin::ServiceTrouble {

namespace {

std::mutex guard;
Noted kept;

} // namespace

void note(Kind kind, int status)
{
    const std::lock_guard hold(guard);
    if (kept.kind == Kind::none)
        kept = {kind, status};
}

void noteStatus(int status)
{
    if (status == 401 || status == 403)
        note(Kind::keyRefused, status);
    else if (status >= 500 && status <= 599)
        note(Kind::serviceFailed, status);
}

Noted first()
{
    const std::lock_guard hold(guard);
    return kept;
}

void clear()
{
    const std::lock_guard hold(guard);
    kept = {};
}

QString localResultsLine(const Noted& noted, std::chrono::seconds limit)
{
    switch (noted.kind) {
    case Kind::none: break;
    case Kind::noAnswer:
        return QStringLiteral("the model service didn't answer in %1 s; these are local results").arg(limit.count());
    case Kind::keyRefused:
        return QStringLiteral("the model service refused the OpenRouter key (%1); these are local results")
            .arg(noted.status);
    case Kind::serviceFailed:
        return QStringLiteral("the model service failed (%1); these are local results").arg(noted.status);
    }
    return {};
}

} // namespace kestrin::ServiceTrouble

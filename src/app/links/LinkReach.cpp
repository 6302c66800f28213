// The links' reach, and the switch that keeps it on this machine.
#include "app/links/LinkReach.h"

#include "base/Demo.h"

namespace kestrin::LinkReach {

bool loopbackOnly()
{
    // Read once, on the first call, and kept for the rest of the run. Values such as "true" leave
    // the switch off.
    static const bool on =
        Demo::environmentSnapshot().value(QLatin1String(kLoopbackOnlyVariable)) == QLatin1String("1");
    return on;
}

CheckedFetch::Reach narrowed(CheckedFetch::Reach reach)
{
    auto allows = std::move(reach.allows);
    // An empty rule refuses every address here; without the check, calling it would throw
    // std::bad_function_call.
    reach.allows = [allows = std::move(allows)](const QHostAddress& address) {
        return address.isLoopback() && allows && allows(address);
    };
    reach.lookUpNames = false;
    return reach;
}

CheckedFetch::Reach effective(CheckedFetch::Reach reach) { return loopbackOnly() ? narrowed(std::move(reach)) : reach; }

CheckedFetch::Reach forLinks() { return effective(CheckedFetch::Reach::internet()); }

} // namespace kestrin::LinkReach

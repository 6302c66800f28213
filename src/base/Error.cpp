// One way to describe a failure.
#include "base/Error.h"

namespace kestrin {

QString describe(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

} // namespace kestrin

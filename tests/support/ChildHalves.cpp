#include "support/ChildHalves.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrin::test {

void leaveChildHalvesToTheirParents()
{
    // A filter given on the command line or in GTEST_FILTER (a parent
    // running its half, or a person) is kept as it is.
    if (GTEST_FLAG_GET(filter) != std::string("*"))
        return;
    GTEST_FLAG_SET(filter, "-*Child.*");
}

} // namespace kestrin::test

#include "notes/index/IndexLock.h"

#include <cstdio>
#include <cstdlib>

namespace kestrin::detail {

void indexLockMisused(const char* what, const LockCallSite* where)
{
    // stderr and abort, not Qt's message handler: a test may have replaced it,
    // and this must stop the program whatever is installed.
    if (where)
        std::fprintf(stderr, "The index lock is %s: %s (%s:%u)\n", what, where->function, where->file, where->line);
    else
        std::fprintf(stderr, "The index lock is %s.\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace kestrin::detail

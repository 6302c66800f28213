// Both halves of the tool finish or undo an update cut short before any
// command runs. When it can't be finished from here, that is said once on
// standard error, and no command runs on files that are no whole version.
#pragma once

#include "base/InstallLayout.h"
#include "update/UpdateRecovery.h"

#include <cstdio>
#include <cstdlib>

namespace kestrin {

inline void finishInterruptedUpdate()
{
    if (!InstallLayout::isInstalled())
        return;
    const UpdateRecovery::Outcome o =
        UpdateRecovery::finishInterrupted(InstallLayout::programDir(), UpdateRecovery::defaultLogPath());
    if (o.kind != UpdateRecovery::Outcome::Kind::leftAsItIs)
        return;
    std::fprintf(stderr, "%s%s\n", o.whole ? "" : "kestrin: ", o.notice.toLocal8Bit().constData());
    if (!o.whole)
        std::exit(1);
}

} // namespace kestrin

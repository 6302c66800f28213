// Where link previews and page snapshots may connect. A person's run reaches
// the open internet (CheckedFetch::Reach::internet()). A run that must not
// leave this machine (the test suite's children, an offline demo) sets
// KESTRIN_LINKS_LOOPBACK_ONLY=1: every reach the links use is then narrowed to
// what it already allows on this machine. Names come only from its own table,
// never from the resolver, and only loopback addresses pass. The switch can
// only take reach away: the address policy is applied as before, on top.
#pragma once

#include "notes/web/CheckedFetch.h"

namespace kestrin::LinkReach {

inline constexpr const char* kLoopbackOnlyVariable = "KESTRIN_LINKS_LOOPBACK_ONLY";

// Whether this process keeps its links on this machine: the variable set to
// exactly "1" when the process started.
bool loopbackOnly();

// `reach` as the links use it in this process: itself, or narrowed() when
// loopbackOnly().
CheckedFetch::Reach effective(CheckedFetch::Reach reach);

// The part of `reach` on this machine: its table's names, no lookups, and
// the loopback addresses it allows.
CheckedFetch::Reach narrowed(CheckedFetch::Reach reach);

// effective(CheckedFetch::Reach::internet()): what the program's link
// previews and snapshots use.
CheckedFetch::Reach forLinks();

} // namespace kestrin::LinkReach

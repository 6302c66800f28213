// How much longer our programs take in a build with AddressSanitizer: every
// memory access checked and little optimisation, so the sentence model and
// the notes host's parsing run many times slower than in a release build.
// A bound on their work is this many times the release bound; it still ends
// a run that never ends, and a test that waits for something not to happen
// keeps its own time.
#pragma once

namespace kestrin::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowBuild = 6;
#else
inline constexpr int kSlowBuild = 1;
#endif

} // namespace kestrin::test

// Whether a corpus sweep runs its whole corpus or a fixed sample of it. The
// sweeps drive a spawned program once or more per file of a corpus; in the
// sanitized build a process start costs many times a release one, so that
// run (scripts/test-debug --quick) asks for the sample with
// KESTRIN_TEST_SWEEP=sample. A sample is chosen by position alone, never at
// random, and still holds every kind of file the corpus has: the release run
// covers every file in every form.
#pragma once

#include <QList>
#include <QtGlobal>

namespace kestrin::test {

inline bool sweepSampled() { return qEnvironmentVariable("KESTRIN_TEST_SWEEP") == QLatin1String("sample"); }

// Cases of a sweep over several switches, `levels[i]` values of switch i
// each: every combination, or for a sample the fewest that hold every pair of
// values of any two switches (chosen greedily, in order, so the same each
// run). A fault that needs two switches set together is still met.
QList<QList<int>> switchCases(const QList<int>& levels);

} // namespace kestrin::test

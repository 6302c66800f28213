// The demo library as a demo run finds it once it has synced: indexed, with
// its sentence vectors. Indexing it costs every run that starts from an empty
// folder seconds of embedding, so it is prepared once for the build and the
// day (the library's dates count back from when it was made) and copied into
// each test's folder. The copy is the test's own: a run may change it freely.
#pragma once

#include "support/TestSupport.h"

#include <QProcessEnvironment>

namespace kestrin::test {

// Copies the prepared demo data folder to `dir`'s "kestrin-Demo" (where
// appChildEnvironment(dir) points a demo run), with a saved model key when
// `withKey`. Fails the test when the folder could not be prepared.
void seedDemoFolder(const TempDir& dir, bool withKey = true);

// Points `env` at the prepared folder's sentence model cache, so that a run
// reads the model ready to use instead of packing it again.
void usePreparedModelCache(QProcessEnvironment& env);

} // namespace kestrin::test

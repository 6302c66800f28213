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

// The prepared folder's cache (XDG_CACHE_HOME), with the sentence model
// packed: a run pointed at it reads the model ready to use instead of packing
// it again. Empty when the folder could not be prepared.
QString preparedCache();
void usePreparedModelCache(QProcessEnvironment& env);

// appChildEnvironment(dir) with the deliberate waits shortened (kQuickWaits)
// and the prepared sentence model.
QProcessEnvironment quickChildEnvironment(const TempDir& dir);

} // namespace kestrin::test

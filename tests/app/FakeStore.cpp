// The test store has no code of its own; this file gives it its meta-object.
#include "FakeStore.h"

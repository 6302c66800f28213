// The sentence model, what searches keep for the next one and the heap they
// leave behind, held by the application only while it works: a sync that
// indexed a note, Discover's excerpts or a search map the model (tens of
// MiB), read every chunk's codes (33 MB at 10,000 notes, ten times that at
// 100,000) and grow the heap, and a long-running program would keep all of
// it for the rest of its session. Each such piece of work says when it has
// ended; a while after the last one, with nothing started since, the model
// is let go, each keeper drops what it kept and the free heap is given back.
// One single-shot wait, started by work ending: nothing wakes at rest.
#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace kestrin::ModelRest {

// How long after the last work the model is kept, for the next search: a
// person's searches a few seconds apart keep it, and a launch's work (its
// sync, Discover) gives it back within its first half-minute.
constexpr std::chrono::milliseconds kKeptFor{15000};

// Work that may have embedded has ended (main thread): the wait starts again.
void workEnded();
// Whether a release is waiting to happen.
bool waiting();
// Lets the model go, has each keeper drop what it kept and trims the heap
// now, ending the wait.
void releaseNow();
// `drop` runs at each release (main thread) for as long as `owner` lives.
void addKeeper(QObject* owner, std::function<void()> drop);
// The wait for work ended after this call (tests: a short one).
void setKeptForForTesting(std::chrono::milliseconds keptFor);

} // namespace kestrin::ModelRest

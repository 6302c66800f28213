// A candidate note with its final score: what the Ask conversation and the
// tool's search receive from the retrieval, best first.
#pragma once

#include "notes/Note.h"

namespace kestrin {

struct Ranked {
    Note note;
    double score = 0;     // ordering key, 0 to 1.25
    double relevance = 0; // the judge's probability, or half the local score without one

    friend bool operator==(const Ranked&, const Ranked&) = default;
};

} // namespace kestrin

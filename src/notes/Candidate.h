// A note that may stand behind an answer, with the score the local index gave
// it. The retrieval pool and the related-notes lookup both produce these.
#pragma once

#include "notes/Note.h"

namespace kestrin {

struct Candidate {
    Note note;
    double local = 0; // local retrieval score, 0 to 1, higher is better

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

} // namespace kestrin

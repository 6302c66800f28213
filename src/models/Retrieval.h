// The result of one retrieval run: the notes behind an answer and how they
// were found.
#pragma once

#include "models/Plan.h"
#include "models/Ranked.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace kestrin {

struct Retrieval {
    std::optional<Plan> plan; // nothing when planning failed
    QStringList lookIn;       // folders that joined the pool and were favoured; at most 4
    int candidateCount = 0;   // candidates among the caller's notes
    QList<Ranked> kept;       // best first; at most 40, or 20 without a judgement
    bool usedZid = false;     // the judge returned a judgement
    double recentIntent = 0;  // how strongly the question wants recent information, 0 to 1

    friend bool operator==(const Retrieval&, const Retrieval&) = default;
};

} // namespace kestrin

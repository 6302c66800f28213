// One result of a search of the index.
#pragma once

#include <QString>

namespace kestrin {

struct Hit {
    QString id;
    QString snippet;  // a passage to show with the result; empty when there is none
    double score = 0; // higher is better
};

} // namespace kestrin

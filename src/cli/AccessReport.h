// The report `kestrin access` prints: what the tool, and so every agent that
// calls it, may do with the notes under a policy.
#pragma once

#include "privacy/AccessPolicy.h"

#include <QString>

namespace kestrin::cli {

// Six lines without a final line break; `settingsFile` is shown as given.
QString accessReport(const AccessPolicy& policy, const QString& settingsFile);

// True when `after` lets agents do or see something `before` did not: writing
// switched on, masking switched off, or a hidden folder shown again.
bool loosens(const AccessPolicy& before, const AccessPolicy& after);

} // namespace kestrin::cli

// The doctor's test of access to Apple Notes: one run of the scripting host
// with a one-line script that counts the folders, started directly (not
// through the bridge's one-at-a-time gate) and given a deadline. Blocks the
// calling thread until the answer or the deadline.
#pragma once

#include <QString>

#include <chrono>

namespace kestrin::cli {

struct ProbeResult {
    bool ok = false;
    QString value; // the report's text: "access granted (12 folders)" or the problem
};

// The probe's script: counts the folders of Apple Notes.
inline constexpr const char* probeScript = "Application(\"Notes\").folders().length";
inline constexpr std::chrono::milliseconds probeLimit{45000};

// Runs `program` -l JavaScript -e <probeScript>. After `limit` without an
// answer the process is terminated. A failed run is named from the host's
// standard error (refused, busy, timed out, its own words).
ProbeResult probeNotes(const QString& program, std::chrono::milliseconds limit = probeLimit);

} // namespace kestrin::cli

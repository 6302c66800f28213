// The doctor's test of access to the notes: one run of the notes host with
// the "probe" request, which counts the folders, started directly (not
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

// The probe's request; the host answers {"folders": N}.
inline constexpr const char* probeRequest = "{\"op\":\"probe\"}";
inline constexpr std::chrono::milliseconds probeLimit{45000};

// Runs `program` with probeRequest on its standard input. After `limit`
// without an answer the process is terminated. A failed run is named from the
// host's failure (refused, busy, timed out, its own words).
ProbeResult probeNotes(const QString& program, std::chrono::milliseconds limit = probeLimit);

} // namespace kestrin::cli

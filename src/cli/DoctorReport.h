// The lines of the `kestrin doctor` report: a mark (✓ well, ✗ a problem,
// · information), a label filled to 16 characters, the value.
#pragma once

#include "privacy/AccessPolicy.h"

#include <QString>

namespace kestrin::cli {

enum class Mark { ok, problem, info };

// "  ✓ Index           812 notes in 14 folders · …"
QString reportText(Mark mark, const QString& label, const QString& value);
// Prints reportText on standard output.
void reportLine(bool ok, const QString& label, const QString& value);
void infoLine(const QString& label, const QString& value);

// "Kestrin 1.2.3 · <system> · <processor family>"
QString headingLine(const QString& version);
// "Intel" for an x86-64 build, else a name for the build's processor family.
QString processorFamily(const QString& buildArchitecture);

// "read-only · secrets masked · hidden folders: none"
QString accessSummary(const AccessPolicy& policy);

} // namespace kestrin::cli

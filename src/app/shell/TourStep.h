// The steps of the onboarding tour, in order, and the --tour switch that opens
// the window at one of them.
#pragma once

#include <QStringList>

#include <optional>

namespace kestrin {

enum class TourStep { ask = 0, sidebar = 1, newNote = 2, search = 3, privacy = 4 };

// "--tour N" with N from 1 to 5 (a leading sign allowed, digits only): step N.
std::optional<TourStep> tourStepFrom(const QStringList& arguments);

} // namespace kestrin

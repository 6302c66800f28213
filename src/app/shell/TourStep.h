// The steps of the onboarding tour, in order.
#pragma once

namespace kestrin {

enum class TourStep { ask = 0, sidebar = 1, newNote = 2, search = 3, privacy = 4 };

} // namespace kestrin

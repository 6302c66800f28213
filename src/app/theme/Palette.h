// The six colours of a look and whether it is dark.
#pragma once

#include "app/theme/RGBA.h"

namespace kestrin {

struct Palette {
    RGBA background;    // the window background
    RGBA surface;       // raised areas
    RGBA text;          // main text; card and hover fills are made from it
    RGBA textSecondary; // secondary and faint text; stands in for a weak accent
    RGBA border;        // outlines
    RGBA accent;        // accent colour and primary button fill
    bool isDark = false;

    bool operator==(const Palette&) const = default;
};

} // namespace kestrin

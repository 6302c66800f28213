// Shrinking picture sizes to a limit.
#include "notes/web/ImageFit.h"

#include <algorithm>
#include <cmath>

namespace kestrin::ImageFit {

QSize within(const QSize& size, int limit)
{
    // A height or limit of 0 or less also returns the size untouched.
    if (size.width() <= 0 || size.height() <= 0 || limit <= 0)
        return size;
    const int longer = std::max(size.width(), size.height());
    if (longer <= limit)
        return size;
    const double factor = double(limit) / double(longer);
    // With limit 100, 4000 by 10 becomes 100 by 1: 10 times 0.025 rounds to 0.
    const int w = std::max(1, int(std::lround(size.width() * factor)));
    const int h = std::max(1, int(std::lround(size.height() * factor)));
    return QSize(w, h);
}

} // namespace kestrin::ImageFit

// What the snapshot tests look for in a picture: that a region holds a
// drawing, not one flat colour (a screen that renders empty or is cut off
// leaves its area flat).
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace kestrin::test {

// Whether every pixel of `region` (clipped to the picture) has one colour.
inline bool isFlat(const QImage& image, QRect region)
{
    region = region.intersected(image.rect());
    if (region.isEmpty())
        return true;
    const QRgb first = image.pixel(region.topLeft());
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Each quarter of the picture (top, bottom, left, right halves) holds a drawing.
inline bool drawnThroughout(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    return !isFlat(image, QRect(0, 0, w, h / 2)) && !isFlat(image, QRect(0, h / 2, w, h - h / 2))
           && !isFlat(image, QRect(0, 0, w / 2, h)) && !isFlat(image, QRect(w / 2, 0, w - w / 2, h));
}

} // namespace kestrin::test

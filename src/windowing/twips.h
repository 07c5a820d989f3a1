#pragma once

#include <QtGlobal>

// Window geometry is given in twips: 15 to a logical pixel at 96 dots per inch.
namespace twips {

constexpr int kPerPixel = 15;

// To the nearest whole pixel.
constexpr int toPixels(int t)
{
    return t >= 0 ? (t + kPerPixel / 2) / kPerPixel : -((-t + kPerPixel / 2) / kPerPixel);
}

constexpr int fromPixels(int px)
{
    return px * kPerPixel;
}

} // namespace twips

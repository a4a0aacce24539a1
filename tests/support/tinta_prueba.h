#pragma once

#include <QImage>
#include <algorithm>
#include <utility>

// The columns holding ink (darker than mid grey) between two rows, within [x0, x1) pixels: first
// and last, -1 when none; what a printed text really covers on a rasterised page.
inline std::pair<int, int> tinta(const QImage& img, int y0, int y1, int x0, int x1) {
    int desde = -1, hasta = -1;
    for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
        for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
            if (qGray(img.pixel(x, y)) < 128) {
                if (desde < 0) desde = x;
                hasta = x;
                break;
            }
    return {desde, hasta};
}

#include "numerics/KsScrollImage.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Moves w pixels within one row (or from one row to another) by dx.
static void moveRow(const uint32_t* src, uint32_t* dst, int w, int dx)
{
    if (dx > 0)
        std::memmove(dst + dx, src, static_cast<size_t>(w) * sizeof(uint32_t));
    else
        std::memmove(dst, src - dx, static_cast<size_t>(w) * sizeof(uint32_t));
}

void ksScrollImage(QImage& image, int dx, int dy)
{
    const int w = image.width() - std::abs(dx);
    const int height = image.height();
    if ((dx == 0 && dy == 0) || w <= 0 || image.depth() != 32 || std::abs(dy) >= height)
        return;
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); };
    if (dy > 0) {
        for (int n = height - dy - 1; n >= 0; --n)
            moveRow(row(n), row(n + dy), w, dx);
    } else if (dy < 0) {
        for (int i = 0; i < height + dy; ++i)
            moveRow(row(i - dy), row(i), w, dx);
    } else {
        for (int i = 0; i < height; ++i)
            moveRow(row(i), row(i), w, dx);
    }
}

void ksScrollPixmap(QPixmap& pixmap, int dx, int dy)
{
    const int w = pixmap.width() - std::abs(dx);
    const int h = pixmap.height() - std::abs(dy);
    if (w <= 0 || h <= 0)
        return;
    const QRect source(std::max(-dx, 0), std::max(-dy, 0), w, h);
    const QRect target(std::max(dx, 0), std::max(dy, 0), w, h);
    // The covered part is copied out first so that the painter never reads
    // the pixels it is writing.
    const QPixmap covered = pixmap.copy(source);
    QPainter painter(&pixmap);
    painter.drawPixmap(target.topLeft(), covered);
    painter.end();
}

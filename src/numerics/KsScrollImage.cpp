#include "numerics/KsScrollImage.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Moves w pixels within one row (or from one row to another) by dx.
static void moveRow(const uint32_t* src, uint32_t* dst, int w, int dx)
{
    if (dx > 0)
        std::memmove(dst + dx, src, static_cast<size_t>(w) * sizeof(uint32_t));
    else
        std::memmove(dst, src - dx, static_cast<size_t>(w) * sizeof(uint32_t));
}

// Copies w pixels from one row to another (the rows never overlap), shifted
// by dx. A view buffer is larger than the processor's caches, so the stores
// go straight to memory: they need not first read the line they replace,
// which makes the copy move two thirds of the bytes a plain copy moves.
static void streamRow(const uint32_t* src, uint32_t* dst, int w, int dx)
{
    if (dx > 0)
        dst += dx;
    else
        src -= dx;
#if defined(__SSE2__)
    int i = 0;
    for (; i < w && (reinterpret_cast<uintptr_t>(dst + i) & 15u) != 0; ++i)
        dst[i] = src[i];
    for (; i + 4 <= w; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < w; ++i)
        dst[i] = src[i];
#else
    std::memcpy(dst, src, static_cast<size_t>(w) * sizeof(uint32_t));
#endif
}

// Makes the streamed stores visible before anyone reads the image.
static void endStreaming()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void ksScrollImage(QImage& image, int dx, int dy)
{
    const int w = image.width() - std::abs(dx);
    const int height = image.height();
    if ((dx == 0 && dy == 0) || w <= 0 || image.depth() != 32 || std::abs(dy) >= height)
        return;
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); };
    if (dy > 0) {
        // Bottom up: each source row is read before it is overwritten.
        for (int n = height - dy - 1; n >= 0; --n)
            streamRow(row(n), row(n + dy), w, dx);
        endStreaming();
    } else if (dy < 0) {
        for (int i = 0; i < height + dy; ++i)
            streamRow(row(i - dy), row(i), w, dx);
        endStreaming();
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

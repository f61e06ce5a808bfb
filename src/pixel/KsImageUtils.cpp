/*
 * Converts and rearranges 32-bit pixel words: scanlines through a table of conversion routines,
 * orientations by moving rows or scattering pixels, and colour through a pair of 24-bit rows. The
 * contrast stretch makes two passes, first a luminance histogram and then the scaling. Orientation
 * and the colour transform bring the image to 32 bits first; fill and copy take the words as they
 * stand, so their images must already be 32-bit. swappedIndex, the composition table and the
 * rectangle mapping encode the same orientations and must change together.
 */
#include "pixel/KsImageUtils.h"

#include "core/KsAlignedArray.h"
#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"

#include <QColor>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <vector>

namespace {

// ---- Scanline conversion ----

inline uint32_t grayWord(uint32_t g) { return 0xff000000u | (g * 0x010101u); }
inline uint32_t rgbWord(uint32_t r, uint32_t g, uint32_t b) { return 0xff000000u | (r << 16) | (g << 8) | b; }

// Sample reduced to 8 bits: bytes as they are, 16-bit samples by their
// high byte.
inline uint32_t top8(uint8_t v) { return v; }
inline uint32_t top8(uint16_t v) { return v >> 8; }

// Pixels of one or two channels take the gray path from their first sample alone. With four, the
// pointer steps past the last sample unread.
template <typename T, int Channels>
void convertRow(const void* src, void*, uint32_t* dst, int count)
{
    const T* s = static_cast<const T*>(src);
    for (int i = 0; i < count; ++i, s += Channels) {
        if (Channels < 3)
            dst[i] = grayWord(top8(s[0]));
        else
            dst[i] = rgbWord(top8(s[0]), top8(s[1]), top8(s[2]));
    }
}

template <int Channels>
void convertFloatRow(const void* src, void* scratch, uint32_t* dst, int count)
{
    uint16_t* shorts = static_cast<uint16_t*>(scratch);
    ksPackFloatsTo16(static_cast<const float*>(src), shorts, Channels * count, 1.0f / 256.0f);
    convertRow<uint16_t, Channels>(shorts, nullptr, dst, count);
}

// An image already in either format is returned as a shared handle, with no pixel copy; its top
// byte is then whatever the image held.
QImage asRgb32(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

const uint32_t* constRow(const QImage& image, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y));
}

// scanLine detaches an image whose pixels are shared, so writes here do not reach other copies;
// rows that are only read go through constRow, which does not detach.
uint32_t* row(QImage& image, int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); }

// ---- Orientation ----

// Codes 2, 4 and 5: whole rows reversed and/or moved.
void orientByRows(const QImage& src, int code, QImage& dst)
{
    const int w = src.width();
    const int h = src.height();
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = constRow(src, y);
        uint32_t* d = row(dst, code == 4 ? y : h - 1 - y);
        if (code == 5)
            ksCopyWords(s, d, w);
        else
            ksReverseFloats(reinterpret_cast<const float*>(s), reinterpret_cast<float*>(d), w);
    }
}

// Index in the target (H columns, W rows) of source pixel (sx, sy) for the
// codes that swap the sides.
inline size_t swappedIndex(int code, int sx, int sy, int w, int h)
{
    // The index is target row times h plus target column. In a 4 x 3 source, pixel (1, 0) goes to
    // 5 for code 1 (row 1, column 2), 6 for code 3, 3 for code 6 and 8 for code 7. The default
    // stands for 7, so callers must pass only the swapping codes.
    switch (code) {
    case 1: return size_t(sx) * h + (h - 1 - sy);
    case 3: return size_t(w - 1 - sx) * h + sy;
    case 6: return size_t(sx) * h + sy;
    default: return size_t(w - 1 - sx) * h + (h - 1 - sy);
    }
}

// Codes 1, 3, 6 and 7: scatter into one scratch array laid out as the
// target's rows, then copy those rows into the image.
void orientBySwap(const QImage& src, int code, QImage& dst)
{
    const int w = src.width();
    const int h = src.height();
    KsAlignedArray<uint32_t> scratch(w * h);
    uint32_t* t = scratch.data();
    for (int sy = 0; sy < h; ++sy) {
        const uint32_t* s = constRow(src, sy);
        for (int sx = 0; sx < w; ++sx)
            t[swappedIndex(code, sx, sy, w, h)] = s[sx];
    }
    for (int y = 0; y < w; ++y)
        ksCopyWords(t + size_t(y) * h, row(dst, y), h);
}

// Indexed [first][second], and the order matters: rotating clockwise and then mirroring
// horizontally, [1][4], is the transpose 6, while [4][1] is the transverse 7.
const int kComposition[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 6, 7, 5, 4}, {2, 3, 0, 1, 5, 4, 7, 6},
    {3, 0, 1, 2, 7, 6, 4, 5}, {4, 7, 5, 6, 0, 2, 3, 1}, {5, 6, 4, 7, 2, 0, 1, 3},
    {6, 4, 7, 5, 1, 3, 0, 2}, {7, 5, 6, 4, 3, 1, 2, 0},
};

inline bool swapsSides(int code) { return code == 1 || code == 3 || code == 6 || code == 7; }

// ---- Contrast ----

inline int luminance(uint32_t word)
{
    // A plain mean of the three channels, rounded down: pure red gives 85. The result stays in
    // 0..255, which lets it index the histogram.
    return int(((word >> 16) & 0xff) + ((word >> 8) & 0xff) + (word & 0xff)) / 3;
}

struct ContrastPoints
{
    int dark = 0;
    int light = 255;
    bool flat = false;
};

ContrastPoints contrastPoints(const QImage& image)
{
    int64_t histogram[256] = {};
    for (int y = 0; y < image.height(); ++y) {
        const uint32_t* r = constRow(image, y);
        for (int x = 0; x < image.width(); ++x)
            ++histogram[luminance(r[x])];
    }
    const int64_t n = int64_t(image.width()) * image.height();
    ContrastPoints p;
    p.flat = std::count_if(histogram, histogram + 256, [](int64_t c) { return c > 0; }) <= 1;
    // At least one pixel: under 200 pixels n / 200 is 0, and a sum of 0 would already pass at
    // level 0. For 100000 pixels the dark point is the first level where the count reaches 500;
    // the light point, counted down from 255, needs 250.
    const int64_t darkCount = std::max<int64_t>(n / 200, 1);
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += histogram[i];
        if (sum >= darkCount) {
            p.dark = i;
            break;
        }
    }
    sum = 0;
    for (int i = 255; i >= 0; --i) {
        sum += histogram[i];
        if (sum >= n / 400) {
            p.light = i;
            break;
        }
    }
    return p;
}

} // namespace

// ---- Scanline conversion ----

KsImageUtils::KsScanlineConvertFunc KsImageUtils::getConversionFunc(int bitsPerSample, int channels)
{
    static const KsScanlineConvertFunc table[3][4] = {
        {convertRow<uint8_t, 1>, convertRow<uint8_t, 2>, convertRow<uint8_t, 3>, convertRow<uint8_t, 4>},
        {convertRow<uint16_t, 1>, convertRow<uint16_t, 2>, convertRow<uint16_t, 3>, convertRow<uint16_t, 4>},
        {convertFloatRow<1>, convertFloatRow<2>, convertFloatRow<3>, convertFloatRow<4>},
    };
    int type;
    switch (bitsPerSample) {
    case 8: type = 0; break;
    case 16: type = 1; break;
    case 32: type = 2; break;
    default: throw KsEx("KsImageUtils::getConversionFunc: Unsupported pixel type");
    }
    if (channels < 1 || channels > 4)
        throw KsEx("KsImageUtils::getConversionFunc: Unsupported number of channels");
    return table[type][channels - 1];
}

// ---- Orientation ----

QImage ksOrientQImage(const QImage& source, int code)
{
    const QImage src = asRgb32(source);
    // A null source leaves here, so a null dst further down means that the allocation failed.
    if (code < 1 || code > 7 || src.isNull())
        return src.copy();
    const QSize size = ksOrientSwapPair(src.size(), code);
    QImage dst(size, QImage::Format_RGB32);
    if (dst.isNull())
        throw KsEx("ksOrientQImage: Out of memory");
    if (swapsSides(code))
        orientBySwap(src, code, dst);
    else if (code == 2 || code == 4 || code == 5)
        orientByRows(src, code, dst);
    return dst;
}

int ksComposeOrientation(int first, int second)
{
    if (first < 0 || first > 7)
        return 0;
    if (first == 0)
        return second;
    if (second < 0 || second > 7)
        return 0;
    return kComposition[first][second];
}

int ksOrientSwapSize(int code, int& width, int& height)
{
    const int old = width;
    if (swapsSides(code))
        std::swap(width, height);
    return old;
}

QSize ksOrientSwapPair(const QSize& size, int code)
{
    return swapsSides(code) ? QSize(size.height(), size.width()) : size;
}

KsRect ksOrientRectToSource(const KsRect& rect, int code, int width, int height)
{
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const int w = width, h = height;
    // Inverts swappedIndex for rectangles whose right and bottom are exclusive; w and h are the
    // oriented image's. For code 1 in a 300 x 400 oriented image, (10, 20, 50, 80) shows source
    // (20, 250, 80, 290): source x is the oriented y, and source y runs from 300 - 50 to 300 - 10.
    switch (code) {
    case 1: return KsRect(t, w - r, b, w - l);
    case 2: return KsRect(w - r, h - b, w - l, h - t);
    case 3: return KsRect(h - b, l, h - t, r);
    case 4: return KsRect(w - r, t, w - l, b);
    case 5: return KsRect(l, h - b, r, h - t);
    case 6: return KsRect(t, l, b, r);
    case 7: return KsRect(h - b, w - r, h - t, w - l);
    default: return KsRect(l, t, r, b);
    }
}

void ksCopyChunkyOriented(const KsRefPtr<KsChunkyData>& source, const KsRect& rect, int code,
                          KsRefPtr<KsChunkyData>& destination)
{
    switch (code) {
    case 0: ksCopyChunkyRect(source, rect, destination, KsPoint(0, 0)); break;
    case 1: ksRotateChunkyCw(source, rect, destination); break;
    case 2: ksRotateChunky180(source, rect, destination); break;
    case 3: ksRotateChunkyCcw(source, rect, destination); break;
    case 4: ksFlipChunkyH(source, rect, destination); break;
    case 5: ksFlipChunkyV(source, rect, destination); break;
    case 6: ksTransposeChunky(source, rect, destination); break;
    case 7: ksTransverseChunky(source, rect, destination); break;
    default: break;
    }
}

void ksCopyChunkyOriented(const KsRefPtr<KsChunkyData>& source, int code, KsRefPtr<KsChunkyData>& destination)
{
    ksCopyChunkyOriented(source, KsRect(0, 0, source->width, source->height), code, destination);
}

// ---- Rectangles ----

void ksFillQImageRect(QImage& image, const QRect& rect, const QColor& color)
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return;
    const uint32_t word = rgbWord(uint32_t(color.red()), uint32_t(color.green()), uint32_t(color.blue()));
    for (int y = area.top(); y <= area.bottom(); ++y)
        ksFillWords(row(image, y) + area.left(), word, area.width());
}

void ksCopyQImageRect(const QImage& source, const KsRect& rect, QImage& destination, const QPoint& at)
{
    // Clip the source rectangle to both images, moving the target with it.
    QRect from = rect.toQRect().intersected(source.rect());
    QRect to = from.translated(at - rect.toQRect().topLeft()).intersected(destination.rect());
    // Moves the twice-clipped target back, so both rectangles have one size. A 100 x 100 source
    // copied whole to (-10, 20) in a 50 x 50 destination gives a target of 50 x 30 at (0, 20),
    // read from (10, 0).
    from = to.translated(rect.toQRect().topLeft() - at);
    if (to.isEmpty())
        return;
    for (int y = 0; y < to.height(); ++y)
        ksCopyWords(constRow(source, from.top() + y) + from.left(), row(destination, to.top() + y) + to.left(),
                    to.width());
}

// ---- Colour conversion ----

void ksTransformQImage(const QImage& source, const KsRgb24Transform& transform, QImage& destination)
{
    // src keeps a hold on the pixels, so source and destination may be the same image: writing a
    // row detaches the destination from them.
    const QImage src = asRgb32(source);
    if (destination.size() != src.size() || destination.format() != QImage::Format_RGB32)
        destination = QImage(src.size(), QImage::Format_RGB32);
    // An empty source has by now made the destination null; that is no error, so this test comes
    // before the memory one.
    if (src.isNull())
        return;
    if (destination.isNull())
        throw KsEx("ksTransformQImage: Out of memory");
    const int w = src.width();
    // Two rows of 24-bit pixels, from the heap: an image row can be wider
    // than a thread's stack can safely hold.
    KsAlignedArray<uint8_t> rows(2 * 3 * w + 64);
    uint8_t* in = rows.data();
    uint8_t* out = in + ksAlignUp(uint32_t(3 * w));
    for (int y = 0; y < src.height(); ++y) {
        ksArgb32ToRgb24(constRow(src, y), in, w);
        if (transform)
            transform(in, out, w);
        ksRgb24ToArgb32(transform ? out : in, row(destination, y), w);
    }
}

// ---- Contrast ----

void ksAutoContrastQImage(QImage& image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const ContrastPoints p = contrastPoints(image);
    // Nothing to stretch: mapping the dark point to black would turn the
    // whole image black.
    if (p.flat || p.light <= p.dark)
        return;
    const int range = p.light - p.dark;
    for (int y = 0; y < image.height(); ++y) {
        uint32_t* r = row(image, y);
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t word = r[x];
            // Keeps the division by u away from 0. Pure black still comes out black, as its
            // channels are 0.
            const int u = std::max(luminance(word), 1);
            // Maps the dark point to 0 and the light point to 255. With dark 50 and light 200,
            // luminance 125 gives w = 127.
            const int w = (u * 255 - p.dark * 255) / range;
            uint32_t result = word & 0xff000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int c = int((word >> shift) & 0xff);
                // Scaling the channels by w / u roughly keeps their proportions: in that example
                // (150, 125, 100) becomes (152, 127, 101). Below the dark point w is negative and
                // above the light point it can pass 255, so the clamp is needed. The product comes
                // first, since w / u alone would truncate to a whole number.
                result |= uint32_t(std::clamp(c * w / u, 0, 255)) << shift;
            }
            r[x] = result;
        }
    }
}

/*
 * Halves images and float buffers in two passes: a filter callback splits and narrows one source
 * row, and a vertical callback joins five narrowed rows into an output row that a store callback
 * writes. The public functions differ in the row pointer, edge rule and store they supply; the row
 * loop and its cache are shared. Whole buffers repeat their edges, while the rectangle functions
 * read real neighbours and so check the margins first.
 */
#include "pixel/KsHalving.h"

#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "pixel/KsHalfBand.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr int kMinSide = 8;

// Horizontally halved source rows, cached by row index in eight slots:
// one output row reads five rows within a span of seven, and consecutive
// output rows move the span on by two, so every source row is filtered
// once.
template <typename W>
class RowWindow
{
public:
    // A tag names the source row its slot holds; INT32_MIN matches no row asked for here, so a
    // slot is filled before its first use.
    explicit RowWindow(int samples) : m_stride(samples + 16), m_rows(size_t(8) * m_stride), m_tags(8, INT32_MIN) {}

    template <typename Filter>
    const W* row(int r, Filter& filter)
    {
        // Two rows collide only when they lie a multiple of 8 apart, so five rows within a span of
        // seven keep valid pointers together. Output row 5 reads rows 7, 9, 10, 11, 13 in slots 7,
        // 1, 2, 3, 5; output row 6 then filters just 12 and 15, and 15 replaces 7, which is no
        // longer needed.
        const int slot = r & 7;
        W* dst = m_rows.data() + size_t(slot) * m_stride;
        if (m_tags[slot] != r) {
            filter(r, dst);
            m_tags[slot] = r;
        }
        return dst;
    }

private:
    size_t m_stride;
    std::vector<W> m_rows;
    std::vector<int> m_tags;
};

// Output rows first .. end - 1; row j combines the halved source rows
// rowOf(2j + d) for d = -3, -1, 0, +1, +3. Each range has a window of its
// own, so bands of rows can run apart and give the whole pass's rows.
template <typename W, typename RowOf, typename Filter, typename Vertical, typename Store>
void halveRowRange(int first, int end, int samples, RowOf rowOf, Filter filter, Vertical vertical, Store store)
{
    RowWindow<W> window(samples);
    std::vector<W> out(size_t(samples) + 16);
    for (int j = first; j < end; ++j) {
        const int y = 2 * j;
        // All five pointers must hold until the vertical step. At an edge several may be the same
        // row: with clamping, j = 0 gets row 0 three times, then rows 1 and 3.
        const W* m3 = window.row(rowOf(y - 3), filter);
        const W* m1 = window.row(rowOf(y - 1), filter);
        const W* c = window.row(rowOf(y), filter);
        const W* p1 = window.row(rowOf(y + 1), filter);
        const W* p3 = window.row(rowOf(y + 3), filter);
        vertical(c, m1, p1, m3, p3, out.data());
        store(j, out.data());
    }
}

template <typename W, typename RowOf, typename Filter, typename Vertical, typename Store>
void halveRows(int outRows, int samples, RowOf rowOf, Filter filter, Vertical vertical, Store store)
{
    halveRowRange<W>(0, outRows, samples, rowOf, filter, vertical, store);
}

// Split scratch for one row: the even run and the odd run of outWidth + 3
// pixels.
template <typename W>
struct SplitScratch
{
    SplitScratch(int outWidth, int channels)
        : even(size_t(outWidth + 4) * channels), odd(size_t(outWidth + 4) * channels)
    {
    }
    std::vector<W> even;
    std::vector<W> odd;
};

// Float rows of a whole buffer: rows and odd columns beyond the edges
// repeat the edge ones. With inBands, bands of output rows run in
// parallel, each with its own scratch.
template <typename RowPtr, typename Store>
void halveFloatBuffer(int width, int height, int channels, bool clampAtZero, RowPtr rowPtr, Store store,
                      bool inBands = false)
{
    const int ow = width / 2;
    const int samples = ow * channels;
    // The odd run is clamped to odd columns 1 .. oddMax. A width of 9 gives ow = 4 and oddMax = 7,
    // so the odd run takes columns 1, 1, 1, 3, 5, 7, 7 and column 8 is not read.
    const int oddMax = 2 * ow - 1;
    auto vertical = [&](const float* c, const float* m1, const float* p1, const float* m3, const float* p3,
                        float* out) { ksHalfBandCombineF(c, m1, p1, m3, p3, out, samples, clampAtZero); };
    // Unlike the columns, rows are clamped to the full height: with 9 rows, output row 3 asks for
    // row 9 and gets row 8.
    auto rowOf = [height](int r) { return std::clamp(r, 0, height - 1); };
    auto band = [&](int first, int end) {
        // Scratch belongs to the call, because filter overwrites it for every row; sharing it
        // between parallel bands would mix their rows.
        SplitScratch<float> s(ow, channels);
        auto filter = [&](int r, float* dst) {
            ksHalfBandSplit(rowPtr(r), ow, channels, 1, oddMax, s.even.data(), s.odd.data(),
                            [](float v) { return v; });
            ksHalfBandRowF(s.even.data(), s.odd.data(), dst, ow, channels, clampAtZero);
        };
        halveRowRange<float>(first, end, samples, rowOf, filter, vertical, store);
    };
    if (inBands)
        ksParallelBands(height / 2, 32, band);
    else
        band(0, height / 2);
}

void requirePlanes(const KsPlanarData& source, const KsPlanarData& destination, const char* function)
{
    if (destination.planes < source.planes)
        throw KsEx(QString("%1: Destination has %2 planes for %3").arg(QLatin1String(function))
                       .arg(destination.planes).arg(source.planes));
}

void requireMargins(bool ok, const char* function)
{
    if (!ok)
        throw KsEx(QString("%1: The source lacks the margins around the rectangle").arg(QLatin1String(function)));
}

// The rectangle form reads the real pixels around the rectangle.
template <typename RowPtr, typename Store>
void decimateFloatRect(int sourceWidth, int sourceHeight, const KsRect& rect, int destWidth, int destHeight,
                       int channels, bool clampAtZero, const char* function, RowPtr rowPtr, Store store)
{
    if (rect.width() < kMinSide || rect.height() < kMinSide)
        return;
    const int ow = std::min(rect.width() / 2, destWidth);
    // The odd run reaches from column left - 3 to left + 2 ow + 1. With left = 3 and ow = 4 that
    // is columns 0 to 12, so the source must be at least 13 wide. Rows missing below do not throw;
    // they shorten the output.
    requireMargins(rect.left >= 3 && rect.top >= 3 && rect.left + 2 * ow + 1 < sourceWidth, function);
    // As many output rows as the destination takes and the source holds.
    const int avail = sourceHeight - rect.top - 3;
    // Row j needs source row top + 2j + 3. For 20 source rows and top = 3, avail is 14 and 7 rows
    // fit: j = 6 reads down to row 18, while j = 7 would need row 20.
    const int rows = std::min({rect.height() / 2, destHeight, avail > 0 ? (avail + 1) / 2 : 0});
    const int samples = ow * channels;
    SplitScratch<float> s(ow, channels);
    auto filter = [&](int r, float* dst) {
        const float* row = rowPtr(r) + size_t(rect.left) * channels;
        // The bounds switch the clamp off: k = 0 gives -3, the lowest index, and the upper bound
        // is out of reach. Negative indices are valid because row already points at column left.
        ksHalfBandSplit(row, ow, channels, -3, INT32_MAX / 4, s.even.data(), s.odd.data(), [](float v) { return v; });
        ksHalfBandRowF(s.even.data(), s.odd.data(), dst, ow, channels, clampAtZero);
    };
    auto vertical = [&](const float* c, const float* m1, const float* p1, const float* m3, const float* p3,
                        float* out) { ksHalfBandCombineF(c, m1, p1, m3, p3, out, samples, clampAtZero); };
    // No clamp is needed: the margin check keeps top - 3 at 0 or more, and the row count keeps the
    // last read inside the source.
    auto rowOf = [&rect](int r) { return rect.top + r; };
    halveRows<float>(std::max(rows, 0), samples, rowOf, filter, vertical, store);
}

} // namespace

int ksHalvingNeeded(int width, int height, int limit)
{
    // For 250 x 90, a limit of 100 looks at 250 and answers 1; a limit of -100 looks at 90 and
    // answers -1.
    const int m = limit >= 1 ? std::max(width, height) : std::min(width, height);
    // Widened before abs, since the absolute value of INT_MIN does not fit an int.
    const int64_t c = std::abs(int64_t(limit));
    if (m >= 2 * c)
        return 1;
    return m >= c ? 0 : -1;
}

QImage reduceImageByHalves(const QImage& image, int limit)
{
    QImage result = image.copy();
    while (ksHalvingNeeded(result.width(), result.height(), limit) > 0) {
        // Without this exit the loop would not end, as ksHalveQImage returns such an image at its
        // old size.
        if (result.width() < kMinSide || result.height() < kMinSide)
            break;
        result = ksHalveQImage(result);
    }
    return result;
}

QImage ksHalveQImage(const QImage& image)
{
    if (image.width() < kMinSide || image.height() < kMinSide)
        return image.copy();
    QImage source = image;
    if (source.depth() != 32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    const int ow = source.width() / 2;
    const int height = source.height();
    QImage result(ow, height / 2, QImage::Format_RGB32);
    const int samples = ow * 4;
    SplitScratch<uint16_t> s(ow, 4);
    const int oddMax = 2 * ow - 1;
    auto filter = [&](int r, uint16_t* dst) {
        // Shifting to the high byte keeps eight fraction bits through both passes; the store step
        // then drops them. A constant 200 becomes 51200, stays 51200 after each pass and comes
        // back as 200.
        ksHalfBandSplit(source.constScanLine(r), ow, 4, 1, oddMax, s.even.data(), s.odd.data(),
                        [](uint8_t v) { return uint16_t(v << 8); });
        ksHalfBandRow16(s.even.data(), s.odd.data(), dst, ow, 4);
    };
    auto vertical = [&](const uint16_t* c, const uint16_t* m1, const uint16_t* p1, const uint16_t* m3,
                        const uint16_t* p3, uint16_t* out) { ksHalfBandCombine16(c, m1, p1, m3, p3, out, samples); };
    auto store = [&](int j, const uint16_t* out) {
        uchar* dst = result.scanLine(j);
        for (int i = 0; i < samples; ++i)
            dst[i] = uchar(out[i] >> 8);
    };
    auto rowOf = [height](int r) { return std::clamp(r, 0, height - 1); };
    halveRows<uint16_t>(height / 2, samples, rowOf, filter, vertical, store);
    return result;
}

void ksHalveChunky(const KsRefPtr<KsChunkyData>& source, const KsRefPtr<KsChunkyData>& destination, bool inBands)
{
    const KsChunkyData& src = *source;
    if (src.width < kMinSide || src.height < kMinSide)
        return;
    // Source and destination must be different objects: the destination is resized before the
    // first source row is read.
    destination->setDimensions(src.width / 2, src.height / 2);
    KsChunkyData& dst = *destination;
    auto rowPtr = [&](int r) { return reinterpret_cast<const float*>(src.data + size_t(r) * src.rowStride); };
    auto store = [&](int j, const float* out) {
        std::copy(out, out + size_t(dst.width) * 4, reinterpret_cast<float*>(dst.data + size_t(j) * dst.rowStride));
    };
    halveFloatBuffer(src.width, src.height, 4, true, rowPtr, store, inBands);
}

void ksHalvePlane(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination, bool clampAtZero)
{
    const KsPlanarData& src = *source;
    if (src.width < kMinSide || src.height < kMinSide)
        return;
    KsPlanarData& dst = *destination;
    if (dst.width != src.width / 2 || dst.height != src.height / 2)
        throw KsEx(QString("ksHalvePlane: Destination of %1 x %2 is not half of %3 x %4")
                       .arg(dst.width).arg(dst.height).arg(src.width).arg(src.height));
    auto rowPtr = [&](int r) { return static_cast<const float*>(src.row(0, r)); };
    auto store = [&](int j, const float* out) { std::copy(out, out + dst.width, dst.row(0, j)); };
    halveFloatBuffer(src.width, src.height, 1, clampAtZero, rowPtr, store);
}

void ksHalvePlanes(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination, bool clampAtZero)
{
    requirePlanes(*source, *destination, "ksHalvePlanes");
    for (int k = 0; k < source->planes; ++k)
        ksHalvePlane(source->planeView(k), destination->planeView(k), clampAtZero);
}

void decimateChunkyRect(const KsRefPtr<KsChunkyData>& source, const KsRect& rect,
                        const KsRefPtr<KsChunkyData>& destination)
{
    const KsChunkyData& src = *source;
    KsChunkyData& dst = *destination;
    auto rowPtr = [&](int r) { return reinterpret_cast<const float*>(src.data + size_t(r) * src.rowStride); };
    const int ow = std::min(rect.width() / 2, dst.width);
    auto store = [&](int j, const float* out) {
        std::copy(out, out + size_t(ow) * 4, reinterpret_cast<float*>(dst.data + size_t(j) * dst.rowStride));
    };
    decimateFloatRect(src.width, src.height, rect, dst.width, dst.height, 4, true, "decimateChunkyRect", rowPtr,
                      store);
}

void decimatePlanarRect(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                        const KsRefPtr<KsPlanarData>& destination, bool clampAtZero)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    requirePlanes(src, dst, "decimatePlanarRect");
    const int ow = std::min(rect.width() / 2, dst.width);
    // Every plane has the same geometry, so missing margins throw on the first one, before
    // anything is written.
    for (int p = 0; p < src.planes; ++p) {
        auto rowPtr = [&](int r) { return static_cast<const float*>(src.row(p, r)); };
        auto store = [&](int j, const float* out) { std::copy(out, out + ow, dst.row(p, j)); };
        decimateFloatRect(src.width, src.height, rect, dst.width, dst.height, 1, clampAtZero, "decimatePlanarRect",
                          rowPtr, store);
    }
}

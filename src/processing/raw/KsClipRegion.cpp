/*
 * Splits the clipped pixels of a mask into 8-connected regions by a scanline flood fill that keeps
 * its pending runs on an explicit stack instead of recursing. ksFindClipRegions scans the mask row
 * by row and grows a region from each fillable pixel it meets; a run taken from the stack searches
 * the rows above and below it and collects border samples on the way. The visited bit in the
 * shared mask carries the state between these steps, so a mask can serve only one search at a
 * time.
 */
#include "processing/raw/KsClipRegion.h"

#include "core/KsEx.h"

#include <QString>

#include <algorithm>

namespace {

bool fillable(uint8_t b, unsigned lo, unsigned hi)
{
    const unsigned n = KsClipByte::count(b);
    return n >= lo && n <= hi && !(b & (KsClipByte::kVisited | KsClipByte::kRepaired));
}

// An unvisited pixel above the range is neither filled nor sampled unless it is repaired: with lo
// = hi = 1, count 0 gives a sample, count 1 is filled and count 2 is passed over.
bool sampleCandidate(uint8_t b, unsigned lo)
{
    return (KsClipByte::count(b) < lo || (b & KsClipByte::kRepaired)) && !(b & KsClipByte::kVisited);
}

} // namespace

int KsClipRegion::area() const
{
    int n = 0;
    for (const KsClipRun& r : runs)
        n += r.x1 - r.x0 + 1;
    return n;
}

int KsClipRegion::scanRun(int row, int start, unsigned lo, unsigned hi, std::vector<KsClipRun>& stack)
{
    uint8_t* m = mask->row(row);
    int end = start;
    while (end < mask->width && fillable(m[end], lo, hi))
        KsClipByte::setVisited(m[end++]);
    if (end == start)
        return start + 1;
    // walkRow may enter a run in its middle, so the run is completed to the left as well;
    // otherwise the neighbours of those columns would not be searched from it.
    int left = start - 1;
    while (left >= 0 && fillable(m[left], lo, hi))
        KsClipByte::setVisited(m[left--]);
    const KsClipRun run{left + 1, end - 1, row};
    runs.append(run);
    stack.push_back(run);
    return end;
}

void KsClipRegion::addCandidate(int row, int column, bool markVisited)
{
    if (markVisited)
        KsClipByte::setVisited(mask->at(row, column));
    samples.append(KsClipSample(column, row));
}

void KsClipRegion::walkRow(int row, const KsClipRun& run, unsigned lo, unsigned hi, std::vector<KsClipRun>& stack)
{
    const uint8_t* m = mask->row(row);
    // One column beyond each end of the run brings in the diagonal neighbours.
    const int last = std::min(run.x1 + 1, mask->width - 1);
    int x = std::max(run.x0 - 1, 0);
    while (x <= last) {
        if (fillable(m[x], lo, hi)) {
            x = scanRun(row, x, lo, hi, stack);
        } else {
            if (sampleCandidate(m[x], lo))
                addCandidate(row, x, true);
            ++x;
        }
    }
}

void KsClipRegion::grow(int row, int column, unsigned lo, unsigned hi)
{
    std::vector<KsClipRun> stack;
    scanRun(row, column, lo, hi, stack);
    while (!stack.empty()) {
        const KsClipRun run = stack.back();
        stack.pop_back();
        if (run.x0 > 0 && sampleCandidate(mask->at(run.y, run.x0 - 1), lo))
            addCandidate(run.y, run.x0 - 1, false);
        if (run.x1 < mask->width - 1 && sampleCandidate(mask->at(run.y, run.x1 + 1), lo))
            addCandidate(run.y, run.x1 + 1, false);
        if (run.y > 0)
            walkRow(run.y - 1, run, lo, hi, stack);
        if (run.y < mask->height - 1)
            walkRow(run.y + 1, run, lo, hi, stack);
    }
    // The border pixels serve the regions found later as well.
    for (const KsClipSample& s : samples)
        mask->at(s.y, s.x) &= static_cast<uint8_t>(~KsClipByte::kVisited);
}

QVector<KsClipRegion> ksFindClipRegions(const KsClipMaskRef& mask, const KsRefPtr<KsChunkyData>& image, unsigned lo,
                                        unsigned hi)
{
    if (!mask || !image)
        throw KsEx("ksFindClipRegions: no mask or no image");
    if (mask->width != image->width || mask->height != image->height)
        throw KsEx(QString("ksFindClipRegions: clip mask of %1 x %2 for an image of %3 x %4")
                       .arg(mask->width)
                       .arg(mask->height)
                       .arg(image->width)
                       .arg(image->height));
    QVector<KsClipRegion> regions;
    for (int y = 0; y < mask->height; ++y) {
        const uint8_t* m = mask->row(y);
        for (int x = 0; x < mask->width; ++x) {
            if (!fillable(m[x], lo, hi))
                continue;
            KsClipRegion region(mask, image);
            region.grow(y, x, lo, hi);
            regions.append(region);
        }
    }
    // Finished regions keep their visited bits until here; without them the scan would seed the
    // same pixels again.
    mask->clearVisited();
    return regions;
}

/*
 * Drives the correction of a whole image in two forms, one from raster to raster and one in place
 * on a buffer. Both measure red and blue features, let correctorFor turn them into a configured
 * corrector, and resample only if the fits are convincing. correctBlockRow then does the work: it
 * asks the corrector which source area a block needs, reads it, corrects into a fresh block and
 * writes that. The forms differ in their reader and writer callbacks and in the order of the rows:
 * the raster form walks them one after another with progress, the buffer form in parallel.
 */
#include "processing/raw/KsLateralCACorrection.h"

#include "core/KsParallelBands.h"
#include "core/KsPhaseTimes.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsPixelRaster.h"
#include "processing/raw/KsLateralCACorrector.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/raw/KsPixmapRaster.h"
#include "raster/KsImageCore.h"

#include <algorithm>
#include <functional>

namespace {

const int32_t kBlockWidth = 128;
const int32_t kBlockHeight = 256;
const int32_t kSourceMargin = 3;
const KsPixel kFill{64.0f, 64.0f, 64.0f, 256.0f};

// The fitted models of both colours, negated into corrector shifts, or
// nothing when the fits are not convincing.
bool correctorFor(const KsLateralCAFeatures& red, const KsLateralCAFeatures& blue, int32_t w, int32_t h,
                  KsLateralCACorrector& corrector)
{
    // The centre in pixel indices, 50 for a width of 101; the corrector derives the same centre
    // from its size.
    const float cx = (float(w) - 1.0f) * 0.5f;
    const float cy = (float(h) - 1.0f) * 0.5f;
    float redShift[3];
    float blueShift[3];
    const float r = ksFitLateralCA(red, cx, cy, redShift);
    const float b = ksFitLateralCA(blue, cx, cy, blueShift);
    if (!ksLateralCAFitsConvincing(r, b))
        return false;
    for (int32_t k = 0; k < 3; ++k) {
        redShift[k] = -redShift[k];
        blueShift[k] = -blueShift[k];
    }
    corrector = KsLateralCACorrector::create();
    corrector.setSize(float(w), float(h));
    corrector.setShifts(redShift, blueShift);
    // A non-zero value selects the cubic map through all three shifts instead of one uniform scale
    // from the last.
    corrector.setMultizoned(1, 1);
    corrector.setFillPixel(kFill);
    return true;
}

using BlockReader = std::function<KsPlanarRef(const KsRect& rect)>;
using BlockWriter = std::function<void(const KsRect& block, const KsPlanarRef& planes)>;
using BandStart = std::function<void(int32_t top)>;

// Walks the blocks band by band, left to right, correcting each from its
// source rectangle (grown by the margin, edges replicated).
// One row of blocks, from `top` down by a block height.
void correctBlockRow(KsLateralCACorrector& corrector, int32_t w, int32_t h, int32_t top, const BlockReader& read,
                     const BlockWriter& write)
{
    const int32_t bottom = std::min(top + kBlockHeight, h);
    for (int32_t left = 0; left < w; left += kBlockWidth) {
        const KsRect block(left, top, std::min(left + kBlockWidth, w), bottom);
        // For the block (0, 0, 128, 256) this gives (-16, -16, 144, 272), and the margin makes it
        // (-19, -19, 147, 275): readers must cope with coordinates outside the image.
        KsRect source = corrector.sourceRect(block, 1);
        source = KsRect(source.left - kSourceMargin, source.top - kSourceMargin, source.right + kSourceMargin,
                        source.bottom + kSourceMargin);
        const KsPlanarRef src = read(source);
        KsPlanarRef dst = KsPlanarData::create(4, block.width(), block.height());
        // Both origins are image coordinates, so that radii are measured from the image centre;
        // the rectangle is relative to the block.
        corrector.correct(src, KsPoint(source.left, source.top), dst, KsPoint(block.left, block.top),
                          KsRect(0, 0, block.width(), block.height()), 1);
        write(block, dst);
    }
}

void correctBlocks(KsLateralCACorrector& corrector, int32_t w, int32_t h, const BlockReader& read,
                   const BlockWriter& write, const BandStart& band)
{
    for (int32_t top = 0; top < h; top += kBlockHeight) {
        band(top);
        correctBlockRow(corrector, w, h, top, read, write);
    }
}

// The same with the rows of blocks in parallel, for a reader and a writer
// that may be called from several threads at once. The maps are fitted
// first; after that the corrector is only read.
void correctBlocksInBands(KsLateralCACorrector& corrector, int32_t w, int32_t h, const BlockReader& read,
                          const BlockWriter& write)
{
    // sourceRect and correct fit stale maps themselves; left to them, several threads would write
    // the shared record at once.
    corrector.update();
    // Rounded up, so a part row counts: a height of 600 gives 3.
    const int32_t rows = (h + kBlockHeight - 1) / kBlockHeight;
    ksParallelBands(rows, 1, [&](int begin, int end) {
        for (int r = begin; r < end; ++r)
            correctBlockRow(corrector, w, h, r * kBlockHeight, read, write);
    });
}

} // namespace

bool ksLateralCAFitsConvincing(float redRatio, float blueRatio)
{
    // Ratios of 0.6 and 0.9 are refused, 0.6 and exactly 1 accepted. A NaN fails the comparisons
    // and so refuses the correction.
    return redRatio < 0.75f && (blueRatio < 0.85f || blueRatio == 1.0f);
}

void ksCorrectLateralCA(const KsPixelRaster& source, KsPixelRaster& destination, const KsReadLocker& lock,
                        KsStatus* status)
{
    const int32_t w = source.width(lock);
    const int32_t h = source.height(lock);
    if (status) {
        status->begin(0, h, false);
        status->showMessage("Correcting lateral CA...");
    }
    KsLateralCAFeatures red;
    KsLateralCAFeatures blue;
    ksMeasureLateralCAFromPixels(source, red, blue, lock);
    KsLateralCACorrector corrector;
    if (!correctorFor(red, blue, w, h, corrector)) {
        destination.assign(source, lock, lock);
    } else {
        const BlockReader read = [&](const KsRect& rect) {
            return source.getPlanar(KsPixelRequest(rect, KsPixelRequest::edgeReplicate, kFill), lock);
        };
        const BlockWriter write = [&](const KsRect& block, const KsPlanarRef& planes) {
            destination.putPixels(KsPixelRequest(block, KsPixelRequest::edgeLeave, kFill), planes, lock);
        };
        const BandStart band = [status](int32_t top) {
            if (status)
                status->showProgress(top + kBlockHeight, "");
        };
        correctBlocks(corrector, w, h, read, write, band);
    }
    if (status)
        status->end();
}

void ksCorrectLateralCA(const KsRefPtr<KsChunkyData>& buffer)
{
    const int32_t w = buffer->width;
    const int32_t h = buffer->height;
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsRefPtr<KsPixmapRaster> raster;
    {
        // The scope releases the write lock before the read lock below is taken on the same image.
        KsWriteLocker locker(image->lock());
        raster = new KsPixmapRaster(buffer, image.get(), locker);
    }
    KsLateralCAFeatures red;
    KsLateralCAFeatures blue;
    {
        KsReadLocker locker(image->lock());
        ksMeasureLateralCA(raster.get(), red, blue, nullptr, locker);
    }
    KsLateralCACorrector corrector;
    if (!correctorFor(red, blue, w, h, corrector))
        return;
    const KsPhaseTimes::Scope timed(QStringLiteral("lateral CA correction"), KsPhaseTimes::Analysis);
    // The result is gathered apart from the buffer because the source areas of neighbouring blocks
    // overlap: a block written back early would be read as source by the next.
    KsPlanarRef whole = KsPlanarData::create(4, w, h);
    const BlockReader read = [&](const KsRect& rect) {
        KsPlanarRef planes = KsPlanarData::create(4, rect.width(), rect.height());
        KsRectContents contents;
        contents.level = 0;
        contents.rect = rect;
        contents.edgeMode = 1;
        contents.fill = kFill;
        KsCalcStatus calc;
        // Taken inside the call, since the reader runs on several threads and each needs its own
        // hold.
        KsReadLocker locker(image->lock());
        raster->calcPlanarInto(contents, planes, calc, locker);
        return planes;
    };
    const BlockWriter write = [&](const KsRect& block, const KsPlanarRef& planes) {
        ksCopyPlanarRect(planes, KsRect(0, 0, block.width(), block.height()), whole, block);
    };
    // The blocks read the buffer, which stays as it is until the end, and
    // write separate parts of the copy.
    correctBlocksInBands(corrector, w, h, read, write);
    KsChunkyRef out = buffer;
    ksPlanarToChunky(whole, out);
}

/*
 * Reads, writes and copies rectangles of a raster through the virtual getPixelsImpl and
 * putPixelsImpl of a subclass. A read first lets the subclass write the part inside the raster,
 * then complete fills the rest by the edge mode and the surplus of an oversized buffer with the
 * filler. Where the destination holds too little to replicate or mirror from, completeByMapping
 * reads the raster a second time. The getters that create a buffer fill its outside part before
 * the read. Copies and assignments go block by block through planar buffers, under locks the
 * caller already holds.
 */
#include "pixel/KsPixelRaster.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsEdgeCompletion.h"

#include <algorithm>
#include <vector>

namespace {

// Bounds the temporary buffer of copy to one block, however large the raster is.
constexpr int32_t kCopyBlock = 256;
// Planar buffers get 64 in every plane instead, a fourth plane included.
const KsPixel kFiller(64.0f, 64.0f, 64.0f, 256.0f);

// Mirroring is offered for planar buffers only.
bool mirrorOffered(const KsRefPtr<KsPlanarData>&) { return true; }
// A mirrored chunky request therefore keeps whatever its buffer held outside the raster.
bool mirrorOffered(const KsRefPtr<KsChunkyData>&) { return false; }
void mirrorInBuffer(KsRefPtr<KsPlanarData>& d, const KsRect& inner, const KsRect& whole)
{
    ksMirrorOutsideRect(d, inner, whole);
}
// Lets the complete template compile for chunky buffers; the mirrorOffered test leaves the case
// before this call.
void mirrorInBuffer(KsRefPtr<KsChunkyData>&, const KsRect&, const KsRect&) {}

// The plane count comes from the destination, because copySample loops over the destination's
// planes and reads the same ones from the scratch buffer.
KsRefPtr<KsPlanarData> scratchLike(const KsRefPtr<KsPlanarData>& b, int32_t w, int32_t h)
{
    return KsPlanarData::create(b->planes, w, h);
}
KsRefPtr<KsChunkyData> scratchLike(const KsRefPtr<KsChunkyData>&, int32_t w, int32_t h)
{
    return KsChunkyData::create(w, h);
}

void copySample(const KsRefPtr<KsPlanarData>& from, int32_t sx, int32_t sy, KsRefPtr<KsPlanarData>& to, int32_t x,
                int32_t y)
{
    for (int32_t p = 0; p < to->planes; ++p)
        to->row(p, y)[x] = from->row(p, sy)[sx];
}
void copySample(const KsRefPtr<KsChunkyData>& from, int32_t sx, int32_t sy, KsRefPtr<KsChunkyData>& to, int32_t x,
                int32_t y)
{
    *to->pixelAt(y, x) = *from->pixelAt(sy, sx);
}

void fillWithFiller(KsRefPtr<KsPlanarData>& d, const KsRect& inner, const KsRect& whole)
{
    for (int32_t p = 0; p < d->planes; ++p) {
        // One plane at a time with a single value, so the number of planes is not bound to the
        // four components of a pixel.
        KsRefPtr<KsPlanarData> plane = KsPlanarData::planeView(d, p);
        ksFillOutsideRect(plane, inner, whole, 64.0f);
    }
}
void fillWithFiller(KsRefPtr<KsChunkyData>& d, const KsRect& inner, const KsRect& whole)
{
    ksFillOutsideRect(d, inner, whole, kFiller);
}

// The columns and rows beyond the request get the filler.
void fillBeyond(KsRefPtr<KsPlanarData>& d, int32_t w, int32_t h)
{
    // The request occupies the top left w x h samples of the buffer; only a larger buffer has
    // anything left to fill.
    if (d->width > w || d->height > h)
        fillWithFiller(d, KsRect(0, 0, w, h), KsRect(0, 0, d->width, d->height));
}
void fillBeyond(KsRefPtr<KsChunkyData>& d, int32_t w, int32_t h)
{
    if (d->width > w || d->height > h)
        fillWithFiller(d, KsRect(0, 0, w, h), KsRect(0, 0, d->width, d->height));
}

// Tells whether each margin can be mirrored from the valid part alone. Reflection about the first
// sample leaves out that sample, so a valid part 100 wide serves a margin of at most 99; the same
// limit is applied on all four sides.
bool mirrorFits(const KsRect& valid, const KsRect& rect)
{
    const int32_t w = valid.width() - 1, h = valid.height() - 1;
    return valid.left - rect.left <= w && rect.right - valid.right <= w && valid.top - rect.top <= h &&
           rect.bottom - valid.bottom <= h;
}

} // namespace

KsPixelRaster::~KsPixelRaster() = default;

// A raster of fixed size inherits this, so that assigning a source of other dimensions to it
// throws even under a write lock.
void KsPixelRaster::setDimensions(int32_t, int32_t, int32_t, const KsWriteLocker&)
{
    throw KsEx("KsPixelRaster::setDimensions not supported for this subclass");
}

// The four defaults below let a subclass override just the layouts it supports; a call for another
// layout throws at run time. The base copy needs the planar read of the source and the planar
// write of the target.
void KsPixelRaster::getPixelsImpl(const KsPixelRequest&, KsRefPtr<KsChunkyData>&, const KsReadLocker&) const
{
    throw KsEx("getPixelsImpl: Not supported for chunky pixmap");
}

void KsPixelRaster::getPixelsImpl(const KsPixelRequest&, KsRefPtr<KsPlanarData>&, const KsReadLocker&) const
{
    throw KsEx("getPixelsImpl: Not supported for planar pixmap");
}

void KsPixelRaster::putPixelsImpl(const KsPixelRequest&, const KsRefPtr<KsChunkyData>&, const KsReadLocker&)
{
    throw KsEx("putPixelsImpl: Not supported for chunky pixmap");
}

void KsPixelRaster::putPixelsImpl(const KsPixelRequest&, const KsRefPtr<KsPlanarData>&, const KsReadLocker&)
{
    throw KsEx("putPixelsImpl: Not supported for planar pixmap");
}

void KsPixelRaster::constructImpl()
{
    throw KsEx("KsPixelRaster: constructImpl() not supported for this subclass");
}

void KsPixelRaster::getPixels(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                              const KsReadLocker& lock) const
{
    // Tested before anything is written, so a refused destination is unchanged. The test also
    // applies to requests that lie wholly inside the raster.
    if (request.edgeMode == KsPixelRequest::edgeFill && destination->planes > 4)
        throw KsEx(QStringLiteral("KsPixelRaster::getPixels: Edge fill needs at most four planes, the destination "
                                  "has %1")
                       .arg(destination->planes));
    // The inside must be written first, since replication and mirroring take their samples from
    // the destination.
    getPixelsImpl(request, destination, lock);
    complete(request, destination, lock);
}

void KsPixelRaster::getPixels(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                              const KsReadLocker& lock) const
{
    getPixelsImpl(request, destination, lock);
    complete(request, destination, lock);
}

// Completes the part of the request outside the raster by the edge mode,
// then the buffer beyond the request. Replication, and mirroring whose
// margins fit inside the valid part, work inside the destination; other
// requests are completed from the raster through the mode's index map.
template <typename Buffer>
void KsPixelRaster::complete(const KsPixelRequest& request, KsRefPtr<Buffer>& destination,
                             const KsReadLocker& lock) const
{
    const KsRect& rect = request.rect;
    const KsRect raster(0, 0, width(lock), height(lock));
    const KsPoint origin(rect.left, rect.top);
    const KsRect whole(0, 0, rect.width(), rect.height());
    if (!raster.contains(rect)) {
        const KsRect valid = KsRect::intersected(rect, raster);
        // The valid part in request coordinates. With a raster of 100 x 100 and a request from
        // (-10, 0) to (20, 10), valid is (0, 0, 20, 10), inner (10, 0, 30, 10) and whole (0, 0,
        // 30, 10). Without a valid part an empty rectangle is passed, so the whole request counts
        // as outside.
        const KsRect inner = valid.isEmpty() ? KsRect() : valid - origin;
        switch (request.edgeMode) {
        case KsPixelRequest::edgeFill:
            ksFillOutsideRect(destination, inner, whole, request.fill);
            break;
        case KsPixelRequest::edgeReplicate:
            // A request wholly outside the raster has no sample in the destination to repeat, so
            // the raster has to be read again.
            if (valid.isEmpty())
                completeByMapping(request, destination, lock);
            else
                ksReplicateOutsideRect(destination, inner, whole);
            break;
        case KsPixelRequest::edgeMirror:
            if (!mirrorOffered(destination))
                break;
            // A margin wider than the valid part would reflect onto samples the destination does
            // not hold, although the raster may have them.
            if (valid.isEmpty() || !mirrorFits(valid, rect))
                completeByMapping(request, destination, lock);
            else
                mirrorInBuffer(destination, inner, whole);
            break;
        default:
            break;
        }
    }
    // Done for requests inside the raster as well, since the buffer can exceed the request in
    // either case.
    fillBeyond(destination, rect.width(), rect.height());
}

// Reads the raster part that the mode's index map reaches and writes every
// sample of the request from it. An empty raster gives the filler.
template <typename Buffer>
void KsPixelRaster::completeByMapping(const KsPixelRequest& request, KsRefPtr<Buffer>& destination,
                                      const KsReadLocker& lock) const
{
    const KsRect& rect = request.rect;
    const int32_t w = width(lock), h = height(lock);
    // No index can be mapped into an empty raster, so this must come before the tables are built.
    if (w <= 0 || h <= 0) {
        fillWithFiller(destination, KsRect(), KsRect(0, 0, rect.width(), rect.height()));
        return;
    }
    auto map = [&request](int32_t i, int32_t n) {
        return request.edgeMode == KsPixelRequest::edgeMirror ? ksEdgeMirrorIndex(i, n) : ksReplicateIndex(i, n);
    };
    // Columns and rows map independently, so one table per axis replaces a mapping for every
    // sample.
    std::vector<int32_t> xs(size_t(rect.width())), ys(size_t(rect.height()));
    for (int32_t x = 0; x < rect.width(); ++x)
        xs[size_t(x)] = map(rect.left + x, w);
    for (int32_t y = 0; y < rect.height(); ++y)
        ys[size_t(y)] = map(rect.top + y, h);
    // The smallest rectangle holding all mapped indices; right and bottom are exclusive, hence the
    // + 1. Replicating columns 150 to 159 of a raster 100 wide maps all ten to 99, so the source
    // is one column wide, from 99 to 100.
    const KsRect source(*std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
                        *std::max_element(xs.begin(), xs.end()) + 1, *std::max_element(ys.begin(), ys.end()) + 1);
    KsRefPtr<Buffer> scratch = scratchLike(destination, source.width(), source.height());
    // The source lies inside the raster and needs no completion, so the implementation is called
    // directly and complete is not entered again.
    getPixelsImpl(KsPixelRequest(source, KsPixelRequest::edgeLeave, kFiller), scratch, lock);
    // Rewrites the whole request, including samples the first read had already placed.
    for (int32_t y = 0; y < rect.height(); ++y)
        for (int32_t x = 0; x < rect.width(); ++x)
            copySample(scratch, xs[size_t(x)] - source.left, ys[size_t(y)] - source.top, destination, x, y);
}

namespace {

// A new buffer gets the filler outside the raster first, so that a mode
// that leaves samples returns defined ones.
template <typename Buffer>
void prefillOutside(KsRefPtr<Buffer>& buffer, const KsRect& rect, int32_t w, int32_t h)
{
    const KsRect raster(0, 0, w, h);
    if (raster.contains(rect))
        return;
    const KsRect valid = KsRect::intersected(rect, raster);
    fillWithFiller(buffer, valid.isEmpty() ? KsRect() : valid - KsPoint(rect.left, rect.top),
                   KsRect(0, 0, rect.width(), rect.height()));
}

} // namespace

KsRefPtr<KsPlanarData> KsPixelRaster::getPlanar(const KsPixelRequest& request, const KsReadLocker& lock) const
{
    // The buffer takes all planes of the raster, so an edgeFill request on a raster of more than
    // four planes throws in getPixels.
    KsRefPtr<KsPlanarData> buffer = KsPlanarData::create(planes(lock), request.rect.width(), request.rect.height());
    prefillOutside(buffer, request.rect, width(lock), height(lock));
    getPixels(request, buffer, lock);
    return buffer;
}

KsRefPtr<KsPlanarData> KsPixelRaster::getFirstPlane(const KsPixelRequest& request, const KsReadLocker& lock) const
{
    // With a single-plane destination, implementations write just plane 0, as they stop at the
    // smaller plane count.
    KsRefPtr<KsPlanarData> buffer = KsPlanarData::createSinglePlane(request.rect.width(), request.rect.height());
    prefillOutside(buffer, request.rect, width(lock), height(lock));
    getPixels(request, buffer, lock);
    return buffer;
}

KsRefPtr<KsChunkyData> KsPixelRaster::getChunky(const KsPixelRequest& request, const KsReadLocker& lock) const
{
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(request.rect.width(), request.rect.height());
    prefillOutside(buffer, request.rect, width(lock), height(lock));
    getPixels(request, buffer, lock);
    return buffer;
}

void KsPixelRaster::putPixels(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                              const KsReadLocker& lock)
{
    putPixelsImpl(request, source, lock);
}

void KsPixelRaster::putPixels(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                              const KsReadLocker& lock)
{
    putPixelsImpl(request, source, lock);
}

// Blocks at the right and bottom are cut to the source: a width of 600 gives blocks at 0, 256 and
// 512, the last 88 wide. The loop goes by the source's size and does not compare it with this
// raster, which is left to the assign functions.
void KsPixelRaster::copy(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock)
{
    const int32_t w = source.width(sourceLock), h = source.height(sourceLock);
    for (int32_t y = 0; y < h; y += kCopyBlock)
        for (int32_t x = 0; x < w; x += kCopyBlock) {
            const KsRect r(x, y, std::min(x + kCopyBlock, w), std::min(y + kCopyBlock, h));
            // Each block lies inside the source, so the edge mode has nothing to complete.
            const KsPixelRequest request(r, KsPixelRequest::edgeLeave, kFiller);
            putPixelsImpl(request, source.getPlanar(request, sourceLock), lock);
        }
}

bool KsPixelRaster::dimensionsDiffer(const KsPixelRaster& source, const KsReadLocker& sourceLock,
                                     const KsReadLocker& lock) const
{
    return source.planes(sourceLock) != planes(lock) || source.width(sourceLock) != width(lock) ||
           source.height(sourceLock) != height(lock);
}

void KsPixelRaster::assign(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock)
{
    if (&source == this)
        return;
    // A read lock permits writing pixels here but not changing the size, so a mismatch is an
    // error.
    if (dimensionsDiffer(source, sourceLock, lock))
        throw KsEx("KsPixelRaster::assign: Dimensions incompatible, need write lock to change");
    copy(source, sourceLock, lock);
}

void KsPixelRaster::assign(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsWriteLocker& lock)
{
    if (&source == this)
        return;
    // The resize must come before the copy, which writes at the source's coordinates. The write
    // lock also serves where a read lock is asked for.
    if (dimensionsDiffer(source, sourceLock, lock))
        setDimensions(source.planes(sourceLock), source.width(sourceLock), source.height(sourceLock), lock);
    copy(source, sourceLock, lock);
}

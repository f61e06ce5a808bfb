/*
 * Exposes level 0 of a KsRaster through the KsPixelRaster interface. Reads go to calcChunkyInto or
 * calcPlanarInto and writes to putRect, each with a KsRectContents that levelZero builds from the
 * request's rectangle. The caller's hold on the image's lock is handed on with each of these
 * calls, and no lock is taken here.
 */
#include "raster/KsRasterAdapter.h"

#include "core/KsReadLocker.h"
#include "pixel/KsBufferOps.h"

namespace {

// The raster operations take the caller's hold as a plain reference.
KsReadLocker& hold(const KsReadLocker& lock)
{
    // The cast yields the same locker object, so the raster works under the hold the caller
    // already has.
    return const_cast<KsReadLocker&>(lock);
}

KsRectContents levelZero(const KsRect& rect)
{
    KsRectContents contents;
    contents.level = 0;
    contents.rect = rect;
    contents.edgeMode = KsPixelRequest::edgeLeave;
    contents.fill = KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
    return contents;
}

} // namespace

// A null raster gives the base a null lock, but the size and pixel methods dereference m_raster
// and so need a real one.
KsRasterAdapter::KsRasterAdapter(KsRaster* raster)
    : KsPixelRaster(raster ? raster->imageLock().get() : nullptr)
    , m_raster(raster)
{
}

KsRasterAdapter::~KsRasterAdapter() = default;

int32_t KsRasterAdapter::planes(const KsReadLocker& lock) const
{
    (void)lock;
    // The raster's pixels are RGB plus alpha.
    return 4;
}

int32_t KsRasterAdapter::width(const KsReadLocker& lock) const
{
    (void)lock;
    return m_raster->levelWidth(0);
}

int32_t KsRasterAdapter::height(const KsReadLocker& lock) const
{
    (void)lock;
    return m_raster->levelHeight(0);
}

void KsRasterAdapter::getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                                    const KsReadLocker& lock) const
{
    KsRectContents contents = levelZero(request.rect);
    KsCalcStatus status;
    m_raster->calcChunkyInto(contents, destination, status, hold(lock));
}

// A destination of other than four planes gets the raster's first planes
// through a four-plane buffer.
void KsRasterAdapter::getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                                    const KsReadLocker& lock) const
{
    KsRectContents contents = levelZero(request.rect);
    KsCalcStatus status;
    if (destination->planes == 4) {
        m_raster->calcPlanarInto(contents, destination, status, hold(lock));
        return;
    }
    // The buffer has the destination's width and height, so whole planes can be copied across
    // afterwards.
    KsRefPtr<KsPlanarData> four = KsPlanarData::create(4, destination->width, destination->height);
    m_raster->calcPlanarInto(contents, four, status, hold(lock));
    // Three planes receive channels 0 to 2 and lose alpha; with five, plane 4 is left as it was.
    for (int32_t plane = 0; plane < destination->planes && plane < 4; ++plane)
        ksCopyPlane(four, plane, destination, plane);
}

void KsRasterAdapter::putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                                    const KsReadLocker& lock)
{
    KsRectContents contents = levelZero(request.rect);
    m_raster->putRect(contents, source, hold(lock));
}

void KsRasterAdapter::putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                                    const KsReadLocker& lock)
{
    // putRect accepts only chunky data, so the planes are first interleaved into a temporary of
    // the source's size.
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(source->width, source->height);
    ksPlanarToChunky(source, chunky);
    KsRectContents contents = levelZero(request.rect);
    m_raster->putRect(contents, chunky, hold(lock));
}

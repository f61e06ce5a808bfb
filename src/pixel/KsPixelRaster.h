#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixelRequest.h"
#include "pixel/KsPlanarData.h"

class KsReadLocker;
class KsReadWriteLock;
class KsWriteLocker;

// Random access by rectangle to a two-dimensional field of float pixels, in
// planar or chunky layout. Implementations write the part of a request
// that lies inside the raster (request-local coordinates, min(destination,
// raster) planes) and leave the rest of the destination alone; the base
// completes the rest by the request's edge mode, so that every sample of a
// returned buffer is defined:
// - edgeFill: the fill values (a planar destination may have at most four
//   planes, one fill value each);
// - edgeReplicate: the nearest raster sample;
// - edgeMirror (planar only): reflection about the first sample on the
//   left and top, about the edge line on the right and bottom; margins
//   wider than the raster keep reflecting;
// - any other mode: left as the implementation wrote it.
// This also holds for requests that lie partly or wholly left of, above,
// right of or below the raster. Buffer columns and rows beyond the request
// are set to 64 (planar) or (64, 64, 64, 256) (chunky).
//
// Every operation takes the caller's hold on the raster's lock as proof;
// the raster never takes the lock itself.
class KsPixelRaster
{
public:
    explicit KsPixelRaster(KsReadWriteLock* lock) : lock(lock) {}
    virtual ~KsPixelRaster();

    virtual int32_t planes(const KsReadLocker& lock) const = 0;
    virtual int32_t width(const KsReadLocker& lock) const = 0;
    virtual int32_t height(const KsReadLocker& lock) const = 0;
    virtual void setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock);
    // Copies the source in blocks of 256 x 256; the dimensions must match.
    virtual void copy(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock);
    virtual void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                               const KsReadLocker& lock) const;
    virtual void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                               const KsReadLocker& lock) const;
    virtual void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source,
                               const KsReadLocker& lock);
    virtual void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source,
                               const KsReadLocker& lock);

    void getPixels(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                   const KsReadLocker& lock) const;
    void getPixels(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                   const KsReadLocker& lock) const;
    KsRefPtr<KsPlanarData> getPlanar(const KsPixelRequest& request, const KsReadLocker& lock) const;
    KsRefPtr<KsPlanarData> getFirstPlane(const KsPixelRequest& request, const KsReadLocker& lock) const;
    KsRefPtr<KsChunkyData> getChunky(const KsPixelRequest& request, const KsReadLocker& lock) const;
    void putPixels(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& source, const KsReadLocker& lock);
    void putPixels(const KsPixelRequest& request, const KsRefPtr<KsChunkyData>& source, const KsReadLocker& lock);

    // Copies the source; throws when the dimensions differ.
    void assign(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsReadLocker& lock);
    // Copies the source, taking over its dimensions first.
    void assign(const KsPixelRaster& source, const KsReadLocker& sourceLock, const KsWriteLocker& lock);
    // For subclasses that cannot be constructed from a description.
    void constructImpl();

    KsReadWriteLock* lock;

private:
    bool dimensionsDiffer(const KsPixelRaster& source, const KsReadLocker& sourceLock,
                          const KsReadLocker& lock) const;
    template <typename Buffer>
    void complete(const KsPixelRequest& request, KsRefPtr<Buffer>& destination, const KsReadLocker& lock) const;
    template <typename Buffer>
    void completeByMapping(const KsPixelRequest& request, KsRefPtr<Buffer>& destination,
                           const KsReadLocker& lock) const;
};

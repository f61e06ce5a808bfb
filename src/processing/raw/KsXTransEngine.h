#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsXYZTransform.h"

#include <atomic>
#include <deque>
#include <exception>

class KsPixelRaster;
class KsStatus;

// Demosaics the mosaic of a 6 x 6 X-Trans sensor into red, green and blue
// planes (camera colours, not white-balanced). Green, then red and blue are
// interpolated in four directions; the four results are blended with
// weights from their homogeneity in L*a*b*, and the chroma is smoothed with
// a median. The image is cut into blocks of at most 256 x 256 pixels,
// processed with a margin of 16 by one worker thread per physical core.
class KsXTransEngine
{
public:
    // One block to demosaic.
    class Request : public KsRefCountBase
    {
    public:
        ~Request() override = default;

        const KsPixelRaster* source = nullptr;
        KsPixelRaster* destination = nullptr;
        KsRefPtr<KsPlanarData> sourceBuffer;
        KsRefPtr<KsPlanarData> destinationBuffer;
        KsRect rect;
        int32_t columnPhase = 0;
        int32_t rowPhase = 0;
        float clipLevels[3] = {256.0f, 256.0f, 256.0f};
        float gains[3] = {1.85f, 1.0f, 1.85f};
        KsXYZTransform* transform = nullptr;
    };

    KsXTransEngine();
    ~KsXTransEngine();
    KsXTransEngine(const KsXTransEngine&) = delete;
    KsXTransEngine& operator=(const KsXTransEngine&) = delete;

    void setCfaPhase(int column, int row);
    // The camera-to-working matrix; row i is scaled by gain i.
    void setCameraMatrix(const KsMatrix& cameraToWorking, float gainR, float gainG, float gainB);
    void setClipLevels(float r, float g, float b);
    // Worker threads of a run; 0 (the default) means one per physical core.
    void setWorkerCount(int count) { m_workerCount = count; }
    const KsXYZTransform& transform() const { return m_transform; }

    // Demosaics the one-plane source into the three planes of the
    // destination (same size), block by block; returns when every block is
    // written. Throws KsEx on bad rasters before any worker starts, and the
    // first failure of a block after every worker stopped.
    void run(const KsPixelRaster& source, KsPixelRaster& destination, KsStatus* status);
    // The same from plane 0 of a buffer into the first three planes of a
    // buffer of the same size.
    void runPlanar(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination,
                   KsStatus* status);

    // The front request of the queue, or none.
    KsRefPtr<Request> takeRequest();
    // Demosaics one block and writes it into the request's destination.
    static void processBlock(const Request& request);

    // Three planes of the request's rectangle grown by 16: each sample in
    // the plane of its colour, 0 in the others, bands outside the image
    // repeating the nearest positive sample of the plane (40 if none).
    static KsRefPtr<KsPlanarData> readMosaic(const Request& request);
    // The first buffer column (row) of at least 4 that lies on pattern
    // column (row) 0, for a buffer starting at image column (row)
    // bufferStart under the given phase.
    static int cellOrigin(int bufferStart, int phase);
    // Interpolates green and then red and blue of one direction
    // (0 horizontal, 1 vertical, 2 diagonal, 3 anti-diagonal) in place;
    // c0 and r0 are the buffer's cell origin. Positions in the last three
    // columns read up to three samples into the spare tail of their row,
    // which must hold finite values (readMosaic leaves 0 there).
    static void interpolateDirection(KsPlanarData& buffer, int direction, int c0, int r0);
    // Homogeneity cost of direction k from the Lab planes into plane 0 of
    // cost (same size); scratch holds two planes of that size.
    static void homogeneity(const KsPlanarData& lab, int direction, KsPlanarData& cost, KsPlanarData& scratch);
    // Blends the four directional buffers by the four cost planes.
    static void blendDirections(const KsRefPtr<KsPlanarData> buffers[4], const KsPlanarData& costs,
                                KsPlanarData& output);

    // Used by the worker threads.
    bool stopRequested() const;
    void workerFailed(std::exception_ptr failure);
    void workerExited();

private:
    void queueBlocks(int32_t w, int32_t h, const KsPixelRaster* source, KsPixelRaster* destination,
                     const KsRefPtr<KsPlanarData>& sourceBuffer, const KsRefPtr<KsPlanarData>& destinationBuffer);
    void runQueued(KsStatus* status, bool planar);
    void showProgress(KsStatus* status, int blocks, bool planar);

    int32_t m_columnPhase = 0;
    int32_t m_rowPhase = 0;
    float m_clipLevels[3] = {256.0f, 256.0f, 256.0f};
    float m_gains[3] = {1.85f, 1.0f, 1.85f};
    KsXYZTransform m_transform;
    KsCriticalSection m_queueLock;
    std::deque<KsRefPtr<Request>> m_queue;
    KsFlagCondition m_progressFlag;
    int m_workerCount = 0;
    int m_running = 0;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stop{false};
};

#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "processing/raw/KsClipMaskData.h"

class KsPixelRaster;
class KsReadLocker;
class KsStatus;

// Rebuilds the clipped channels of a whole demosaiced raw image that is
// still in camera colours: one or two clipped channels from the channel
// ratios of nearby unclipped pixels, three from the colour of the
// surroundings at no lower brightness. Configured once, then used for one
// recover call.
class KsRawHighlightRecovery
{
public:
    KsRawHighlightRecovery();
    ~KsRawHighlightRecovery();
    KsRawHighlightRecovery(const KsRawHighlightRecovery&) = delete;
    KsRawHighlightRecovery& operator=(const KsRawHighlightRecovery&) = delete;

    // White-balance gains applied while the region statistics are made.
    void setGains(float red, float green, float blue);
    // Stores ksClipLevelFactor() times each level; a channel strictly
    // above its stored level is clipped.
    void setClipLevels(float red, float green, float blue);
    // The camera-to-working matrix of the region statistics (3 x 3).
    void setMatrix(const KsMatrix& matrix);

    const float* gains() const { return m_gains; }
    const float* clipLevels() const { return m_clipLevels; }
    const KsMatrix& matrix() const { return m_matrix; }

    // Reads the three-plane source whole, recovers and writes the result
    // to the destination, which has the source's width and height. A
    // source without clipped pixels is copied unchanged. Throws KsEx when
    // the rasters do not match.
    void recover(const KsPixelRaster& source, KsPixelRaster& destination, const KsReadLocker& lock,
                 KsStatus* status);

    // The steps of recover on an image in memory, for the callers and
    // tests that hold one.
    // Grows the green-clipped area by up to two rings (pixels stay within
    // the rows and columns 1 to size - 2 as seeds).
    void growGreen(const KsChunkyData& image, KsClipMaskData& mask) const;
    // The three region passes on the gain-scaled image.
    void recoverRegions(const KsRefPtr<KsChunkyData>& image, const KsClipMaskRef& mask) const;
    // Blends the chroma of the pixels along the region borders with their
    // neighbourhood's (the outermost rows and columns untouched).
    static void smoothBorders(KsChunkyData& image, KsClipMaskData& mask);
    // Every non-finite sample of the outermost rows and columns becomes
    // 1e-5.
    static void cleanEdges(KsChunkyData& image);
    // The whole recovery of an image in memory; false (nothing changed)
    // when no pixel is clipped.
    bool recoverImage(const KsRefPtr<KsChunkyData>& image, KsStatus* status) const;

private:
    void applyGains(KsChunkyData& image, bool remove) const;

    float m_gains[3] = {1.0f, 1.0f, 1.0f};
    float m_clipLevels[3] = {256.0f, 256.0f, 256.0f};
    KsMatrix m_matrix;
};

#pragma once

#include "core/KsAlignedArray.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"

#include <cstdint>

// A pyramid of successively halved images, built while an image is read
// one scanline at a time: no level needs the whole image in memory. One
// object per level; each level owns the next. Every halving is the
// half-band filter of KsHalfBand.h, in a 16-bit form for 8-bit and 16-bit
// samples and a float form for float samples.
//
// Calling order: construct, initTop, pushRow once per input row (top to
// bottom), finish, delete. A chain belongs to one thread.
class KsDecimator
{
public:
    // Receiver of the halved rows; may outlive the chain.
    class OutputAdapter : public KsRefCountBase
    {
    public:
        ~OutputAdapter() override = default;
        // Never called by the decimator.
        virtual void begin() {}
        // One halved row of the level at depth (0 = the first halving):
        // 8-bit samples for 8-bit chains, 16-bit for 16-bit ones, floats
        // for float ones; width pixels of the description's channels.
        virtual void putScanline(int depth, const void* row, int width) = 0;
        virtual void end(int depth) { (void)depth; }
    };

    struct Description
    {
        int levelCount = 1;
        // When 0, only the last level passes rows to the adapter.
        int everyLevel = 1;
        KsRefPtr<OutputAdapter> adapter;
        int width = 0;
        int height = 0;
        int channels = 1;
        // 0 8-bit unsigned, 1 16-bit unsigned, 2 32-bit float.
        int sampleType = 0;
        // Float chains only: 1 when the samples cannot be negative, so
        // results are raised to at least 0 (ringing of the filter at dark
        // edges); 0 for signed data such as Lab a* and b*, left as computed.
        int clampAtZero = 1;
    };

    KsDecimator();
    ~KsDecimator();
    KsDecimator(const KsDecimator&) = delete;
    KsDecimator& operator=(const KsDecimator&) = delete;

    void initTop(const Description& description);
    // Sets up this level and, recursively, the following ones. Throws KsEx
    // "KsDecimator: Unsupported number of channels" outside 1 to 4.
    void initLevel(const Description& description, int depth);
    // The next input row of this level: width pixels of the level's input
    // samples (for 8-bit chains, 8-bit rows at depth 0 and 16-bit rows
    // below).
    void pushRow(const void* row);
    // Tells the adapter of every level that has one that its level is done.
    void finish();
    void releaseAdapter();

    int depth() const { return m_depth; }
    int outputWidth() const { return m_outputWidth; }
    int outputHeight() const { return m_outputHeight; }
    const KsDecimator* next() const { return m_next; }

private:
    enum WorkType { Work8, Work16, WorkFloat };

    void filterHorizontally(const void* row, uint8_t* dst);
    void shiftRing();
    void emitRow();
    void layOutSlots();

    Description m_description;
    int m_depth = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    KsDecimator* m_next = nullptr;
    int m_rowCount = 0;
    int m_emitted = 0;
    WorkType m_workType = Work16;
    int m_rowBytes = 0;
    KsAlignedArray<uint8_t> m_rowBuffer;
    uint8_t* m_ring[7] = {};
    uint8_t* m_even = nullptr;
    uint8_t* m_odd = nullptr;
    uint8_t* m_output = nullptr;
    uint8_t* m_output8 = nullptr;
};

/*
 * Halves an image repeatedly while its rows arrive one by one, as a linked chain with one object
 * per level. Each pushed row is filtered horizontally into a ring of seven rows, and every second
 * row the ring is combined vertically into one output row. That row goes to the adapter, if the
 * level has one, and then straight into the next level. Initialise first, push the rows from top
 * to bottom, then call finish.
 */
#include "pixel/KsDecimator.h"

#include "core/KsEx.h"
#include "pixel/KsHalfBand.h"

#include <cstring>

namespace {

constexpr int kSlotCount = 12;
constexpr int kBlockOffset = 16;

// Ring slots 0 (-3), 2 (-1), 3 (centre), 4 (+1) and 6 (+3) feed the
// vertical filter; slots 1 and 5 are the rows at distance 2, whose taps
// are zero.
enum { Minus3 = 0, Minus1 = 2, Centre = 3, Plus1 = 4, Plus3 = 6 };

// 8-bit samples are also worked on in 16 bits, so only float rows need four bytes.
int workingBytes(int sampleType) { return sampleType == 2 ? 4 : 2; }

} // namespace

KsDecimator::KsDecimator() = default;

KsDecimator::~KsDecimator()
{
    delete m_next;
}

void KsDecimator::initTop(const Description& description)
{
    initLevel(description, 0);
}

void KsDecimator::initLevel(const Description& description, int depth)
{
    if (description.channels < 1 || description.channels > 4)
        throw KsEx("KsDecimator: Unsupported number of channels");
    if (description.sampleType < 0 || description.sampleType > 2)
        throw KsEx("KsDecimator: Unsupported sample type");
    if (description.width < 0 || description.height < 0)
        throw KsEx("KsDecimator: Invalid image size");
    // The checks above come before any member changes, so a rejected description leaves this level
    // as it was.
    m_description = description;
    m_depth = depth;
    m_outputWidth = description.width / 2;
    m_outputHeight = description.height / 2;
    m_rowCount = 0;
    m_emitted = 0;

    delete m_next;
    // Cleared before the new level is allocated, so an exception there leaves no dangling pointer
    // for the destructor.
    m_next = nullptr;
    if (depth < description.levelCount - 1) {
        Description nextDescription = description;
        nextDescription.width = m_outputWidth;
        nextDescription.height = m_outputHeight;
        m_next = new KsDecimator;
        m_next->initLevel(nextDescription, depth + 1);
    }
    // Only the last level then delivers rows. The next level was given its own copy of the
    // description, so it keeps its adapter.
    if (description.everyLevel == 0 && depth + 1 != description.levelCount)
        releaseAdapter();

    // Deeper levels of an 8-bit chain take the 16-bit rows of the level above.
    if (description.sampleType == 2)
        m_workType = WorkFloat;
    else
        m_workType = description.sampleType == 0 && depth == 0 ? Work8 : Work16;

    m_rowBytes = m_outputWidth * description.channels * workingBytes(description.sampleType);
    layOutSlots();
}

void KsDecimator::layOutSlots()
{
    // Each slot holds a row and, for the odd run of the split, three more
    // pixels; slots start on 64-byte steps so they keep the alignment.
    const int slotBytes = (m_rowBytes + 64 + 63) & ~63;
    // Computed in 64 bits so that the limit check sees the true size. With 100 pixels of 3
    // channels in 8 bits, a row takes 300 bytes, a slot 384 and the buffer 4624.
    const int64_t need = kBlockOffset + int64_t(kSlotCount) * slotBytes;
    if (need > INT32_MAX)
        throw KsEx("KsDecimator: Row too wide");
    m_rowBuffer.resize(int32_t(need), false);
    std::memset(m_rowBuffer.data(), 0, size_t(need));
    // All slot pointers point into m_rowBuffer, so they must be set again after each resize.
    uint8_t* base = m_rowBuffer.data() + kBlockOffset;
    auto slot = [&](int i) { return base + i * slotBytes; };
    for (int i = 0; i < 7; ++i)
        m_ring[i] = slot(i);
    m_even = slot(7);
    m_odd = slot(8);
    m_output = slot(10);
    m_output8 = slot(11);
}

void KsDecimator::filterHorizontally(const void* row, uint8_t* dst)
{
    const int ch = m_description.channels;
    const int ow = m_outputWidth;
    if (ow == 0)
        return;
    // The last odd column inside the halved width: 7 for width 8, and 5 for width 7, whose final
    // column has no output of its own.
    const int oddMax = 2 * (m_description.width / 2) - 1;
    if (m_workType == WorkFloat) {
        float* even = reinterpret_cast<float*>(m_even);
        float* odd = reinterpret_cast<float*>(m_odd);
        ksHalfBandSplit(static_cast<const float*>(row), ow, ch, 1, oddMax, even, odd, [](float v) { return v; });
        ksHalfBandRowF(even, odd, reinterpret_cast<float*>(dst), ow, ch, m_description.clampAtZero != 0);
        return;
    }
    uint16_t* even = reinterpret_cast<uint16_t*>(m_even);
    uint16_t* odd = reinterpret_cast<uint16_t*>(m_odd);
    if (m_workType == Work8)
        ksHalfBandSplit(static_cast<const uint8_t*>(row), ow, ch, 1, oddMax, even, odd,
                        [](uint8_t v) { return uint16_t(v << 8); });
    else
        ksHalfBandSplit(static_cast<const uint16_t*>(row), ow, ch, 1, oddMax, even, odd,
                        [](uint16_t v) { return v; });
    ksHalfBandRow16(even, odd, reinterpret_cast<uint16_t*>(dst), ow, ch);
}

// Only pointers move. The oldest slot becomes the newest and holds stale data until the caller
// overwrites it.
void KsDecimator::shiftRing()
{
    uint8_t* oldest = m_ring[0];
    for (int k = 0; k < 6; ++k)
        m_ring[k] = m_ring[k + 1];
    m_ring[6] = oldest;
}

// The row must hold the sample type given by m_workType: bytes, 16-bit values or floats.
void KsDecimator::pushRow(const void* row)
{
    filterHorizontally(row, m_ring[6]);
    // Rows above the top repeat the first row, so the whole ring starts as copies of it.
    if (m_rowCount == 0)
        for (int k = 0; k < 6; ++k)
            std::memcpy(m_ring[k], m_ring[6], size_t(m_rowBytes));
    // The centre lies three rows behind the newest: row 3 completes output 0 around row 0, and row
    // 5 completes output 1 around row 2. At row 1 the centre would still be above the image.
    if (m_rowCount > 2 && (m_rowCount & 1))
        emitRow();
    if (m_rowCount == m_description.height - 1) {
        // Rows below the bottom repeat the last row.
        for (int extra = 0; extra < 2; ++extra) {
            shiftRing();
            std::memcpy(m_ring[6], m_ring[5], size_t(m_rowBytes));
            ++m_rowCount;
            if (m_rowCount & 1)
                emitRow();
        }
    }
    shiftRing();
    ++m_rowCount;
}

void KsDecimator::emitRow()
{
    // A level emits height / 2 rows: an input of one row makes none.
    if (m_emitted >= m_outputHeight)
        return;
    ++m_emitted;
    const int n = m_outputWidth * m_description.channels;
    if (m_workType == WorkFloat) {
        auto r = [&](int k) { return reinterpret_cast<const float*>(m_ring[k]); };
        ksHalfBandCombineF(r(Centre), r(Minus1), r(Plus1), r(Minus3), r(Plus3), reinterpret_cast<float*>(m_output), n,
                           m_description.clampAtZero != 0);
    } else {
        auto r = [&](int k) { return reinterpret_cast<const uint16_t*>(m_ring[k]); };
        ksHalfBandCombine16(r(Centre), r(Minus1), r(Plus1), r(Minus3), r(Plus3), reinterpret_cast<uint16_t*>(m_output),
                            n);
    }
    if (m_description.adapter) {
        if (m_description.sampleType == 0) {
            const uint16_t* out = reinterpret_cast<const uint16_t*>(m_output);
            // Keeps the high byte, undoing the shift by 8 made on input.
            for (int i = 0; i < n; ++i)
                m_output8[i] = uint8_t(out[i] >> 8);
            m_description.adapter->putScanline(m_depth, m_output8, m_outputWidth);
        } else {
            m_description.adapter->putScanline(m_depth, m_output, m_outputWidth);
        }
    }
    // The next level gets the full 16-bit row, not the 8-bit copy, so the reduction to bytes does
    // not build up from level to level.
    if (m_next)
        m_next->pushRow(m_output);
}

// Sends only the end calls, from the largest level to the smallest. No rows are pending, because
// pushing the last row already flushed the ring.
void KsDecimator::finish()
{
    for (KsDecimator* level = this; level; level = level->m_next)
        if (level->m_description.adapter)
            level->m_description.adapter->end(level->m_depth);
}

void KsDecimator::releaseAdapter()
{
    m_description.adapter.reset();
}

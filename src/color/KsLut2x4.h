#pragma once

#include "core/KsAlignedArray.h"
#include "pixel/KsPixel.h"
#include "color/KsChromaSample.h"
#include "color/KsLutGrid.h"

#include <QList>
#include <QString>

class KsByteStream;
class KsStatus;

// Two-dimensional table of four-float nodes over the unit square, with a
// ring of one extra node on every side that only the bicubic lookups read
// (filled by fillBorder). Node (i, j) is element (i + 1) stride + j + 1.
class KsLut2x4
{
public:
    explicit KsLut2x4(int32_t n);
    // Starts over with n nodes per axis, every node and the ring zero.
    void init(int32_t n);

    int32_t size() const { return m_n; }
    // Writes the two coordinates of node (i, j) and returns 1 / (n - 1).
    float nodeCoord(int32_t i, int32_t j, float out[2]) const;
    void setNode(int32_t i, int32_t j, const float value[4]);
    const float* node(int32_t i, int32_t j) const;

    void lookup(float a, float b, float out[4]) const;
    void lookupCubic(float a, float b, float out[4]) const;
    // Defined below, so that the run forms' loops inline it.
    inline __m128 lookupPacked(float a, float b) const;
    __m128 lookupCubicPacked(float a, float b) const;

    // Extends the interior linearly into the ring; corners take the mean
    // of the corner node and its diagonal neighbour.
    void fillBorder();

    // The whole array, ring included (for the tagged form).
    KsAlignedArray<KsFloat4>& array() { return m_array; }
    const KsAlignedArray<KsFloat4>& array() const { return m_array; }
    int32_t stride() const { return m_stride; }

    // Sets every node to zero; the ring is left as it is.
    void clear();

    // Colour correction over the chromaticity plane: a colour c is looked
    // up at u = max(0, c0 / S), v = max(0, c1 / S) with S = c0 + c1 + c2
    // (floored at 1e-6), and becomes c + S d with d the first three node
    // values there. A colour and twice it stay in ratio 2; an all-zero
    // table changes nothing. The forms below give the same results; the
    // run forms allocate nothing and work in chunks of kChunk samples.
    static constexpr int kChunk = 256;
    // count four-float pixels; alpha copied. in and out are distinct.
    void applyToPixels(const KsPixel* in, KsPixel* out, int count) const;
    // Three planes of count samples; the scratch planes receive u, v and
    // S of every sample. out may be in.
    void applyToPlanes(const float* const in[3], float* const out[3], float* const scratch[3], int count) const;
    // One colour, alpha 256.
    KsPixel applyToColor(const float color[3]) const;
    // A row-major 3 x 3 matrix m, every component of its result and the
    // alpha raised to 0 (a NaN to 0), then applyToPixels, in one pass over
    // the first pixels of the run while they are in cache. Returns how many
    // it did: a multiple of 8 on the AVX2 kernel path, 0 on the others.
    // out may be in.
    int applyAfterMatrix(const float m[9], const KsPixel* in, KsPixel* out, int count) const;

    // This table becomes w a + (1 - w) b over every value, ring included.
    // Tables of different sizes give a copy of a and a logged warning.
    void interpCLUTs(const KsLut2x4& a, const KsLut2x4& b, float w);

    // Tagged object 10010: the size (tag 1) and the values of every node,
    // ring included, as four planes of float32 (tag 3) or, quantised, of
    // half floats (tag 4). Reading also takes the values interleaved node
    // by node (tag 2). A size outside kMinSize..kMaxSize, values before
    // the size ("KsLut2x4: Missing size tag") or a value count that does
    // not fit the size throw KsEx.
    static constexpr int32_t kMinSize = 2;
    static constexpr int32_t kMaxSize = 1024;
    void write(KsByteStream& stream, bool quantise) const;
    void read(KsByteStream& stream);

    // Diagnostics. smoothComponent(k) replaces value k of every node with
    // the mean of value k over the 3 x 3 nodes around it (indices clamped)
    // and refreshes the ring. countSlowSteps corrects a and b and counts,
    // per channel k whose input step exceeds 1e-6, the cases where the
    // corrected step is less than half the input step. dumpCsv writes the
    // first three values as three blocks of n lines into path (by default
    // "clut.csv" in the temporary folder); nothing when it cannot open it.
    void smoothComponent(int k);
    void countSlowSteps(const float a[4], const float b[4], int counters[3]) const;
    void dumpCsv(const QString& path = QString()) const;

    // --- Fitting the table to chromaticity samples ---
    // A moving least-squares fit from (u, v) to the offsets (d0, d1, d2),
    // evaluated at every node: each node's local linear model weighs a
    // sample by h / sqrt(h^2 + d^2), d its distance to the node and
    // h = sqrt(0.5 / (N - K + 1)) x factor over N samples of which K are
    // neutral. A larger factor gives a smoother table. With anchorNeutral
    // a row pins the neutral point (1/3, 1/3) to no offset and the offsets
    // are damped around it. Value 3 of every node is 0; the ring is
    // refreshed. No samples and no anchor leave every node 0. Progress
    // goes to status (may be null).
    void fitSamples(const QList<KsChromaSample>& samples, float factor, bool anchorNeutral, KsStatus* status);
    // Fits with factors 0.33, 0.66, 1.32 and 2.64 until the table is
    // monotone enough (scores above 0.999, 0.999 and 0.995); the last
    // attempt's table stays whatever its scores. Each attempt announces
    // itself on status: "Optimizing colors..." first, then "Optimizing
    // colors more conservatively...".
    void optimize(const QList<KsChromaSample>& samples, bool anchorNeutral, KsStatus* status);
    // Per channel, 1 minus the share of half-node steps of the input, from
    // the nodes of the triangle u + v <= 1, that the correction turns into
    // less than half as large a step (counted against all seven step
    // directions of every node).
    void monotonicity(float* score0, float* score1, float* score2) const;
    // Scales the first three values of every node by d^2 / (d^2 + 0.05^2),
    // d the node's distance to (0.3333, 0.3333), and refreshes the ring.
    void dampNeutral();
    // Diagnostic: u, v and one offset per line, one block per offset, into
    // path (by default "clut_samples.csv" in the temporary folder); nothing
    // when it cannot open it.
    static void dumpSamplesCsv(const QList<KsChromaSample>& samples, const QString& path = QString());

private:

    KsFloat4* at(int32_t i, int32_t j) { return m_array.at((i + 1) * m_stride + j + 1); }
    const KsFloat4* at(int32_t i, int32_t j) const { return m_array.at((i + 1) * m_stride + j + 1); }

    KsAlignedArray<KsFloat4> m_array;
    int32_t m_n = 0;
    float m_scale = 0.0f;
    int32_t m_stride = 0;
    float m_limit = 0.0f;
};

inline __m128 KsLut2x4::lookupPacked(float a, float b) const
{
    int32_t ca, cb;
    float fa, fb;
    ksGridPosition(a, m_scale, m_limit, ca, fa);
    ksGridPosition(b, m_scale, m_limit, cb, fb);
    const __m128 f = _mm_set1_ps(fb);
    const __m128 top = ksLerp4(ksLoad4(at(ca, cb)), ksLoad4(at(ca, cb + 1)), f);
    const __m128 bottom = ksLerp4(ksLoad4(at(ca + 1, cb)), ksLoad4(at(ca + 1, cb + 1)), f);
    return ksLerp4(top, bottom, _mm_set1_ps(fa));
}

// applyAfterMatrix's eight-lane body: the multiple of 8 pixels it did.
int ksLut2x4MatrixPixelsAvx2(const KsLut2x4& table, const float m[9], const KsPixel* in, KsPixel* out, int count);

// out = w a + (1 - w) b for count four-float values, four lanes at a time.
void ksBlendPixels(const float* a, const float* b, float* out, int count, float w);

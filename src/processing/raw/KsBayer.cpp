/*
 * Rebuilds the two missing colours at each Bayer site, once with a preference for rows and once
 * for columns. interpolate() encodes the raw planes to the square-root scale and runs both passes.
 * Each pass estimates green at the red and blue sites, uses that green to guide red and blue, and
 * hands the half-size results to assemble(), which weaves them into full-size rows. The per-sample
 * formulas have a vector form and a scalar form that finishes each span. init() sets the sites and
 * setClipLevels() the thresholds that the passes read, so both belong before interpolate().
 */
#include "processing/raw/KsBayer.h"

#include "core/KsEx.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsXYZTransform.h"
#include "processing/raw/KsBayerAvx2.h"
#include "processing/raw/KsBayerBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// Green between two greens gl, gr at a colour sample c0 with colour
// neighbours cm, cp along the same line: the mean of the greens corrected
// by the colour's second difference (brought to the greens' level), kept
// inside the two greens. Near clipping the correction is left out.
inline float greenEstimate(float gl, float gr, float cm, float c0, float cp, float greenThreshold,
                           float colourThreshold)
{
    // The floor keeps the division defined in black areas, where the zero colours then give a zero
    // correction. Example below clipping: greens 80 and 100 with colours 40, 50, 30 give h = 180 /
    // 120 = 1.5 and scaled colours 60, 75, 45. The correction is (150 - 60 - 45) / 4 = 11.25, so g
    // = 90 + 11.25 = 101.25, which the last line limits to 100.
    const float h = (gl + gr) / std::max(cm + c0 + cp, 1e-8f);
    const float hm = h * cm, h0 = h * c0, hp = h * cp;
    const bool unclipped =
        std::max(gl, gr) < greenThreshold && std::max(hm, std::max(h0, hp)) <= colourThreshold;
    const float w = unclipped ? 1.0f : 0.0f;
    const float g = (gl + gr) * 0.5f + w * (2.0f * h0 - hm - hp) * 0.25f;
    return std::min(std::max(g, std::min(gl, gr)), std::max(gl, gr));
}

// Colour between z1 and z2 corrected by the colour difference of x
// against y1, y2 at the same places; never negative.
inline float colourEstimate(float x, float y1, float y2, float z1, float z2, float greenThreshold,
                            float colourThreshold)
{
    const bool unclipped =
        std::max(x, std::max(y1, y2)) < greenThreshold && std::max(z1, z2) <= colourThreshold;
    // Unlike the green estimate, the result may leave the range of z1 and z2. With x = 60, y1 = y2
    // = 50, z1 = 30 and z2 = 40 it is 35 + 1.414 * 20 / 4, about 42.1. Near clipping the plain
    // mean, 35, remains.
    const float w = unclipped ? 1.414f : 0.0f;
    return std::max((z1 + z2) * 0.5f + w * (2.0f * x - y1 - y2) * 0.25f, 0.0f);
}

// The row ends, whose neighbours along the row are incomplete: the site
// next to two known samples takes their mean, the other the nearest one.
// Indices stay inside rows of one sample.
inline void rowEnds(const float* z, int w, int column, float* out)
{
    // A target in column 1 has known sample k on its left and k + 1 on its right, so its first
    // site has both neighbours and its last only the left one. In column 0 the neighbours are k -
    // 1 and k, and the ends swap roles.
    if (column == 1) {
        out[0] = (z[0] + z[std::min(1, w - 1)]) * 0.5f;
        out[w - 1] = z[w - 1];
    } else {
        out[0] = z[0];
        out[w - 1] = (z[std::max(w - 2, 0)] + z[w - 1]) * 0.5f;
    }
}

// The vector part of a span of estimates by the kernel path: the count of
// samples done, which the scalar form finishes.
int32_t greenSpan(int32_t n, const float* gl, const float* gr, const float* cm, const float* c0, const float* cp,
                  float* o, float greenThreshold, float colourThreshold)
{
    switch (ksKernelPath()) {
    case KsKernelPath::Avx2:
        return ksBayerGreenSpanAvx2(n, gl, gr, cm, c0, cp, o, greenThreshold, colourThreshold);
    case KsKernelPath::Sse2:
        return bayerGreenSpan<KsVec4>(n, gl, gr, cm, c0, cp, o, greenThreshold, colourThreshold);
    // A count of 0 leaves the entire span to the caller's scalar loop.
    default:
        return 0;
    }
}

int32_t colourSpan(int32_t n, const float* x, const float* y1, const float* y2, const float* z1, const float* z2,
                   float* o, float greenThreshold, float colourThreshold)
{
    switch (ksKernelPath()) {
    case KsKernelPath::Avx2:
        return ksBayerColourSpanAvx2(n, x, y1, y2, z1, z2, o, greenThreshold, colourThreshold);
    case KsKernelPath::Sse2:
        return bayerColourSpan<KsVec4>(n, x, y1, y2, z1, z2, o, greenThreshold, colourThreshold);
    default:
        return 0;
    }
}

inline void copyRow(const KsPlanarData& src, int y, KsPlanarData& dst)
{
    std::memcpy(dst.row(0, y), src.row(0, y), sizeof(float) * size_t(src.width));
}

} // namespace

// The eight half-size planes a pass has to estimate. The first letter is the channel and the rest
// the site it is estimated at: rGb is red at the green sites of blue's rows. The references own
// the planes, so raw pointers to them hold only while this object lives.
struct KsBayer::Estimates
{
    KsPlanarRef gR, gB, rGr, rGb, rB, bGr, bGb, bR;

    Estimates(int w, int h)
        : gR(KsPlanarData::createSinglePlane(w, h)), gB(KsPlanarData::createSinglePlane(w, h)),
          rGr(KsPlanarData::createSinglePlane(w, h)), rGb(KsPlanarData::createSinglePlane(w, h)),
          rB(KsPlanarData::createSinglePlane(w, h)), bGr(KsPlanarData::createSinglePlane(w, h)),
          bGb(KsPlanarData::createSinglePlane(w, h)), bR(KsPlanarData::createSinglePlane(w, h))
    {
    }
};

// Until init() runs, plane 0 sits at column 0, row 0 and plane 3 diagonally opposite. The
// thresholds start at 256, which is the encoded form of full scale: 16 sqrt(256) = 256.
KsBayer::KsBayer() : m_sites{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, m_clipThreshold{256.0f, 256.0f} {}

void KsBayer::init(const KsRawInfo& info)
{
    const KsRawLayout layout = ksRawLayout(info);
    // Both checks come before the first assignment, so a rejected descriptor leaves the object as
    // it was.
    if (layout.kind != 0)
        throw KsEx("KsBayer::init: Incompatible raw image data");
    if (layout.planeCount != 4)
        throw KsEx("KsBayer::init: Wrong number of raw image planes");
    m_pattern = info;
    for (int c = 0; c < 4; ++c) {
        // Only the parity matters within the 2 x 2 cell, and the mask keeps each site index at 0
        // or 1.
        m_sites[c][0] = layout.column[c] & 1;
        m_sites[c][1] = layout.rowParity[c] & 1;
    }
}

void KsBayer::setClipLevels(float red, float green, float /*blue*/)
{
    // The floor at zero keeps a negative level out of the square root. A level of 256 gives 16
    // sqrt(0.837 * 256), about 234.2. The kernels compare blue with the red threshold as well, as
    // they receive entry 0 for either colour.
    m_clipThreshold[0] = 16.0f * std::sqrt(std::max(0.0f, 0.93f * 0.9f * red));
    m_clipThreshold[1] = 16.0f * std::sqrt(std::max(0.0f, 0.93f * 0.9f * green));
}

// Estimates green at the sites of c, which share their rows with g. Target k lies between greens k
// - 1 + column and k + column: for column 0 these are k - 1 and k, for column 1 they are k and k +
// 1.
void KsBayer::greenAlongRow(const KsPlanarData& g, const KsPlanarData& c, int column, KsPlanarData& out) const
{
    const int w = g.width;
    for (int y = 0; y < g.height; ++y) {
        const float* G = g.row(0, y);
        const float* C = c.row(0, y);
        float* o = out.row(0, y);
        int k = 1;
        // The second difference needs a colour sample on both sides, so only 1 to w - 2 are
        // computed here. The pointers are shifted to start at sample 1, and k advances by the
        // count done: if 4 samples come back, the scalar loop resumes at 5. Rows of one or two
        // samples are filled by rowEnds alone.
        if (w > 2)
            k += greenSpan(w - 2, G + column, G + column + 1, C, C + 1, C + 2, o + 1, m_clipThreshold[1],
                           m_clipThreshold[0]);
        for (; k < w - 1; ++k)
            o[k] = greenEstimate(G[k - 1 + column], G[k + column], C[k - 1], C[k], C[k + 1], m_clipThreshold[1],
                                 m_clipThreshold[0]);
        if (w > 0)
            rowEnds(G, w, column, o);
    }
}

// The same estimate with rows in the place of samples. The neighbours lie in other rows, so a span
// covers the full width and needs no treatment at its left and right ends.
void KsBayer::greenAlongColumn(const KsPlanarData& g, const KsPlanarData& c, int row, KsPlanarData& out) const
{
    const int w = g.width, h = g.height;
    if (h <= 0)
        return;
    for (int k = 1; k < h - 1; ++k) {
        const float* above = g.row(0, k + row - 1);
        const float* below = g.row(0, k + row);
        const float* cm = c.row(0, k - 1);
        const float* c0 = c.row(0, k);
        const float* cp = c.row(0, k + 1);
        float* o = out.row(0, k);
        int x = greenSpan(w, above, below, cm, c0, cp, o, m_clipThreshold[1], m_clipThreshold[0]);
        for (; x < w; ++x)
            o[x] = greenEstimate(above[x], below[x], cm[x], c0[x], cp[x], m_clipThreshold[1], m_clipThreshold[0]);
    }
    // The first and last rows lack a colour row on one side, so they take the green row of the
    // same index uncorrected. With a height of 1 both copies write the same row.
    copyRow(g, 0, out);
    copyRow(g, h - 1, out);
}

// Interpolates z to the sites of x along the row. x and y are one guide channel, green in the
// passes here: x at the target sites, y at the sites of z. Y and Z must therefore be read at the
// same two indices, while X is read at the target's own index.
void KsBayer::colorAlongRow(const KsPlanarData& x, const KsPlanarData& y, const KsPlanarData& z, int column,
                            KsPlanarData& out) const
{
    const int w = z.width;
    for (int r = 0; r < z.height; ++r) {
        const float* X = x.row(0, r);
        const float* Y = y.row(0, r);
        const float* Z = z.row(0, r);
        float* o = out.row(0, r);
        int k = 1;
        if (w > 2)
            k += colourSpan(w - 2, X + 1, Y + column, Y + column + 1, Z + column, Z + column + 1, o + 1,
                            m_clipThreshold[1], m_clipThreshold[0]);
        for (; k < w - 1; ++k) {
            const int a = k - 1 + column, b = k + column;
            o[k] = colourEstimate(X[k], Y[a], Y[b], Z[a], Z[b], m_clipThreshold[1], m_clipThreshold[0]);
        }
        if (w > 0)
            rowEnds(Z, w, column, o);
    }
}

// Column form of colorAlongRow, with the guide and the colour both taken from rows k + row - 1 and
// k + row. The border rows copy z without correction.
void KsBayer::colorAlongColumn(const KsPlanarData& x, const KsPlanarData& y, const KsPlanarData& z, int row,
                               KsPlanarData& out) const
{
    const int w = z.width, h = z.height;
    if (h <= 0)
        return;
    for (int k = 1; k < h - 1; ++k) {
        const float* X = x.row(0, k);
        const float* y1 = y.row(0, k + row - 1);
        const float* y2 = y.row(0, k + row);
        const float* z1 = z.row(0, k + row - 1);
        const float* z2 = z.row(0, k + row);
        float* o = out.row(0, k);
        int i = colourSpan(w, X, y1, y2, z1, z2, o, m_clipThreshold[1], m_clipThreshold[0]);
        for (; i < w; ++i)
            o[i] = colourEstimate(X[i], y1[i], y2[i], z1[i], z2[i], m_clipThreshold[1], m_clipThreshold[0]);
    }
    copyRow(z, 0, out);
    copyRow(z, h - 1, out);
}

void KsBayer::interpolateHorizontal(const KsPlanarRef& raw, KsPlanarRef& out) const
{
    // Without decoding, the output stays on the square-root scale of its input.
    estimateHorizontal(raw, out, false);
}

void KsBayer::interpolateVertical(const KsPlanarRef& raw, KsPlanarRef& out) const
{
    estimateVertical(raw, out, false);
}

void KsBayer::estimateHorizontal(const KsPlanarRef& raw, KsPlanarRef& out, bool decode, KsXYZTransform* lab) const
{
    // Finds the green plane that shares red's rows. With the default sites, plane 1 is in row 0
    // like red, so gr = 1 and gb = 2; if red sits in the odd rows and plane 1 in the even ones, gr
    // becomes 2.
    const int gr = m_sites[1][1] == m_sites[0][1] ? 1 : 2, gb = 3 - gr;
    const KsPlanarRef R = KsPlanarData::planeView(raw, 0), B = KsPlanarData::planeView(raw, 3);
    const KsPlanarRef Gr = KsPlanarData::planeView(raw, gr), Gb = KsPlanarData::planeView(raw, gb);
    Estimates e(raw->width, raw->height);
    // Both green estimates come first because each colour step below uses one of them as its
    // guide.
    greenAlongRow(*Gr, *R, m_sites[0][0], *e.gR);
    greenAlongRow(*Gb, *B, m_sites[3][0], *e.gB);
    colorAlongRow(*Gr, *e.gR, *R, m_sites[gr][0], *e.rGr);
    // Blue's rows hold no red sample, so red reaches the greens there down the columns even in
    // this pass. The same holds for blue at the greens of red's rows.
    colorAlongColumn(*Gb, *e.gR, *R, m_sites[gb][1], *e.rGb);
    // Red at the blue sites is built from the red just estimated beside them, so rGb must be
    // complete before this call. In the same way bR needs bGr.
    colorAlongRow(*e.gB, *Gb, *e.rGb, m_sites[3][0], *e.rB);
    colorAlongColumn(*Gr, *e.gB, *B, m_sites[gr][1], *e.bGr);
    colorAlongRow(*Gb, *e.gB, *B, m_sites[gb][0], *e.bGb);
    colorAlongRow(*e.gR, *Gr, *e.bGr, m_sites[0][0], *e.bR);
    assemble(raw, e, out, decode, lab);
}

void KsBayer::estimateVertical(const KsPlanarRef& raw, KsPlanarRef& out, bool decode, KsXYZTransform* lab) const
{
    const int gr = m_sites[1][1] == m_sites[0][1] ? 1 : 2, gb = 3 - gr;
    const KsPlanarRef R = KsPlanarData::planeView(raw, 0), B = KsPlanarData::planeView(raw, 3);
    const KsPlanarRef Gr = KsPlanarData::planeView(raw, gr), Gb = KsPlanarData::planeView(raw, gb);
    Estimates e(raw->width, raw->height);
    // The greens change places against the horizontal pass: the green above and below a red site
    // belongs to blue's rows, and the one above and below a blue site to red's rows.
    greenAlongColumn(*Gb, *R, m_sites[0][1], *e.gR);
    greenAlongColumn(*Gr, *B, m_sites[3][1], *e.gB);
    colorAlongRow(*Gr, *e.gR, *R, m_sites[gr][0], *e.rGr);
    colorAlongColumn(*Gb, *e.gR, *R, m_sites[gb][1], *e.rGb);
    // Continues down the column from rGr, which must be filled first; bR below depends on bGb in
    // the same way. Only rGr and bGb run along rows here, because their columns hold no sample of
    // the wanted colour.
    colorAlongColumn(*e.gB, *Gr, *e.rGr, m_sites[3][1], *e.rB);
    colorAlongColumn(*Gr, *e.gB, *B, m_sites[gr][1], *e.bGr);
    colorAlongRow(*Gb, *e.gB, *B, m_sites[gb][0], *e.bGb);
    colorAlongColumn(*e.gR, *Gb, *e.bGb, m_sites[0][1], *e.bR);
    assemble(raw, e, out, decode, lab);
}

void KsBayer::assemble(const KsPlanarRef& raw, const Estimates& e, KsPlanarRef& out, bool decode,
                       KsXYZTransform* lab) const
{
    const int gr = m_sites[1][1] == m_sites[0][1] ? 1 : 2, gb = 3 - gr;
    const KsPlanarRef known[4] = {KsPlanarData::planeView(raw, 0), KsPlanarData::planeView(raw, 1),
                                  KsPlanarData::planeView(raw, 2), KsPlanarData::planeView(raw, 3)};
    // For each output channel, the half-size plane at the site of each
    // CFA colour (indexed by plane).
    const KsPlanarData* value[3][4];
    // The table is indexed by plane number, so the entries for the two greens follow gr and gb,
    // while green itself is known at planes 1 and 2 whichever of them shares red's rows. The
    // pointers stay valid through known and e, which outlive the table.
    value[0][0] = known[0].get();
    value[0][gr] = e.rGr.get();
    value[0][gb] = e.rGb.get();
    value[0][3] = e.rB.get();
    value[1][0] = e.gR.get();
    value[1][1] = known[1].get();
    value[1][2] = known[2].get();
    value[1][3] = e.gB.get();
    value[2][0] = e.bR.get();
    value[2][gr] = e.bGr.get();
    value[2][gb] = e.bGb.get();
    value[2][3] = known[3].get();
    // The half-size planes at the even and odd columns of each row parity.
    const KsPlanarData* even[2][3];
    const KsPlanarData* odd[2][3];
    for (int j = 0; j < 2; ++j) {
        // Looks up which plane supplies each column of this row parity. With the default sites,
        // row 0 has plane 0 in the even and plane 1 in the odd columns. This needs one colour per
        // column in each parity.
        int atColumn[2] = {0, 0};
        for (int c = 0; c < 4; ++c)
            if (m_sites[c][1] == j)
                atColumn[m_sites[c][0]] = c;
        for (int ch = 0; ch < 3; ++ch) {
            even[j][ch] = value[ch][atColumn[0]];
            odd[j][ch] = value[ch][atColumn[1]];
        }
    }
    // The joint conversion works on decoded output only. When decode is false, lab is ignored here
    // and interpolate() converts the planes later.
    if (!lab || !decode) {
        for (int j = 0; j < 2; ++j)
            for (int ch = 0; ch < 3; ++ch)
                interleaveRows(*even[j][ch], *odd[j][ch], *out, ch, j, decode);
        return;
    }
    // Row by row: the conversion reads the half-size rows of each channel
    // and writes the interleaved output, so no assembled rows go through
    // memory in between.
    for (int y = 0; y < raw->height; ++y)
        for (int j = 0; j < 2; ++j) {
            const int row = 2 * y + j;
            const float* const e[3] = {even[j][0]->row(0, y), even[j][1]->row(0, y), even[j][2]->row(0, y)};
            const float* const o[3] = {odd[j][0]->row(0, y), odd[j][1]->row(0, y), odd[j][2]->row(0, y)};
            lab->toLabRowSqrt16Pairs(e, o, out->row(0, row), out->row(1, row), out->row(2, row), raw->width);
        }
}

void KsBayer::interleave(const KsPlanarData& even, const KsPlanarData& odd, KsPlanarData& out, int p,
                         int firstRow)
{
    interleaveRows(even, odd, out, p, firstRow, false);
}

// The decoded form squares each sample over 16 as it is placed, with the
// operations of ksSqrtDecodeFloats, (v * 0.0625)^2.
void KsBayer::interleaveRow(const float* a, const float* b, float* o, int w, bool decode)
{
    int x = 0;
    // Four samples from each side make eight outputs: the low unpack gives a0 b0 a1 b1, the high
    // one a2 b2 a3 b3. The unaligned loads and stores put no alignment demand on the rows, and the
    // scalar loop takes the last w % 4 pairs.
    for (; x + 4 <= w; x += 4) {
        __m128 va = _mm_loadu_ps(a + x), vb = _mm_loadu_ps(b + x);
        if (decode) {
            va = ksSqrtDecode4(va);
            vb = ksSqrtDecode4(vb);
        }
        _mm_storeu_ps(o + 2 * x, _mm_unpacklo_ps(va, vb));
        _mm_storeu_ps(o + 2 * x + 4, _mm_unpackhi_ps(va, vb));
    }
    for (; x < w; ++x) {
        o[2 * x] = decode ? ksSqrtDecode(a[x]) : a[x];
        o[2 * x + 1] = decode ? ksSqrtDecode(b[x]) : b[x];
    }
}

// The loop follows the size of even, so odd must be at least as large and out needs twice the
// width and room for row 2 * (height - 1) + firstRow.
void KsBayer::interleaveRows(const KsPlanarData& even, const KsPlanarData& odd, KsPlanarData& out, int p,
                             int firstRow, bool decode)
{
    for (int y = 0; y < even.height; ++y)
        interleaveRow(even.row(0, y), odd.row(0, y), out.row(p, 2 * y + firstRow), even.width, decode);
}

void KsBayer::interpolate(const KsPlanarRef& raw, KsPlanarRef& horizontal, KsPlanarRef& vertical,
                          KsXYZTransform* lab)
{
    KsPlanarRef encoded = KsPlanarData::create(4, raw->width, raw->height);
    ksSqrt16Planar(raw, encoded);
    // Outputs of exactly 2W x 2H take the decoding as they are assembled;
    // larger ones are decoded whole afterwards, their spare area included.
    auto exact = [&](const KsPlanarRef& out) {
        return out->width == 2 * raw->width && out->height == 2 * raw->height;
    };
    // For raw planes of 100 x 80, an output of 200 x 160 is decoded during assembly, while one of
    // 208 x 160 is handled by the whole-plane calls below. The two outputs are judged separately.
    const bool decodeH = exact(horizontal), decodeV = exact(vertical);
    estimateHorizontal(encoded, horizontal, decodeH, lab);
    estimateVertical(encoded, vertical, decodeV, lab);
    // Decoding has to precede the conversion to L*a*b*, which expects values off the square-root
    // scale. The same flag guards both steps, so an output finished during assembly is neither
    // squared nor converted twice.
    if (!decodeH)
        ksSquare16Planar(horizontal, horizontal);
    if (!decodeV)
        ksSquare16Planar(vertical, vertical);
    if (lab && !decodeH)
        lab->toLab(horizontal, horizontal);
    if (lab && !decodeV)
        lab->toLab(vertical, vertical);
}

void KsBayer::mosaic(const KsPlanarRef& raw, KsPlanarRef& out) const
{
    // Each full-size row interleaves the two planes of its parity.
    for (int j = 0; j < 2; ++j) {
        int atColumn[2] = {0, 0};
        for (int c = 0; c < 4; ++c)
            if (m_sites[c][1] == j)
                atColumn[m_sites[c][0]] = c;
        const KsPlanarRef even = KsPlanarData::planeView(raw, atColumn[0]);
        const KsPlanarRef odd = KsPlanarData::planeView(raw, atColumn[1]);
        // Decoding is off and the planes come straight from raw, so the samples keep their values
        // and only change position.
        interleaveRows(*even, *odd, *out, 0, j, false);
    }
}

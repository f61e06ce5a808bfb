/*
 * Cleans copies of the inputs, converts them to Lab, filters chroma and then luminance in the same
 * Lab buffer, and converts that buffer to the output at the end. Chroma must come first: both
 * chroma runs take plane 0 as their guide, and filterLuminance overwrites it in its last step.
 * Each pass ends in passDone, whose false result travels up through the bool returns, so an
 * aborted call never reaches the final conversion. The settings are members read during the passes
 * and have to be in place before run. m_random is set only while run executes its passes.
 */
#include "processing/noise/KsMultiScaleNoiseEngine.h"

#include "core/KsEx.h"
#include "core/KsRandom.h"
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsLocalMeasures.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsPlaneResample.h"
#include "pixel/KsPlaneUpsampling.h"
#include "pixel/KsPyramid.h"
#include "pixel/KsXYZTransform.h"
#include "processing/noise/KsGuidedFitFilter.h"
#include "processing/noise/KsPatchFilter.h"
#include "processing/noise/KsResidualBlend.h"
#include "processing/noise/KsSharpener.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Agrees with the 32 in kMinimumSize. At the smallest size, 65, the finest patch pass still gets
// the range 31 to 34, the tile plus one sample on each side.
constexpr int kMargin = 32;

KsPlanarRef newPlane(int w, int h) { return KsPlanarData::createSinglePlane(w, h); }

KsPlanarRef view(const KsPlanarRef& p, int plane) { return KsPlanarData::planeView(p, plane); }

void checkBuffer(const char* call, const KsPlanarRef& b, const KsPlanarRef& source, const char* what)
{
    if (!b)
        throw KsEx(QString("KsMultiScaleNoiseEngine::%1: no %2 buffer").arg(call, what));
    if (b->planes < 3 || b->width != source->width || b->height != source->height)
        throw KsEx(QString("KsMultiScaleNoiseEngine::%1: the %2 (%3 x %4 x %5) does not match the source (%6 x %7 x %8)")
                       .arg(call, what).arg(b->width).arg(b->height).arg(b->planes)
                       .arg(source->width).arg(source->height).arg(source->planes));
}

// Has to run before checkBuffer, which reads the source's size without testing the pointer.
void checkSource(const char* call, const KsPlanarRef& source)
{
    if (!source)
        throw KsEx(QString("KsMultiScaleNoiseEngine::%1: no source buffer").arg(call));
    if (source->planes < 3 || source->width < KsMultiScaleNoiseEngine::kMinimumSize ||
        source->height < KsMultiScaleNoiseEngine::kMinimumSize)
        throw KsEx(QString("KsMultiScaleNoiseEngine::%1: the source (%2 x %3 x %4) needs three planes of at least "
                           "%5 x %5 samples")
                       .arg(call)
                       .arg(source->width).arg(source->height).arg(source->planes)
                       .arg(KsMultiScaleNoiseEngine::kMinimumSize));
}

// Planes 0 to 2 copied with NaN and -inf replaced by 1e-5 and +inf by the
// plane's largest finite sample.
KsPlanarRef cleanCopy(const KsPlanarRef& src)
{
    const int w = src->width, h = src->height;
    KsPlanarRef c = KsPlanarData::create(3, w, h);
    for (int k = 0; k < 3; ++k) {
        // The start value doubles as the fallback: a plane without a finite sample above 1e-5 gets
        // 1e-5 for +inf too.
        float largest = 1e-5f;
        bool clean = true;
        for (int y = 0; y < h; ++y) {
            const float* s = src->row(k, y);
            for (int x = 0; x < w; ++x) {
                if (std::isfinite(s[x]))
                    largest = std::max(largest, s[x]);
                else
                    clean = false;
            }
        }
        for (int y = 0; y < h; ++y) {
            const float* s = src->row(k, y);
            float* d = c->row(k, y);
            if (clean) {
                std::copy(s, s + w, d);
                continue;
            }
            // NaN compares false with 0 and so takes the 1e-5 branch together with -inf. Finite
            // negative samples stay as they are.
            for (int x = 0; x < w; ++x)
                d[x] = std::isfinite(s[x]) ? s[x] : s[x] > 0.0f ? largest : 1e-5f;
        }
    }
    return c;
}

// d := a + k b over plane 0 (d may be a).
void addScaled(const KsPlanarRef& a, const KsPlanarRef& b, float k, KsPlanarRef& d)
{
    // The size comes from a, so b and d must be at least as large. Each output sample depends only
    // on the inputs at its own position, which is why working in place is possible.
    for (int y = 0; y < a->height; ++y) {
        const float* p = a->row(0, y);
        const float* q = b->row(0, y);
        float* o = d->row(0, y);
        for (int x = 0; x < a->width; ++x)
            o[x] = p[x] + k * q[x];
    }
}

KsPlanarRef sum(const KsPlanarRef& a, const KsPlanarRef& b)
{
    KsPlanarRef d = newPlane(a->width, a->height);
    addScaled(a, b, 1.0f, d);
    return d;
}

KsPlanarRef difference(const KsPlanarRef& a, const KsPlanarRef& b)
{
    KsPlanarRef d = newPlane(a->width, a->height);
    addScaled(a, b, -1.0f, d);
    return d;
}

KsPlanarRef smooth(const KsPlanarRef& p)
{
    KsPlanarRef d = newPlane(p->width, p->height);
    ksSmoothPlanes(p, d, 1.0f);
    return d;
}

KsPlanarRef subsample(const KsPlanarRef& p)
{
    // Integer halving drops an odd last column or row: 65 samples become 32.
    KsPlanarRef d = newPlane(p->width / 2, p->height / 2);
    ksSubsampleHalf(p, d);
    return d;
}

KsPlanarRef upsample(const KsPlanarRef& p, const KsPlanarRef& guide)
{
    // The size is the guide's and not twice that of p, so a level of odd size gets all its samples
    // back and can be subtracted from or added to its detail band.
    KsPlanarRef d = newPlane(guide->width, guide->height);
    ksUpsampleGuided2x(p, guide, d);
    return d;
}

KsPlanarRef reduce(const KsPlanarRef& p, int w, int h)
{
    KsPlanarRef d = newPlane(w, h);
    ksPyramidReduce(p, d, 0.45f);
    return d;
}

// Plane `channel` of full := the half plane resampled bicubically. The
// half plane holds the full positions 0, 2, 4 ...; the resampler keeps the
// origins aligned at the even size 2 hw x 2 hh, and an odd last column or
// row repeats the one before it, as the edge of the half plane does.
void resampleToFull(const KsPlanarRef& half, KsPlanarRef& full, int channel)
{
    const int w = full->width, h = full->height;
    KsPlanarRef dst = view(full, channel);
    if (w == 2 * half->width && h == 2 * half->height) {
        ksResamplePlanes(half, dst, -0.5f);
        return;
    }
    KsPlanarRef even = newPlane(2 * half->width, 2 * half->height);
    ksResamplePlanes(half, even, -0.5f);
    // For a width of 65 the half plane has 32 columns and the even plane 64, so column 64 repeats
    // column 63; rows are clamped in the same way.
    for (int y = 0; y < h; ++y) {
        const float* s = even->rowClamped(0, y);
        float* d = dst->row(0, y);
        for (int x = 0; x < w; ++x)
            d[x] = s[std::min(x, even->width - 1)];
    }
}

// Every step can be inverted (shifts with xor, products with odd constants modulo 2^32), so
// different inputs never give the same word. Zero maps to zero.
uint32_t mixWord(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// One value for each patch pass, in the order filterPyramid runs them: quarter smooth part,
// quarter detail, half detail, full detail. Each is passed to configure as both of its first two
// arguments.
struct Searches
{
    int a, b, c, d;
};

Searches searchSizes(int level)
{
    if (level <= 0)
        return {18, 11, 15, 18};
    if (level == 1)
        return {9, 7, 7, 9};
    return {5, 5, 5, 5};
}

} // namespace

KsMultiScaleNoiseEngine::KsMultiScaleNoiseEngine() = default;

KsMultiScaleNoiseEngine::~KsMultiScaleNoiseEngine() = default;

void KsMultiScaleNoiseEngine::setColorMatrices(const KsMatrix& matrix, const KsMatrix& inverse)
{
    m_matrix = matrix;
    m_inverse = inverse;
}

void KsMultiScaleNoiseEngine::setLevel(int level)
{
    m_level = level;
    if (level <= 0) {
        m_levelFactor = 1.0f;
        return;
    }
    // The exponent is capped at 100 because a float overflows to infinity from 2^128. Level 3
    // gives a power of 4 and a factor of about 0.1875; the reciprocal is approximate, so the
    // factor is not exact.
    const float power = std::ldexp(1.0f, std::min(level - 1, 100));
    m_levelFactor = 0.75f * _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(power)));
}

void KsMultiScaleNoiseEngine::setTilePosition(int level, int x, int y)
{
    m_positionSet = true;
    m_positionLevel = level;
    m_positionX = x;
    m_positionY = y;
}

KsRandom KsMultiScaleNoiseEngine::tileRandom() const
{
    KsRandom random;
    if (!m_positionSet)
        return random;
    // Each word is mixed into the next, so the same numbers in another order, such as x and y
    // exchanged, lead to another seed. The added constant keeps the input for level 0 from being
    // zero, which mixWord would leave at zero.
    const uint32_t a = mixWord(uint32_t(m_positionLevel) * 0x9E3779B9u + 0x632BE5ABu);
    const uint32_t b = mixWord(uint32_t(m_positionX) * 0x85EBCA6Bu ^ a);
    const uint32_t c = mixWord(uint32_t(m_positionY) * 0xC2B2AE35u ^ b);
    random.setState(KsRandom::kDefaultX ^ a, KsRandom::kDefaultY ^ b, KsRandom::kDefaultZ ^ c,
                    KsRandom::kDefaultW ^ mixWord(a ^ b ^ c));
    // A derived state of four zero words is replaced by the default start, so it is never
    // returned.
    uint32_t x, yy, z, w;
    random.getState(x, yy, z, w);
    if ((x | yy | z | w) == 0)
        random.setState(KsRandom::kDefaultX, KsRandom::kDefaultY, KsRandom::kDefaultZ, KsRandom::kDefaultW);
    return random;
}

// The observer runs before the flag is read, so an abort raised inside it takes effect after this
// very pass. Without a status the answer is to go on. m_status points at the status of the latest
// run or sharpenOnly call, which must still exist if a pass method is called directly.
bool KsMultiScaleNoiseEngine::passDone(int pass)
{
    if (m_observer)
        m_observer(pass);
    return !(m_status && m_status->aborted());
}

int KsMultiScaleNoiseEngine::chromaPasses() const { return m_level <= 0 ? 4 : m_level == 1 ? 3 : 2; }

// Falls with the square of the complement: 0 gives 40, 50 gives 10 and 100 gives 0.
float KsMultiScaleNoiseEngine::chromaMinTolerance() const
{
    const float c = 1.0f - float(m_chromaComplement) / 100.0f;
    return c * c * 40.0f;
}

// The added 0.5 keeps the scale above zero even at complement 100. At complement 50 and level 0
// the result is 1 for channel 1 and 2 for channel 2.
float KsMultiScaleNoiseEngine::chromaScale(int channel) const
{
    const float c = 1.0f - float(m_chromaComplement) / 100.0f;
    const float f = (c + 0.5f) * m_levelFactor;
    return channel == 2 ? 2.0f * f : f;
}

void KsMultiScaleNoiseEngine::run(const KsPlanarRef& sourceIn, const KsPlanarRef& pilotIn, KsPlanarRef& out,
                                  const KsCalcStatus& status)
{
    checkSource("run", sourceIn);
    checkBuffer("run", pilotIn, sourceIn, "pilot");
    checkBuffer("run", out, sourceIn, "output");
    m_status = &status;
    if (status.aborted())
        return;
    const int w = sourceIn->width, h = sourceIn->height;
    // Both inputs are copied before anything is written to out, so out may be the same buffer as
    // one of them.
    const KsPlanarRef source = cleanCopy(sourceIn);
    if (!m_profile) {
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(source, k, out, k);
        return;
    }
    const KsPlanarRef pilot = cleanCopy(pilotIn);
    KsPlanarRef lab = KsPlanarData::create(3, w, h);
    KsPlanarRef noise = KsPlanarData::create(3, w, h);
    KsPlanarRef smoothed = KsPlanarData::create(3, w, h);
    ksBlurAllPlanes5(pilot, smoothed, 0.375f);

    KsXYZTransform noiseConverter;
    // A matrix that is not 3 x 3, such as one that was never set, is replaced by the identity.
    noiseConverter.setMatrix(m_matrix.rows() == 3 && m_matrix.cols() == 3 ? m_matrix : KsMatrix::identity(3, 3));
    noiseConverter.setNoiseCurves(&m_profile->lut(0), &m_profile->lut(1), &m_profile->lut(2));
    noiseConverter.labNoise(smoothed, noise);
    KsXYZTransform converter;
    converter.toLab(source, lab);

    // The generator lives on this stack frame, and all patch passes of the call draw from it in
    // turn. The member pointer is cleared right after the passes so that it does not outlive it.
    KsRandom random = tileRandom();
    m_random = &random;
    const bool done = filterChroma(lab, noise, 1) && filterChroma(lab, noise, 2) && filterLuminance(lab, noise);
    m_random = nullptr;
    if (done)
        converter.fromLab(lab, out);
}

// Reports its own pass numbers, 1 after the conversion to Lab and 2 after the sharpening; they do
// not mean the chroma planes as they do in run.
void KsMultiScaleNoiseEngine::sharpenOnly(const KsPlanarRef& sourceIn, KsPlanarRef& out, const KsCalcStatus& status)
{
    checkSource("sharpenOnly", sourceIn);
    checkBuffer("sharpenOnly", out, sourceIn, "output");
    m_status = &status;
    if (status.aborted())
        return;
    const KsPlanarRef source = cleanCopy(sourceIn);
    KsPlanarRef lab = KsPlanarData::create(3, source->width, source->height);
    KsXYZTransform converter;
    converter.toLab(source, lab);
    if (!passDone(1))
        return;
    KsSharpener sharpener;
    sharpener.setStrength(m_sharpenStrength);
    sharpener.setRadius(m_sharpenRadius);
    KsPlanarRef l = view(lab, 0);
    sharpener.sharpen(l, m_level, l);
    if (!passDone(2))
        return;
    converter.fromLab(lab, out);
}

bool KsMultiScaleNoiseEngine::filterChroma(KsPlanarRef& lab, const KsPlanarRef& noise, int channel)
{
    const int hw = lab->width / 2, hh = lab->height / 2;
    KsPlanarRef c = reduce(view(lab, channel), hw, hh);
    const KsPlanarRef y = reduce(view(lab, 0), hw, hh);
    const KsPlanarRef nc = reduce(view(noise, channel), hw, hh);
    const KsPlanarRef ny = reduce(view(noise, 0), hw, hh);
    // filterGuided refuses an output that shares memory with an input, so the passes alternate
    // between c and t.
    KsPlanarRef t = newPlane(hw, hh);

    KsGuidedFitFilter filter;
    filter.init();
    filter.setIterations(2);
    filter.setRobust(1);
    filter.setFloor(1.0f);
    filter.setMinTolerance(chromaMinTolerance());
    const float strength = 100.0f * (1.0f - float(m_chromaComplement) / 100.0f);
    float f = chromaScale(channel);
    // Each further pass multiplies the fitted scale by g while the step doubles. At complement 50,
    // g is about 0.367, so at level 0 channel 1 runs with scales of about 1, 0.367, 0.135 and
    // 0.049 at steps 2, 4, 8 and 16. The 0.01 keeps g positive at complement 100.
    const float g = strength / 140.0f + 0.01f;
    filter.setScales(0.125f, f);
    filter.setStep(2);
    filter.filterGuided(y, c, ny, nc, t);
    filter.setScales(0.125f, f * g);
    filter.setStep(4);
    filter.filterGuided(y, t, ny, nc, c);
    f *= g * g;
    if (chromaPasses() > 2) {
        filter.setScales(0.125f, f);
        filter.setStep(8);
        filter.filterGuided(y, c, ny, nc, t);
        // The result has to end up in c for the resampling. Two or four passes finish there, three
        // finish in t and need the swap.
        if (chromaPasses() == 3) {
            std::swap(c, t);
        } else {
            filter.setScales(0.125f, f * g);
            filter.setStep(16);
            filter.filterGuided(y, t, ny, nc, c);
        }
    }
    resampleToFull(c, lab, channel);
    return passDone(channel);
}

bool KsMultiScaleNoiseEngine::filterLuminance(KsPlanarRef& lab, const KsPlanarRef& noise)
{
    const int w = lab->width, h = lab->height;
    // A view into lab, not a copy. It holds the unfiltered luminance that blendResidual needs, so
    // the result is collected in f and written back only at the end.
    const KsPlanarRef y0 = view(lab, 0);
    const KsPlanarRef sigma = view(noise, 0);
    KsPlanarRef f = newPlane(w, h);
    KsPlanarRef d0 = newPlane(w, h);
    if (!filterPyramid(y0, sigma, f, d0))
        return false;
    KsPlanarRef blended = newPlane(w, h);
    // The blend is given only the area 22 samples inside the edges, and is skipped with luminance
    // filtering off, yet the whole plane is added below. The rest therefore has to be zero.
    blended->fill(0.0f);
    if (m_lumEnabled) {
        KsPlanarRef energy = newPlane(w, h);
        ksLocalMeanSquare(d0, 3, 1, energy);
        blendResidual(f, y0, energy, sigma, blended, KsRect(22, 22, w - 22, h - 22));
        // Comes after the blend, so the residual is measured against the unclamped result.
        if (m_profile && m_profile->kurtosis(1) > 4.0f) {
            KsPlanarRef clamped = newPlane(w, h);
            ksClampToNeighbours(f, clamped, 0.7f, 1.3f);
            f = clamped;
        }
    }
    if (m_sharpenStrength <= 0) {
        addScaled(f, blended, 1.0f, f);
    } else {
        // Splits the returned residual around the sharpener: the share 1 - m goes in before and is
        // sharpened too, the share m is added afterwards untouched. With masking 30, 0.7 goes in
        // before and 0.3 after; either way the shares add up to one.
        const float m = float(m_sharpenMasking) / 100.0f;
        addScaled(f, blended, 1.0f - m, f);
        KsSharpener sharpener;
        sharpener.setStrength(m_sharpenStrength);
        sharpener.setRadius(m_sharpenRadius);
        sharpener.sharpen(f, m_level, f);
        addScaled(f, blended, m, f);
    }
    KsPlanarRef l = view(lab, 0);
    ksCopyFirstPlane(f, l);
    return passDone(7);
}

// Leaves filtered unchanged; out receives the part of unfiltered minus filtered that the caller
// adds back.
void KsMultiScaleNoiseEngine::blendResidual(const KsPlanarRef& filtered, const KsPlanarRef& unfiltered,
                                            const KsPlanarRef& energy, const KsPlanarRef& noise, KsPlanarRef& out,
                                            const KsRect& rect) const
{
    const KsPlanarRef residual = difference(unfiltered, filtered);
    ksBlendResidual(residual, energy, noise, float(m_residual), rect, out);
}

// Splits the luminance into bands and rebuilds it from the coarsest up, filtering each band on the
// way. Every band is the difference to the same guided upsampling that the rebuild uses, so if the
// patch filter changed nothing, the sums would return y0 up to rounding. A change to one side
// needs the same change on the other.
bool KsMultiScaleNoiseEngine::filterPyramid(const KsPlanarRef& y0, const KsPlanarRef& sigma, KsPlanarRef& filtered,
                                            KsPlanarRef& detail)
{
    const int w = y0->width, h = y0->height;
    const KsPlanarRef s0 = smooth(y0);
    const KsPlanarRef g1 = subsample(s0);
    addScaled(y0, upsample(g1, s0), -1.0f, detail);
    // Detail is already filled at this point, but passes 3 to 6 are neither run nor reported.
    if (!m_lumEnabled) {
        ksCopyFirstPlane(y0, filtered);
        return true;
    }
    const KsPlanarRef s1 = smooth(g1);
    const KsPlanarRef g2 = subsample(s1);
    const KsPlanarRef d1 = difference(g1, upsample(g2, s1));
    const KsPlanarRef s2 = smooth(g2);
    // The coarsest level is split without another halving: s2 and d2 have the same size and add up
    // to g2.
    const KsPlanarRef d2 = difference(g2, s2);
    const KsPlanarRef sigma1 = reduce(sigma, g1->width, g1->height);
    const KsPlanarRef sigma2 = reduce(sigma1, g2->width, g2->height);

    const float H = m_levelFactor;
    const float a0 = float(m_smoothing) * 0.03f * 150.0f / 100.0f;
    // The floors of 0.01 keep the quotient and q above zero when a slider is at 0. a3 comes out as
    // the geometric mean of a1 and a2, times H. With both sliders at 23, a1 is 1.035, a2 about
    // 0.129 and q about 2.83, so at level 0 a3 is about 0.366.
    const float a1 = std::max(0.01f, a0);
    const float a2 = float(m_detailSmoothing) * 0.03f * 0.125f * 150.0f / 100.0f;
    const float q = std::sqrt(a1 / std::max(0.01f, a2));
    const float a3 = a1 / q * H;
    const Searches search = searchSizes(m_level);

    // One filter object serves all four passes. Generator, flatness and aggregate are set once,
    // while search, patch size and strength are set again before each pass.
    KsPatchFilter patch;
    patch.setRandom(m_random);
    patch.setFlatness(1.5f);
    patch.setAggregate(0);
    const KsRect quarter(0, 0, g2->width, g2->height);

    patch.configure(search.a, search.a, 2, 2, 5);
    patch.setPatchSize(5, 5);
    patch.setStrength(0.25f * H);
    KsPlanarRef s2f = newPlane(g2->width, g2->height);
    patch.filter(g2, s2, quarter, sigma2, s2f);
    if (!passDone(3))
        return false;

    patch.configure(search.b, search.b, 1, 1, 5);
    patch.setPatchSize(5, 5);
    patch.setStrength(a2 * H);
    KsPlanarRef d2f = newPlane(g2->width, g2->height);
    // The first argument is the already filtered coarser part plus the raw band, the second the
    // band alone. The two finer levels follow the same pattern, so each pass depends on the result
    // of the one before.
    patch.filter(sum(s2f, d2), d2, quarter, sigma2, d2f);
    const KsPlanarRef g2f = sum(s2f, d2f);
    if (!passDone(4))
        return false;

    const KsPlanarRef u1 = upsample(g2f, s1);
    patch.configure(search.c, search.c, 2, 2, 5);
    patch.setPatchSize(5, 5);
    patch.setStrength(a3);
    KsPlanarRef d1f = newPlane(g1->width, g1->height);
    patch.filter(sum(u1, d1), d1, KsRect(4, 4, g1->width - 4, g1->height - 4), sigma1, d1f);
    const KsPlanarRef g1f = sum(u1, d1f);
    if (!passDone(5))
        return false;

    const KsPlanarRef u0 = upsample(g1f, s0);
    patch.setPatchSize(7, 7);
    patch.configure(search.d, search.d, 2, 2, 5);
    patch.setStrength(a0 * H);
    KsPlanarRef d0f = newPlane(w, h);
    patch.filter(sum(u0, detail), detail, KsRect(kMargin - 1, kMargin - 1, w - kMargin + 1, h - kMargin + 1),
                 sigma, d0f);
    addScaled(u0, d0f, 1.0f, filtered);
    return passDone(6);
}

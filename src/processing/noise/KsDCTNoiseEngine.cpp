#include "processing/noise/KsDCTNoiseEngine.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "numerics/KsMath.h"
#include "pixel/KsDct.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsLocalMeasures.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPyramid.h"
#include "pixel/KsRecursiveGaussian.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsVec.h"
#include "processing/noise/KsChromaFilter.h"
#include "processing/noise/KsDCTFilter16x16.h"
#include "processing/noise/KsDCTFilter4x4.h"
#include "processing/noise/KsDCTFilter8x8.h"
#include "processing/noise/KsNoiseMaps.h"
#include "processing/noise/KsResidualBlend.h"
#include "processing/noise/KsSharpener.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

KsPlanarRef plane(int w, int h, float value)
{
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    p->fill(value);
    return p;
}

KsRect grownInside(const KsRect& r, int by, const KsPlanarData& p)
{
    return KsRect(std::max(0, r.left - by), std::max(0, r.top - by), std::min(p.width, r.right + by),
                  std::min(p.height, r.bottom + by));
}

void checkSameSize(const KsPlanarData& a, const KsPlanarData& b, const char* what)
{
    if (a.width != b.width || a.height != b.height || a.planes < 3 || b.planes < 3)
        throw KsEx(QString("KsDCTNoiseEngine: The %1 (%2 x %3 x %4) does not match the source (%5 x %6 x %7)")
                       .arg(what)
                       .arg(b.width)
                       .arg(b.height)
                       .arg(b.planes)
                       .arg(a.width)
                       .arg(a.height)
                       .arg(a.planes));
}

// The smallest buffer whose valid rectangle, the buffer less 64 samples on
// every side, holds a sample.
constexpr int kMinimumSize = 2 * 64 + 1;

void checkLargeEnough(const KsPlanarData& p)
{
    if (p.width < kMinimumSize || p.height < kMinimumSize)
        throw KsEx(QString("KsDCTNoiseEngine: A tile of %1 x %2 is smaller than its margins of 64 (at least %3 x %3)")
                       .arg(p.width)
                       .arg(p.height)
                       .arg(kMinimumSize));
}

// Whether the n samples from s are all finite. x - x is 0 for every
// finite x and NaN for infinities and NaNs, and a sum of such terms is 0
// only when all are. Four sums run side by side, so that the additions'
// latency does not hold up the loads.
bool rowFinite(const float* s, int n)
{
    constexpr int w = KsVec4::width;
    const auto term = [s](int x) {
        const KsVec4 v = KsVec4::load(s + x);
        return v - v;
    };
    KsVec4 a = KsVec4::set1(0.0f), b = a, c = a, d = a;
    int x = 0;
    for (; x + 4 * w <= n; x += 4 * w) {
        a = a + term(x);
        b = b + term(x + w);
        c = c + term(x + 2 * w);
        d = d + term(x + 3 * w);
    }
    for (; x + w <= n; x += w)
        a = a + term(x);
    for (; x < n; ++x)
        if (!std::isfinite(s[x]))
            return false;
    float lanes[w];
    ((a + b) + (c + d)).store(lanes);
    return std::all_of(lanes, lanes + w, [](float v) { return v == 0.0f; });
}

// Whether plane k holds only finite samples.
bool planeFinite(const KsPlanarData& p, int k)
{
    for (int y = 0; y < p.height; ++y)
        if (!rowFinite(p.row(k, y), p.width))
            return false;
    return true;
}

// Plane k: NaN and -inf become 1e-5, +inf the largest finite sample of
// the plane (1e-5 in a plane without one), so that no transform, pyramid
// or blur spreads them.
void replaceNonFinitePlane(KsPlanarRef& p, int k)
{
    if (planeFinite(*p, k))
        return;
    float largest = -std::numeric_limits<float>::infinity();
    for (int y = 0; y < p->height; ++y) {
        const float* s = p->row(k, y);
        for (int x = 0; x < p->width; ++x)
            if (std::isfinite(s[x]))
                largest = std::max(largest, s[x]);
    }
    const float top = std::isfinite(largest) ? largest : 1e-5f;
    for (int y = 0; y < p->height; ++y) {
        float* s = p->row(k, y);
        for (int x = 0; x < p->width; ++x)
            if (ksIsNotFinite(s[x]))
                s[x] = s[x] == std::numeric_limits<float>::infinity() ? top : 1e-5f;
    }
}

// Planes 0 to planes - 1 as above.
void replaceNonFinite(KsPlanarRef& p, int planes)
{
    for (int k = 0; k < planes; ++k)
        replaceNonFinitePlane(p, k);
}

// source's first three planes cleaned as replaceNonFinite cleans them,
// then taken into working
// through the space's forward matrix. Each row is checked just before it
// is transformed, while it is in the cache; only a source with a non-finite
// sample in its first three planes is cleaned and transformed again.
void cleanToWorking(const KsNoiseWorkingSpace& space, KsPlanarRef& source, KsPlanarRef& working)
{
    KsPlanarData& s = *source;
    KsPlanarData& d = *working;
    if (s.width != d.width || s.height != d.height || d.planes < 3) {
        space.toWorking(source, working);
        return;
    }
    for (int y = 0; y < s.height; ++y) {
        if (!rowFinite(s.row(0, y), s.width) || !rowFinite(s.row(1, y), s.width) ||
            !rowFinite(s.row(2, y), s.width)) {
            replaceNonFinite(source, 3);
            space.toWorking(source, working);
            return;
        }
        ksTransform3Planes(s.row(0, y), s.row(1, y), s.row(2, y), d.row(0, y), d.row(1, y), d.row(2, y), s.width,
                           space.forward());
    }
}

// The pilot's first three planes blurred into blurred; a plane with
// non-finite samples is cleaned in blurred first, the pilot stays as it
// is.
void blurPilot(const KsPlanarRef& pilot, KsPlanarRef& blurred)
{
    for (int k = 0; k < 3; ++k) {
        KsPlanarRef to = KsPlanarData::planeView(blurred, k);
        if (planeFinite(*pilot, k)) {
            ksGaussianBlurPlane(KsPlanarData::planeView(pilot, k), to, 4.0f);
            continue;
        }
        ksCopyPlane(pilot, k, blurred, k);
        replaceNonFinitePlane(blurred, k);
        ksGaussianBlurPlane(to, to, 4.0f);
    }
}

// The view of rect of p, or p itself where rect is the whole of it.
KsPlanarRef rectangleView(const KsPlanarRef& p, const KsRect& rect)
{
    if (rect == KsRect(0, 0, p->width, p->height))
        return p;
    return KsPlanarRef(new KsPlanarData(p.get(), rect));
}

// Plane k of p set to value outside rect (cut to the plane).
void fillOutside(KsPlanarRef& p, int k, const KsRect& rect, float value)
{
    const KsRect r = KsRect::intersected(rect, KsRect(0, 0, p->width, p->height));
    for (int y = 0; y < p->height; ++y) {
        float* d = p->row(k, y);
        if (r.isEmpty() || y < r.top || y >= r.bottom) {
            std::fill(d, d + p->width, value);
            continue;
        }
        std::fill(d, d + r.left, value);
        std::fill(d + r.right, d + p->width, value);
    }
}

// Plane 0 of a := a + k b over the whole plane.
void addScaled(KsPlanarRef& a, const KsPlanarRef& b, float k)
{
    for (int y = 0; y < a->height; ++y) {
        float* d = a->row(0, y);
        const float* s = b->row(0, y);
        for (int x = 0; x < a->width; ++x)
            d[x] += k * s[x];
    }
}

} // namespace

KsDCTNoiseEngine::KsDCTNoiseEngine() : m_matrix(KsMatrix::identity(3, 3)) {}

KsDCTNoiseEngine::~KsDCTNoiseEngine() = default;

void KsDCTNoiseEngine::setLevel(int level)
{
    m_level = level;
    m_levelFactor = std::pow(0.33f, float(level));
}

void KsDCTNoiseEngine::setSmoothing(int s)
{
    m_threshold = s < 50 ? float(s) * 8.0f / 50.0f : float(s - 50) * 12.0f / 50.0f + 8.0f;
}

bool KsDCTNoiseEngine::aborted() const { return m_status && m_status->aborted(); }

void KsDCTNoiseEngine::run(KsPlanarRef source, KsPlanarRef pilot, KsPlanarRef& out, const KsCalcStatus& status)
{
    checkSameSize(*source, *pilot, "pilot");
    checkSameSize(*source, *out, "output");
    checkLargeEnough(*source);
    m_status = &status;
    const int w = source->width, h = source->height;
    // A pilot in the source's memory is read cleaned; else the source is
    // cleaned as it goes into the working space.
    if (!m_profile || pilot->data == source->data)
        replaceNonFinite(source, 3);
    if (!m_profile) {
        for (int k = 0; k < 3; ++k)
            ksCopyPlane(source, k, out, k);
        return;
    }
    // The pilot is blurred from a cleaned copy; the pilot itself stays.
    // Each buffer is made once the one before it has gone, so that a tile
    // holds at most four at a time.
    KsPlanarRef blurred = KsPlanarData::create(3, w, h);
    blurPilot(pilot, blurred);
    pilot.reset();
    KsNoiseWorkingSpace space(kWorkingSpace);
    space.setMatrix(m_matrix);
    const KsLUT* tables[3] = {&m_profile->lut(0), &m_profile->lut(1), &m_profile->lut(2)};
    const float correlations[3] = {0.0f, 0.0f, 0.0f};
    // Without the luminance filter only the chroma noise is read, and only
    // on the rows of the first chroma pass. The maps replace the blurred
    // levels they are computed from, pixel by pixel, in the same planes.
    KsPlanarRef noise = blurred;
    KsRect chroma[5];
    chromaRegions(w, h, chromaPasses(), chroma);
    if (m_lumEnabled)
        computeNoiseMaps(space, blurred, tables, correlations, noise);
    else
        computeNoiseMaps(space, blurred, tables, correlations, noise, 1, chroma[0].top, chroma[0].bottom);
    blurred.reset();
    space.setMatrix(KsMatrix::identity(3, 3));
    KsPlanarRef working = KsPlanarData::create(3, w, h);
    cleanToWorking(space, source, working);
    source.reset();
    const KsRect valid(64, 64, w - 64, h - 64);
    KsPlanarRef y = KsPlanarData::planeView(working, 0);
    if (m_lumEnabled) {
        filterLuminance(y, valid, KsPlanarData::planeView(noise, 0));
    } else if (m_sharpenStrength > 0) {
        KsSharpener sharpener;
        sharpener.setStrength(m_sharpenStrength);
        sharpener.setRadius(m_sharpenRadius);
        sharpener.sharpen(y, m_level, y);
    }
    if (aborted())
        return;
    filterChroma(working, noise);
    if (aborted())
        return;
    // Only the output rectangle is taken back.
    const KsRect all(0, 0, w, h);
    const KsRect used = m_outputRect.isEmpty() ? all : KsRect::intersected(m_outputRect, all);
    if (used.isEmpty())
        return;
    KsPlanarRef to = rectangleView(out, used);
    space.fromWorking(rectangleView(working, used), to);
}

void KsDCTNoiseEngine::sharpenOnly(const KsPlanarRef& source, KsPlanarRef& out, const KsCalcStatus& status)
{
    checkSameSize(*source, *out, "output");
    m_status = &status;
    KsNoiseWorkingSpace space(KsNoiseWorkingSpace::kInternalLuminance);
    space.setMatrix(KsMatrix::identity(3, 3));
    KsPlanarRef working = KsPlanarData::create(3, source->width, source->height);
    space.toWorking(source, working);
    KsSharpener sharpener;
    sharpener.setStrength(m_sharpenStrength);
    sharpener.setRadius(m_sharpenRadius);
    KsPlanarRef y = KsPlanarData::planeView(working, 0);
    sharpener.sharpen(y, m_level, y);
    if (aborted())
        return;
    space.fromWorking(working, out);
}

void KsDCTNoiseEngine::filterLuminance(KsPlanarRef& y, const KsRect& rect, const KsPlanarRef& n0)
{
    const int w = y->width, h = y->height;
    KsPlanarRef z = KsPlanarData::createSinglePlane(w, h);
    ksClampToNeighbours(y, z, 0.7f, 1.3f);
    ksCopyPlane(z, 0, y, 0);

    KsPlanarRef n1 = KsPlanarData::createSinglePlane(w / 2, h / 2);
    KsPlanarRef n2 = KsPlanarData::createSinglePlane(w / 4, h / 4);
    ksPyramidReduce(n0, n1, 0.375f);
    ksPyramidReduce(n1, n2, 0.375f);
    KsPlanarRef y1 = KsPlanarData::createSinglePlane(w / 2, h / 2);
    KsPlanarRef y2 = KsPlanarData::createSinglePlane(w / 4, h / 4);
    ksPyramidReduce(y, y1, 0.375f);
    ksPyramidReduce(y1, y2, 0.375f);
    KsPlanarRef half = KsPlanarData::createSinglePlane(w / 2, h / 2);
    KsPlanarRef lo = KsPlanarData::createSinglePlane(w, h);
    ksPyramidExpand(y2, half, 0.375f);
    ksPyramidExpand(half, lo, 0.375f);
    KsPlanarRef hi = KsPlanarData::createSinglePlane(w, h);
    ksSubtractPlanes(y, lo, hi);

    filterCoarse(y2, KsRect(rect.left / 4, rect.top / 4, rect.right / 4, rect.bottom / 4), n2);
    if (aborted())
        return;
    ksPyramidExpand(y2, half, 0.375f);
    ksPyramidExpand(half, lo, 0.375f);
    ksAddPlanes(hi, lo, z);
    ksCopyPlane(z, 0, y, 0);

    filterFine(z, rect, n0);
    if (aborted())
        return;
    KsPlanarRef d = hi;  // the high band is no longer needed
    ksSubtractPlanes(y, z, d);
    KsPlanarRef energy = lo;
    ksLocalMeanSquare(d, 6, 2, energy);
    blendResidual(d, energy, n0, d, grownInside(rect, 9, *d));

    if (m_sharpenStrength < 1) {
        ksAddPlanes(z, d, y);
        return;
    }
    const float m = float(m_sharpenMasking) / 100.0f;
    addScaled(z, d, 1.0f - m);
    KsSharpener sharpener;
    sharpener.setStrength(m_sharpenStrength);
    sharpener.setRadius(m_sharpenRadius);
    sharpener.sharpen(z, m_level, z);
    addScaled(z, d, m);
    ksCopyPlane(z, 0, y, 0);
}

void KsDCTNoiseEngine::filterCoarse(KsPlanarRef& q, const KsRect& rect, const KsPlanarRef& noise)
{
    KsPlanarRef acc = plane(q->width, q->height, 0.0f);
    KsPlanarRef wt = plane(q->width, q->height, 1e-10f);
    const KsRect r = grownInside(rect, 16, *q);
    if (r.isEmpty())
        return;
    const float x = m_threshold * 0.15f * m_levelFactor;
    KsDCTFilter16x16 f16;
    KsDCTFilter8x8 f8;
    KsDCTFilter4x4 f4;
    KsDCTFilter* f = &f4;
    float weightScale = 0.0625f;
    if (m_level == 0) {
        f = &f16;
        weightScale = 1.0f;
        f16.setStep(m_turbo ? 2 : 1);
    } else if (m_level == 1) {
        f = &f8;
        weightScale = 0.25f;
    }
    f->setThresholdScale(x);
    f->setWeightScale(weightScale);
    f->setShrinkMode(0);
    f->filter(q, r, noise, acc, wt);
    ksDividePlanesRectFast(acc, wt, r, q);
}

void KsDCTNoiseEngine::filterFine(KsPlanarRef& z, const KsRect& rect, const KsPlanarRef& n0)
{
    KsPlanarRef acc = plane(z->width, z->height, 0.0f);
    KsPlanarRef wt = plane(z->width, z->height, 1e-10f);
    const KsRect r = grownInside(rect, 16, *z);
    if (r.isEmpty())
        return;
    const float scale = m_threshold * m_levelFactor;
    KsDCTFilter16x16 f16;
    KsDCTFilter8x8 f8;
    KsDCTFilter4x4 f4;
    f16.setStep(m_turbo ? 2 : 1);
    f8.setStep(m_turbo ? 2 : 1);
    f4.setWeightScale(m_turbo ? 0.125f : 0.5f);
    for (KsDCTFilter* f : {static_cast<KsDCTFilter*>(&f16), static_cast<KsDCTFilter*>(&f8),
                           static_cast<KsDCTFilter*>(&f4)}) {
        f->setThresholdScale(scale);
        f->setShrinkMode(0);
    }
    KsDCTFilter& first = m_level >= 2 ? static_cast<KsDCTFilter&>(f8) : static_cast<KsDCTFilter&>(f16);
    // The pilot pass's blocks that reach the tile read the pilot up to 15
    // samples beyond the rectangle grown by 16, so the pilot itself is
    // filtered over the tile grown by 32: every sample those blocks read is
    // then covered by all its blocks, as in a call over a larger buffer.
    // Over the rectangle grown by 16 alone, the thinly covered pilot at its
    // edges changes keep-or-zero decisions inside the tile by up to 0.7.
    const KsRect pilotRect = m_pilotPass > 0 ? grownInside(rect, 32, *z) : r;
    first.filter(z, pilotRect, n0, acc, wt);
    if (aborted())
        return;
    if (m_pilotPass > 0) {
        KsPlanarRef pilot = KsPlanarData::createSinglePlane(z->width, z->height);
        ksCopyPlane(z, 0, pilot, 0);
        ksDividePlanesRectFast(acc, wt, pilotRect, pilot);
        acc->fill(0.0f);
        wt->fill(1e-10f);
        f16.setShrinkMode(2);
        f8.setShrinkMode(2);
        f4.setShrinkMode(2);
        first.filterWithPilot(z, pilot, r, n0, acc, wt);
        if (aborted())
            return;
        f4.filterWithPilot(z, pilot, r, n0, acc, wt);
        if (aborted())
            return;
    }
    ksDividePlanesRectFast(acc, wt, r, z);
}

void KsDCTNoiseEngine::blendResidual(const KsPlanarRef& residual, const KsPlanarRef& energy,
                                     const KsPlanarRef& noise, KsPlanarRef& out, const KsRect& rect) const
{
    ksBlendResidual(residual, energy, noise, float(m_residual), rect, out);
}

void KsDCTNoiseEngine::filterChroma(KsPlanarRef& working, const KsPlanarRef& noise)
{
    const int passes = chromaPasses();
    KsRect regions[5];
    chromaRegions(working->width, working->height, passes, regions);
    // The first pass writes its whole region of t's chroma planes; the
    // rest is cleared for the vector groups that read a little beyond it.
    KsPlanarRef t = KsPlanarData::create(3, working->width, working->height);
    fillOutside(t, 1, regions[0], 0.0f);
    fillOutside(t, 2, regions[0], 0.0f);
    // The passes out of t have a zero guide, so t's first plane holds the
    // guide's floored reciprocals for the passes out of working, which all
    // read the same guide: the rows the first pass reads cover the others'.
    KsPlanarRef inverse = KsPlanarData::planeView(t, 0);
    const KsRect guideRows = KsRect::intersected(regions[0].expanded(2), KsRect(0, 0, working->width, working->height));
    for (int y = guideRows.top; y < guideRows.bottom; ++y)
        ksFlooredReciprocals(working->row(0, y), inverse->row(0, y), working->width);
    KsChromaFilter f;
    f.setInverseGuide(inverse);
    f.setIterations(0);
    f.setLuminanceScale(0.5f);
    f.setCorrelation(-0.35f);
    const float c = m_chroma;
    const float b = c < 50.0f ? c / 50.0f : 1.0f + 8.0f * (c - 50.0f) / 50.0f;
    const KsPlanarRef n1 = KsPlanarData::planeView(noise, 1), n2 = KsPlanarData::planeView(noise, 2);
    float k = 1.0f;
    int spacing = 2;
    for (int pass = 0; pass < passes; ++pass) {
        const bool intoT = pass % 2 == 0;
        const KsPlanarRef& src = intoT ? working : t;
        KsPlanarRef& dst = intoT ? t : working;
        KsPlanarRef o1 = KsPlanarData::planeView(dst, 1), o2 = KsPlanarData::planeView(dst, 2);
        f.setNoiseScales(1.5f * b * k, 3.0f * b * k);
        f.setSpacing(1, spacing);
        f.setCrossWeight(pass == 0 ? 1.0f : 0.5f);
        // t's first plane is not written: the passes out of t have a zero
        // guide.
        f.setZeroGuide(!intoT);
        f.filterPass(src, n1, n2, o1, o2, regions[pass]);
        if (aborted())
            return;
        k *= 0.38f;
        spacing *= 2;
    }
    // After an odd number of passes the chroma is in t: the median takes
    // it from there. It runs over the last pass's region, which is the
    // output grown by the median's reach (or cut where the planes end), so
    // every output pixel comes out as over the whole planes.
    KsPlanarRef from = rectangleView(t, regions[passes - 1]);
    KsPlanarRef to = rectangleView(working, regions[passes - 1]);
    if (passes % 2 == 1) {
        ksMedian3x3Planes(from, 1, to, 1);
        ksMedian3x3Planes(from, 2, to, 2);
    } else {
        ksMedian3x3InPlace(to, 1);
        ksMedian3x3InPlace(to, 2);
    }
}

int KsDCTNoiseEngine::chromaPasses() const { return m_level >= 3 ? 3 : m_level == 2 ? 4 : 5; }

// The pixels each chroma pass must compute for the output rectangle: the
// last pass that rectangle and the median's one-pixel reach, and each
// earlier pass what the next one reads, its spacing further out.
void KsDCTNoiseEngine::chromaRegions(int w, int h, int passes, KsRect* regions) const
{
    const KsRect all(0, 0, w, h);
    KsRect need = m_outputRect.isEmpty() ? all : KsRect::intersected(m_outputRect.expanded(1), all);
    for (int pass = passes - 1; pass >= 0; --pass) {
        regions[pass] = need;
        need = KsRect::intersected(need.expanded(2 << pass), all);
    }
}

void KsDCTNoiseEngine::filterChromaHalf(KsPlanarRef& working, const KsPlanarRef& noise)
{
    const int hw = working->width / 2, hh = working->height / 2;
    KsPlanarRef a = KsPlanarData::create(3, hw, hh), b = KsPlanarData::create(3, hw, hh);
    for (int k = 0; k < 3; ++k) {
        KsPlanarRef from = KsPlanarData::planeView(working, k);
        KsPlanarRef to = KsPlanarData::planeView(a, k);
        ksPyramidReduce(from, to, 0.45f);
    }
    ksCopyPlane(a, 0, b, 0);
    KsPlanarRef n1 = KsPlanarData::createSinglePlane(hw, hh), n2 = KsPlanarData::createSinglePlane(hw, hh);
    ksPyramidReduce(KsPlanarData::planeView(noise, 1), n1, 0.45f);
    ksPyramidReduce(KsPlanarData::planeView(noise, 2), n2, 0.45f);
    const float c = m_chroma, h = (c - 50.0f) / 50.0f;
    float scale = c < 50.0f ? c / 50.0f : (1.0f - h) * (1.0f + h) + (8.0f * h + 1.0f) * h;
    KsChromaFilter f;
    f.setIterations(2);
    f.setLuminanceScale(0.1f);
    f.setCorrelation(-0.35f);
    KsPlanarRef* from = &a;
    KsPlanarRef* to = &b;
    for (int pass = 0, spacing = 2; pass < 4; ++pass, spacing *= 2) {
        f.setNoiseScales(scale, scale);
        f.setSpacing(1, spacing);
        KsPlanarRef o1 = KsPlanarData::planeView(*to, 1), o2 = KsPlanarData::planeView(*to, 2);
        f.filterPass(*from, n1, n2, o1, o2);
        if (aborted())
            return;
        std::swap(from, to);
        scale *= 0.38f;
    }
    for (int k = 1; k < 3; ++k) {
        KsPlanarRef src = KsPlanarData::planeView(*from, k);
        KsPlanarRef dst = KsPlanarData::planeView(working, k);
        ksPyramidExpand(src, dst, 0.45f);
    }
}

float KsDCTNoiseEngine::dctStatistics(const KsPlanarRef& plane, float table[256])
{
    std::fill(table, table + 256, 0.0f);
    alignas(16) float c[256];
    double acc[256] = {};
    double count = 0.0;
    for (int y = 8; y + 32 <= plane->height; ++y)
        for (int x = 8; x + 32 <= plane->width; ++x) {
            ksDct16x16(plane->row(0, y) + x, plane->rowStride, c, 16);
            for (int i = 0; i < 256; ++i)
                acc[i] += std::fabs(c[i]);
            count += 1.0;
        }
    if (count == 0.0)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) {
        table[i] = float(acc[i] / count);
        sum += table[i];
    }
    return float(sum / 256.0);
}

void KsDCTNoiseEngine::logDctTable(const float table[256])
{
    KsMessageLog::info("--------------------------");
    for (int r = 0; r < 16; ++r) {
        QString line;
        for (int i = 0; i < 16; ++i)
            line += QString("%1 ").arg(table[r * 16 + i]);
        KsMessageLog::info(line + "<br>");
    }
    KsMessageLog::info("--------------------------");
}

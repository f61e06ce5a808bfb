/*
 * Sharpens a plane by repeatedly correcting an estimate with the blurred ratio of the source to
 * the blurred estimate, then limits the result and mixes it with the source. The plain form picks
 * between a row-by-row path with a fixed kernel and a path over whole planes. The colour forms
 * sharpen the mean of three planes through that same entry and carry the change back to the
 * planes. The high-pass form shares only the blur and the settings, and gets its effect from a
 * soft-light blend.
 */
#include "processing/noise/KsSharpener.h"

#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsSharpenLanes.h"
#include "processing/noise/KsSharpenRows.h"
#include "processing/raw/KsBlendModeTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void checkOut(const KsPlanarData& in, const KsPlanarData& out, int planes, const char* what)
{
    if (out.width < in.width || out.height < in.height || in.planes < planes || out.planes < planes)
        throw KsEx(QString("KsSharpener::%1: A %2 x %3 output with %4 planes is needed")
                       .arg(what)
                       .arg(in.width)
                       .arg(in.height)
                       .arg(planes));
}

} // namespace

int ksDefaultSharpenStrength() { return 50; }
float ksDefaultSharpenRadius() { return 0.6f; }

KsSharpener::KsSharpener() : m_strength(ksDefaultSharpenStrength()), m_radius(ksDefaultSharpenRadius()) {}

void KsSharpener::setRadius(float radius) { m_radius = std::min(3.0f, std::max(0.5f, radius)); }

// Radius 0.6 gives 0.6 at level 0 and 0.3 at level 1; level 2 would give 0.15 and is held at 0.3.
float KsSharpener::sigmaAt(int level) const { return std::max(0.3f, std::ldexp(m_radius, -level)); }

void KsSharpener::sharpen(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 1, "sharpen");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    const float sigma = sigmaAt(level);
    // x is the weight of the source and 1 - x that of the limited estimate. Strength 75 gives x =
    // -0.5, so a source of 100 with an estimate of 104 ends at 106.
    const float x = 1.0f - float(m_strength) * 0.02f;
    if (sigma <= 2.0f) {
        const KsSmoothKernel& kernel = ksSmoothKernelFor(sigma);
        // The row path needs at least as many rows and columns as the kernel has taps; smaller
        // planes go on to sharpenByPlanes.
        if (w >= kernel.length && h >= kernel.length) {
            // Row by row through rings of scratch rows (see KsSharpenLanes.h).
            const int k = kernel.length / 2;
            if (ksKernelPath() == KsKernelPath::Avx2)
                ksSharpenFusedAvx2(*in, k, kernel.weights, x, *out);
            else
                sharpenFused<KsVec4>(*in, k, kernel.weights, x, *out);
            return;
        }
    }
    sharpenByPlanes(in, sigma, x, out);
}

// The steps one plane at a time: for the recursive Gaussian and for planes
// smaller than the fixed kernel, which the smoothing then leaves alone.
void KsSharpener::sharpenByPlanes(const KsPlanarRef& in, float sigma, float x, KsPlanarRef& out)
{
    const int w = in->width, h = in->height;
    const KsPlanarRef source = in->planes == 1 ? in : KsPlanarData::planeView(in, 0);
    KsPlanarRef u = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef v = KsPlanarData::createSinglePlane(w, h);
    // The estimate starts as the source, which the first step reads in
    // place of a copy.
    for (int k = 0; k < 5; ++k) {
        // u is not read before step 0 has written it; from step 1 on it is both the estimate and
        // the product's output.
        const KsPlanarRef& estimate = k == 0 ? source : u;
        // v serves in turn as the blurred estimate, the ratio and the blurred ratio, so these
        // calls must keep their order.
        ksBlurAuto(estimate, v, sigma);
        for (int y = 0; y < h; ++y)
            ksRatioRow(source->row(0, y), v->row(0, y), 0.1f, v->row(0, y), w);
        ksBlurAuto(v, v, sigma);
        ksMultiplyPlanes(estimate, v, u);
    }
    for (int y = 0; y < h; ++y)
        ksClampRatioRow(u->row(0, y), source->row(0, y), 0.9f, 1.1f, u->row(0, y), w);
    // The source is still needed for the final mix, so the limited result goes to v and out is
    // first written by the last call. That lets out share the input's buffer.
    ksClampToNeighbours(u, v, 1.0f, 1.0f);
    ksLerpPlanes(source, v, x, out);
}

void KsSharpener::sharpenColor(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 3, "sharpenColor");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    KsPlanarRef mean = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef sharp = KsPlanarData::createSinglePlane(w, h);
    ksMeanOf3Planes(in, mean);
    // The unsharpened mean has to survive this call, since the transfer below needs both means to
    // form the ratio.
    sharpen(mean, level, sharp);
    ksTransferRatio(in, mean, sharp, out);
}

void KsSharpener::sharpenColorKeepAlpha(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    sharpenColor(in, level, out);
    if (in->planes >= 4 && out->planes >= 4 && in.get() != out.get())
        ksCopyPlane(in, 3, out, 3);
}

void KsSharpener::sharpenHighPass(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 1, "sharpenHighPass");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    const KsPlanarRef source = in->planes == 1 ? in : KsPlanarData::planeView(in, 0);
    KsPlanarRef blur = KsPlanarData::createSinglePlane(w, h);
    ksBlurAuto(source, blur, sigmaAt(level));
    // Strength 50 with radius 0.6 gives 12.5 at level 0 and 6.25 at level 1. Strength 0 leaves the
    // top layer flat at 128.
    const float gain = float(m_strength) * 1.5f * 0.1f / m_radius / std::ldexp(1.0f, level);
    KsBlendModeTable blend;
    blend.selectMode(KsBlendModeTable::kSoftLight);
    blend.setOpacity(1.0f);
    KsScratchRows rows(2, w);
    float* base = rows.row(0);
    float* top = rows.row(1);
    for (int y = 0; y < h; ++y) {
        const float* s = source->row(0, y);
        const float* b = blur->row(0, y);
        for (int i = 0; i < w; ++i) {
            top[i] = (s[i] - b[i]) * gain + 128.0f;
            base[i] = s[i] * 2.56f;
        }
        blend.apply(base, top, base, w);
        // The blur was finished before the loop and this source row has been read, so writing here
        // is harmless when out is in. The factor undoes the 2.56 above: 100 goes to 256 and back
        // to 100.
        float* d = out->row(0, y);
        for (int i = 0; i < w; ++i)
            d[i] = base[i] * 0.390625f;
    }
}

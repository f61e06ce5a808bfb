/*
 * Combines images pixel by pixel in row order: one image over another, colours into a weighted
 * plane, or two images through a mask. One input sets the size, and the other buffers must be at
 * least as large.
 */
#include "pixel/KsChunkyCompositing.h"

#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"

void ksCompositeChunky(const KsRefPtr<KsChunkyData>& src, float x, KsRefPtr<KsChunkyData>& dst)
{
    for (int y = 0; y < src->height; ++y)
        ksBlendOpacity(src->pixelAt(y, 0), dst->pixelAt(y, 0), x, src->width);
}

void ksChunkyToWeightedPlane(const KsRefPtr<KsChunkyData>& src, KsRefPtr<KsPlanarData>& dst, float w0, float w1,
                             float w2)
{
    for (int y = 0; y < src->height; ++y) {
        const KsPixel* in = src->pixelAt(y, 0);
        float* out = dst->row(0, y);
        for (int x = 0; x < src->width; ++x)
            out[x] = (w0 * in[x].r + w1 * in[x].g) + w2 * in[x].b;
    }
}

void ksBlendChunkyByMask(const KsRefPtr<KsChunkyData>& p, const KsRefPtr<KsChunkyData>& q,
                         const KsRefPtr<KsPlanarData>& mask, KsRefPtr<KsChunkyData>& dst)
{
    for (int y = 0; y < p->height; ++y) {
        const KsPixel* a = p->pixelAt(y, 0);
        const KsPixel* b = q->pixelAt(y, 0);
        const float* m = mask->row(0, y);
        KsPixel* out = dst->pixelAt(y, 0);
        for (int x = 0; x < p->width; ++x) {
            // Colours are weighted by alpha, so a transparent pixel adds none: m = 0.25 with
            // alphas 256 and 128 gives 64 + 96 = 160.
            const float wa = m[x] * a[x].a, wb = (1.0f - m[x]) * b[x].a;
            const float alpha = wa + wb;
            // When both weights are 0 the floor avoids 0/0, and the colours come out as 0.
            const float k = 1.0f / ksMaxf(alpha, 1e-8f);
            out[x] = KsPixel{(wa * a[x].r + wb * b[x].r) * k, (wa * a[x].g + wb * b[x].g) * k,
                             (wa * a[x].b + wb * b[x].b) * k, alpha};
        }
    }
}

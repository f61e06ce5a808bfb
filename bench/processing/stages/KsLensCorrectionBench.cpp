// The lens-distortion fit to four guide lines of 50 points, one model
// update (the fit makes 962), and the warp of a 24-megapixel four-float
// image in tiles of 256 against OpenCV's remap (INTER_CUBIC, CV_32FC4) of
// the same mapping with the maps precomputed.
#include "pixel/KsChunkyData.h"
#include "processing/stages/KsDistortionModel.h"
#include "processing/stages/KsLensCorrectionEstimation.h"
#include "raster/KsCalcStatus.h"

#include <benchmark/benchmark.h>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <vector>

namespace {

const int kWidth = 6000, kHeight = 4000, kTile = 256;

// update() has to come after the setters, since it works the model out from the values they leave.
// The fit's guide lines and both image warps start from this same mapping.
KsDistortionModel benchModel(float w, float h)
{
    KsDistortionModel m;
    m.setImageSize(w, h);
    m.setLensDistortion(0.0f, -0.3f, 0.2f);
    m.setRotation(2.0f);
    m.update();
    return m;
}

// Takes points on two horizontal and two vertical straight lines and bends them with a known
// model, which gives the fit lines with a real distortion to find. The first point, k = 0 and i =
// 0, is (-2399.6, -1399.65) from the centre before bending.
QList<KsGuideLine> guideLines()
{
    KsDistortionModel truth = benchModel(6000.0f, 4000.0f);
    // The centre in pixel coordinates that start at 0: (6000 - 1) / 2 and (4000 - 1) / 2.
    const float cx = 2999.5f, cy = 1999.5f;
    QList<KsGuideLine> lines;
    for (int k = 0; k < 4; ++k) {
        KsGuideLine line;
        for (int i = 0; i < 50; ++i) {
            // Runs from -0.8 at i = 0 to 0.8 at i = 49, both ends included, so the lines stop
            // short of the image border.
            const float t = -0.8f + 1.6f * float(i) / 49.0f;
            const KsPointF p = k < 2 ? KsPointF(t * cx, (k ? 0.6f : -0.7f) * cy) : KsPointF((k == 2 ? -0.65f : 0.75f) * cx, t * cy);
            // applyDistortion() is given offsets from the centre; the centre is added back to get
            // image coordinates.
            const KsPointF s = truth.applyDistortion(p.x, p.y);
            line.append(KsPointF(s.x + cx, s.y + cy));
        }
        lines.append(line);
    }
    return lines;
}

void BM_FitDistortionToLines(benchmark::State& state)
{
    const QList<KsGuideLine> lines = guideLines();
    for (auto _ : state) {
        // A new model for each run, so no fit starts from the result of the one before.
        KsDistortionModel m;
        m.setImageSize(6000.0f, 4000.0f);
        benchmark::DoNotOptimize(ksFitDistortionToLines(m, lines));
    }
}
BENCHMARK(BM_FitDistortionToLines)->Unit(benchmark::kMillisecond);

void BM_ModelUpdate(benchmark::State& state)
{
    KsDistortionModel m;
    m.setImageSize(6000.0f, 4000.0f);
    float first = -0.3f;
    for (auto _ : state) {
        // The sign flips on each pass, first to 0.3 and then to -0.3, so update() never sees the
        // coefficients it has just worked with.
        first = -first;
        m.setLensDistortion(0.0f, first, 0.2f);
        m.update();
        benchmark::DoNotOptimize(m.zoom());
    }
}
BENCHMARK(BM_ModelUpdate)->Unit(benchmark::kMicrosecond);

// Filled on the first call and shared by both image warps, which must only read it. At 16 bytes a
// pixel it holds 384 MB, and it stays allocated until the program ends.
KsRefPtr<KsChunkyData> source()
{
    static KsRefPtr<KsChunkyData> s;
    if (!s) {
        s = KsChunkyData::create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                *s->pixelAt(y, x) = KsPixel(float((x * 13 + y * 7) % 256), float(x % 200), float(y % 300), 256.0f);
    }
    return s;
}

// One iteration is the whole image, 24 x 16 = 384 tiles, so the reported time is per image and not
// per tile.
void BM_Warp24MP(benchmark::State& state)
{
    KsRefPtr<KsChunkyData> src = source();
    const KsDistortionModel m = benchModel(float(kWidth), float(kHeight));
    KsRefPtr<KsChunkyData> tile = KsChunkyData::create(kTile, kTile);
    KsCalcStatus status;
    for (auto _ : state)
        for (int ty = 0; ty < kHeight; ty += kTile)
            for (int tx = 0; tx < kWidth; tx += kTile) {
                // Shrinks the one buffer for the tiles at the right and bottom: the last column
                // starts at 5888 and is 112 wide, the last row at 3840 and is 160 high. The size
                // never exceeds the one it was created with.
                tile->setDimensions(std::min(kTile, kWidth - tx), std::min(kTile, kHeight - ty));
                m.warp(*src, KsPoint(0, 0), *tile, KsPoint(tx, ty), 1.0f, status);
                benchmark::ClobberMemory();
            }
}
BENCHMARK(BM_Warp24MP)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef SORVANE_HAVE_OPENCV
void BM_OpenCVRemap24MP(benchmark::State& state)
{
    cv::setNumThreads(1);
    KsRefPtr<KsChunkyData> src = source();
    const cv::Mat in(kHeight, kWidth, CV_32FC4, src->data, size_t(src->rowStride) * sizeof(KsPixel));
    const KsDistortionModel m = benchModel(float(kWidth), float(kHeight));
    // Two full-size float maps, 192 MB together, filled before the timing starts.
    cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const KsPointF p = m.mapToSource(KsPointF(float(x), float(y)), 1.0f);
            // No offset is subtracted, since the input is the whole image and starts at (0, 0).
            mapX.at<float>(y, x) = p.x;
            mapY.at<float>(y, x) = p.y;
        }
    cv::Mat out;
    for (auto _ : state)
        for (int ty = 0; ty < kHeight; ty += kTile)
            for (int tx = 0; tx < kWidth; tx += kTile) {
                const cv::Rect r(tx, ty, std::min(kTile, kWidth - tx), std::min(kTile, kHeight - ty));
                // mapX(r) and mapY(r) are views into the big maps, not copies. remap allocates out
                // again when the tile size changes, which happens at the edge tiles and is timed.
                cv::remap(in, out, mapX(r), mapY(r), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(32, 32, 32, 256));
                benchmark::ClobberMemory();
            }
}
BENCHMARK(BM_OpenCVRemap24MP)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

} // namespace

// One 256 x 256 level-0 tile of the geometry stage with lens distortion,
// rotation and perspective, against the model's warp alone on the buffer
// the stage fetches for that tile, and OpenCV's remap (INTER_CUBIC,
// CV_32FC4) of the same mapping with the maps precomputed, in one run.
#include "core/KsMutexLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsParamSet.h"
#include "pixel/KsChunkyData.h"
#include "processing/raw/KsPixmapRaster.h"
#include "processing/stages/KsCropRaster.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#ifdef SORVANE_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>

namespace {

// The tile covers x 896 to 1152 and y 640 to 896 in the stage's cropped output, not in the source
// image; correctedRect() makes the shift.
const int kSide = 2048, kTile = 256;
const KsRect kTileRect(896, 640, 896 + kTile, 640 + kTile);

// Built once and shared by the benchmarks of this file, so that the stage, the bare warp and the
// remap work on the same pixels and the same mapping. Both rasters are handed the image's plain
// pointer, so image is declared ahead of them and would be destroyed after them.
struct Stage
{
    KsRefPtr<KsImageCore> image;
    KsRefPtr<KsPixmapRaster> source;
    KsRefPtr<KsCropRaster> crop;

    Stage()
    {
        // QCoreApplication keeps a reference to argc and the argv pointer, so these have to be
        // static and outlive the constructor.
        static int argc = 1;
        static char name[] = "bench_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A cache that already has a tile size is left as it is.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(64) << 20, 524288);
        KsRefPtr<KsChunkyData> pixels = KsChunkyData::create(kSide, kSide);
        // A repeatable pattern that differs per channel: x = 300, y = 310 gives 6070 % 256 = 182,
        // then 100, 10 and the constant 256.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                *pixels->pixelAt(y, x) = KsPixel(float((x * 13 + y * 7) % 256), float(x % 200), float(y % 300), 256.0f);
        image = KsRefPtr<KsImageCore>(new KsImageCore);
        // Held to the end of the constructor, because building the rasters, linking the source and
        // settingsToParams() all take this lock.
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<KsPixmapRaster>(new KsPixmapRaster(pixels, image.get(), lock));
        crop = KsRefPtr<KsCropRaster>(new KsCropRaster(image.get(), lock));
        crop->paramSet(0)->setEnabled(false, nullptr);
        crop->setSource(source.get(), lock);
        auto* s = static_cast<KsCropRaster::Settings*>(crop->settings());
        {
            // The settings mutex covers the field writes alone and is released before
            // settingsToParams() is called.
            KsMutexLocker locker(s->mutex());
            s->distortionMode = 1;
            s->distortion1 = -0.3f;
            s->distortion2 = 0.2f;
            s->rotation = 12.0f;
            s->horizPerspective = 0.2f;
            s->vertPerspective = -0.15f;
            // Leaves 1984 x 2016 pixels. The corner (32, 16) is repeated in correctedRect();
            // change both together, or the warp and the remap compute a different tile from the
            // stage.
            s->cropRect = KsRect(32, 16, kSide - 32, kSide - 16);
        }
        crop->settingsToParams(lock);
    }

    // The corrected-image rectangle of the tile and the source buffer the
    // stage fetches for it.
    KsRect correctedRect() const { return kTileRect + KsPoint(32, 16); }
    // The clip comes before the growth by 3, so next to an image border the rectangle may reach
    // past the image. In the other order the clip would cut the margin off again.
    KsRect fetchedRect() const
    {
        KsRect r = crop->distortionModel().mapRectToSource(correctedRect(), 1.0f);
        r &= KsRect(0, 0, kSide, kSide);
        r.expand(3);
        return r;
    }
    // Takes the image's read lock itself and gives it back on return; the benchmarks call it
    // before their timed loops.
    KsRefPtr<KsChunkyData> fetched() const
    {
        KsReadLocker lock(image->lock());
        KsRectContents contents;
        contents.rect = fetchedRect();
        contents.edgeMode = 0;
        // The same four numbers as the border value of the remap below, so both use one colour
        // outside the source.
        contents.fill = KsPixel(32.0f, 32.0f, 32.0f, 256.0f);
        KsCalcStatus status;
        return source->calcChunky(contents, status, lock);
    }
};

// Built on the first call, which each benchmark makes ahead of its loop, and never deleted, so no
// raster is torn down during static destruction.
Stage& stage()
{
    static Stage* s = new Stage;
    return *s;
}

// Has to follow the timed loop, when the iteration count is final. A tile is 65,536 pixels, so
// 1000 iterations make 65.536 Mpx, and kIsRate divides that by the measured time: 32.768 for two
// seconds.
void countPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kTile) * kTile * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The lock and the status are made anew for each tile and are timed with it; the output buffer is
// reused.
void BM_CropRasterTile(benchmark::State& state)
{
    Stage& st = stage();
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile, kTile);
    for (auto _ : state) {
        KsReadLocker lock(st.image->lock());
        KsCalcStatus status;
        st.crop->calcRectContents(0, kTileRect, out, status, lock);
        benchmark::ClobberMemory();
    }
    countPixels(state);
}
BENCHMARK(BM_CropRasterTile)->Unit(benchmark::kMicrosecond);

// Buffer, rectangles and model are fetched ahead of the loop, which leaves only warp() in the
// timing. The two points tell warp() where the first pixel of each buffer lies, here (928, 656)
// for the output.
void BM_ModelWarpTile(benchmark::State& state)
{
    Stage& st = stage();
    const KsRefPtr<KsChunkyData> buffer = st.fetched();
    const KsRect r = st.fetchedRect();
    const KsRect c = st.correctedRect();
    const KsDistortionModel model = st.crop->distortionModel();
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(kTile, kTile);
    KsCalcStatus status;
    for (auto _ : state) {
        model.warp(*buffer, KsPoint(r.left, r.top), *out, KsPoint(c.left, c.top), 1.0f, status);
        benchmark::ClobberMemory();
    }
    countPixels(state);
}
BENCHMARK(BM_ModelWarpTile)->Unit(benchmark::kMicrosecond);

#ifdef SORVANE_HAVE_OPENCV
void BM_OpenCVRemapTile(benchmark::State& state)
{
    // A process-wide OpenCV setting that keeps remap on one thread.
    cv::setNumThreads(1);
    Stage& st = stage();
    const KsRefPtr<KsChunkyData> buffer = st.fetched();
    const KsRect r = st.fetchedRect();
    const KsRect c = st.correctedRect();
    const KsDistortionModel model = st.crop->distortionModel();
    // Wraps the pixels without copying, so buffer has to outlive it. OpenCV wants the row step in
    // bytes while rowStride counts pixels, hence the factor.
    const cv::Mat in(buffer->height, buffer->width, CV_32FC4, buffer->data,
                     size_t(buffer->rowStride) * sizeof(KsPixel));
    cv::Mat mapX(kTile, kTile, CV_32FC1), mapY(kTile, kTile, CV_32FC1);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            // remap reads its maps relative to the first pixel of the input, so the corner of the
            // fetched rectangle is subtracted: with r.left at 800, a source x of 812.5 becomes
            // 12.5.
            const KsPointF p = model.mapToSource(KsPointF(float(c.left + x), float(c.top + y)), 1.0f);
            mapX.at<float>(y, x) = p.x - float(r.left);
            mapY.at<float>(y, x) = p.y - float(r.top);
        }
    cv::Mat out;
    for (auto _ : state) {
        cv::remap(in, out, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(32, 32, 32, 256));
        benchmark::ClobberMemory();
    }
    countPixels(state);
}
BENCHMARK(BM_OpenCVRemapTile)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

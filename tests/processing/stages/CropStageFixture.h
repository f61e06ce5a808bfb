/*
 * Runs the crop stage over a synthetic image, so that tests can compare its output with known
 * pixels and see which source rectangles and levels it used. Pixels flow from a pixel function
 * through the recording source into the counting stage, and a tile helper returns the result. Both
 * subclasses log a call and then pass it to their base class, which leaves the computation
 * unchanged. The helpers take the image lock themselves, and settings are edited under their own
 * mutex before the stage is told.
 */
#pragma once

#include "ToneStageFixture.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "params/KsParamSet.h"
#include "processing/stages/KsCropRaster.h"
#include "raster/KsRectContents.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace croptest {

using tonetest::ensureApp;
using tonetest::PixelFunc;

// Coordinates are scaled by 2^level first, so pixel (5, 3) of level 1 equals pixel (10, 6) of
// level 0. The slopes and the wave make neighbouring pixels differ, which exposes a shift. At the
// origin v is 20, giving (20, 23, 24, 256).
inline KsPixel gridPixel(int level, int x, int y)
{
    const float s = float(1 << level);
    const float fx = float(x) * s, fy = float(y) * s;
    float v = 20.0f + 0.3f * fx + 0.2f * fy + 30.0f * std::sin(fx * 0.07f) * std::cos(fy * 0.05f);
    return KsPixel(v, v * 0.9f + 5.0f, v * 0.7f + 10.0f, 256.0f);
}

// A source of known pixels that records every rectangle asked of it.
class RecordingSource : public tonetest::PatternSource
{
public:
    using PatternSource::PatternSource;

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        {
            // The mutex covers the append alone; the pixels are computed after it is released, so
            // concurrent requests do not wait for one another.
            std::lock_guard<std::mutex> locker(mutex);
            rects.append(rect);
        }
        PatternSource::calcRectContentsImpl(level, rect, destination, status, lock);
    }

    QList<KsRect> takeRects()
    {
        // Copying and clearing under one lock means that a rectangle recorded by another thread is
        // neither lost nor returned twice.
        std::lock_guard<std::mutex> locker(mutex);
        QList<KsRect> r = rects;
        rects.clear();
        return r;
    }

    std::mutex mutex;
    QList<KsRect> rects;
};

// The stage with its own computations and size changes counted.
class CountingCrop : public KsCropRaster
{
public:
    using KsCropRaster::KsCropRaster;

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            levels.push_back(level);
        }
        KsCropRaster::calcRectContentsImpl(level, rect, destination, status, lock);
    }
    void setDimensions(int32_t width, int32_t height, KsReadLocker& lock) override
    {
        // Counts calls, including one that sets the size already in force.
        ++dimensionChanges;
        KsCropRaster::setDimensions(width, height, lock);
    }

    std::mutex mutex;
    std::vector<int> levels;
    int dimensionChanges = 0;
};

// The stage over a recording source, its three instances on as given.
struct CropStage
{
    KsRefPtr<tonetest::ToneImage> image;
    KsRefPtr<RecordingSource> source;
    KsRefPtr<CountingCrop> crop;

    CropStage(int w, int h, bool vignetting, bool geometry, bool cropOn = true, PixelFunc f = gridPixel,
              int orientation = 0)
    {
        // A function-local static runs its initialiser once per process, so the first stage built
        // sets the preset folder and later ones leave it alone.
        static const bool stores = [] {
            KsSmartPresetMgr::setStoreRoot(ensureApp().filePath(QStringLiteral("smart_presets")));
            return true;
        }();
        (void)stores;
        image = KsRefPtr<tonetest::ToneImage>(new tonetest::ToneImage(false));
        // Orientation 0 leaves the record's tag untouched; a positive value is written before the
        // source and the stage are created.
        if (orientation > 0)
            image->record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(orientation), 1);
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<RecordingSource>(new RecordingSource(image.get(), lock, w, h, std::move(f)));
        crop = KsRefPtr<CountingCrop>(new CountingCrop(image.get(), lock));
        crop->paramSet(0)->setEnabled(vignetting, nullptr);
        crop->paramSet(1)->setEnabled(geometry, nullptr);
        crop->paramSet(2)->setEnabled(cropOn, nullptr);
        crop->setSource(source.get(), lock);
        // Drops whatever was requested during set-up, so a test sees only the rectangles that its
        // own calls cause.
        source->takeRects();
    }
    ~CropStage()
    {
        // The stage is released before the source it reads from, and posted events are delivered
        // while the image member still exists.
        crop = KsRefPtr<CountingCrop>();
        source = KsRefPtr<RecordingSource>();
        QCoreApplication::sendPostedEvents();
    }

    KsCropRaster::Settings& settings() const { return *static_cast<KsCropRaster::Settings*>(crop->settings()); }

    // Changes the settings directly, then lets the stage show them and
    // rebuild its models.
    template <class F>
    void edit(F change)
    {
        {
            // The inner block releases the settings mutex before the image lock is taken and the
            // stage is called.
            KsMutexLocker locker(settings().mutex());
            change(settings());
        }
        KsReadLocker lock(image->lock());
        crop->settingsToParams(lock);
        crop->invalidate(lock);
    }

    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect, KsCalcStatus& status)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        // Minus 7 in every channel, alpha included, is a value gridPixel does not produce for
        // coordinates from 0 up, so a pixel the stage left unwritten stands out.
        out->fill(KsPixel(-7.0f, -7.0f, -7.0f, -7.0f));
        crop->calcRectContents(level, rect, out, status, lock);
        return out;
    }
    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect)
    {
        KsCalcStatus status;
        return tile(level, rect, status);
    }

    // The source's pixels of a rectangle, the fill pixel outside it.
    KsRefPtr<KsChunkyData> fetch(int32_t level, const KsRect& rect)
    {
        // Asks the source directly, bypassing the stage, to give the expected pixels for a
        // comparison. The fill is the pixel that isFill tests for.
        KsReadLocker lock(image->lock());
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 0;
        contents.fill = KsPixel(32.0f, 32.0f, 32.0f, 256.0f);
        KsCalcStatus status;
        return source->calcChunky(contents, status, lock);
    }

    // The user moves a parameter: its value, then the stage's handler.
    template <class P, class V>
    void move(P* param, V value)
    {
        param->setValue(value, nullptr);
        KsReadLocker lock(image->lock());
        crop->paramChanged(param, lock);
    }
};

inline bool samePixel(const KsPixel& a, const KsPixel& b, float tolerance = 0.0f)
{
    // The tolerance is inclusive and applies to each channel alone; the default of 0 demands
    // equality, and a NaN channel never matches.
    return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
           std::fabs(a.b - b.b) <= tolerance && std::fabs(a.a - b.a) <= tolerance;
}

inline bool isFill(const KsPixel& p) { return samePixel(p, KsPixel(32.0f, 32.0f, 32.0f, 256.0f)); }

} // namespace croptest

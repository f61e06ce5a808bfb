#pragma once

#include "ToneStageFixture.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsLUT.h"
#include "params/KsSmartPresetMgr.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/stages/KsNoiseRaster.h"
#include "raster/KsImageCore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace noisetest {

using tonetest::PatternSource;
using tonetest::PixelFunc;

// The noise of the test sensor: a standard deviation of sqrt(0.5 level + 4)
// on every channel (Poisson-Gaussian on the 0 to 256 scale).
inline float modelSigma(float level) { return std::sqrt(0.5f * std::max(level, 0.0f) + 4.0f); }

// A valid profile of that model on the profile's own grid (x = 16 sqrt(level)).
inline KsNoiseProfile testProfile()
{
    KsNoiseProfile p;
    p.clear();
    for (int c = 0; c < 3; ++c) {
        KsLUT t = p.lut(c);
        for (int i = 0; i < t.size(); ++i) {
            const float level = (t.x(i) / 16.0f) * (t.x(i) / 16.0f);
            t.setY(i, modelSigma(level));
        }
        p.setLut(c, t);
    }
    p.setValid(true);
    return p;
}

inline uint32_t mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// A standard normal sample fixed by position and channel.
inline float gaussianAt(int x, int y, int c)
{
    const uint32_t a = mix(uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u);
    const uint32_t b = mix(a + 0x9e3779b9u);
    const float u1 = (float(a >> 8) + 1.0f) / 16777217.0f;
    const float u2 = float(b >> 8) / 16777216.0f;
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
}

// A smooth scene: a gentle ramp, a slow wave and a bright patch.
inline KsPixel cleanPixel(int level, int x, int y)
{
    const float s = float(1 << level);
    const float fx = float(x) * s, fy = float(y) * s;
    float v = 30.0f + fx * 0.25f + 15.0f * std::sin(fy * 0.04f);
    if (fx > 60.0f && fx < 100.0f && fy > 40.0f && fy < 80.0f)
        v += 90.0f;
    return KsPixel(v * 1.1f, v, v * 0.8f, 256.0f);
}

inline KsPixel noisyPixel(int level, int x, int y)
{
    KsPixel p = cleanPixel(level, x, y);
    p.r += modelSigma(p.r) * gaussianAt(x, y, 0);
    p.g += modelSigma(p.g) * gaussianAt(x, y, 1);
    p.b += modelSigma(p.b) * gaussianAt(x, y, 2);
    return p;
}

// What the noise stage asks of its image, set by each test: raw or not,
// a camera profile or none, and an automatic profile that is counted.
class NoiseImage : public KsImageCore
{
public:
    NoiseImage()
    {
        record.output.formatKey = QStringLiteral("DNG");
        record.tiff.Make.set(QStringLiteral("Canon"), 0);
        record.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 0);
        record.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(800, 0, 0), 0);
        setMetadataRecord(&record);
    }
    ~NoiseImage() override { setMetadataRecord(nullptr); }

    bool isRaw() const override { return raw; }
    const KsCameraProfile& cameraProfile(KsReadLocker& lock) const override
    {
        return hasProfile ? profile : KsImageCore::cameraProfile(lock);
    }
    bool autoNoiseProfile(KsRaster*, KsReadLocker&, KsNoiseProfile& out) override
    {
        autoCalls.fetch_add(1);
        if (autoGate)
            autoGate();
        if (autoDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(autoDelayMs));
        if (!autoValid)
            return false;
        out = testProfile();
        return true;
    }

    // A camera profile whose active sensor profile carries the test
    // profile.
    void giveCameraNoiseProfile()
    {
        hasProfile = true;
        profile.setEnabled(true);
        *profile.sensorProfile().sharedNoiseProfile() = testProfile();
    }

    bool raw = true;
    bool hasProfile = false;
    bool autoValid = true;
    int autoDelayMs = 0;
    // Called as the measurement begins, when set.
    std::function<void()> autoGate;
    std::atomic<int> autoCalls{0};
    KsMetadata record;
    KsCameraProfile profile;
};

// A noise stage over a pattern source. Each stage trains into a smart-preset
// store of its own, empty at the start, so no test sees samples another
// test left behind; the earlier store comes back when the stage goes.
struct NoiseStage
{
    QTemporaryDir store;
    QString previousStoreRoot = KsSmartPresetMgr::storeRoot();
    KsRefPtr<NoiseImage> image;
    KsRefPtr<PatternSource> source;
    KsRefPtr<KsNoiseRaster> raster;

    explicit NoiseStage(const std::function<void(NoiseImage&)>& setup = {}, PixelFunc f = noisyPixel, int w = 160,
                        int h = 128)
    {
        tonetest::ensureApp();
        KsSmartPresetMgr::setStoreRoot(store.filePath(QStringLiteral("smart_presets")));
        image = KsRefPtr<NoiseImage>(new NoiseImage);
        if (setup)
            setup(*image);
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<PatternSource>(new PatternSource(image.get(), lock, w, h, std::move(f)));
        raster = KsRefPtr<KsNoiseRaster>(new KsNoiseRaster(image.get(), lock));
        raster->setSource(source.get(), lock);
    }
    ~NoiseStage()
    {
        QCoreApplication::sendPostedEvents();
        raster = KsRefPtr<KsNoiseRaster>();
        source = KsRefPtr<PatternSource>();
        QCoreApplication::sendPostedEvents();
        KsSmartPresetMgr::setStoreRoot(previousStoreRoot);
    }

    KsNoiseRaster::Settings& settings() const { return *static_cast<KsNoiseRaster::Settings*>(raster->settings()); }

    template <class F>
    void edit(F change)
    {
        {
            KsMutexLocker locker(settings().mutex());
            change(settings());
        }
        KsReadLocker lock(image->lock());
        raster->settingsToParams(lock);
    }

    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect, KsCalcStatus& status)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        out->fill(KsPixel(-7.0f, -7.0f, -7.0f, -7.0f));
        raster->calcRectContentsImpl(level, rect, out, status, lock);
        return out;
    }
    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect)
    {
        KsCalcStatus status;
        return tile(level, rect, status);
    }
    // The source's own pixels of the rectangle.
    KsRefPtr<KsChunkyData> sourceTile(int32_t level, const KsRect& rect)
    {
        KsReadLocker lock(image->lock());
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsCalcStatus status;
        return source->calcChunky(contents, status, lock);
    }
    // Builds the automatic profile with one tile and lets its parameter
    // updates arrive.
    void warmUp()
    {
        tile(0, KsRect(0, 0, 16, 16));
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace noisetest

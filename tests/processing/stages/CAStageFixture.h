#pragma once

// Images for the chromatic-aberration sections of the demosaic and the
// colour-correction stages: a photo-like scene of soft-edged blocks whose
// red and blue planes are radially scaled about the centre, as a raw
// mosaic under a demosaic stage or as RGB pixels under a colour-correction
// stage, with a layer of its own for the noise stage's parking.

#include "ToneStageFixture.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "params/KsBoolParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamSet.h"
#include "processing/stages/KsCASection.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsLayer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>

namespace catest {

using tonetest::ensureApp;

// A neutral scene of soft-edged blocks (edges about 2.5 pixels wide).
inline float scene(float x, float y)
{
    const float pi = 3.14159265f;
    auto square = [pi](float t) { return 0.5f + 0.5f * std::tanh(0.8f * std::sin(2.0f * pi * t / 37.0f)); };
    return 30.0f + 150.0f * square(x) * square(y + 9.0f);
}

// The scene as colour c (0 red, 1 green, 2 blue) sees it through a lens
// that enlarges red by redScale and blue by blueScale about the centre.
struct Lens
{
    float width = 0.0f, height = 0.0f;
    float redScale = 1.0f, blueScale = 1.0f;

    float value(int colour, float x, float y) const
    {
        const float m = colour == 0 ? redScale : colour == 2 ? blueScale : 1.0f;
        const float cx = (width - 1.0f) * 0.5f, cy = (height - 1.0f) * 0.5f;
        return scene(cx + (x - cx) / m, cy + (y - cy) / m);
    }
    // The displacement the analysis should find at k / 3 of the distance
    // from the centre to the corner, positive outward.
    float expected(int colour, int k) const
    {
        const float cx = (width - 1.0f) * 0.5f, cy = (height - 1.0f) * 0.5f;
        const float m = colour == 0 ? redScale : blueScale;
        return std::sqrt(cx * cx + cy * cy) * float(k) / 3.0f * (m - 1.0f);
    }
};

// Level-0 pixels f(x, y) as a cached source raster (reduced levels take
// the pixel at the scaled position).
class PixelSource : public KsRaster
{
public:
    using Func = std::function<KsPixel(int x, int y)>;

    PixelSource(KsImageCore* image, KsReadLocker& lock, int w, int h, Func f) : KsRaster(image, lock), m_f(std::move(f))
    {
        paramSets().append(new KsParamSet);
        init(lock);
        setDimensions(w, h, lock);
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus&, KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = m_f((rect.left + x) << level, (rect.top + y) << level);
    }
    // The mosaic a measurement should read instead of the pixels, when set.
    KsRaster* developedMosaic(KsCFAPattern& pattern) const override
    {
        return mosaic ? mosaic(pattern) : nullptr;
    }

    std::function<KsRaster*(KsCFAPattern& pattern)> mosaic;

private:
    Func m_f;
};

// A non-raw or raw image with a metadata record and a layer the stages
// can be stacked in.
class CAImage : public tonetest::ToneImage
{
public:
    explicit CAImage(bool raw) : ToneImage(raw) {}
    void useLayer(const KsRefPtr<KsLayer>& layer) { setBaseLayer(layer); }
};

// How far the colour planes of a tile stray from green: the mean of
// |R - G| + |B - G| over a rectangle of it.
inline double fringe(const KsRefPtr<KsChunkyData>& tile, const KsRect& r)
{
    double sum = 0.0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const KsPixel& p = *tile->pixelAt(y, x);
            sum += std::fabs(p.r - p.g) + std::fabs(p.b - p.g);
        }
    return sum / double(r.width() * r.height());
}

// A colour-correction stage (colour half off, so it passes pixels on)
// over RGB pixels of the lens.
struct PlainStage
{
    KsRefPtr<CAImage> image;
    KsRefPtr<KsLayer> layer;
    KsRefPtr<PixelSource> source;
    KsRefPtr<KsColorCorrectionRaster> stage;
    Lens lens;

    PlainStage(int w, int h, float redScale = 1.0f, float blueScale = 1.0f)
        : PlainStage(Lens{float(w), float(h), redScale, blueScale}, nullptr)
    {
    }
    // Pixels f of an image taken through the lens; without f the lens's
    // own view of the scene.
    PlainStage(const Lens& taken, PixelSource::Func f)
    {
        ensureApp();
        lens = taken;
        if (!f)
            f = [l = taken](int x, int y) {
                const float fx = float(x), fy = float(y);
                return KsPixel(l.value(0, fx, fy), l.value(1, fx, fy), l.value(2, fx, fy), 256.0f);
            };
        image = KsRefPtr<CAImage>(new CAImage(false));
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<PixelSource>(
            new PixelSource(image.get(), lock, int(lens.width), int(lens.height), std::move(f)));
        stage = KsRefPtr<KsColorCorrectionRaster>(new KsColorCorrectionRaster(image.get(), lock));
        stage->paramSet(0)->setEnabled(false, nullptr);
        stage->paramSet(1)->setEnabled(true, nullptr);
        stage->setSource(source.get(), lock);
    }
    ~PlainStage()
    {
        stage = KsRefPtr<KsColorCorrectionRaster>();
        layer = KsRefPtr<KsLayer>();
        source = KsRefPtr<PixelSource>();
        QCoreApplication::sendPostedEvents();
    }

    KsRaster* raster() const { return stage.get(); }
    KsCASection* ca() const { return stage->caSection(); }
    KsCASettings& settings() const { return *static_cast<KsColorCorrectionRaster::Settings*>(stage->settings()); }
};

// A demosaic stage over a raw mosaic of the lens (red at the even rows'
// even columns), raw planes of w x h.
struct RawStage
{
    KsRefPtr<CAImage> image;
    KsRefPtr<KsRawRaster> raw;
    KsRefPtr<KsRGGBConverter> stage;
    Lens lens;

    RawStage(int w, int h, float redScale = 1.0f, float blueScale = 1.0f)
    {
        ensureApp();
        lens = Lens{float(2 * w), float(2 * h), redScale, blueScale};
        image = KsRefPtr<CAImage>(new CAImage(true));
        KsWriteLocker lock(image->lock());
        raw = KsRefPtr<KsRawRaster>(new KsRawRaster(image.get(), lock));
        raw->setCFAPattern(ksBayerRawInfo());
        raw->setDimensions(w, h, lock);
        // Planes: red (0, 0), green (0, 1), green (1, 0), blue (1, 1).
        const int rows[4] = {0, 0, 1, 1}, columns[4] = {0, 1, 0, 1}, colours[4] = {0, 1, 1, 2};
        const int tw = raw->tileWidth(), th = raw->tileHeight();
        for (int tr = 0; tr < raw->tilesDown(0); ++tr)
            for (int tc = 0; tc < raw->tilesAcross(0); ++tc) {
                auto* tile = static_cast<uint16_t*>(raw->pinTile(0, tr, tc, true));
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        for (int p = 0; p < 4; ++p) {
                            const int px = std::min(tc * tw + x, w - 1), py = std::min(tr * th + y, h - 1);
                            const float v = lens.value(colours[p], float(2 * px + columns[p]),
                                                       float(2 * py + rows[p]));
                            tile[(y * tw + x) * 4 + p] = KsRawRaster::floatToSample(v);
                        }
                raw->unpinTileDirty(0, tr, tc);
            }
        raw->markLevelZeroValid();
        stage = KsRefPtr<KsRGGBConverter>(new KsRGGBConverter(image.get(), lock));
        stage->setRawRaster(raw.get(), lock);
        // Without a camera profile the engine's colour matrix is the identity.
        stage->cameraProfileChanged(lock);
        stage->paramSet(1)->setEnabled(true, nullptr);
    }
    ~RawStage()
    {
        stage = KsRefPtr<KsRGGBConverter>();
        raw = KsRefPtr<KsRawRaster>();
        QCoreApplication::sendPostedEvents();
    }

    KsRaster* raster() const { return stage.get(); }
    KsCASection* ca() const { return stage->caSection(); }
    KsCASettings& settings() const { return *static_cast<KsRGGBConverter::Settings*>(stage->settings()); }
};

// What the tests do with either stage.
template <class Stage>
KsRefPtr<KsChunkyData> tileOf(Stage& s, const KsRect& rect, int level = 0)
{
    KsReadLocker lock(s.image->lock());
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
    s.raster()->calcRectContents(level, rect, out, status, lock);
    return out;
}

template <class Stage, class F>
void editSettings(Stage& s, F change)
{
    {
        KsMutexLocker locker(s.stage->settings()->mutex());
        change(s.settings());
    }
    KsReadLocker lock(s.image->lock());
    s.raster()->settingsToParams(lock);
}

// The user moves a parameter: its value, then the raster's handler.
template <class Stage, class P, class V>
void move(Stage& s, P* param, V value)
{
    if constexpr (std::is_same<P, KsModeParam>::value)
        param->setMode(value, s.raster());
    else
        param->setValue(value, s.raster());
    KsReadLocker lock(s.image->lock());
    s.raster()->paramChanged(param, lock);
}

} // namespace catest

#pragma once

// A small chain for the raster tests: a synthetic source, a stage that
// shifts coordinates and a stage that mixes a neighbourhood (so margins
// matter), each with a direct form that computes the same pixels without
// any tile. Values stay exact in half floats: the source gives integers up
// to 255 and the mix stage eighths of them.

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Gives the process an application object (queued parameter signals and
// deferred raster releases need an event loop to reach) and the tile cache
// its memory.
class RasterTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_raster";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
    }
};

// Runs the posted deferred releases and queued parameter signals.
inline void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline int clampIndex(int v, int n)
{
    return std::min(std::max(v, 0), n - 1);
}

// The synthetic source: integers 0..255 from the position and level, plus
// a bias that a test may change. A gate can hold a computation halfway.
class TestSource : public KsRaster
{

public:
    TestSource(KsImageCore* image, KsReadLocker& lock, int width, int height)
        : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(width, height, lock);
    }

    static float value(int x, int y, int level, int bias)
    {
        return float((x * 7 + y * 13 + level * 31 + bias) & 255);
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        (void)status;
        (void)lock;
        calls.fetch_add(1);
        if (gate)
            gate();
        if (failing.load())
            throw KsEx("TestSource: computation failed");
        const int b = bias.load();
        for (int y = 0; y < rect.height(); ++y) {
            KsPixel* row = destination->pixelAt(y, 0);
            for (int x = 0; x < rect.width(); ++x) {
                const float v = value(rect.left + x, rect.top + y, level, b);
                row[x] = KsPixel(v, 255.0f - v, float((rect.left + x) & 255), 256.0f);
            }
        }
    }

    // Level-clamped direct value.
    KsPixel direct(int x, int y, int level) const
    {
        const int cx = clampIndex(x, levelWidth(level));
        const int cy = clampIndex(y, levelHeight(level));
        const float v = value(cx, cy, level, bias.load());
        return KsPixel(v, 255.0f - v, float(cx & 255), 256.0f);
    }

    std::atomic<int> bias{0};
    std::atomic<int> calls{0};
    std::atomic<bool> failing{false};
    std::function<void()> gate;
};

// A stage's settings: one shift per instance.
class ShiftSettings : public KsRaster::SettingsBase
{
public:
    void assign(const KsRaster::SettingsBase& other, int32_t instance, KsMutexLocker& locker) override
    {
        (void)instance;
        (void)locker;
        if (const auto* that = dynamic_cast<const ShiftSettings*>(&other))
            dx = that->dx;
    }
    int dx = 0;
};

// Moves the source by (dx, 3) level-0 pixels, halved per level.
class ShiftStage : public KsRaster
{

public:
    ShiftStage(KsImageCore* image, KsReadLocker& lock, int initialDx)
        : KsRaster(image, lock)
    {
        auto* set = new KsParamSet;
        dxParam = new KsIntParam;
        dxParam->setName("dx");
        dxParam->setRange(-1000, 1000, 1);
        dxParam->setValue(initialDx, this);
        set->addParam(dxParam);
        paramSets().append(set);
        init(lock);
        static_cast<ShiftSettings*>(settings())->dx = initialDx;
        settingsToParams(lock);
    }

    KsRaster::SettingsBase* newSettings() override { return new ShiftSettings; }
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override
    {
        (void)param;
        (void)lock;
        auto* s = static_cast<ShiftSettings*>(settings());
        KsMutexLocker locker(s->mutex());
        s->dx = dxParam->value();
    }
    void settingsToParams(KsReadLocker& lock) override
    {
        (void)lock;
        dxParam->setValue(static_cast<ShiftSettings*>(settings())->dx, this);
    }
    void paramChanged(KsParamSpec* param, KsReadLocker& lock) override
    {
        ++paramChanges;
        KsRaster::paramChanged(param, lock);
    }

    int dx() const { return static_cast<ShiftSettings*>(settings())->dx; }
    KsPoint shiftAt(int level) const { return KsPoint(dx() >> level, 3 >> level); }

    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override
    {
        (void)requiredQuality;
        (void)lock;
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source()), level, rect - shiftAt(level)});
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect - shiftAt(level);
        contents.edgeMode = 1;
        source()->calcChunkyInto(contents, destination, status, lock);
    }

    KsIntParam* dxParam;
    int paramChanges = 0;
};

// out = (4 c + left + right + up + down) / 8 over the source, replicated
// at the level's edges.
class MixStage : public KsRaster
{

public:
    MixStage(KsImageCore* image, KsReadLocker& lock)
        : KsRaster(image, lock)
    {
        init(lock);
    }

    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override
    {
        (void)requiredQuality;
        (void)lock;
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(source()), level, rect.expanded(1)});
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect.expanded(1);
        contents.edgeMode = 1;
        const KsRefPtr<KsChunkyData> in = source()->calcChunky(contents, status, lock);
        // The first shortTiles computations fall short of full quality, as
        // a stage's do while a measurement it waited for was not yet there.
        if (shortTiles.load() > 0 && shortTiles.fetch_sub(1) > 0)
            status.quality = std::min(status.quality, int32_t(2));
        for (int y = 0; y < rect.height(); ++y) {
            KsPixel* out = destination->pixelAt(y, 0);
            for (int x = 0; x < rect.width(); ++x)
                out[x] = mix(*in->pixelAt(y + 1, x + 1), *in->pixelAt(y + 1, x), *in->pixelAt(y + 1, x + 2),
                             *in->pixelAt(y, x + 1), *in->pixelAt(y + 2, x + 1));
        }
    }

    static KsPixel mix(const KsPixel& c, const KsPixel& l, const KsPixel& r, const KsPixel& u, const KsPixel& d)
    {
        const auto m = [](float cv, float lv, float rv, float uv, float dv) {
            return (4.0f * cv + lv + rv + uv + dv) * 0.125f;
        };
        return KsPixel(m(c.r, l.r, r.r, u.r, d.r), m(c.g, l.g, r.g, u.g, d.g), m(c.b, l.b, r.b, u.b, d.b),
                       m(c.a, l.a, r.a, u.a, d.a));
    }

    std::atomic<int> shortTiles{0};
};

// The chain source -> shift -> mix computed straight from the formulas.
struct DirectChain
{
    TestSource* source;
    ShiftStage* shift;

    KsPixel shifted(int x, int y, int level) const
    {
        const int cx = clampIndex(x, source->levelWidth(level));
        const int cy = clampIndex(y, source->levelHeight(level));
        const KsPoint d = shift->shiftAt(level);
        return source->direct(cx - d.x, cy - d.y, level);
    }

    KsPixel mixed(int x, int y, int level) const
    {
        const int cx = clampIndex(x, source->levelWidth(level));
        const int cy = clampIndex(y, source->levelHeight(level));
        return MixStage::mix(shifted(cx, cy, level), shifted(cx - 1, cy, level), shifted(cx + 1, cy, level),
                             shifted(cx, cy - 1, level), shifted(cx, cy + 1, level));
    }
};

// Counts the pixels of a buffer that differ from the expected ones and
// reports the first.
inline int mismatches(const KsRefPtr<KsChunkyData>& buffer, const KsRect& rect,
                      const std::function<KsPixel(int, int)>& expected)
{
    int bad = 0;
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const KsPixel got = *buffer->pixelAt(y, x);
            const KsPixel want = expected(rect.left + x, rect.top + y);
            if (got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                continue;
            if (bad++ == 0)
                ADD_FAILURE() << "pixel (" << rect.left + x << ", " << rect.top + y << "): got " << got.r << " "
                              << got.g << " " << got.b << " " << got.a << ", want " << want.r << " " << want.g
                              << " " << want.b << " " << want.a;
        }
    }
    return bad;
}

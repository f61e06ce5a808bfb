#pragma once

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsParamSet.h"
#include "params/KsPresetDatabase.h"
#include "processing/stages/KsColorToneRaster.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace tonetest {

// The application, the tile cache and a settings store and preset folder
// of their own, made once per test program.
inline QTemporaryDir& ensureApp()
{
    static QTemporaryDir dir;
    static bool once = [] {
        // Kept up for the whole program, whatever other suites start and end.
        initXmpToolkit();
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("SorvaneToneTests"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        QDir().mkpath(dir.filePath(QStringLiteral("builtin")));
        KsPresetDatabase::setBuiltinFolder(dir.filePath(QStringLiteral("builtin")));
        KsPresetDatabase::setUserFolder(dir.filePath(QStringLiteral("user")));
        return true;
    }();
    (void)once;
    return dir;
}

// An image that is raw or not, with a metadata record of a format key.
class ToneImage : public KsImageCore
{
public:
    explicit ToneImage(bool raw) : m_raw(raw)
    {
        record.output.formatKey = raw ? QStringLiteral("DNG") : QStringLiteral("JPEG");
        setMetadataRecord(&record);
    }
    ~ToneImage() override { setMetadataRecord(nullptr); }
    bool isRaw() const override { return m_raw; }

    KsMetadata record;

private:
    bool m_raw;
};

using PixelFunc = std::function<KsPixel(int level, int x, int y)>;

// A source of known pixels f(level, x, y); uncached unless asked, so every
// request computes (and may take its time, or set the status's abort
// flag). A gate, when set, is passed with the level before each
// computation.
class PatternSource : public KsRaster
{
public:
    PatternSource(KsImageCore* image, KsReadLocker& lock, int w, int h, PixelFunc f, bool cached = false)
        : KsRaster(image, lock), pixel(std::move(f))
    {
        setUncached(cached ? 0 : 1);
        paramSets().append(new KsParamSet);
        init(lock);
        setDimensions(w, h, lock);
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        (void)lock;
        calls.fetch_add(1);
        if (gate)
            gate(level);
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = pixel(level, rect.left + x, rect.top + y);
        if (abortAfter)
            status.abort.store(true);
    }

    PixelFunc pixel;
    std::function<void(int32_t level)> gate;
    std::atomic<int> calls{0};
    int delayMs = 0;
    bool abortAfter = false;
};

// A smooth scene with some structure: a ramp with a bright patch.
inline KsPixel scenePixel(int level, int x, int y)
{
    const float s = float(1 << level);
    const float fx = float(x) * s, fy = float(y) * s;
    float v = 8.0f + fx * 0.4f + 20.0f * std::sin(fy * 0.05f);
    if (fx > 60.0f && fx < 90.0f && fy > 40.0f && fy < 70.0f)
        v += 150.0f;
    return KsPixel(v * 1.1f, v, v * 0.8f, 256.0f);
}

// A tone stage over a pattern source, sections enabled as given.
struct ToneStage
{
    KsRefPtr<ToneImage> image;
    KsRefPtr<PatternSource> source;
    KsRefPtr<KsColorToneRaster> tone;

    ToneStage(bool raw, int w, int h, PixelFunc f = scenePixel, bool toneOn = true, bool colorOn = true,
              bool cachedSource = false)
    {
        ensureApp();
        image = KsRefPtr<ToneImage>(new ToneImage(raw));
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<PatternSource>(new PatternSource(image.get(), lock, w, h, std::move(f), cachedSource));
        tone = KsRefPtr<KsColorToneRaster>(new KsColorToneRaster(image.get(), lock));
        tone->toneSection()->setEnabled(toneOn, nullptr);
        tone->colorSection()->setEnabled(colorOn, nullptr);
        tone->setSource(source.get(), lock);
    }
    ~ToneStage()
    {
        tone = KsRefPtr<KsColorToneRaster>();
        source = KsRefPtr<PatternSource>();
        QCoreApplication::sendPostedEvents();
    }

    KsColorToneRaster::Settings& settings() const { return *static_cast<KsColorToneRaster::Settings*>(tone->settings()); }

    template <class F>
    void edit(F change)
    {
        KsMutexLocker locker(settings().mutex());
        change(settings());
    }

    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect, KsCalcStatus& status)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        out->fill(KsPixel(-7.0f, -7.0f, -7.0f, -7.0f));
        tone->calcRectContents(level, rect, out, status, lock);
        return out;
    }
    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect)
    {
        KsCalcStatus status;
        return tile(level, rect, status);
    }

    // The user moves a parameter: its value, then the raster's handler.
    template <class P, class V>
    void move(const char* name, V value)
    {
        auto* p = static_cast<P*>(tone->toneSection()->findParam(QString::fromLatin1(name)));
        if (!p)
            p = static_cast<P*>(tone->colorSection()->findParam(QString::fromLatin1(name)));
        setParam(p, value);
        KsReadLocker lock(image->lock());
        tone->paramChanged(p, lock);
    }

    template <class P, class V>
    static void setParam(P* p, V value)
    {
        if constexpr (std::is_base_of<KsEnumParam, P>::value)
            p->setCurrentIndex(int(value), nullptr);
        else
            p->setValue(value, nullptr);
    }

    template <class P>
    P* param(const char* name) const
    {
        KsParamSpec* p = tone->toneSection()->findParam(QString::fromLatin1(name));
        if (!p)
            p = tone->colorSection()->findParam(QString::fromLatin1(name));
        return static_cast<P*>(p);
    }
};

} // namespace tonetest

#pragma once

// An image document over the synthetic raster chain of the raster tests
// (source, shift, mix, or the source alone), with a pool and a render
// queue of its own that record what the queue reports.

#include "raster/RasterTestStages.h"

#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "image/manager/KsRenderQueue.h"
#include "raster/KsLayer.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <vector>

struct RenderTestImage
{
    KsRefPtr<KsImage> image{new KsImage};
    KsRefPtr<TestSource> source;
    KsRefPtr<ShiftStage> shift;
    KsRefPtr<MixStage> mix;

    // With chain false the source is the only raster of the stack.
    RenderTestImage(int w, int h, bool chain = true)
    {
        KsWriteLocker locker(image->lock());
        source = new TestSource(image.get(), locker, w, h);
        image->setBaseRaster(source.get(), locker);
        if (!chain)
            return;
        shift = new ShiftStage(image.get(), locker, 11);
        mix = new MixStage(image.get(), locker);
        image->activeLayer()->insertRaster(1, shift.get(), locker);
        image->activeLayer()->insertRaster(2, mix.get(), locker);
    }

    KsRaster* top() const { return mix ? static_cast<KsRaster*>(mix.get()) : source.get(); }
    std::vector<KsRaster*> rasters() const
    {
        if (!mix)
            return {source.get()};
        return {source.get(), shift.get(), mix.get()};
    }

    static bool allTilesValid(KsRaster* raster, int level)
    {
        for (int row = 0; row < raster->tilesDown(level); ++row)
            for (int column = 0; column < raster->tilesAcross(level); ++column)
                if (!raster->isTileValid(level, row, column, 3))
                    return false;
        return true;
    }

    // Holds every computation of the source until released.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool release = false;

        void install(TestSource* source)
        {
            source->gate = [this] {
                std::unique_lock<std::mutex> l(mutex);
                inside = true;
                changed.notify_all();
                changed.wait(l, [this] { return release; });
            };
        }
        void waitInside()
        {
            std::unique_lock<std::mutex> l(mutex);
            changed.wait(l, [this] { return inside; });
        }
        void open()
        {
            {
                std::lock_guard<std::mutex> l(mutex);
                release = true;
            }
            changed.notify_all();
        }
    };
};

// A pool and a render queue that record progress, results and exceptions.
struct RecordingQueue
{
    KsWorkPool pool;
    KsRenderQueue queue{"ImageRequests"};
    std::mutex mutex;
    std::vector<int> percents;
    int results = 0;
    QStringList exceptions;

    RecordingQueue()
    {
        pool.setThreadCount(4, false);
        pool.addQueue(&queue);
        QObject::connect(&queue, &KsWorkQueue::progress, &queue,
                         [this](int percent, KsWorkRequestBase) { record([&] { percents.push_back(percent); }); },
                         Qt::DirectConnection);
        QObject::connect(&queue, &KsRenderQueue::prefetchFinished, &queue,
                         [this](KsImagePrefetchRequest) { record([&] { ++results; }); }, Qt::DirectConnection);
        QObject::connect(&queue, &KsRenderQueue::pixmapRendered, &queue,
                         [this](KsImageToPixmapRequest) { record([&] { ++results; }); }, Qt::DirectConnection);
        QObject::connect(&queue, &KsRenderQueue::qImageRendered, &queue,
                         [this](KsImageToQImageRequest) { record([&] { ++results; }); }, Qt::DirectConnection);
        QObject::connect(&queue, &KsWorkQueue::exceptionRaised, &queue,
                         [this](QString message) { record([&] { exceptions.append(message); }); },
                         Qt::DirectConnection);
    }
    ~RecordingQueue()
    {
        queue.cancelAll(true);
        queue.waitForIdle();
        pool.stop();
        processEvents();
    }

    template <class F>
    void record(F f)
    {
        std::lock_guard<std::mutex> l(mutex);
        f();
    }

    // Submits and waits for the end (finished, failed or cancelled) and for
    // the queue to settle.
    KsImageRequestBody::State run(KsImageRequestBody* body)
    {
        queue.submit(KsWorkRequestBase(body));
        const KsImageRequestBody::State state = body->waitForFinished(30000);
        queue.waitForIdle();
        return state;
    }
};

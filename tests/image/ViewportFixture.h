#pragma once

// A synthetic image for the viewport tests: a source raster whose pixels
// are a function of position and level, computed on demand without tiles
// of its own (it counts what it computes and a test can hold it halfway
// through a rectangle), under the image's viewport
// raster, shown in a real widget that paints the viewport's back buffer.

#include "raster/RasterTestStages.h"

#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "pixel/KsPixelSpans.h"
#include "raster/KsImageCore.h"
#include "raster/KsOverlayItem.h"
#include "widgets/KsStyleManager.h"
#include "widgets/WidgetTestApp.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Smooth, so that the bilinear blend of neighbours differs from the nearest.
inline KsPixel viewTestPixel(int x, int y, int level)
{
    return KsPixel(float((x / 3) & 255), float((y / 2) & 255), float((x + y + level * 40) & 255), 256.0f);
}

class ViewTestSource : public KsRaster
{
public:
    ViewTestSource(KsImageCore* image, KsReadLocker& lock, int width, int height) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(width, height, lock);
        setUncached(1);
    }

    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus&, KsReadLocker&) override
    {
        {
            std::unique_lock<std::mutex> guard(m_mutex);
            ++m_computed[std::make_pair(level, std::make_pair(rect.top, rect.left))];
            if (m_holdLevel == level) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(guard, [this, level] { return m_holdLevel != level; });
            }
        }
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = viewTestPixel(rect.left + x, rect.top + y, level);
    }

    // Computations of the level wait until release.
    void hold(int level)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = false;
        m_holdLevel = level;
    }
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_holdLevel = -1;
        m_changed.notify_all();
    }
    // How often each rectangle (level, top, left) was computed.
    std::map<std::pair<int, std::pair<int, int>>, int> computed()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_computed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::pair<int, std::pair<int, int>>, int> m_computed;
    int m_holdLevel = -1;
    bool m_held = false;
};

struct ViewTestImage
{
    ViewTestImage(int width, int height) : image(new KsImageCore)
    {
        KsWriteLocker locker(image->lock());
        source = new ViewTestSource(image.get(), locker, width, height);
        viewport = new KsViewportRaster(image.get(), locker);
        viewport->setSource(source.get(), locker);
    }

    // The viewport raster's own pixels of a rectangle of a level, as 32-bit
    // words the way the view converts them.
    QImage levelPixels(int level, const KsRect& rect)
    {
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsReadLocker locker(image->lock());
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> out = viewport->calcChunky(contents, status, locker);
        QImage words(rect.width(), rect.height(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y)
            ksPixelsToArgb32(out->pixelAt(y, 0), reinterpret_cast<uint32_t*>(words.scanLine(y)), rect.width());
        return words;
    }

    KsRefPtr<KsImageCore> image;
    KsRefPtr<ViewTestSource> source;
    KsRefPtr<KsViewportRaster> viewport;
};

// The view's widget: it owns the back buffer (a new one at every resize,
// filled with the background colour and handed over before the old one
// goes) and paints it in its paint event, then the overlay items in list
// order with antialiasing off, as the raster viewer does.
class ViewTestWidget : public QWidget
{
public:
    explicit ViewTestWidget(KsViewport* view) : m_view(view)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        view->setWidget(this);
    }
    ~ViewTestWidget() override
    {
        m_view->setBackBuffer(nullptr);
        m_view->setWidget(nullptr);
    }

    QImage* backBuffer() const { return m_buffer.get(); }
    int paintCount() const { return m_paints.load(); }
    bool paintedOffGuiThread() const { return m_offGui.load(); }
    std::vector<KsOverlayItem*> overlays;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int s = m_view->deviceScale();
        auto image = std::make_unique<QImage>(std::max(width(), 16) * s, std::max(height(), 16) * s,
                                              QImage::Format_RGB32);
        image->fill(KsStyleManager::instance()->viewportBackgroundBrush().color());
        m_view->setBackBuffer(image.get());
        m_buffer = std::move(image);
    }
    void paintEvent(QPaintEvent* event) override
    {
        ++m_paints;
        if (QThread::currentThread() != thread())
            m_offGui = true;
        if (!m_buffer)
            return;
        QPainter painter(this);
        painter.drawImage(event->rect(), *m_buffer, event->rect());
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (KsOverlayItem* item : overlays) {
            if (item->isVisible())
                item->paint(&painter, m_view);
        }
    }

private:
    KsViewport* m_view;
    std::unique_ptr<QImage> m_buffer;
    std::atomic<int> m_paints{0};
    std::atomic<bool> m_offGui{false};
};

#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsRefPtr.h"
#include "editor/KsHistogramBins.h"
#include "image/document/KsImage.h"
#include "image/requests/KsImageToPixmapRequestBody.h"
#include "raster/KsRaster.h"
#include "widgets/KsToolPanel.h"

#include <QPixmap>
#include <QWidget>

class KsIconButton;
class KsMenu;
class KsReadLocker;
class KsRenderQueue;
class QAction;
class QActionGroup;

// The editor's "Histogram" panel: a histogram of the active image's
// developed result in one of eleven modes. It follows the image manager's
// active image, and through queued connections the image's viewport
// raster (any change of the developed pixels) and its active raster.
class KsHistogramTool : public KsToolPanel
{
    Q_OBJECT
public:
    class Drawable;

    explicit KsHistogramTool(QWidget* parent = nullptr);
    ~KsHistogramTool() override;

    Drawable* drawable() const { return m_drawable; }
    const KsImageRef& image() const { return m_image; }

public slots:
    void onImageActivated(KsImageRef image);
    void onImageClosing(KsImageRef image);
    void onActiveRasterChanged(KsImage* image);

private:
    void connectImage(const KsImageRef& image);
    void disconnectImage(const KsImageRef& image);

    KsImageRef m_image;
    Drawable* m_drawable;
};

// The drawing area of the histogram panel. The pixels are rendered at a
// reduced level by a render queue of the area's own on the global pool;
// the finished buffer comes back queued and is binned and drawn on the GUI
// thread into a pixmap of the area's size. Every invalidation cancels the
// older requests with a new generation, so only the newest is drawn.
class KsHistogramTool::Drawable : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRenderSize = 512;
    static constexpr int kTileQuality = 1;
    static constexpr int kQueuePriority = -2;
    static constexpr int kDefaultMode = KsHistogramBins::ColorStack;

    explicit Drawable(QWidget* parent = nullptr);
    ~Drawable() override;

    void setImage(const KsImageRef& image);
    const KsImageRef& image() const { return m_image; }
    KsRaster* raster() const { return m_raster.get(); }
    void clearPixmap();
    // The horizontal axis: 0 to 256 without an active layer or with a tone
    // stage at or below the active raster, else from the pixels.
    void valueRange(const KsChunkyData& pixels, float& lo, float& hi, KsReadLocker& locker) const;

    int mode() const { return m_mode; }
    QPixmap pixmap() const;
    const KsHistogramBins& bins() const { return m_bins; }
    KsRenderQueue* queue() const { return m_queue; }
    KsIconButton* menuButton() const { return m_menuButton; }
    KsMenu* modeMenu() const { return m_modeMenu; }
    QAction* modeAction(int mode) const { return m_modeActions[mode]; }
    // Renders submitted since construction.
    int requestCount() const { return m_requests; }

public slots:
    void invalidate();
    void renderHistogram(KsImageToPixmapRequest rq);

private slots:
    void showMenu();
    void modeChanged();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    KsRenderQueue* m_queue;
    QPixmap m_pixmap;
    mutable KsCriticalSection m_pixmapLock;
    int m_mode = kDefaultMode;
    KsImageRef m_image;
    KsRefPtr<KsRaster> m_raster;
    KsIconButton* m_menuButton;
    KsMenu* m_modeMenu;
    QActionGroup* m_modeGroup;
    QAction* m_modeActions[KsHistogramBins::ModeCount];
    KsHistogramBins m_bins;
    int m_requests = 0;
};

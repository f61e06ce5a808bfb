/*
 * Follows the active image and turns its pixels into a drawn histogram. The panel keeps one image
 * connected at a time and hands it to the drawing area, which submits a render request, bins the
 * buffer that comes back and draws the result into m_pixmap; paintEvent copies that to the screen.
 * New renders start only in invalidate(), where image, raster, mode, size, show and style changes
 * all end up. m_pixmap is shared under m_pixmapLock, and the image's rasters are read under the
 * image's read lock.
 */
#include "editor/KsHistogramTool.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "image/manager/KsImageManager.h"
#include "image/manager/KsRenderQueue.h"
#include "image/viewport/KsViewportRaster.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsLayer.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsStyleManager.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QSettings>

namespace {

// Read in the drawing area's constructor and written by modeChanged(); both must use the same key
// or the chosen mode is lost between sessions.
const char kModeKey[] = "editor/histogram/mode";

} // namespace

// --- KsHistogramTool ----------------------------------------------------------

KsHistogramTool::KsHistogramTool(QWidget* parent)
    : KsToolPanel(parent)
{
    setTitle(tr("Histogram"));
    setHelpPage(QStringLiteral("help/editor/histogram/overview.htm"));
    auto* inner = new KsVPane(this);
    inner->boxLayout()->setContentsMargins(ksScaled(2), ksScaled(2), ksScaled(2), 0);
    addWidget(inner);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(4);
    inner->addLayout(row);
    inner->addSpacing(ksScaled(4));
    m_drawable = new Drawable(inner);
    m_drawable->setMinimumWidth(ksScaled(64));
    m_drawable->setFixedHeight(ksScaled(90));
    // The area grows in width only, and renderHistogram() derives the number of bins from that
    // width.
    m_drawable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    inner->addWidget(m_drawable);
    inner->addSpacing(ksScaled(5));
    inner->addStretch();
    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::imageActivated, this, &KsHistogramTool::onImageActivated);
    connect(manager, qOverload<KsImageRef>(&KsImageManager::imageClosing), this, &KsHistogramTool::onImageClosing);
}

KsHistogramTool::~KsHistogramTool()
{
    // The drawing area is a child widget, deleted only later by the base class, so
    // disconnectImage() can still use m_drawable here.
    if (m_image)
        disconnectImage(m_image);
}

// Pixel changes go straight to the drawing area, raster changes through the panel. The invalidated
// regions are dropped, as invalidate() takes no argument: a change of any size renders the whole
// histogram again.
void KsHistogramTool::connectImage(const KsImageRef& image)
{
    KsReadLocker locker(image->lock());
    if (KsViewportRaster* viewport = image->viewportRaster())
        connect(viewport, qOverload<QList<KsRect>>(&KsViewportRaster::regionsInvalidated), m_drawable, &Drawable::invalidate,
                Qt::QueuedConnection);
    connect(image.get(), &KsImage::activeRasterChanged, this, &KsHistogramTool::onActiveRasterChanged,
            Qt::QueuedConnection);
}

void KsHistogramTool::disconnectImage(const KsImageRef& image)
{
    KsReadLocker locker(image->lock());
    if (KsViewportRaster* viewport = image->viewportRaster())
        disconnect(viewport, nullptr, m_drawable, nullptr);
    // The null signal and slot drop every connection from the image to the panel. Calls already
    // queued are still delivered, which is why onActiveRasterChanged() compares the image again.
    disconnect(image.get(), nullptr, this, nullptr);
}

void KsHistogramTool::onImageActivated(KsImageRef image)
{
    // Activating the image already shown neither disconnects nor connects, so its signals are not
    // connected twice and one change does not cause two calls.
    const KsImageRef previous = m_image;
    if (previous && previous != image)
        disconnectImage(previous);
    m_image = image;
    if (m_image && m_image != previous)
        connectImage(m_image);
    m_drawable->setImage(m_image);
}

void KsHistogramTool::onImageClosing(KsImageRef image)
{
    if (!m_image || image != m_image)
        return;
    // The drawing area lets go first: without a raster its invalidate() cancels the requests and
    // waits for the queue to fall idle. The panel's own reference is dropped last, since
    // disconnectImage() still needs the image.
    m_drawable->setImage(KsImageRef());
    disconnectImage(m_image);
    m_image = KsImageRef();
}

void KsHistogramTool::onActiveRasterChanged(KsImage* image)
{
    // Only the shown image is connected; it arrives queued, so it may have
    // been replaced or closed meanwhile.
    if (!m_image || image != m_image.get())
        return;
    // The same image is passed again on purpose: setImage() reads its active raster anew and
    // renders only if that differs from the one it holds.
    m_drawable->setImage(m_image);
}

// --- KsHistogramTool::Drawable ------------------------------------------------

KsHistogramTool::Drawable::Drawable(QWidget* parent)
    : QWidget(parent)
    , m_queue(new KsRenderQueue(QStringLiteral("Histogram")))
    , m_pixmap(64, 32)
    , m_menuButton(new KsIconButton(ksIconPath(QStringLiteral(":/images/right_arrow.png")), 16, this))
    , m_modeMenu(new KsMenu(this))
    , m_modeGroup(new QActionGroup(this))
{
    m_queue->setPriority(kQueuePriority);
    connect(m_queue, &KsRenderQueue::pixmapRendered, this, &Drawable::renderHistogram, Qt::QueuedConnection);
    KsWorkPool::instance()->addQueue(m_queue);
    m_menuButton->hide();
    connect(m_menuButton, &QAbstractButton::pressed, this, &Drawable::showMenu);
    m_modeGroup->setExclusive(true);
    for (int mode = 0; mode < KsHistogramBins::ModeCount; ++mode) {
        QAction* action = m_modeMenu->addAction(tr(KsHistogramBins::modeText(mode)));
        action->setCheckable(true);
        action->setData(mode);
        m_modeGroup->addAction(action);
        connect(action, &QAction::triggered, this, &Drawable::modeChanged);
        m_modeActions[mode] = action;
    }
    const int stored = QSettings().value(QLatin1String(kModeKey), kDefaultMode).toInt();
    // The mode indexes m_modeActions, so a stored value outside the range, such as -1 or
    // ModeCount, falls back to the default.
    m_mode = stored >= 0 && stored < KsHistogramBins::ModeCount ? stored : kDefaultMode;
    // setChecked() does not emit triggered, so this neither starts a render nor writes the setting
    // back.
    m_modeActions[m_mode]->setChecked(true);
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &Drawable::invalidate,
            Qt::QueuedConnection);
}

KsHistogramTool::Drawable::~Drawable()
{
    // The order matters: no request may be running when the queue leaves the pool, and the pool
    // must have given it up before it is deleted.
    m_queue->cancelAll(true);
    m_queue->waitForIdle();
    KsWorkPool::instance()->removeQueue(m_queue);
    delete m_queue;
    KsCriticalSectionLocker locker(m_pixmapLock);
    m_pixmap = QPixmap();
}

QPixmap KsHistogramTool::Drawable::pixmap() const
{
    KsCriticalSectionLocker locker(m_pixmapLock);
    return m_pixmap;
}

void KsHistogramTool::Drawable::setImage(const KsImageRef& image)
{
    KsRefPtr<KsRaster> raster;
    if (image) {
        KsReadLocker locker(image->lock());
        raster = image->activeRaster();
    }
    // Both are compared because one image can switch its active raster. A null image gives a null
    // raster, which sends invalidate() down its blank path.
    const bool changed = image != m_image || raster != m_raster;
    m_raster = raster;
    m_image = image;
    if (changed)
        invalidate();
}

void KsHistogramTool::Drawable::clearPixmap()
{
    KsCriticalSectionLocker locker(m_pixmapLock);
    m_pixmap.fill(KsStyleManager::instance()->backgroundColor());
}

// Older requests are cancelled even when no new one follows. Without a raster the area is blanked
// at once; while hidden nothing is submitted, so hidden panels cost no rendering.
void KsHistogramTool::Drawable::invalidate()
{
    m_queue->cancelAll(true);
    if (!m_raster) {
        m_queue->waitForIdle();
        if (isVisible()) {
            clearPixmap();
            update();
        }
        return;
    }
    if (!isVisible())
        return; // showEvent asks again
    KsImageToPixmapRequest rq;
    rq->setImage(m_image);
    // The render size does not depend on the widget's size; the width only enters later, when the
    // bins are counted.
    rq->setSize(kRenderSize);
    rq->setQuality(kTileQuality);
    m_queue->submit(KsWorkRequestBase(rq.body()));
    ++m_requests;
}

// The locker argument is not used: it makes the caller show that it holds the image's read lock
// while the layer is walked.
void KsHistogramTool::Drawable::valueRange(const KsChunkyData& pixels, float& lo, float& hi,
                                            KsReadLocker&) const
{
    lo = 0.0f;
    hi = 256.0f;
    KsLayer* layer = m_image ? m_image->activeLayer() : nullptr;
    if (!layer)
        return;
    const KsRaster* active = m_image->activeRaster();
    for (int i = 0; i < layer->rasterCount(); ++i) {
        const KsRaster* raster = layer->rasterAt(i);
        // The test comes before the break, so the active raster itself counts. With three rasters
        // and the active one at index 1, indices 0 and 1 are tested and index 2 has no influence.
        if (ksStageClassHas(raster->className(), &KsStageRow::histogramSource))
            return;
        if (raster == active)
            break;
    }
    KsHistogramBins::dataRange(pixels, lo, hi);
}

void KsHistogramTool::Drawable::renderHistogram(KsImageToPixmapRequest rq)
{
    // Cleared first, so a null request or one without a result leaves the plain background instead
    // of the previous image's histogram.
    clearPixmap();
    const KsRefPtr<KsChunkyData> pixels = rq.isNull() ? KsRefPtr<KsChunkyData>() : rq->result();
    if (!m_image || !pixels) {
        update();
        return;
    }
    // The size is copied out so that the binning below runs without the pixmap lock. The image's
    // lock is likewise taken in a scope of its own, and the two are not held together.
    QSize size;
    {
        KsCriticalSectionLocker locker(m_pixmapLock);
        size = m_pixmap.size();
    }
    float lo = 0.0f, hi = 256.0f;
    {
        KsReadLocker locker(m_image->lock());
        valueRange(*pixels, lo, hi, locker);
    }
    m_bins.bin(*pixels, KsHistogramBins::binCountFor(size.width()), lo, hi);
    {
        KsCriticalSectionLocker locker(m_pixmapLock);
        QPainter painter(&m_pixmap);
        // m_mode is read only now, so a mode chosen while the render was under way already applies
        // to it.
        m_bins.draw(painter, m_mode, m_pixmap.width(), m_pixmap.height(),
                    KsStyleManager::instance()->backgroundColor());
    }
    update();
}

void KsHistogramTool::Drawable::showMenu()
{
    // Centres the menu on the button's left edge: a menu 120 wide opens 60 to the left of it.
    const QPoint at = m_menuButton->mapToGlobal(QPoint(0, 0)) - QPoint(m_modeMenu->sizeHint().width() / 2, 0);
    m_modeMenu->exec(at);
}

void KsHistogramTool::Drawable::modeChanged()
{
    if (QAction* checked = m_modeGroup->checkedAction())
        m_mode = checked->data().toInt();
    invalidate();
    QSettings().setValue(QLatin1String(kModeKey), m_mode);
}

void KsHistogramTool::Drawable::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_image)
        return;
    // Placed anew at the top right on each entry, as the width may have changed since the last
    // one.
    m_menuButton->move(width() - m_menuButton->width(), 0);
    m_menuButton->show();
}

void KsHistogramTool::Drawable::leaveEvent(QEvent* event)
{
    m_menuButton->hide();
    QWidget::leaveEvent(event);
}

// A pixmap of another size, as on the first paint or after a resize, is replaced by a blank one
// and nothing is painted in this pass; the update() that follows the new render or the blanking
// brings the next paint. The lock's scope ends before invalidate(), which can take the same lock
// in clearPixmap() and can wait for the queue.
void KsHistogramTool::Drawable::paintEvent(QPaintEvent*)
{
    {
        KsCriticalSectionLocker locker(m_pixmapLock);
        if (m_pixmap.size() == size()) {
            QPainter painter(this);
            painter.drawPixmap(0, 0, m_pixmap);
            return;
        }
        m_pixmap = QPixmap(size());
        m_pixmap.fill(KsStyleManager::instance()->backgroundColor());
    }
    invalidate();
}

void KsHistogramTool::Drawable::showEvent(QShowEvent* event)
{
    // Qt already counts the widget as visible here, so the visibility test in invalidate() passes.
    QWidget::showEvent(event);
    invalidate();
}

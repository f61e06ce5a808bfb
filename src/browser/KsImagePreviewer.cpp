/*
 * Shows one image in a floating pane, fetched along one of three paths. showImage() sends an image
 * that is already loaded to the render queue and any other file to the browser queue; both answer
 * through queued slots, which check the answer against the wanted image or path before calling
 * setImage(). showCameraPreview() reads the embedded preview at once and calls setImage()
 * directly. setImage() stores the pixmap and sizes the pane, and the view's paint event, caught by
 * the event filter, draws it. stop() takes both queues out of service, so showImage() has to hook
 * up the one it needs each time.
 */
#include "browser/KsImagePreviewer.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkQueue.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsWorkPool.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "image/manager/KsRenderQueue.h"
#include "pixel/KsImageUtils.h"
#include "color/KsColorManager.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// The same size is asked of all three sources: the render queue, the browser queue and the
// embedded preview.
const int kPreviewSize = 1920;
const int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

} // namespace

KsImagePreviewer::KsImagePreviewer(QWidget* parent)
    : KsVPane(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    m_imageView = new QWidget(this);
    // The view is a plain QWidget, so its painting is done from here through eventFilter() and
    // paintView().
    m_imageView->installEventFilter(this);
    m_imageView->setFixedSize(ksScaled(300), ksScaled(200));
    m_titlePane = new KsVPane(this);
    m_titlePane->setObjectName(QStringLiteral("titlePane"));
    m_title = new QLabel(m_titlePane);
    m_title->setObjectName(QStringLiteral("title"));
    m_rightTitle = new QLabel(m_titlePane);
    m_rightTitle->setObjectName(QStringLiteral("right_title"));
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    titleRow->addWidget(m_rightTitle);
    m_titlePane->addLayout(titleRow);

    addWidget(m_titlePane);
    addSpacing(ksScaled(4));
    addStretch();
    auto* viewRow = new QHBoxLayout;
    viewRow->addSpacing(ksScaled(4));
    viewRow->addStretch();
    viewRow->addWidget(m_imageView);
    viewRow->addStretch();
    viewRow->addSpacing(ksScaled(4));
    addLayout(viewRow);
    addStretch();
    addSpacing(ksScaled(4));

    m_browserQueue = new KsBrowserWorkQueue(this);
    // Queued delivery means a result can still reach the slot after its request was cleared, which
    // is why the slots check m_waiting and what was wanted.
    connect(m_browserQueue,
            qOverload<QString, int, QImage, bool, bool, KsCachedProperties>(&KsBrowserWorkQueue::previewReady), this,
            &KsImagePreviewer::previewReady, Qt::QueuedConnection);
    // Created without a parent, so the destructor has to delete it.
    m_renderQueue = new KsRenderQueue(QStringLiteral("ImagePreviewer"));
    connect(m_renderQueue, &KsRenderQueue::qImageRendered, this, &KsImagePreviewer::onQImageRendered,
            Qt::QueuedConnection);
    adjustSize();
}

KsImagePreviewer::~KsImagePreviewer()
{
    // The order matters for the render queue: cancel, wait until it is idle, take it out of the
    // pool, then delete. Deleting it earlier could leave a running job or the pool with a dangling
    // pointer.
    m_browserQueue->clear(false);
    m_browserQueue->detach();
    KsWorkPool* pool = KsWorkPool::instance();
    pool->clearPreferredQueue();
    m_renderQueue->cancelAll(true);
    m_renderQueue->waitForIdle();
    pool->removeQueue(m_renderQueue);
    delete m_renderQueue;
    m_pixmap = QPixmap();
}

QString KsImagePreviewer::titleText() const
{
    return m_title->text();
}

QString KsImagePreviewer::rightTitleText() const
{
    return m_rightTitle->text();
}

int KsImagePreviewer::scaleFactor() const
{
    // Divides image pixels into widget units in setImage(): with a factor of 2, an image 1920
    // pixels wide asks for a view 960 wide.
    return (ksHighDpiMode() == 1 && ksRetinaEnabled()) ? 2 : 1;
}

QSize KsImagePreviewer::parentSize() const
{
    if (const QWidget* parent = parentWidget())
        return parent->size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : size();
}

QPoint KsImagePreviewer::pointerInParent() const
{
    // move() takes parent coordinates for a child widget and screen coordinates without a parent,
    // so the pointer is given in whichever applies.
    if (const QWidget* parent = parentWidget())
        return parent->mapFromGlobal(QCursor::pos());
    return QCursor::pos();
}

// Centres the pane on the pointer and keeps it the margin inside the
// parent; the placement once an image shows counts the margin into the
// centring as well.
void KsImagePreviewer::placeAround(int margin, int width, int height, bool marginInCentre)
{
    const QSize parent = parentSize();
    const QPoint c = pointerInParent();
    const int extra = marginInCentre ? margin : 0;
    int x = c.x() - (width + extra) / 2;
    // The lower bound is applied last and so wins when the pane does not fit. With a parent 500
    // wide, a pane of 480 and a margin of 20, the upper bound is 0 and x becomes 20.
    x = std::max(margin, std::min(x, parent.width() - width - margin));
    int y = c.y() - (height + extra) / 2;
    y = std::max(margin, std::min(y, parent.height() - height - margin));
    move(x, y);
}

void KsImagePreviewer::showImage(KsImageProxy img_proxy)
{
    if (!img_proxy)
        return;
    m_title->setText(img_proxy.filePath());
    m_rightTitle->clear();
    // The image's size is not known yet, so this uses the pane's present size; setImage() places
    // it again.
    placeAround(50, width(), height(), false);
    m_renderQueue->cancelAll(true);
    m_browserQueue->clear(false);
    showPlaceholder();

    m_waiting = true;
    m_wantedPath = img_proxy.filePath();
    m_wantedImage = img_proxy.image();
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    // An image in memory is rendered from there rather than read from its file. stop() removes the
    // queue from the pool, hence the addQueue() for each request.
    if (m_wantedImage) {
        KsImageToQImageRequest rq;
        rq->setImage(m_wantedImage);
        rq->setSize(kPreviewSize);
        rq->setProfile(profile);
        KsWorkPool* pool = KsWorkPool::instance();
        pool->addQueue(m_renderQueue);
        m_renderQueue->submit(KsWorkRequestBase(rq.body()));
        pool->setPreferredQueue(m_renderQueue);
        return;
    }
    // The id of -1 plays no part in matching the answer, since previewReady() ignores its id and
    // compares paths.
    auto* request = new KsBrowserPreviewRequest(m_wantedPath, -1);
    request->setPass(KsBrowserPreviewRequest::Quick, true);
    request->setWantedSize(kPreviewSize);
    request->setCellRect(QRectF());
    request->setColorProfile(profile);
    KsApplication* app = KsApplication::instance();
    if (app && app->browserWorkPool())
        m_browserQueue->attach(app->browserWorkPool());
    m_browserQueue->submit(request, 0, true);
}

void KsImagePreviewer::showPlaceholder()
{
    KsStyleManager* style = KsStyleManager::instance();
    // The size need not match the view, because paintView() centres the pixmap and only ever
    // scales it down.
    QPixmap placeholder(300, 200);
    placeholder.fill(style->backgroundColor());
    QPainter painter(&placeholder);
    painter.setPen(style->textPen());
    painter.setFont(style->labelFont());
    painter.drawText(placeholder.rect(), kCentred, tr("Please wait..."));
    painter.end();
    m_pixmap = placeholder;
    m_imageView->update();
}

// Read on the GUI thread; a file that cannot be read shows nothing.
void KsImagePreviewer::showCameraPreview(KsImageProxy proxy)
{
    if (!proxy)
        return;
    const QString path = proxy.filePath();
    QImage image;
    try {
        KsMetadata metadata;
        metadata.load(path, 0);
        image = loadEmbeddedPreview(metadata, path, kPreviewSize, KsColorManager::instance()->displayProfile());
        // A missing tag counts as 1, upright. Only 2 to 8 call for turning or mirroring, so an
        // out-of-range value leaves the image as it is.
        const int orientation = metadata.tiff.Orientation.isSet() ? int(metadata.tiff.Orientation.value) : 1;
        if (!image.isNull() && orientation >= 2 && orientation <= 8)
            image = ksOrientQImage(image, int(orientationFromTiff(unsigned(orientation))));
    } catch (const KsEx&) {
        image = QImage();
    }
    setImage(image, true, true);
}

void KsImagePreviewer::stop()
{
    // Clearing the flag makes both slots drop late results, so m_wantedPath can keep its old
    // value. Letting go of the image reference keeps a hidden pane from holding on to the image.
    // Unlike the destructor, this does not wait for a running render.
    m_waiting = false;
    m_wantedImage = KsImageRef();
    m_browserQueue->clear(false);
    m_browserQueue->detach();
    KsWorkPool* pool = KsWorkPool::instance();
    pool->clearPreferredQueue();
    m_renderQueue->cancelAll(true);
    pool->removeQueue(m_renderQueue);
}

void KsImagePreviewer::previewReady(QString image_path, int, QImage img, bool is_valid, bool is_proxy,
                                    KsCachedProperties)
{
    // The flag stays set after a match, so a further result for the same path replaces the one
    // shown.
    if (!m_waiting || image_path != m_wantedPath)
        return;
    setImage(img, is_valid, is_proxy);
}

void KsImagePreviewer::onQImageRendered(KsImageToQImageRequest rq)
{
    // Rendered results are matched by image reference, not by path.
    if (!m_waiting || !m_wantedImage || rq->image() != m_wantedImage)
        return;
    KsWorkPool::instance()->clearPreferredQueue();
    setImage(rq->qImage(), true, false);
}

void KsImagePreviewer::setImage(const QImage& image, bool current, bool proxy)
{
    // Only the picture is cleared here; the titles, the size and the position stay as they were.
    if (image.isNull()) {
        m_pixmap = QPixmap();
        m_imageView->update();
        return;
    }
    // Stale outranks proxy: an image that is both is marked only as stale.
    m_rightTitle->setText(!current ? tr("[Stale]") : proxy ? tr("[Proxy]") : QString());
    m_pixmap = QPixmap::fromImage(image);
    const int s = scaleFactor();
    const int iw = image.width();
    const int ih = image.height();
    const QSize parent = parentSize();
    const int pw = parent.width();
    const int ph = parent.height();
    // Shrinks to 95% of the parent's width, then to 90% of its height, keeping the proportions and
    // never enlarging. In a parent of 1000 by 800, an image of 1200 by 1800 at factor 1 first
    // becomes 950 by 1425, then 480 by 720. The second step only narrows it, so the width limit
    // still holds.
    int w = iw / s;
    int h = 0;
    if (pw * 95 / 100 < w) {
        w = pw * 95 / 100;
        h = w * ih / iw;
    } else {
        h = ih / s;
    }
    if (ph * 90 / 100 < h) {
        h = ph * 90 / 100;
        w = iw * h / ih;
    }
    m_imageView->setFixedSize(w, h);
    // The pane has a minimum size, so a small image gets a pane larger than its view, and the
    // stretches around the view centre it.
    const int width = std::max(ksScaled(400), w + ksScaled(16));
    const int height = std::max(ksScaled(300), h + m_titlePane->sizeHint().height() + ksScaled(16));
    setFixedSize(width, height);
    placeAround(20, width, height, true);
    m_imageView->update();
}

void KsImagePreviewer::paintView()
{
    QPainter painter(m_imageView);
    const QRect view = m_imageView->rect();
    // The background is filled first because the pixmap may not cover the view. The check after it
    // also keeps an empty view from causing a division by zero below.
    painter.fillRect(view, KsStyleManager::instance()->backgroundBrush());
    if (m_pixmap.isNull() || view.isEmpty())
        return;
    // The 1.0 stops any enlargement: a pixmap of 300 by 200 in a view of 600 by 400 is drawn at
    // its own size from (150, 100).
    const double f =
        std::max({double(m_pixmap.width()) / view.width(), double(m_pixmap.height()) / view.height(), 1.0});
    const int w = int(std::floor(m_pixmap.width() / f));
    const int h = int(std::floor(m_pixmap.height() / f));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(QRect((view.width() - w) / 2, (view.height() - h) / 2, w, h), m_pixmap);
}

bool KsImagePreviewer::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_imageView && event->type() == QEvent::Paint) {
        paintView();
        // Returning true keeps the event from the view itself, as its painting is already done.
        return true;
    }
    return KsVPane::eventFilter(object, event);
}

void KsImagePreviewer::leaveEvent(QEvent* event)
{
    KsVPane::leaveEvent(event);
    hide();
}

void KsImagePreviewer::mousePressEvent(QMouseEvent* event)
{
    KsVPane::mousePressEvent(event);
    hide();
}

void KsImagePreviewer::hideEvent(QHideEvent* event)
{
    KsVPane::hideEvent(event);
    // Qt also sends this event when an ancestor is hidden, so the work ends then too, without a
    // call to hide() on the pane.
    stop();
}

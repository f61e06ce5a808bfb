/*
 * Turns pointer events into colour readings. Each mouse handler lets the base tool see the event
 * first, then takes a mean pixel from sampleAt and passes it through checkClipped before it may
 * join m_samples. The list is emptied at a press, grows while the button is down and is emptied
 * again by an accepted release. Results go out through the three signals, the last of which
 * carries the final reading beside the median of the list.
 */
#include "editor/KsSampleTool.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "numerics/KsMathLists.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRaster.h"
#include "raster/KsRectContents.h"
#include "widgets/KsCursorFactory.h"

#include <algorithm>

KsSampleTool::KsSampleTool(QObject* parent)
    : KsEditorTool(KsCursorFactory::eyedropper(), parent)
{
    // Queued connections can carry a KsPixel argument only once the type is registered.
    qRegisterMetaType<KsPixel>("KsPixel");
}

KsSampleTool::~KsSampleTool() = default;

KsPixel KsSampleTool::sampleAt(const QPoint& point)
{
    KsViewport* v = viewport();
    if (!v || !m_sampleRaster)
        return KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
    // The added half maps the centre of the widget pixel instead of its corner.
    const KsPointF at = v->mapToImage(
        KsPointF(static_cast<float>(point.x()) + 0.5f, static_cast<float>(point.y()) + 0.5f), m_sampleRaster);
    const int cx = static_cast<int>(at.x);
    const int cy = static_cast<int>(at.y);
    const int h = m_sampleSize / 2;
    constexpr int kGrow = 8;
    KsRectContents contents;
    contents.kind = KsRectContents::Chunky;
    contents.level = 0;
    // With size 5 and cx 100, h is 2, the rect runs from 90 to 111 and the loop reads offsets 8 to
    // 12, image columns 98 to 102. Size 4 reads 98 to 101.
    contents.rect = KsRect(cx - h - kGrow, cy - h - kGrow, cx + h + kGrow + 1, cy + h + kGrow + 1);
    contents.edgeMode = 1; // replicate the nearest edge pixel
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> pixels;
    {
        KsReadLocker locker(m_sampleRaster->imageLock());
        pixels = m_sampleRaster->calcChunky(contents, status, locker);
    }
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    const int n = m_sampleSize;
    for (int y = 0; y < n && pixels && kGrow + y < pixels->height; ++y) {
        for (int x = 0; x < n && kGrow + x < pixels->width; ++x) {
            const KsPixel& p = *pixels->pixelAt(kGrow + y, kGrow + x);
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
            sum[3] += p.a;
        }
    }
    const double count = static_cast<double>(n) * static_cast<double>(n);
    return KsPixel(static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count),
                   static_cast<float>(sum[2] / count), static_cast<float>(sum[3] / count));
}

bool KsSampleTool::checkClipped(const KsPixel& s)
{
    // A limit of zero or less turns the check off, and alpha is not counted.
    if (m_clipLimit > 0.0f && std::max({s.r, s.g, s.b}) >= m_clipLimit) {
        if (!m_clipCursorShown) {
            m_clipCursorShown = true;
            setCursor(QCursor(Qt::ForbiddenCursor));
        }
        return true;
    }
    if (m_clipCursorShown) {
        m_clipCursorShown = false;
        setCursor(KsCursorFactory::eyedropper());
    }
    return false;
}

KsPixel KsSampleTool::medianOf(const QList<KsPixel>& samples)
{
    QList<float> channels[4];
    for (const KsPixel& p : samples) {
        channels[0] << p.r;
        channels[1] << p.g;
        channels[2] << p.b;
        channels[3] << p.a;
    }
    if (samples.isEmpty())
        return KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
    // Each channel is taken on its own, so the result need not be one of the samples: pure red,
    // green and blue together give 0 in all three.
    return KsPixel(ksMedian(channels[0]), ksMedian(channels[1]), ksMedian(channels[2]), ksMedian(channels[3]));
}

bool KsSampleTool::canSample() const { return !isInvalid() && isActive() && viewport(); }

void KsSampleTool::mousePress(const QPoint& point)
{
    KsEditorTool::mousePress(point);
    if (!canSample())
        return;
    // Every press starts a new drag, also a refused one, so that a drag
    // never mixes in the samples of an earlier one.
    m_samples.clear();
    const KsPixel s = sampleAt(point);
    if (checkClipped(s))
        return;
    m_samples.append(s);
    emit sampleStarted(s);
}

void KsSampleTool::mouseMove(const QPoint& point)
{
    KsEditorTool::mouseMove(point);
    // Sampling comes before the button test so that the cursor also follows clipping while the
    // pointer only hovers.
    const KsPixel s = sampleAt(point);
    const bool refused = checkClipped(s);
    if (refused || !buttonDown() || !canSample())
        return;
    m_samples.append(s);
    emit sampleUpdated(s);
}

void KsSampleTool::mouseRelease(const QPoint& point)
{
    KsEditorTool::mouseRelease(point);
    if (!canSample())
        return;
    const KsPixel s = sampleAt(point);
    if (checkClipped(s))
        return;
    m_samples.append(s);
    const KsPixel median = medianOf(m_samples);
    // The list is emptied before the signal, so a slot that reads samples() finds it empty.
    m_samples.clear();
    emit sampleFinished(s, median);
}

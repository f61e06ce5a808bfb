/*
 * Lays a colour chart over the image in the viewer and lets the mouse drag its four corners and
 * exclude single patches. The chart holds its corners in image coordinates; mouse input is mapped
 * from widget to image, painting the other way round. Moves decide which corner or patch is under
 * the pointer, and presses and drags act on that remembered choice. Code that moves the chart must
 * then call updateChartRect, because repaints cover just the rectangle stored there. Placements
 * pass from one chart to the next through QSettings.
 */
#include "profiler/KsProfilerTool.h"

#include "core/KsReadLocker.h"
#include "image/viewport/KsViewport.h"
#include "color/KsColorManager.h"
#include "processing/profiles/KsColorChart.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "widgets/KsCursorFactory.h"

#include <QPainter>
#include <QPolygonF>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// Corners closer than this (image pixels) make a placement unusable.
constexpr float kMinCornerDistance = 100.0f;
// How far from a handle (widget pixels) the mouse still picks it.
constexpr float kHandleReach = 10.0f;
// A handle's arms reach 10 pixels from the corner and its pen adds 2 more, so 16 lets a handle on
// the chart's edge be repainted whole.
constexpr int kRepaintMargin = 16;

QString cornerKey(const char* axis, int i)
{
    return QStringLiteral("editor/profiler_tool/chart_%1%2").arg(QLatin1String(axis)).arg(i);
}

float distance(const KsPointF& a, const KsPointF& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

KsProfilerTool::KsProfilerTool(QObject* parent) : KsEditorTool(KsCursorFactory::arrow(), parent) {}

// --- Attaching -----------------------------------------------------------------

void KsProfilerTool::setChart(KsColorChart* chart, KsRaster* raster)
{
    // Must run before m_chart and the raster change: it stores the outgoing chart's corners, which
    // initialCorners reads back for the new one. The outgoing chart must therefore still exist
    // during this call.
    saveCorners();
    m_chart = chart;
    setRaster(raster);
    m_activeCorner = -1;
    m_hoveredPatch = -1;
    if (!chart || !raster)
        return;
    resetPatches();
    KsReadLocker locker(raster->imageCore()->lock());
    const float w = float(raster->levelWidth(0));
    const float h = float(raster->levelHeight(0));
    placeCorners(initialCorners(w, h));
    if (isActive()) {
        m_chart->resetTargets();
        locker.unlock();
        updateChartRect();
    }
}

// The patch state lives in the chart, which may have been attached before, so exclusions and
// measurements from earlier use are wiped here.
void KsProfilerTool::resetPatches()
{
    for (int i = 0; i < m_chart->sampleCount(); ++i) {
        KsColorSample& patch = m_chart->sample(i);
        patch.resetState();
        patch.setExcluded(false);
        patch.resetTarget();
        patch.setMeasured(KsPixel(128.0f, 128.0f, 128.0f, 256.0f));
    }
}

// Stored corners are image pixels, not fractions, so those from a larger image are clamped to this
// one. At 1000 x 800, corners stored at (3400, 500) and (3600, 500) both become (1000, 500); their
// distance is 0, so all four defaults are used: (150, 120), (850, 120), (850, 680) and (150, 680).
KsProfilerTool::Corners KsProfilerTool::initialCorners(float w, float h) const
{
    const Corners defaults{KsPointF(0.15f * w, 0.15f * h), KsPointF(0.85f * w, 0.15f * h),
                           KsPointF(0.85f * w, 0.85f * h), KsPointF(0.15f * w, 0.85f * h)};
    QSettings settings;
    Corners saved;
    for (int i = 0; i < 4; ++i) {
        const double x = settings.value(cornerKey("x", i), double(defaults[i].x)).toDouble();
        const double y = settings.value(cornerKey("y", i), double(defaults[i].y)).toDouble();
        saved[i] = KsPointF(std::clamp(float(x), 0.0f, w), std::clamp(float(y), 0.0f, h));
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (distance(saved[i], saved[j]) < kMinCornerDistance)
                return defaults;
    return saved;
}

void KsProfilerTool::placeCorners(const Corners& c)
{
    m_chart->setCorners(c[0], c[1], c[2], c[3]);
}

void KsProfilerTool::saveCorners() const
{
    if (!m_chart || !raster())
        return;
    QSettings settings;
    for (int i = 0; i < 4; ++i) {
        settings.setValue(cornerKey("x", i), double(m_chart->corner(i).x));
        settings.setValue(cornerKey("y", i), double(m_chart->corner(i).y));
    }
}

// Compares in widget pixels, so the reach is the same at any zoom. Where two handles overlap, the
// lower index wins.
int KsProfilerTool::cornerAt(const KsPointF& widgetPoint) const
{
    if (!m_chart || !viewport())
        return -1;
    for (int i = 0; i < 4; ++i) {
        const QPointF at = toWidget(m_chart->corner(i));
        if (distance(KsPointF(float(at.x()), float(at.y())), widgetPoint) <= kHandleReach)
            return i;
    }
    return -1;
}

// --- The tool interface --------------------------------------------------------

void KsProfilerTool::activate(KsRasterViewer* viewer)
{
    KsEditorTool::activate(viewer);
    if (m_chart) {
        m_chart->resetTargets();
        updateChartRect();
    }
    repaint();
}

void KsProfilerTool::deactivate()
{
    saveCorners();
    KsEditorTool::deactivate();
    repaint();
}

void KsProfilerTool::invalidate()
{
    KsEditorTool::invalidate();
    repaint();
}

void KsProfilerTool::refresh()
{
    KsEditorTool::refresh();
    updateChartRect();
    repaint();
}

void KsProfilerTool::mousePress(const QPoint& point)
{
    KsEditorTool::mousePress(point);
    // Toggles the patch that the last mouseMove found. Over a handle that is -1, so grabbing a
    // corner leaves the patch beneath it alone.
    if (m_chart && m_hoveredPatch >= 0 && m_hoveredPatch < m_chart->sampleCount()) {
        KsColorSample& patch = m_chart->sample(m_hoveredPatch);
        patch.setExcluded(!patch.isExcluded());
        repaint();
    }
}

void KsProfilerTool::mouseMove(const QPoint& point)
{
    KsEditorTool::mouseMove(point);
    QWidget* widget = displayWidget();
    if (!m_chart || !widget || !viewport())
        return;
    const QRect g = widget->geometry();
    // QRect::right() is left + width - 1, so the upper bound equals the width, 800 for a widget
    // 800 wide. A dragged corner thus stays in view when the pointer leaves the widget.
    const KsPointF clamped(float(std::clamp(point.x(), 0, g.right() - g.left() + 1)),
                           float(std::clamp(point.y(), 0, g.bottom() - g.top() + 1)));
    // The corner is not looked up again during a drag, so a fast move or another handle on the way
    // cannot drop or swap it.
    if (buttonDown() && m_activeCorner >= 0) {
        // Kept because updateChartRect overwrites it; repainting the union of both rectangles also
        // erases the chart at its old place.
        const KsRect before = m_repaintRect;
        Corners c{m_chart->corner(0), m_chart->corner(1), m_chart->corner(2), m_chart->corner(3)};
        c[m_activeCorner] = viewport()->mapToImage(clamped, raster());
        placeCorners(c);
        updateChartRect();
        repaintAfter(before);
        return;
    }
    const int corner = cornerAt(clamped);
    if (corner != m_activeCorner) {
        m_activeCorner = corner;
        m_hoveredPatch = -1;
        repaint();
    }
    if (m_activeCorner >= 0)
        return;
    const KsPoint at = widgetToImage(point);
    const int patch = m_chart->patchAt(KsPointF(float(at.x), float(at.y)));
    if (patch != m_hoveredPatch) {
        m_hoveredPatch = patch;
        repaint();
    }
}

void KsProfilerTool::mouseRelease(const QPoint& point)
{
    KsEditorTool::mouseRelease(point);
    repaint();
    // Sent on every release, even after a click that merely toggled a patch, so a receiver cannot
    // conclude that the corners changed.
    emit chartMoved();
}

// --- Rotating ------------------------------------------------------------------

void KsProfilerTool::rotateChart90()
{
    if (!m_chart)
        return;
    const KsRect before = m_repaintRect;
    m_chart->rotate90();
    updateChartRect();
    repaintAfter(before);
}

void KsProfilerTool::rotateChart180()
{
    if (!m_chart)
        return;
    const KsRect before = m_repaintRect;
    m_chart->rotate180();
    updateChartRect();
    repaintAfter(before);
}

// --- Repainting ----------------------------------------------------------------

void KsProfilerTool::updateChartRect()
{
    KsViewport* view = viewport();
    if (!m_chart || !view)
        return;
    float left = m_chart->corner(0).x, right = left;
    float top = m_chart->corner(0).y, bottom = top;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, m_chart->corner(i).x);
        right = std::max(right, m_chart->corner(i).x);
        top = std::min(top, m_chart->corner(i).y);
        bottom = std::max(bottom, m_chart->corner(i).y);
    }
    // Halves round up, below zero too: 10.5 gives 11 and -2.5 gives -2.
    const auto round = [](float v) { return int32_t(std::floor(v + 0.5f)); };
    const KsRect image(round(left), round(top), round(right), round(bottom));
    const KsRect mapped = view->mapRectFromImage(image, raster());
    m_repaintRect = KsRect(mapped.left - kRepaintMargin, mapped.top - kRepaintMargin, mapped.right + kRepaintMargin,
                           mapped.bottom + kRepaintMargin);
}

// Uses the rectangle as last stored; updateChartRect leaves it unchanged when there is no chart or
// viewport.
void KsProfilerTool::repaint() const
{
    updateViewerRect(m_repaintRect);
}

void KsProfilerTool::repaintAfter(const KsRect& before) const
{
    updateViewerRect(KsRect::united(before, m_repaintRect));
}

// --- Drawing -------------------------------------------------------------------

QPointF KsProfilerTool::toWidget(const KsPointF& imagePoint) const
{
    const KsPointF p = viewport()->mapFromImage(imagePoint, raster());
    return QPointF(p.x, p.y);
}

void KsProfilerTool::paint(QPainter* painter, const QRect&)
{
    if (isInvalid() || !isActive() || !displayWidget() || !viewport() || !m_chart || !raster())
        return;
    painter->save();
    // One pen passes through all the helpers and keeps what the last one set, so each must set the
    // width, style and colour it depends on. Handles are drawn last to lie above the patches.
    QPen pen(kWhite, 2);
    for (int i = 0; i < m_chart->sampleCount(); ++i)
        paintPatch(painter, pen, m_chart->sample(i), i == m_hoveredPatch);
    for (int i = 0; i < 4; ++i)
        drawCornerHandle(painter, pen, m_chart->corner(i), i == m_activeCorner);
    painter->restore();
}

void KsProfilerTool::paintPatch(QPainter* painter, QPen& pen, const KsColorSample& patch, bool hovered) const
{
    QPolygonF outline, area;
    for (const KsPointF& p : patch.polygon())
        outline << toWidget(p);
    for (const KsPointF& p : patch.innerPolygon())
        area << toWidget(p);
    // The cross joins points 0-2 and 1-3, so the inner polygon needs four, and first() below needs
    // a non-empty outline.
    if (outline.isEmpty() || area.size() < 4)
        return;
    // Copied before the closing point is added: drawPolygon closes the shape itself, drawPolyline
    // does not.
    QPolygonF fill = area;
    outline << outline.first();
    area << area.first();

    const bool crossed = !patch.isEnabled() || patch.isExcluded();
    const auto drawCross = [&] {
        painter->drawLine(area[0], area[2]);
        painter->drawLine(area[1], area[3]);
    };
    const QColor light = hovered ? kRed : kWhite;
    pen.setWidth(patch.isFlatField() ? 1 : 2);
    pen.setStyle(Qt::SolidLine);
    pen.setColor(light);
    if (crossed) {
        // An excluded patch is crossed in the outline's colour, one that is merely disabled in
        // red.
        pen.setColor(patch.isExcluded() ? light : kRed);
        painter->setPen(pen);
        drawCross();
        pen.setColor(light);
    }
    painter->setPen(pen);
    painter->drawPolyline(outline);

    // Dots over the solid line make it two-coloured, black on white or green on red when hovered,
    // so it shows on bright and dark image areas alike.
    pen.setStyle(Qt::DotLine);
    pen.setColor(hovered ? kGreen : kBlack);
    painter->setPen(pen);
    if (crossed)
        drawCross();
    painter->drawPolyline(outline);

    // A flat-field patch stays unfilled and the image shows through. Disabled or excluded patches
    // also get the clip mark if they are clipped; otherwise they show the cross alone.
    if (patch.isEnabled() && !patch.isExcluded() && !patch.isClipped()) {
        if (!patch.isFlatField()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(KsColorManager::instance()->toDisplayColor(patch.target()));
            painter->drawPolygon(fill, Qt::OddEvenFill);
            painter->setBrush(Qt::NoBrush);
        }
    } else if (patch.isClipped()) {
        drawClipMark(painter, pen, patch);
    }
}

void KsProfilerTool::drawClipMark(QPainter* painter, QPen& pen, const KsColorSample& patch) const
{
    const KsRectF& b = patch.bounds();
    const QPointF a = toWidget(KsPointF(b.x1, b.y1));
    const QPointF c = toWidget(KsPointF(b.x2, b.y2));
    const QRectF box = QRectF(a, c).normalized();
    // A target luminance of 49.9 gives a white letter, 50 a black one.
    pen.setColor(patch.target().luminance() < 50.0f ? kWhite : kBlack);
    painter->setPen(pen);
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("C"));
}

void KsProfilerTool::drawCornerHandle(QPainter* painter, QPen& pen, const KsPointF& corner, bool active) const
{
    const QPointF at = toWidget(corner);
    const double x = at.x(), y = at.y();
    const auto line = [&](double x1, double y1, double x2, double y2) {
        painter->drawLine(int(x1), int(y1), int(x2), int(y2));
    };
    pen.setWidth(4);
    pen.setStyle(Qt::SolidLine);
    pen.setColor(active ? kRed : kWhite);
    painter->setPen(pen);
    line(x - 10, y, x + 10, y);
    line(x, y - 10, x, y + 10);
    // The tips and the centre point get the second colour. Coordinates are truncated to int: at x
    // = 100 the left tip runs from 90 to 91 (from 91.5), the right one from 108 to 110.
    pen.setColor(active ? kGreen : kBlack);
    painter->setPen(pen);
    line(x - 10, y, x - 8.5, y);
    line(x + 8.5, y, x + 10, y);
    line(x, y - 10, x, y - 8.5);
    line(x, y + 8.5, x, y + 10);
    painter->drawPoint(int(x), int(y));
}

/*
 * Lets the user drag guide lines over an image, with each point held both as a source position and
 * as a view position. setRaster() records the source raster and its size, from which default lines
 * and the shortest chord are worked out. Hovering picks the nearest point, a press grabs it, and a
 * drag moves its view position within limits and then maps the view points back to the source.
 * Changes that begin with source points, such as setLines() and addLine(), go the other way
 * through mapLinesToView(). Both mappings hold the image's read lock.
 */
#include "editor/KsDistortionTool.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "raster/KsRaster.h"
#include "widgets/KsCursorFactory.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

float lengthOf(const KsPointF& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

} // namespace

KsDistortionTool::KsDistortionTool(QObject* parent)
    : KsEditorTool(KsCursorFactory::arrow(), parent)
{
}

KsDistortionTool::~KsDistortionTool() = default;

// Hover and selection are dropped first, as they index points seen on the previous raster. The
// source size has to be stored before addLine(), which lays its line out from it. Without a source
// no line is added and the old size stays.
void KsDistortionTool::setRaster(KsRaster* raster)
{
    KsEditorTool::setRaster(raster);
    m_hoveredLine = -1;
    m_hoveredPoint = -1;
    m_selectedLine = -1;
    if (!raster) {
        m_sourceRaster = nullptr;
        return;
    }
    KsReadLocker locker(raster->imageLock());
    m_sourceRaster = raster->source();
    if (!m_sourceRaster)
        return;
    m_sourceWidth = m_sourceRaster->levelWidth(0);
    m_sourceHeight = m_sourceRaster->levelHeight(0);
    addLine();
}

void KsDistortionTool::setLines(const QList<Line>& lines)
{
    m_lines = lines;
    // Copying the source points gives both lists the same length, which the mapping relies on to
    // reach every point. With no raster set, the view points simply keep these source coordinates.
    for (Line& line : m_lines)
        line.viewPoints = line.sourcePoints;
    // A hover that still names an existing point survives the replacement; otherwise it is
    // cleared, because the mouse handlers index m_lines with it.
    if (m_hoveredLine >= m_lines.size()
        || (m_hoveredLine >= 0 && m_hoveredPoint >= m_lines[m_hoveredLine].viewPoints.size())) {
        m_hoveredLine = -1;
        m_hoveredPoint = -1;
    }
    mapLinesToView();
}

void KsDistortionTool::addLine()
{
    Line line;
    // The current count serves as the index, so the third line is made with index 2 and lands two
    // steps below the first.
    makeDefaultLine(line, m_lines.size());
    m_lines.append(line);
    m_selectedLine = m_lines.size() - 1;
    setLines(m_lines);
}

// Removes the selected line, or the last one if none is selected; an empty list stays empty. The
// selection is cleared afterwards, since the old index would now name a different line.
void KsDistortionTool::deleteLine()
{
    QList<Line> remaining = m_lines;
    if (m_selectedLine >= 0 && m_selectedLine < remaining.size())
        remaining.removeAt(m_selectedLine);
    else if (!remaining.isEmpty())
        remaining.removeLast();
    setLines(remaining);
    m_selectedLine = -1;
}

void KsDistortionTool::clearLines() { setLines(QList<Line>()); }

void KsDistortionTool::makeDefaultLine(Line& line, int index) const
{
    line.sourcePoints.clear();
    line.viewPoints.clear();
    // New lines step down by a tenth of the height from a third of it; the
    // index wraps after seven lines so that every default line lies inside
    // the image.
    const int k = ((index % kDefaultPoints) + kDefaultPoints) % kDefaultPoints;
    const float w = static_cast<float>(m_sourceWidth);
    // For a 6000 by 4000 source, index 2 gives y = 800 + 1333.3 = 2133.3 and index 6 gives 3733.3.
    // The points run from x = 750 to 5250 in steps of 750, leaving an eighth of the width free at
    // either side.
    const float y = static_cast<float>(static_cast<double>(k * m_sourceHeight) / 10.0)
        + static_cast<float>(m_sourceHeight / 3.0);
    for (int i = 1; i <= kDefaultPoints; ++i)
        line.sourcePoints.append(KsPointF(static_cast<float>(i) * (w * 0.125f), y));
    line.viewPoints = line.sourcePoints;
}

void KsDistortionTool::mapLinesToView()
{
    KsRaster* view = raster();
    if (!m_lines.isEmpty() && view) {
        KsReadLocker locker(view->imageLock());
        for (Line& line : m_lines) {
            for (int i = 0; i < line.sourcePoints.size() && i < line.viewPoints.size(); ++i)
                line.viewPoints[i] = ksMapPointFromUpstream(line.sourcePoints[i], m_sourceRaster, view, locker);
        }
    }
    // Repaints even when there is nothing to map, so that lines just cleared vanish from the
    // viewer.
    updateViewer();
}

// Counterpart of mapLinesToView(), to be called after view points have been edited; otherwise the
// next mapping to the view would overwrite the edit. It asks for no repaint, since source points
// are not drawn.
void KsDistortionTool::mapLinesToSource()
{
    KsRaster* view = raster();
    if (m_lines.isEmpty() || !view)
        return;
    KsReadLocker locker(view->imageLock());
    for (Line& line : m_lines) {
        for (int i = 0; i < line.sourcePoints.size() && i < line.viewPoints.size(); ++i)
            line.sourcePoints[i] = ksMapPointToUpstream(line.viewPoints[i], m_sourceRaster, view, locker);
    }
}

// Changes view points only, so the caller must follow with mapLinesToSource(). Indices out of
// range are ignored.
void KsDistortionTool::setViewPoint(int lineIndex, int index, const KsPointF& position, bool straighten)
{
    if (lineIndex < 0 || lineIndex >= m_lines.size())
        return;
    QList<KsPointF>& points = m_lines[lineIndex].viewPoints;
    const int n = points.size();
    if (n == 0 || index < 0 || index >= n)
        return;
    points[index] = position;
    if (!straighten || n <= 2)
        return;
    const KsPointF first = points.first();
    const KsPointF last = points.last();
    // The chord already includes the new position of a moved endpoint. With seven points from
    // (100, 50) to (700, 50), point 1 goes to (200, 50) and point 3 to the middle at (400, 50).
    for (int j = 1; j <= n - 2; ++j)
        points[j] = first + (last - first) * (static_cast<float>(j) / static_cast<float>(n - 1));
}

// --- Events ------------------------------------------------------------------

void KsDistortionTool::activate(KsRasterViewer* viewer)
{
    KsEditorTool::activate(viewer);
    updateViewer();
}

void KsDistortionTool::deactivate()
{
    KsEditorTool::deactivate();
    updateViewer();
}

void KsDistortionTool::invalidate() { KsEditorTool::invalidate(); }

void KsDistortionTool::refresh()
{
    KsEditorTool::refresh();
    updateViewer();
}

// Remembers where the grabbed point was, not where the pointer is. dragTo() adds the pointer's
// total movement to it, so a point grabbed from some distance does not jump to the pointer.
void KsDistortionTool::mousePress(const QPoint& point)
{
    KsEditorTool::mousePress(point);
    if (m_hoveredLine >= 0 && m_hoveredPoint >= 0 && m_hoveredLine < m_lines.size()
        && m_hoveredPoint < m_lines[m_hoveredLine].viewPoints.size()) {
        m_selectedLine = m_hoveredLine;
        m_grab = m_lines[m_hoveredLine].viewPoints[m_hoveredPoint];
    } else {
        m_selectedLine = -1;
        m_grab = KsPointF(0.0f, 0.0f);
    }
}

void KsDistortionTool::mouseMove(const QPoint& point)
{
    KsEditorTool::mouseMove(point);
    // Hovering is not re-evaluated while a button is down, so a drag stays with its point even
    // when it passes closer to another.
    if (buttonDown())
        dragTo(point);
    else
        pointAt(point);
}

void KsDistortionTool::mouseRelease(const QPoint& point)
{
    KsEditorTool::mouseRelease(point);
    updateViewer();
    emit changed();
}

// A double-click away from the points starts over with one line. Clearing comes first so that
// addLine() counts zero lines and uses the topmost default position.
void KsDistortionTool::mouseDoubleClick(const QPoint&)
{
    if (m_hoveredLine >= 0 && m_hoveredPoint >= 0)
        return;
    clearLines();
    addLine();
}

KsPointF KsDistortionTool::toWidget(const KsPointF& viewPoint) const
{
    KsViewport* v = viewport();
    return v ? v->mapFromImage(viewPoint, raster()) : viewPoint;
}

void KsDistortionTool::pointAt(const QPoint& point)
{
    if (!viewport())
        return;
    const KsPointF pointer(static_cast<float>(point.x()), static_cast<float>(point.y()));
    // Also the fallback for a distance that is not finite: it then equals the best so far and
    // loses the strict comparison. Of two points equally far away, the earlier one wins.
    long long best = 999999999;
    int bestLine = -1, bestPoint = -1;
    for (int l = 0; l < m_lines.size(); ++l) {
        const QList<KsPointF>& points = m_lines[l].viewPoints;
        for (int i = 0; i < points.size(); ++i) {
            const double d = std::floor(static_cast<double>(lengthOf(toWidget(points[i]) - pointer)) + 0.5);
            // The cap keeps the conversion to an integer in range.
            const long long rounded = std::isfinite(d) ? static_cast<long long>(std::min(d, 1e12)) : best;
            if (rounded < best) {
                best = rounded;
                bestLine = l;
                bestPoint = i;
            }
        }
    }
    // Distances are in widget coordinates and rounded: 100.4 becomes 100 and still hovers, 100.5
    // becomes 101 and does not.
    if (best > kHoverDistance) {
        bestLine = -1;
        bestPoint = -1;
    }
    if (bestLine != m_hoveredLine || bestPoint != m_hoveredPoint) {
        m_hoveredLine = bestLine;
        m_hoveredPoint = bestPoint;
        updateViewer();
    }
}

// An interior point moves only at right angles to the chord: the proposed position is projected
// onto the normal through its current position, then held within a limit around its evenly spaced
// place on the chord.
KsPointF KsDistortionTool::dragInterior(const Line& line, int index, const KsPointF& proposed) const
{
    const QList<KsPointF>& points = line.viewPoints;
    const int n = points.size();
    const KsPointF first = points.first();
    const KsPointF last = points.last();
    const KsPointF current = points[index];
    const KsPointF normal(-(last.y - first.y), last.x - first.x);
    KsPointF p = ksProjectOntoLine(proposed, current, current + normal);
    const float t = static_cast<float>(index) / static_cast<float>(n - 1);
    const KsPointF base = first + (last - first) * t;
    // The limit is widest in the middle and shrinks towards the ends. On a chord of 600 with seven
    // points, point 3 may deviate by 90 and point 1 by about 52.
    const float limit = std::sqrt(1.0f - 2.0f * std::fabs(0.5f - t)) * kDeviation * lengthOf(last - first);
    const float deviation = lengthOf(p - base);
    // Being above a limit that is at least zero, the deviation cannot be zero in the division.
    if (deviation > limit)
        p = base + (p - base) * (limit / deviation);
    return p;
}

KsPointF KsDistortionTool::dragEndpoint(const Line& line, int index, const KsPointF& proposed) const
{
    const QList<KsPointF>& points = line.viewPoints;
    const KsPointF other = index == 0 ? points.last() : points.first();
    const KsPointF offset = proposed - other;
    // Dropped exactly onto the other endpoint there is no direction to
    // push it away in: it stays where it was, with its non-zero chord.
    if (offset.x == 0.0f && offset.y == 0.0f)
        return points[index];
    float dist = lengthOf(offset);
    if (!(dist > 1.0f))
        dist = 1.0f;
    // A small image lowers the minimum: with a shorter side of 600 it is 150 instead of 200.
    const float shortest = std::min(kShortestChord, static_cast<float>(std::min(m_sourceWidth, m_sourceHeight)) * 0.25f);
    // Pushes the endpoint outwards along its own direction. With a minimum of 200 and a distance
    // of 50 the factor is 3, which adds 150 and ends at 200.
    if (shortest > dist)
        return proposed + offset * (shortest / dist - 1.0f);
    return proposed;
}

void KsDistortionTool::dragTo(const QPoint& point)
{
    if (m_hoveredLine < 0 || m_hoveredPoint < 0 || m_hoveredLine >= m_lines.size())
        return;
    const Line& line = m_lines[m_hoveredLine];
    const int n = line.viewPoints.size();
    KsViewport* v = viewport();
    QWidget* widget = displayWidget();
    if (m_hoveredPoint >= n || !v || !widget)
        return;
    // Clamping to the widget stops the point at the viewer's edge when the pointer leaves it.
    const float x = static_cast<float>(std::clamp(point.x(), 0, widget->width()));
    const float y = static_cast<float>(std::clamp(point.y(), 0, widget->height()));
    const KsPointF p = v->mapToImage(KsPointF(x, y), raster());
    const KsPointF d = p - pressImagePointF();
    const KsPointF proposed = m_grab + d;
    if (m_hoveredPoint > 0 && m_hoveredPoint < n - 1) {
        setViewPoint(m_hoveredLine, m_hoveredPoint, dragInterior(line, m_hoveredPoint, proposed), false);
    } else {
        // Small endpoint moves keep the line's bend; beyond about 31.6 image pixels from the press
        // the interior is laid straight. A move of (30, 10) gives exactly 1000 and does not
        // straighten, (30, 11) does.
        const bool straighten = d.x * d.x + d.y * d.y > kStraightenDistance2;
        setViewPoint(m_hoveredLine, m_hoveredPoint, dragEndpoint(line, m_hoveredPoint, proposed), straighten);
    }
    mapLinesToSource();
    updateViewer();
}

// --- Painting ----------------------------------------------------------------

void KsDistortionTool::paint(QPainter* painter, const QRect&)
{
    if (!isActive() || !displayWidget() || !raster() || !painter)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (int l = 0; l < m_lines.size(); ++l) {
        const QList<KsPointF>& points = m_lines[l].viewPoints;
        const bool selected = l == m_selectedLine;
        if (points.size() > 1) {
            const KsPointF a = toWidget(points.first());
            const KsPointF b = toWidget(points.last());
            const QLineF chord(a.x, a.y, b.x, b.y);
            // The solid line lies under a dotted one of contrasting colour, so the chord shows on
            // both light and dark areas. Pen width 0 stays one pixel wide under any painter
            // scaling.
            painter->setPen(QPen(selected ? QColor(255, 255, 0) : QColor(255, 255, 255), 0));
            painter->drawLine(chord);
            painter->setPen(QPen(selected ? QColor(255, 0, 0) : QColor(0, 0, 0), 0, Qt::DotLine));
            painter->drawLine(chord);
        }
        for (int i = 0; i < points.size(); ++i) {
            QColor colour(255, 255, 0);
            if (l == m_hoveredLine && i == m_hoveredPoint)
                colour = i > 0 && i < points.size() - 1 ? QColor(0, 255, 0) : QColor(255, 0, 0);
            drawMarker(painter, toWidget(points[i]), colour);
        }
    }
}

void KsDistortionTool::drawMarker(QPainter* painter, const KsPointF& position, const QColor& colour) const
{
    const qreal x = position.x, y = position.y;
    painter->setPen(QPen(colour, 1));
    painter->drawLine(QLineF(x - 10, y, x + 10, y));
    painter->drawLine(QLineF(x, y - 10, x, y + 10));
    // The black dot is wider than the coloured one drawn over it, which leaves a dark rim around
    // the marker.
    painter->setPen(QPen(QColor(0, 0, 0), 10));
    painter->drawPoint(QPointF(x, y));
    painter->setPen(QPen(colour, 6));
    painter->drawPoint(QPointF(x, y));
}

/*
 * Keeps a crop rectangle in raster pixels and reshapes it from mouse drags, given rectangles and
 * mode changes. Hovering picks a handle, a press records the rectangle and the grabbed point, and
 * dragTo() hands the pointer to the rule of the current mode. The rectangle setters go through
 * setMode() instead, which refits the rectangle. Both paths rebuild the handles and update the
 * viewer before they emit changed(), so a listener reads a finished state. Aspects and display
 * rectangles are converted to tool coordinates before they meet the limit.
 */
#include "editor/KsCropTool.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "raster/KsRaster.h"
#include "widgets/KsCursorFactory.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Ties go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int roundHalfUp(float value)
{
    return int(std::floor(value + 0.5f));
}

// The nearer half of a span about its centre line: the longer side is
// cut to the shorter one's length.
void makeSymmetric(float centre, float& low, float& high)
{
    // With centre 50, low 0 and high 70 the upper half is the shorter one (20 against 50), so low
    // becomes 30 and the span 30 to 70.
    if (high - centre > centre - low)
        high = 2.0f * centre - low;
    else
        low = 2.0f * centre - high;
}

} // namespace

KsCropTool::KsCropTool(QObject* parent) : KsEditorTool(KsCursorFactory::arrow(), parent)
{
    m_cropRect &= KsRect(0, 0, m_rasterWidth, m_rasterHeight);
    updateHandles();
    updateViewer();
    emit changed();
}

KsCropTool::~KsCropTool() = default;

// --- The tool interface --------------------------------------------------------

void KsCropTool::activate(KsRasterViewer* viewer)
{
    KsEditorTool::activate(viewer);
    updateViewer();
}

void KsCropTool::deactivate()
{
    KsEditorTool::deactivate();
    updateViewer();
}

void KsCropTool::invalidate()
{
    KsEditorTool::invalidate();
}

void KsCropTool::refresh()
{
    KsEditorTool::refresh();
    updateViewer();
}

void KsCropTool::mousePress(const QPoint& point)
{
    if (!viewport())
        return;
    KsEditorTool::mousePress(point);
    // Drags of the whole rectangle are computed from this copy, not from the previous step, so a
    // pointer that overshoots the limit and returns brings the rectangle back in step with it.
    m_pressRect = m_cropRect;
    if (m_activeHandle >= 0)
        m_grabPoint = handle(m_activeHandle);
    // The press already counts as a drag of zero length, so the mode's limits apply and changed()
    // is emitted even if the pointer does not move.
    dragTo(point);
}

void KsCropTool::mouseMove(const QPoint& point)
{
    KsEditorTool::mouseMove(point);
    if (!viewport())
        return;
    // The handle stays fixed while the button is down; hit testing during a drag would switch
    // handles as the pointer passes another one.
    if (isPressed()) {
        dragTo(point);
        return;
    }
    const int hit = handleAt(point);
    if (hit == m_activeHandle)
        return;
    m_activeHandle = hit;
    updateViewer();
    setCursor(hit < 0 ? KsCursorFactory::scroll() : KsCursorFactory::arrow());
}

void KsCropTool::mouseRelease(const QPoint& point)
{
    if (!viewport())
        return;
    KsEditorTool::mouseRelease(point);
    m_lastWidth = m_cropRect.width();
    m_lastHeight = m_cropRect.height();
    updateViewer();
    emit changed();
}

void KsCropTool::mouseDoubleClick(const QPoint&)
{
    // Acts only in the inner region; near a handle the double click is ignored.
    if (m_activeHandle >= 0)
        return;
    m_cropRect = m_defaultRect;
    updateHandles();
    // Refits the default rectangle, so in a fixed mode the result can differ from the default.
    setMode(m_mode, m_aspectWidth, m_aspectHeight);
    m_lastWidth = m_cropRect.width();
    m_lastHeight = m_cropRect.height();
}

// --- State ---------------------------------------------------------------------

void KsCropTool::setRaster(KsRaster* raster)
{
    KsEditorTool::setRaster(raster);
    m_activeHandle = -1;
    // With null, the sizes, the limit and the crop rectangle keep their last values.
    if (!raster)
        return;
    {
        // The lock must be released before setMode() below: its conversions read the viewport's
        // raster first and lock the image after that, and holding the image here would reverse the
        // order.
        KsReadLocker locker(raster->imageLock());
        m_rasterWidth = raster->levelCount() > 0 ? raster->levelWidth(0) : 0;
        m_rasterHeight = raster->levelCount() > 0 ? raster->levelHeight(0) : 0;
    }
    // Replaces any narrower limit, so setLimitRect() has to come after setRaster().
    m_limitRect = KsRect(0, 0, m_rasterWidth, m_rasterHeight);
    updateHandles();
    setMode(m_mode, m_aspectWidth, m_aspectHeight);
}

void KsCropTool::setMode(Mode mode, int width, int height)
{
    // Mode and aspect are stored before the fit because fitToMode() and aspectInTool() read them
    // from the members.
    m_mode = mode;
    m_aspectWidth = width;
    m_aspectHeight = height;
    fitToMode();
    updateHandles();
    updateViewer();
    emit changed();
}

// The rectangle is refitted to the current mode, so cropRect() may afterwards differ from the one
// passed in.
void KsCropTool::setCropRect(const KsRect& rect)
{
    m_cropRect = rect;
    updateHandles();
    setMode(m_mode, m_aspectWidth, m_aspectHeight);
}

KsRect KsCropTool::displayCropRect() const
{
    return rectToDisplay(m_cropRect);
}

void KsCropTool::setDisplayCropRect(const KsRect& rect)
{
    m_cropRect = rectFromDisplay(rect);
    updateHandles();
    setMode(m_mode, m_aspectWidth, m_aspectHeight);
}

void KsCropTool::moveDisplayTopLeft(int x, int y)
{
    const KsRect d = displayCropRect();
    const KsRect image = rectToDisplay(KsRect(0, 0, m_rasterWidth, m_rasterHeight));
    // On an image 1000 wide, a crop 300 wide asked to start at 900 is put at 700. The outer max
    // decides last, so a crop wider than the image starts at 0.
    const int nx = std::max(0, std::min(x, image.width() - d.width()));
    const int ny = std::max(0, std::min(y, image.height() - d.height()));
    // Both corners shift by the same amount, which keeps the display size. The setter then refits:
    // the fixed modes clamp to the limit, Unconstrained to the raster alone.
    setDisplayCropRect(KsRect(nx, ny, d.right + nx - d.left, d.bottom + ny - d.top));
}

void KsCropTool::setLimitRect(const KsRect& rect)
{
    m_limitRect = rect;
}

void KsCropTool::setDefaultRect(const KsRect& rect)
{
    m_defaultRect = rect;
    m_lastWidth = rect.width();
    m_lastHeight = rect.height();
}

// Must run after each change of m_cropRect: the hit test and the drag rules read the stored
// points, not the rectangle. Midpoints are whole pixels, so a side from 0 to 101 has its handle at
// 50.
void KsCropTool::updateHandles()
{
    const KsRect& r = m_cropRect;
    const int midX = (r.left + r.right) / 2;
    const int midY = (r.top + r.bottom) / 2;
    m_handles = {KsPoint(r.left, r.top),     KsPoint(midX, r.top),    KsPoint(r.right, r.top),
                 KsPoint(r.right, midY),     KsPoint(r.right, r.bottom), KsPoint(midX, r.bottom),
                 KsPoint(r.left, r.bottom),  KsPoint(r.left, midY)};
}

// --- Coordinates -----------------------------------------------------------------

// Up: from the tool's raster to the shown one; down: the reverse. The
// viewport's raster is read before the image's lock is taken, since the
// viewport's lock comes first.
KsRect KsCropTool::mapChain(const KsRect& rect, bool up) const
{
    KsViewport* view = viewport();
    KsRaster* shown = view ? view->viewportRaster() : nullptr;
    // Without a raster or a shown raster the rectangle passes through unchanged, so display and
    // tool coordinates then coincide.
    if (!raster() || !shown)
        return rect;
    // One hold covers both corners, so they are mapped through the same state of the chain.
    KsReadLocker locker(shown->imageLock());
    auto map = [&](int x, int y) {
        const KsPointF p{float(x), float(y)};
        return up ? ksMapPointFromUpstream(p, raster(), shown, locker) : ksMapPointToUpstream(p, raster(), shown, locker);
    };
    const KsPointF a = map(rect.left, rect.top);
    const KsPointF b = map(rect.right, rect.bottom);
    // Corners are rounded separately, so a size can depend on the position: at a scale of 0.5, 0
    // to 3 becomes 0 to 2, while 1 to 4 becomes 1 to 2.
    return KsRect(roundHalfUp(a.x), roundHalfUp(a.y), roundHalfUp(b.x), roundHalfUp(b.y));
}

KsRect KsCropTool::rectToDisplay(const KsRect& rect) const
{
    return mapChain(rect, true);
}

KsRect KsCropTool::rectFromDisplay(const KsRect& rect) const
{
    return mapChain(rect, false);
}

QSize KsCropTool::sizeToDisplay(int width, int height) const
{
    // Maps a rectangle at the origin and takes the difference of its corners, so an offset in the
    // chain drops out apart from rounding.
    const KsRect r = rectToDisplay(KsRect(0, 0, width, height));
    return QSize(r.width(), r.height());
}

QSize KsCropTool::aspectInTool() const
{
    const KsRect r = rectFromDisplay(KsRect(0, 0, m_aspectWidth, m_aspectHeight));
    // A ratio needs both sides; a degenerate aspect counts as one pixel.
    return QSize(std::max(1, r.width()), std::max(1, r.height()));
}

QPoint KsCropTool::toWidget(const KsPoint& point) const
{
    KsViewport* view = viewport();
    if (!view)
        return QPoint(point.x, point.y);
    const KsPoint p = view->mapFromImage(point, raster());
    return QPoint(p.x, p.y);
}

KsRect KsCropTool::rectToWidget(const KsRect& rect) const
{
    KsViewport* view = viewport();
    return view ? view->mapRectFromImage(rect, raster()) : rect;
}

// --- Hit test and drags ------------------------------------------------------------

int KsCropTool::handleAt(const QPoint& point) const
{
    int nearest = -1;
    int best = 999999999;
    for (int i = 0; i < 8; ++i) {
        const QPoint w = toWidget(handle(i));
        const double dx = double(w.x() - point.x());
        const double dy = double(w.y() - point.y());
        const int distance = int(std::sqrt(dx * dx + dy * dy));
        // The strict comparison lets the lower index win a tie, which also covers distances that
        // are equal after truncation to whole pixels.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    KsRect inner = rectToWidget(m_cropRect);
    // The border belonging to the handles is 15 percent of the shorter side: a rectangle of 400 by
    // 200 on screen loses 30 pixels on each side, leaving an inner region of 340 by 140.
    const int shrink = 15 * std::min(inner.width(), inner.height()) / 100;
    inner = KsRect(inner.left + shrink, inner.top + shrink, inner.right - shrink, inner.bottom - shrink);
    return inner.contains(point.x(), point.y()) ? -1 : nearest;
}

void KsCropTool::dragTo(const QPoint& point)
{
    KsViewport* view = viewport();
    QWidget* widget = displayWidget();
    if (!view || !widget)
        return;
    // A pointer that leaves the widget during a drag is held at its border; width() and height()
    // themselves are allowed, one past the last pixel.
    const KsPoint clamped(std::clamp(point.x(), 0, widget->width()), std::clamp(point.y(), 0, widget->height()));
    const KsPoint p = view->mapToImage(clamped, raster());
    if (m_activeHandle < 0) {
        moveRect(p);
    } else {
        const KsPoint press = pressImagePoint();
        // The handle moves by the pointer's travel and does not jump to the pointer: grabbed at
        // 100 with the press at 103, it is at 147 when the pointer reaches 150.
        const KsPoint h(m_grabPoint.x + p.x - press.x, m_grabPoint.y + p.y - press.y);
        switch (m_mode) {
        case Unconstrained:
            resizeFree(h);
            break;
        case FixedSize:
            moveFixedSize(h);
            break;
        case FixedRatio:
            resizeFixedRatio(h);
            break;
        }
    }
    updateHandles();
    updateViewer();
    emit changed();
}

void KsCropTool::moveRect(const KsPoint& p)
{
    const KsRect& L = m_limitRect;
    const KsPoint press = pressImagePoint();
    const int width = m_pressRect.width();
    const int height = m_pressRect.height();
    // With a limit of 0 to 100, a rectangle 30 wide that started at 50 and is moved by 40 stops at
    // 70. If it is wider than the limit, the left edge wins and the right one overhangs; the size
    // is kept.
    const int left = std::max(L.left, std::min(m_pressRect.left + p.x - press.x, L.right - width));
    const int top = std::max(L.top, std::min(m_pressRect.top + p.y - press.y, L.bottom - height));
    m_cropRect = KsRect(left, top, left + width, top + height);
}

// The edges are set one by one, as the limit and the minimum size decide:
// on the left and top the limit wins, on the right and bottom the size.
void KsCropTool::resizeFree(const KsPoint& h)
{
    const KsRect& L = m_limitRect;
    KsRect& c = m_cropRect;
    // A copy of the handle's position before this step; comparing it with the edges tells which of
    // them the handle drags. A middle handle matches neither edge of its axis: between 10 and 18
    // it sits at 14, so that axis stays as it is.
    const KsPoint current = handle(m_activeHandle);
    if (current.x <= c.left)
        c.left = std::max(L.left, std::min(h.x, c.right - kMinSize));
    else if (current.x >= c.right - 1)
        c.right = std::max(c.left + kMinSize, std::min(h.x, L.right));
    // With a limit of 0 to 100, a bottom edge at 5 gives a top of 0 and a height of 5, below
    // kMinSize, whereas a top at 96 pushes the bottom to 104, past the limit.
    if (current.y <= c.top)
        c.top = std::max(L.top, std::min(h.y, c.bottom - kMinSize));
    else if (current.y >= c.bottom - 1)
        c.bottom = std::max(c.top + kMinSize, std::min(h.y, L.bottom));
}

void KsCropTool::moveFixedSize(const KsPoint& h)
{
    const KsRect& L = m_limitRect;
    const KsPoint current = handle(m_activeHandle);
    // The point h holds the travel since the press, so subtracting the handle's present position
    // leaves just the part not yet applied.
    int dx = h.x - current.x;
    int dy = h.y - current.y;
    // Middle handles slide the rectangle along one axis: top and bottom vertically, left and right
    // horizontally. Corners move it both ways.
    if (m_activeHandle == 1 || m_activeHandle == 5)
        dx = 0;
    else if (m_activeHandle == 3 || m_activeHandle == 7)
        dy = 0;
    const QSize size = aspectInTool();
    const int left = std::max(L.left, std::min(m_cropRect.left + dx, L.right - size.width()));
    const int top = std::max(L.top, std::min(m_cropRect.top + dy, L.bottom - size.height()));
    // A size larger than the limit is cut to it: 300 in a limit of 0 to 200 gives left 0 and right
    // 200.
    m_cropRect = KsRect(left, top, std::min(left + size.width(), L.right), std::min(top + size.height(), L.bottom));
}

void KsCropTool::resizeFixedRatio(const KsPoint& h)
{
    m_cropRect = fixedRatioRect(m_activeHandle, h);
}

// Works in floats and rounds once at the end. The side opposite the handle stays put, a middle
// handle also keeps the centre line, and the ratio sets the other dimension. The result is
// returned, not stored, so fitToMode() can use the same rule without a drag.
KsRect KsCropTool::fixedRatioRect(int handle, const KsPoint& h) const
{
    const float m = float(kMinSize);
    const float Ll = float(m_limitRect.left), Lt = float(m_limitRect.top);
    const float Lr = float(m_limitRect.right), Lb = float(m_limitRect.bottom);
    const QSize ratio = aspectInTool();
    const float rw = float(ratio.width()), rh = float(ratio.height());
    const float hx = float(h.x), hy = float(h.y);
    // The edges opposite the dragged handle, clamped.
    const float R = std::max(m, std::min(Lr, float(m_cropRect.right)));
    const float B = std::max(m, std::min(Lb, float(m_cropRect.bottom)));
    const float X = std::max(Ll, std::min(Lr - m, float(m_cropRect.left)));
    const float T = std::max(Lt, std::min(Lb - m, float(m_cropRect.top)));
    // Dragged extents towards the near (left, top) or far (right, bottom)
    // side.
    const float widthLeft = R - std::max(Ll, std::min(R - m, hx));
    const float widthRight = std::max(X + m, std::min(Lr, hx)) - X;
    const float heightUp = B - std::max(Lt, std::min(B - m, hy));
    const float heightDown = std::max(T + m, std::min(Lb, hy)) - T;

    float left = float(m_cropRect.left), top = float(m_cropRect.top);
    float right = float(m_cropRect.right), bottom = float(m_cropRect.bottom);
    if (handle % 2 == 0) {
        const bool toLeft = handle == 0 || handle == 6;
        const bool upward = handle == 0 || handle == 2;
        const float W1 = toLeft ? widthLeft : widthRight;
        const float H1 = upward ? heightUp : heightDown;
        // The width that the dragged height asks for, and below it the height that the dragged
        // width asks for.
        const float Wh = std::max(m, H1 * rw / rh);
        const float Hw = std::max(m, W1 * rh / rw);
        // The candidate with the larger area wins. At a ratio of 2:1, a drag to 100 by 80 offers
        // 160 by 80 or 100 by 50, so the height decides.
        const bool heightDriven = Wh * H1 > W1 * Hw;
        // The fixed corner.
        const float fx = toLeft ? R : X;
        const float fy = upward ? B : T;
        float width = 0.0f, height = 0.0f;
        if (heightDriven) {
            // The dragged height was clamped above, so here the derived width is. Recomputing the
            // height from the clamped width keeps the ratio: with 120 pixels available, 160 by 80
            // becomes 120 by 60.
            const float edge = toLeft ? std::max(Ll, R - Wh) : std::min(Lr, X + Wh);
            width = toLeft ? fx - edge : edge - fx;
            height = width * rh / rw;
        } else {
            const float edge = upward ? std::max(Lt, B - Hw) : std::min(Lb, T + Hw);
            height = upward ? fy - edge : edge - fy;
            width = height * rw / rh;
        }
        left = toLeft ? fx - width : fx;
        right = toLeft ? fx : fx + width;
        top = upward ? fy - height : fy;
        bottom = upward ? fy : fy + height;
    } else if (handle == 1 || handle == 5) {
        const float H1 = handle == 1 ? heightUp : heightDown;
        const float W = std::max(m, H1 * rw / rh);
        const float cx = float((m_cropRect.left + m_cropRect.right) / 2);
        float x0 = std::max(Ll, cx - W * 0.5f);
        float x1 = std::min(Lr, x0 + W);
        // At 2:1 with a dragged height of 80, the width is 160; around a centre of 60 in a limit
        // of 0 to 300 the span is first 0 to 160, then 0 to 120. The height computed from it is
        // 60.
        makeSymmetric(cx, x0, x1);
        const float H = std::max(m, (x1 - x0) * rh / rw);
        left = x0;
        right = x1;
        top = handle == 1 ? B - H : T;
        bottom = handle == 1 ? B : T + H;
    } else {
        const float W1 = handle == 7 ? widthLeft : widthRight;
        // The same rule with the axes exchanged: the dragged width sets the height, which is
        // centred and cut to the limit before the width is derived from it again.
        const float H = std::max(m, W1 * rh / rw);
        const float cy = float((m_cropRect.top + m_cropRect.bottom) / 2);
        float y0 = std::max(Lt, cy - H * 0.5f);
        float y1 = std::min(Lb, y0 + H);
        makeSymmetric(cy, y0, y1);
        const float W = std::max(m, (y1 - y0) * rw / rh);
        top = y0;
        bottom = y1;
        left = handle == 7 ? R - W : X;
        right = handle == 7 ? R : X + W;
    }
    return KsRect(roundHalfUp(left), roundHalfUp(top), roundHalfUp(right), roundHalfUp(bottom));
}

void KsCropTool::fitToMode()
{
    const KsRect& L = m_limitRect;
    switch (m_mode) {
    case Unconstrained:
        // This mode is cut to the raster, not to the limit, which takes effect at the next drag.
        // The early return also keeps the active handle.
        m_cropRect &= KsRect(0, 0, m_rasterWidth, m_rasterHeight);
        return;
    case FixedSize: {
        const QSize size = aspectInTool();
        const int left = std::max(L.left, std::min(m_cropRect.left, L.right - size.width()));
        const int top = std::max(L.top, std::min(m_cropRect.top, L.bottom - size.height()));
        m_cropRect =
            KsRect(left, top, std::min(left + size.width(), L.right), std::min(top + size.height(), L.bottom));
        break;
    }
    case FixedRatio:
        // The top edge's rule: the bottom edge, the height and the centre
        // line stay, the width follows the ratio.
        m_cropRect = fixedRatioRect(1, KsPoint((m_cropRect.left + m_cropRect.right) / 2, m_cropRect.top));
        break;
    }
    // The fixed modes may have moved the handles away from the pointer; the next mouse move
    // without a button picks one again.
    m_activeHandle = -1;
}

// --- Painting ------------------------------------------------------------------------

void KsCropTool::paint(QPainter* painter, const QRect&)
{
    if (!isActive() || !displayWidget() || !raster())
        return;
    const KsRect& r = m_cropRect;
    const KsRect C = rectToWidget(KsRect(r.left, r.top, r.right + 1, r.bottom + 1));
    const KsRect I = rectToWidget(KsRect(0, 0, m_rasterWidth + 1, m_rasterHeight + 1));
    painter->save();
    const QBrush surround(QColor(24, 24, 24, 192));
    auto fill = [&](int x0, int y0, int x1, int y1) {
        // A QRect made from two points includes both of them. The bands therefore stop one row
        // before the next begins, since overlapping translucent fills would show darker.
        painter->fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), surround);
    };
    fill(I.left, I.top, I.right, C.top - 1);
    fill(I.left, C.top, C.left, C.bottom - 1);
    fill(C.right, C.top, I.right, C.bottom - 1);
    fill(I.left, C.bottom, I.right, I.bottom);

    // The first corner is repeated because drawPolyline() does not close the shape.
    const QPoint outline[] = {QPoint(C.left, C.top), QPoint(C.right, C.top), QPoint(C.right, C.bottom),
                              QPoint(C.left, C.bottom), QPoint(C.left, C.top)};
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter->drawPolyline(outline, 5);
    // White dots over the solid black line keep the outline visible on dark and light images.
    painter->setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter->drawPolyline(outline, 5);

    for (int i = 0; i < 8; ++i)
        drawHandle(painter, toWidget(handle(i)), i == m_activeHandle);
    painter->restore();
}

void KsCropTool::drawHandle(QPainter* painter, const QPoint& point, bool active)
{
    // The black dot is 10 wide and the one over it 6, which leaves a dark rim of 2 around the
    // handle.
    painter->setPen(QPen(Qt::black, 10));
    painter->drawPoint(point);
    painter->setPen(QPen(active ? QColor(0, 255, 0) : QColor(Qt::white), 6));
    painter->drawPoint(point);
}

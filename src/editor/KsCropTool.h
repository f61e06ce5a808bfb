#pragma once

#include "editor/KsEditorTool.h"
#include "numerics/KsPoint.h"
#include "numerics/KsRect.h"

#include <QSize>

#include <array>

class QPainter;

// The interactive crop rectangle that the crop control installs in a
// raster viewer: the rectangle over the uncropped image with a shaded
// surround and eight handles, moved and resized by dragging, kept inside
// a limit rectangle under one of three modes. The tool only holds the
// rectangle and emits changed(); its control reads it back and writes the
// crop parameter.
//
// Coordinates: the crop, limit and default rectangles and the handles are
// in tool coordinates, pixels of the tool's raster (setRaster). The aspect
// (the ratio in fixed-ratio mode, the size in fixed-size mode) is in
// display coordinates, those of the raster the viewport shows, which sits
// above the tool's raster and includes the display orientation. Drags
// arrive in widget coordinates. Conversions through the raster chain hold
// the image's read lock for their duration. GUI thread only.
//
// Handles run clockwise from the top-left corner: 0 (left, top), 1 (mid,
// top), 2 (right, top), 3 (right, mid), 4 (right, bottom), 5 (mid,
// bottom), 6 (left, bottom), 7 (left, mid); even indices are corners.
class KsCropTool : public KsEditorTool
{
    Q_OBJECT

public:
    enum Mode { Unconstrained = 0, FixedSize = 1, FixedRatio = 2 };

    // The smallest side a drag leaves, in tool pixels.
    static constexpr int kMinSize = 8;

    explicit KsCropTool(QObject* parent = nullptr);
    ~KsCropTool() override;

    void activate(KsRasterViewer* viewer) override;
    void deactivate() override;
    void invalidate() override;
    void refresh() override;
    void mousePress(const QPoint& point) override;
    void mouseMove(const QPoint& point) override;
    void mouseRelease(const QPoint& point) override;
    void mouseDoubleClick(const QPoint& point) override;
    void paint(QPainter* painter, const QRect& rect) override;

    // Takes the raster's level-0 size (under its image's read lock) and
    // makes the whole raster the limit; null only clears.
    void setRaster(KsRaster* raster);
    // Stores mode and aspect (display coordinates) and fits the rectangle.
    void setMode(Mode mode, int width, int height);
    Mode mode() const { return m_mode; }
    int aspectWidth() const { return m_aspectWidth; }
    int aspectHeight() const { return m_aspectHeight; }
    // The size at the last button release, or the default rectangle's.
    int lastWidth() const { return m_lastWidth; }
    int lastHeight() const { return m_lastHeight; }

    const KsRect& cropRect() const { return m_cropRect; }
    void setCropRect(const KsRect& rect);
    KsRect displayCropRect() const;
    void setDisplayCropRect(const KsRect& rect);
    // Moves the rectangle's top-left corner in display coordinates, kept
    // on the raster; the limit plays no part until the mode fits again.
    void moveDisplayTopLeft(int x, int y);
    const KsRect& limitRect() const { return m_limitRect; }
    // Nothing is clamped again until the next drag or mode change.
    void setLimitRect(const KsRect& rect);
    const KsRect& defaultRect() const { return m_defaultRect; }
    // Also makes its size the last size.
    void setDefaultRect(const KsRect& rect);

    KsRect rectToDisplay(const KsRect& rect) const;
    KsRect rectFromDisplay(const KsRect& rect) const;
    QSize sizeToDisplay(int width, int height) const;

    int activeHandle() const { return m_activeHandle; }
    KsPoint handle(int index) const { return m_handles[size_t(index)]; }
    // The handle under the widget point, or -1 inside the inner region,
    // where a drag moves the whole rectangle.
    int handleAt(const QPoint& point) const;

signals:
    void changed();

private:
    void updateHandles();
    // The mode's constraints applied to the rectangle.
    void fitToMode();
    void dragTo(const QPoint& point);
    void moveRect(const KsPoint& p);
    void resizeFree(const KsPoint& h);
    void moveFixedSize(const KsPoint& h);
    void resizeFixedRatio(const KsPoint& h);
    // The fixed-ratio rule for a handle dragged to h.
    KsRect fixedRatioRect(int handle, const KsPoint& h) const;
    // The aspect as a size in tool coordinates (never below 1 by 1).
    QSize aspectInTool() const;
    KsRect mapChain(const KsRect& rect, bool up) const;
    QPoint toWidget(const KsPoint& point) const;
    KsRect rectToWidget(const KsRect& rect) const;
    static void drawHandle(QPainter* painter, const QPoint& point, bool active);

    KsRect m_cropRect;
    KsRect m_limitRect;
    KsRect m_defaultRect;
    KsRect m_pressRect;
    KsPoint m_grabPoint;
    std::array<KsPoint, 8> m_handles{};
    int m_activeHandle = -1;
    int m_rasterWidth = 0;
    int m_rasterHeight = 0;
    Mode m_mode = Unconstrained;
    int m_aspectWidth = 1;
    int m_aspectHeight = 1;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
};

#pragma once

#include "editor/KsEditorTool.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"

#include <array>

class KsColorChart;
class KsColorSample;
class KsRaster;
class QPainter;

// The tool with which a colour-chart template is laid over a photographed
// chart. Four corner handles (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left of the chart) span the quadrilateral in which the chart
// places its patches; the tool draws the patches, lets the corners be
// dragged, excludes a patch on a click and turns the template. Corners are
// image coordinates of the attached raster's level 0 and are remembered in
// the settings store from one run to the next.
//
// The chart and the raster belong to the profiler dialog, which measures
// the patches; the tool only changes a patch's excluded flag and resets
// the patches when a chart is attached. GUI thread only.
class KsProfilerTool : public KsEditorTool
{
    Q_OBJECT

public:
    explicit KsProfilerTool(QObject* parent = nullptr);

    // Saves the corners of the chart attached so far, then attaches this
    // one (null, null detaches): every patch reset, the corners read from
    // the settings, clamped to the raster, or the defaults at 15 % and 85 %.
    void setChart(KsColorChart* chart, KsRaster* raster);
    KsColorChart* chart() const { return m_chart; }
    // The corner whose widget position lies within 10 pixels of the point,
    // the lowest index first; -1 when none or without a chart.
    int cornerAt(const KsPointF& widgetPoint) const;
    int activeCorner() const { return m_activeCorner; }
    // The patch under the cursor; -1 when none.
    int hoveredPatch() const { return m_hoveredPatch; }
    // The chart's bounds on the display widget, grown by 16 pixels.
    const KsRect& repaintRect() const { return m_repaintRect; }
    // Writes the four corners under "editor/profiler_tool/chart_x%1" and
    // "chart_y%1"; nothing without a chart and a raster.
    void saveCorners() const;

    void activate(KsRasterViewer* viewer) override;
    void deactivate() override;
    void invalidate() override;
    void refresh() override;
    void mousePress(const QPoint& point) override;
    void mouseMove(const QPoint& point) override;
    void mouseRelease(const QPoint& point) override;
    void paint(QPainter* painter, const QRect& rect) override;

public slots:
    void rotateChart90();
    void rotateChart180();

signals:
    // On every button release over the viewer while the tool is installed.
    void chartMoved();

private:
    using Corners = std::array<KsPointF, 4>;

    void resetPatches();
    Corners initialCorners(float width, float height) const;
    void placeCorners(const Corners& corners);
    void updateChartRect();
    void repaint() const;
    void repaintAfter(const KsRect& before) const;
    QPointF toWidget(const KsPointF& imagePoint) const;
    void paintPatch(QPainter* painter, QPen& pen, const KsColorSample& patch, bool hovered) const;
    void drawClipMark(QPainter* painter, QPen& pen, const KsColorSample& patch) const;
    void drawCornerHandle(QPainter* painter, QPen& pen, const KsPointF& corner, bool active) const;

    KsColorChart* m_chart = nullptr;
    KsRect m_repaintRect;
    int m_activeCorner = -1;
    int m_hoveredPatch = -1;
};

#pragma once

#include "editor/KsEditorTool.h"
#include "numerics/KsPointF.h"

#include <QColor>
#include <QList>

class KsRaster;

// Guide lines over the image: rows of seven points that the user drags
// onto features that should be straight. Points are kept in source
// coordinates (the tool raster's source, before the distortion stage),
// which are stored, and in view coordinates (the tool raster, after the
// correction), which are drawn and dragged. The tool writes no parameter;
// it emits changed() at every button release, and its owner stores the
// lines.
class KsDistortionTool : public KsEditorTool
{
    Q_OBJECT
public:
    struct Line
    {
        QList<KsPointF> sourcePoints;
        QList<KsPointF> viewPoints;
    };

    // Points of a default line, and the limits of a drag.
    static constexpr int kDefaultPoints = 7;
    static constexpr int kHoverDistance = 100;
    static constexpr float kDeviation = 0.15f;
    static constexpr float kShortestChord = 200.0f;
    static constexpr float kStraightenDistance2 = 1000.0f;

    explicit KsDistortionTool(QObject* parent = nullptr);
    ~KsDistortionTool() override;

    void setRaster(KsRaster* raster);
    QList<Line> lines() const { return m_lines; }
    void setLines(const QList<Line>& lines);
    void addLine();
    void deleteLine();
    void clearLines();
    void mapLinesToView();
    void mapLinesToSource();
    void makeDefaultLine(Line& line, int index) const;
    // Places one view point; with straighten, every interior point moves
    // evenly onto the chord between the endpoints.
    void setViewPoint(int line, int index, const KsPointF& position, bool straighten);

    int hoveredLine() const { return m_hoveredLine; }
    int hoveredPoint() const { return m_hoveredPoint; }
    int selectedLine() const { return m_selectedLine; }
    KsPointF grabPosition() const { return m_grab; }
    KsRaster* sourceRaster() const { return m_sourceRaster; }
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }

    void activate(KsRasterViewer* viewer) override;
    void deactivate() override;
    void invalidate() override;
    void refresh() override;
    void mousePress(const QPoint& point) override;
    void mouseMove(const QPoint& point) override;
    void mouseRelease(const QPoint& point) override;
    void mouseDoubleClick(const QPoint& point) override;
    void paint(QPainter* painter, const QRect& rect) override;

signals:
    void changed();

private:
    void pointAt(const QPoint& point);
    void dragTo(const QPoint& point);
    KsPointF dragInterior(const Line& line, int index, const KsPointF& proposed) const;
    KsPointF dragEndpoint(const Line& line, int index, const KsPointF& proposed) const;
    KsPointF toWidget(const KsPointF& viewPoint) const;
    void drawMarker(QPainter* painter, const KsPointF& position, const QColor& colour) const;

    QList<Line> m_lines;
    int m_hoveredLine = -1;
    int m_hoveredPoint = -1;
    KsPointF m_grab{0.0f, 0.0f};
    int m_selectedLine = -1;
    KsRaster* m_sourceRaster = nullptr;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
};

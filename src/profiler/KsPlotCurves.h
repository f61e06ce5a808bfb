#pragma once

#include <QColor>
#include <QList>
#include <QString>

class KsPlotData;
class QwtPlot;
class QwtPlotCurve;

// The curve and axis set-up shared by the profiler's plots.
namespace KsPlotCurves {

// Detaches and deletes every curve of the list, then empties it.
void clear(QList<QwtPlotCurve*>& curves);
// An antialiased curve with an empty title and a pen of the colour, taking
// the data, attached to the plot and appended to the list. A dot curve has
// no connecting line and a filled circle of 3 by 3 pixels per point.
QwtPlotCurve* addLine(QwtPlot* plot, QList<QwtPlotCurve*>& curves, KsPlotData* data, const QColor& color);
QwtPlotCurve* addDots(QwtPlot* plot, QList<QwtPlotCurve*>& curves, KsPlotData* data, const QColor& color);
// The smallest left edge of the curves' points, starting from start;
// curves without points do not count.
double leftEdge(const QList<QwtPlotCurve*>& curves, double start);
// An axis title in the plot's font at the point size, normal weight.
void setAxisTitle(QwtPlot* plot, int axis, const QString& text, int pointSize);
// A base-10 logarithmic axis with at most 10 minor ticks, over the fixed
// range, or scaled to the curves when autoScale is set.
void setLogAxis(QwtPlot* plot, int axis, double min, double max, bool autoScale);
// No frame around the canvas.
void setFramelessCanvas(QwtPlot* plot);

} // namespace KsPlotCurves

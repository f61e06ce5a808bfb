/*
 * Creates, measures and removes the curves of a Qwt plot and sets up its axes and canvas. The
 * caller's list and the plot refer to the same curve objects: addLine() enters a curve in both,
 * and clear() takes it out of both.
 */
#include "profiler/KsPlotCurves.h"

#include "widgets/KsPlotData.h"

#include <QBrush>
#include <QFrame>
#include <QPen>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>

namespace KsPlotCurves {

void clear(QList<QwtPlotCurve*>& curves)
{
    for (QwtPlotCurve* curve : curves) {
        curve->detach();
        delete curve;
    }
    curves.clear();
}

QwtPlotCurve* addLine(QwtPlot* plot, QList<QwtPlotCurve*>& curves, KsPlotData* data, const QColor& color)
{
    auto* curve = new QwtPlotCurve(QString());
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setPen(QPen(color));
    // The curve takes ownership of the data, so callers pass a new object and do not delete it.
    curve->setData(data);
    curve->attach(plot);
    curves.append(curve);
    return curve;
}

QwtPlotCurve* addDots(QwtPlot* plot, QList<QwtPlotCurve*>& curves, KsPlotData* data, const QColor& color)
{
    QwtPlotCurve* curve = addLine(plot, curves, data, color);
    // Drops the connecting line that addLine() set up; only the symbols, which the curve owns, are
    // drawn.
    curve->setStyle(QwtPlotCurve::NoCurve);
    curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(color, Qt::SolidPattern), QPen(color), QSize(3, 3)));
    return curve;
}

double leftEdge(const QList<QwtPlotCurve*>& curves, double start)
{
    double edge = start;
    for (const QwtPlotCurve* curve : curves) {
        if (curve->dataSize() == 0)
            continue;
        const double left = curve->boundingRect().left();
        // A non-finite edge is passed over, so it cannot spoil the axis range built from the
        // result.
        if (std::isfinite(left))
            edge = std::min(edge, left);
    }
    return edge;
}

void setAxisTitle(QwtPlot* plot, int axis, const QString& text, int pointSize)
{
    QFont font = plot->font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    QwtText title(text);
    title.setFont(font);
    plot->setAxisTitle(axis, title);
}

void setLogAxis(QwtPlot* plot, int axis, double min, double max, bool autoScale)
{
    // The plot owns the engine and deletes the one it replaces, so repeated calls do not pile them
    // up.
    plot->setAxisScaleEngine(axis, new QwtLogScaleEngine(10));
    plot->setAxisMaxMinor(axis, 10);
    if (autoScale)
        plot->setAxisAutoScale(axis, true);
    else
        plot->setAxisScale(axis, min, max);
}

void setFramelessCanvas(QwtPlot* plot)
{
    if (auto* frame = qobject_cast<QFrame*>(plot->canvas())) {
        frame->setFrameStyle(0);
        frame->setLineWidth(0);
    }
}

} // namespace KsPlotCurves

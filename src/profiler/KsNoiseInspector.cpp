/*
 * Plots a noise profile on two logarithmic axes and runs the dialog around the plot. inspect()
 * clears the curves of the last run, has addNoiseCurves() fill the plot, and starts the bottom
 * axis at the signal that call returns. The dots are added before the lines, because their left
 * edge decides where the lines begin.
 */
#include "profiler/KsNoiseInspector.h"

#include "core/KsDisplayScaling.h"
#include "numerics/KsLUT.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "profiler/KsPlotCurves.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>

namespace {

// Zero, negative and non-finite values have no place on a logarithmic axis.
bool showable(double v) { return std::isfinite(v) && v > 0.0; }

} // namespace

KsNoiseInspector::SampleData::SampleData(const QVector<KsNoiseProfileSample>& samples)
{
    for (const KsNoiseProfileSample& s : samples) {
        if (std::isfinite(s.level) && std::isfinite(s.noise) && s.level > 0.001f && s.noise > 0.0001f) {
            appendX(s.level);
            appendY(s.noise);
        }
    }
}

KsNoiseInspector::SampleData::SampleData(const KsLUT& curve, float minSignal)
{
    const int n = curve.size();
    for (int i = 0; i < n; ++i) {
        // With minSignal 0.5 and entries at x = 10, 11 and 12, x = 10 is skipped because its
        // successor gives 121 / 256 = 0.47, and x = 11 is kept because 12 gives 0.56. The line
        // thus starts just left of the axis's edge.
        if (i + 1 < n && minSignal > curve.x(i + 1) * curve.x(i + 1) / 256.0f)
            continue;
        const float signal = curve.x(i) * curve.x(i) / 256.0f;
        if (showable(signal) && showable(curve.y(i))) {
            appendX(signal);
            appendY(curve.y(i));
        }
    }
}

KsNoiseInspector::KsNoiseInspector(QWidget* parent)
    : KsDialog(parent)
    , m_plot(new QwtPlot)
{
    auto* pane = new KsVPane;
    const int margin = ksScaled(10);
    pane->boxLayout()->setContentsMargins(margin, margin, margin, margin);
    pane->addWidget(m_plot, 1);
    setContentWidget(pane);
    setMinimumSize(ksScaled(600), ksScaled(400));
}

KsNoiseInspector::~KsNoiseInspector()
{
    // This body runs before the base class destroys its child widgets, so the curves leave a plot
    // that still exists.
    KsPlotCurves::clear(m_curves);
}

QColor KsNoiseInspector::channelColor(int channel)
{
    switch (channel) {
    case 0: return QColor(255, 0, 0);
    case 1: return QColor(0, 255, 0);
    default: return QColor(0, 0, 255);
    }
}

double KsNoiseInspector::addNoiseCurves(QwtPlot* plot, QList<QwtPlotCurve*>& curves, const KsNoiseProfile& profile,
                                        const int (&channels)[3], double lowest)
{
    for (int c : channels)
        KsPlotCurves::addDots(plot, curves, new SampleData(profile.samples(c)), channelColor(c));
    // Curves already in the list count too, so it should arrive empty. With lowest 0.005, a left
    // edge of 0.002 becomes 0.005 and one of 3.0 becomes 0.5; without samples, 256 becomes 0.5.
    const double minSignal = std::max(std::min(KsPlotCurves::leftEdge(curves, 256.0), 0.5), lowest);
    if (profile.isValid()) {
        for (int c : channels)
            KsPlotCurves::addLine(plot, curves, new SampleData(profile.lut(c), float(minSignal)), channelColor(c));
    }
    return minSignal;
}

void KsNoiseInspector::inspect(QWidget* control, const KsNoiseProfile* profile)
{
    if (!profile)
        return;
    m_profile = profile;
    setTitle(tr("Noise profile"));
    KsPlotCurves::clear(m_curves);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::xBottom, tr("Signal"), 9);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::yLeft, tr("Noise"), 9);
    KsPlotCurves::setFramelessCanvas(m_plot);
    const double minSignal = addNoiseCurves(m_plot, m_curves, *profile, {2, 0, 1}, 0.005);
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::xBottom, minSignal, 300.0, false);
    // The two zeros are unused, since this axis scales itself.
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::yLeft, 0.0, 0.0, true);
    m_plot->replot();
    m_plot->show();
    execOk(control, tr("OK"));
    m_profile = nullptr;
}

#pragma once

#include "profiler/KsInspectorPlace.h"
#include "profiler/KsNoiseInspector.h"
#include "widgets/KsDialog.h"
#include "widgets/KsPlotData.h"

#include <QList>
#include <QStringList>

class KsComboControl;
class KsLUT;
class KsSensorProfile;
class KsTextBrowser;
class QStackedWidget;
class QwtPlot;
class QwtPlotCurve;

// The "Sensor profile inspector": a sensor profile's fitting metrics, its
// three response curves against the measured range, and its noise samples
// with the fitted noise model. A profile read from a file may lack any of
// these; what is missing is left out of the plots and named on the metrics
// page.
class KsSensorInspector : public KsDialog
{
    Q_OBJECT

public:
    // (y * scale, x^2 * 256) of each curve entry whose level x^2 * 256 lies
    // in minLevel..maxLevel; points a logarithmic axis cannot show are left
    // out.
    class LUTPlotData : public KsPlotData
    {
    public:
        LUTPlotData(const KsLUT& curve, float scale, float minLevel, float maxLevel);
    };
    using NoisePlotData = KsNoiseInspector::SampleData;

    enum View { Metrics = 0, Response = 1, Noise = 2 };

    explicit KsSensorInspector(QWidget* parent = nullptr);
    ~KsSensorInspector() override;

    // Shows the profile modally over the parent on the view (clamped to
    // 0..2), at the stored place when there is one.
    void inspect(QWidget* parent, const KsSensorProfile* profile, int view);

    KsComboControl* viewSelector() const { return m_selector; }
    QStackedWidget* pages() const { return m_pages; }
    KsTextBrowser* metricsBrowser() const { return m_browser; }
    QwtPlot* plot() const { return m_plot; }
    const QList<QwtPlotCurve*>& curves() const { return m_curves; }

    // What the profile lacks, one sentence each.
    static QStringList missingParts(const KsSensorProfile& profile);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void viewChanged();

private:
    void showMetrics();
    void showResponse();
    void showNoise();
    void addResponseCurve(const KsLUT& curve, const QColor& color, int channel);
    void fitSelectorToItems();
    void showPlot();

    const KsSensorProfile* m_profile = nullptr;
    KsComboControl* m_selector;
    QStackedWidget* m_pages;
    KsTextBrowser* m_browser;
    QWidget* m_plotPage;
    QwtPlot* m_plot;
    QList<QwtPlotCurve*> m_curves;
    KsInspectorPlace m_place;
};

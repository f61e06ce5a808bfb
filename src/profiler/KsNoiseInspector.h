#pragma once

#include "processing/profiles/KsNoiseProfileSample.h"
#include "widgets/KsDialog.h"
#include "widgets/KsPlotData.h"

#include <QList>
#include <QVector>

class KsLUT;
class KsNoiseProfile;
class QwtPlot;
class QwtPlotCurve;

// The "Noise profile" dialog: a noise profile's measured samples of the
// three channels as dots and each channel's fitted noise model as a line,
// noise against signal on logarithmic axes.
class KsNoiseInspector : public KsDialog
{
    Q_OBJECT

public:
    // The points of one channel that a logarithmic plot can show.
    class SampleData : public KsPlotData
    {
    public:
        // (level, noise) of each sample with level > 0.001 and noise > 0.0001.
        explicit SampleData(const QVector<KsNoiseProfileSample>& samples);
        // (x^2 / 256, y) of each model entry, from the last entry whose
        // successor is not below minSignal on; entries with a value the
        // axis cannot show are left out.
        SampleData(const KsLUT& curve, float minSignal);
    };

    explicit KsNoiseInspector(QWidget* parent = nullptr);
    ~KsNoiseInspector() override;

    // Fills the plot and runs the dialog modally over the control; nothing
    // without a profile.
    void inspect(QWidget* control, const KsNoiseProfile* profile);

    QwtPlot* plot() const { return m_plot; }
    const QList<QwtPlotCurve*>& curves() const { return m_curves; }

    // The channels' colours: red, green, blue.
    static QColor channelColor(int channel);
    // Adds the sample dots and the model lines of the profile's channels in
    // the given order and returns the smallest signal of the bottom axis:
    // the samples' smallest, at most 0.5 and at least lowest.
    static double addNoiseCurves(QwtPlot* plot, QList<QwtPlotCurve*>& curves, const KsNoiseProfile& profile,
                                 const int (&channels)[3], double lowest);

private:
    const KsNoiseProfile* m_profile = nullptr;
    QwtPlot* m_plot;
    QList<QwtPlotCurve*> m_curves;
};

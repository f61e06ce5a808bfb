/*
 * Fills a modal dialog from one sensor profile and switches between a page of HTML tables and one
 * plot shared by the response and noise views. inspect() stores the profile pointer, fills the
 * selector and blocks in the modal run; meanwhile a change of the selector comes back through
 * viewChanged(), which rebuilds the chosen view from the profile. Both plot views clear and refill
 * the same m_curves list. The pointer is borrowed and dropped when the run ends, so the profile
 * has to outlive the call of inspect().
 */
#include "profiler/KsSensorInspector.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "core/KsFastSqrt.h"
#include "core/KsHtmlPage.h"
#include "core/KsHtmlTable.h"
#include "numerics/KsLUT.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsProfilingReport.h"
#include "processing/profiles/KsSensorProfile.h"
#include "profiler/KsPlotCurves.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsHPaneGroup.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTextBrowser.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QBoxLayout>
#include <QStackedWidget>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kPosKey = "editor/sensor_inspector/pos";
const char* const kSizeKey = "editor/sensor_inspector/size";

// A logarithmic axis can place only positive, finite values. The same test rejects clip levels and
// scale factors that are zero, negative, infinite or not a number.
bool showable(float v) { return std::isfinite(v) && v > 0.0f; }

// A curve the plots can evaluate: at least two entries, all finite.
bool usableCurve(const KsLUT& curve)
{
    if (curve.size() < 2)
        return false;
    // One broken entry rejects the whole curve, because addResponseCurve() also evaluates the
    // curve to find its scale.
    for (int i = 0; i < curve.size(); ++i)
        if (!std::isfinite(curve.x(i)) || !std::isfinite(curve.y(i)))
            return false;
    return true;
}

// A usable green curve, to which the others are scaled. A profile whose
// curves were never fitted (a single chart shot, or shots of too similar
// exposure) keeps the linear curves of its reset, which are drawn as
// they are: they are what the profile applies.
bool hasGreenCurve(const KsSensorProfile& profile)
{
    return usableCurve(profile.responseCurve(1));
}

const char* const kChannelNames[3] = {"red", "green", "blue"};

bool hasClipLevels(const KsSensorProfile& profile)
{
    // All three channels must pass. With levels 250, 0 and 240 the profile counts as having no
    // valid clip levels, though showMetrics() still prints the two good ones.
    for (int c = 0; c < 3; ++c)
        if (!showable(profile.clipLevel(c)))
            return false;
    return true;
}

bool hasNoiseSamples(const KsNoiseProfile& noise)
{
    for (int c = 0; c < 3; ++c)
        if (!noise.samples(c).isEmpty())
            return true;
    return false;
}

} // namespace

// An entry's x is the square root of the level's share of 256, so x = 0.5 stands for level 0.5 *
// 0.5 * 256 = 64. The axes are swapped against the table: the scaled y goes to the horizontal axis
// and the level to the vertical one. A minLevel above maxLevel yields no points.
KsSensorInspector::LUTPlotData::LUTPlotData(const KsLUT& curve, float scale, float minLevel, float maxLevel)
{
    for (int i = 0; i < curve.size(); ++i) {
        const float level = curve.x(i) * curve.x(i) * 256.0f;
        const float value = curve.y(i) * scale;
        if (level >= minLevel && level <= maxLevel && showable(level) && showable(value)) {
            appendX(value);
            appendY(level);
        }
    }
}

// Two pages serve three views, because the response and noise views share m_plotPage. The views
// therefore pick their page by widget, not by the selector's index. The selector stays empty until
// inspect() fills it.
KsSensorInspector::KsSensorInspector(QWidget* parent)
    : KsDialog(parent)
    , m_selector(new KsComboControl(QString(), tr("Select data set")))
    , m_pages(new QStackedWidget)
    , m_browser(new KsTextBrowser)
    , m_plot(new QwtPlot)
    , m_place(kPosKey, kSizeKey)
{
    m_selector->setMenuButtonVisible(false);
    m_selector->setLabelWidth(ksScaled(10));
    m_selector->comboBox()->setFixedWidth(ksScaled(150));
    m_browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* plotPage = new KsVPaneGroup;
    const int margin = ksScaled(10);
    plotPage->boxLayout()->setContentsMargins(margin, margin, margin, margin);
    plotPage->addWidget(m_plot, 1);
    m_plotPage = plotPage;
    m_pages->addWidget(m_browser);
    m_pages->addWidget(m_plotPage);

    auto* row = new KsHPaneGroup;
    row->addSpacing(ksScaled(5));
    row->addWidget(m_selector);
    row->addStretch(1);
    auto* pane = new KsVPane;
    pane->addSpacing(ksScaled(5));
    pane->addWidget(row);
    pane->addSpacing(ksScaled(5));
    pane->addWidget(m_pages, 1);
    setContentWidget(pane);
    setMinimumSize(ksScaled(600), ksScaled(400));
    connect(m_selector, &KsComboControl::valueChanged, this, &KsSensorInspector::viewChanged);
}

KsSensorInspector::~KsSensorInspector()
{
    KsPlotCurves::clear(m_curves);
}

QStringList KsSensorInspector::missingParts(const KsSensorProfile& profile)
{
    QStringList notes;
    if (profile.dataSetCount() == 0)
        notes << tr("The profile holds no measurement data sets.");
    if (!profile.curvesValid())
        notes << tr("The profile's response curves are not fitted: they are linear.");
    // Without a green curve showResponse() draws nothing, so one sentence covers all three; red
    // and blue are named singly only when green is there to scale them.
    if (!hasGreenCurve(profile)) {
        notes << tr("The profile holds no response curves.");
    } else {
        for (int c : {0, 2})
            if (!usableCurve(profile.responseCurve(c)))
                notes << tr("The profile's %1 response curve is missing.").arg(tr(kChannelNames[c]));
    }
    if (!hasClipLevels(profile))
        notes << tr("The profile holds no valid clip levels.");
    if (!hasNoiseSamples(profile.noiseProfile()))
        notes << tr("The profile holds no noise samples.");
    if (!profile.noiseProfile().isValid())
        notes << tr("The profile holds no noise model.");
    return notes;
}

void KsSensorInspector::inspect(QWidget* parent, const KsSensorProfile* profile, int view)
{
    if (!profile)
        return;
    setTitle(tr("Sensor profile inspector"));
    m_profile = profile;
    {
        // Clearing, filling and setting the index could each emit valueChanged and build a view
        // too early. The signals are held back here, and viewChanged() is called once when the
        // list and its width are final.
        const QSignalBlocker blocker(m_selector);
        m_selector->clear();
        // The items must stay in the order of the View enum, since viewChanged() reads the index
        // as a View.
        m_selector->addItem(tr("Metrics"));
        m_selector->addItem(tr("Sensor response curve"));
        m_selector->addItem(tr("Noise"));
        m_selector->setCurrentIndex(std::clamp(view, 0, 2));
    }
    fitSelectorToItems();
    viewChanged();

    // The stored place is loaded before the modal run because showEvent() applies it when the
    // dialog appears; it is saved after the run to catch where the user left the dialog.
    m_place.load();
    execOk(parent, tr("Done"));
    m_place.save(this);
    m_profile = nullptr;
}

// The box is at least its standard width and wide enough to show the
// longest view name whole.
void KsSensorInspector::fitSelectorToItems()
{
    KsComboBox* box = m_selector->comboBox();
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setFixedWidth(std::max(ksScaled(150), box->sizeHint().width()));
}

// A stored place holds over the centring of the modal run.
void KsSensorInspector::showEvent(QShowEvent* event)
{
    KsDialog::showEvent(event);
    m_place.apply(this);
}

void KsSensorInspector::viewChanged()
{
    if (!m_profile)
        return;
    switch (m_selector->currentIndex()) {
    case Response: showResponse(); break;
    case Noise: showNoise(); break;
    default: showMetrics(); break;
    }
}

void KsSensorInspector::showMetrics()
{
    const KsSensorProfile& p = *m_profile;
    QString text = QStringLiteral("<br><br>") + ksProfilingReport(p.dataSets());

    KsHtmlTable clips(true, QStringLiteral("LogText"));
    clips.setLabelWidth(ksScaled(120));
    clips.setValueWidth(ksScaled(100));
    const struct
    {
        const char* label;
        int channel;
    } rows[3] = {{"Red clip", 0}, {"Blue clip", 2}, {"Green clip", 1}};
    for (const auto& row : rows) {
        clips.beginRow(tr(row.label));
        const float level = p.clipLevel(row.channel);
        clips.addCell(showable(level) ? QString::number(double(level), 'f', 0) : QString(), true);
    }
    text += QStringLiteral("<br><br>") + clips.finish();

    KsHtmlTable info(true, QStringLiteral("LogText"));
    info.setLabelWidth(ksScaled(120));
    info.setValueWidth(ksScaled(200));
    info.beginRow(tr("ISO: "));
    info.addCell(QString::number(p.iso()));
    info.beginRow(tr("Megapixels: "));
    info.addCell(QString::number(p.megapixels()));
    text += QStringLiteral("<br><br>") + info.finish();

    const QStringList notes = missingParts(p);
    if (!notes.isEmpty())
        text += QStringLiteral("<br><br><p class=\"LogText\" align=\"center\">") + notes.join(QStringLiteral("<br>")) +
                QStringLiteral("</p>");

    KsStyleManager* styles = KsStyleManager::instance();
    m_browser->setSearchPaths(KsApplication::docSearchPaths());
    m_browser->setStyleSheetUrl(styles->appStyleSheetUrl());
    m_browser->setHtmlText(ksHtmlPage(text, QStringLiteral("message_log.css")));
    m_pages->setCurrentWidget(m_browser);
}

void KsSensorInspector::showResponse()
{
    KsPlotCurves::clear(m_curves);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::xBottom, tr("Illumination"), 10);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::yLeft, tr("Response"), 10);
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::xBottom, 0.015625, 300.0, false);
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::yLeft, 0.015625, 300.0, false);
    KsPlotCurves::setFramelessCanvas(m_plot);
    // With no green curve the plot appears with its axes but without lines.
    if (hasGreenCurve(*m_profile)) {
        addResponseCurve(m_profile->responseCurve(0), Qt::red, 0);
        addResponseCurve(m_profile->responseCurve(2), Qt::blue, 2);
        addResponseCurve(m_profile->responseCurve(1), Qt::green, 1);
    }
    showPlot();
}

void KsSensorInspector::addResponseCurve(const KsLUT& curve, const QColor& color, int channel)
{
    // The start values form an empty range. With no data sets min stays 256 and max 0, so the
    // first line below gets no points and the second, from 0 to 512, takes the curve instead.
    float min = 256.0f;
    float max = 0.0f;
    for (const KsProfileDataSet* set : m_profile->dataSets()) {
        for (const KsColorSample& patch : set->patches()) {
            const KsPixel& m = patch.measured();
            const float v = channel == 0 ? m.r : channel == 1 ? m.g : m.b;
            if (!std::isfinite(v))
                continue;
            // Values at or below 1/65536 do not count for the minimum, so a patch that reads zero
            // cannot stretch the measured range down to nothing.
            if (v > 1.0f / 65536.0f && v < min)
                min = v;
            if (v > max)
                max = v;
        }
    }
    if (!usableCurve(curve))
        return;
    // sqrt(0.18) is about 0.424, which is level 0.18 * 256 = 46.08. Dividing green's value there
    // by this curve's makes the curves meet at that level, and green itself gets a scale of 1. If
    // green gives 0.30 and red 0.20, red is multiplied by 1.5.
    const float g = ksFastSqrt(0.18f);
    const float scale = m_profile->responseCurve(1)(g) / curve(g);
    // A curve that is zero or broken where the green one is normalised
    // cannot be scaled against it.
    if (!showable(scale))
        return;
    // The curve is split at the highest measured value: the first line covers the range backed by
    // patches, the second what lies above it.
    KsPlotCurves::addLine(m_plot, m_curves, new LUTPlotData(curve, scale, min, max), color);
    KsPlotCurves::addLine(m_plot, m_curves, new LUTPlotData(curve, scale, max, 512.0f), color);
}

void KsSensorInspector::showNoise()
{
    KsPlotCurves::clear(m_curves);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::xBottom, tr("Sensor response"), 10);
    KsPlotCurves::setAxisTitle(m_plot, QwtPlot::yLeft, tr("Noise level"), 10);
    KsPlotCurves::setFramelessCanvas(m_plot);
    // The curves go in before the horizontal axis is scaled, because this call returns the value
    // at which that axis starts.
    const double minSignal =
        KsNoiseInspector::addNoiseCurves(m_plot, m_curves, m_profile->noiseProfile(), {0, 1, 2}, 0.0);
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::xBottom, minSignal, 300.0, false);
    KsPlotCurves::setLogAxis(m_plot, QwtPlot::yLeft, 0.0, 0.0, true);
    showPlot();
}

void KsSensorInspector::showPlot()
{
    m_plot->replot();
    m_pages->setCurrentWidget(m_plotPage);
    m_plot->show();
}

/*
 * Shows a light-source profile in a modal dialog, either as a page of error figures or as a
 * drawing of one data set's chart. inspect stores the borrowed profile, fills the view list and
 * runs the dialog; the combo slots then lead to showView or showDataSet while m_profile is set.
 * showDataSet builds a new scene each time, with colours fixed at that moment, so switching
 * between measured and corrected colours means drawing it again. fitScene rescales the picture
 * after each rebuild, resize and show. The profile has to stay alive until inspect returns.
 */
#include "profiler/KsIllumInspector.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "core/KsHtmlPage.h"
#include "core/KsHtmlTable.h"
#include "pixel/KsColorDifference.h"
#include "color/KsColorManager.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsProfilingReport.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsHPaneGroup.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTextBrowser.h"
#include "widgets/KsVPane.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainterPath>
#include <QPen>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace {

const char* const kPosKey = "editor/illum_inspector/pos";
const char* const kSizeKey = "editor/illum_inspector/size";

QString fixed2(float v) { return QString::number(double(v), 'f', 2); }

QString rgbText(const KsPixel& p)
{
    return QStringLiteral("%1, %2, %3").arg(fixed2(p.r), fixed2(p.g), fixed2(p.b));
}

KsPixel corrected(const KsColorSample& patch, const KsIllumProfile& profile)
{
    return profile.transform(patch.measured(), profile.info().multipliers(), -1.0f);
}

// Only the first matching state is reported, so a patch that is both excluded and clipped reads as
// excluded. A patch in none of these states yields an empty string, which adds no row to the
// tooltip.
QString statusRow(const KsColorSample& patch)
{
    const char* status = nullptr;
    if (patch.isExcluded())
        status = "*** Excluded ***";
    else if (patch.glareRejected())
        status = "*** Rejected for glare ***";
    else if (!patch.isEnabled())
        status = "*** Rejected ***";
    else if (patch.isClipped())
        status = "*** Clipped ***";
    if (!status)
        return QString();
    return QStringLiteral("<tr><th colspan=2>%1</td></tr>").arg(QLatin1String(status));
}

// The union of the image-space bounds of every patch of every data set.
QRectF chartExtent(const KsIllumProfile& profile)
{
    QRectF extent;
    for (const KsProfileDataSet* set : profile.dataSets()) {
        for (const KsColorSample& patch : set->patches()) {
            const KsRectF& b = patch.bounds();
            // Bounds a damaged file left undefined do not count.
            if (!std::isfinite(b.x1) || !std::isfinite(b.y1) || !std::isfinite(b.x2) || !std::isfinite(b.y2))
                continue;
            const QRectF r(QPointF(b.x1, b.y1), QPointF(b.x2, b.y2));
            // The first usable rectangle replaces the null start value. With no usable bounds the
            // result stays null, and showDataSet then works with sides of length 0.
            extent = extent.isNull() ? r : extent.united(r);
        }
    }
    return extent;
}

QColor displayColor(const KsPixel& p)
{
    return KsColorManager::instance()->toDisplayColor(p);
}

} // namespace

KsIllumInspector::KsIllumInspector(QWidget* parent)
    : KsDialog(parent)
    , m_viewCombo(new KsComboControl(QString(), tr("Select data set to display")))
    , m_measurementCombo(new KsComboControl(QString(), tr("Select measurements to display")))
    , m_pages(new QStackedWidget)
    , m_view(new QGraphicsView)
    , m_browser(new KsTextBrowser)
    , m_place(kPosKey, kSizeKey)
{
    for (KsComboControl* combo : {m_viewCombo, m_measurementCombo}) {
        combo->setLabelWidth(10);
        combo->setMenuButtonVisible(false);
        combo->setTrackHighlight(false);
    }
    m_measurementCombo->addItem(tr("Uncorrected colors"));
    m_measurementCombo->addItem(tr("Corrected colors"));
    // The order of the two items matters: showDataSet takes index 1 to mean corrected colours. The
    // choice is made before the signals are connected, so it triggers no drawing.
    m_measurementCombo->setCurrentIndex(1);
    m_measurementCombo->hide();

    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setRenderHint(QPainter::Antialiasing, true);
    // fitScene scales the whole scene into the view, so nothing needs scrolling; bars that came
    // and went would also change the very viewport being fitted.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pages->addWidget(m_view);
    m_pages->addWidget(m_browser);

    auto* row = new KsHPaneGroup;
    row->addSpacing(ksScaled(5));
    row->addWidget(m_viewCombo);
    row->addSpacing(ksScaled(20));
    row->addWidget(m_measurementCombo);
    row->addStretch(1);
    auto* pane = new KsVPane;
    pane->addSpacing(ksScaled(5));
    pane->addWidget(row);
    pane->addSpacing(ksScaled(3));
    pane->addWidget(m_pages, 1);
    setContentWidget(pane);
    setMinimumSize(ksScaled(600), ksScaled(400));

    connect(m_viewCombo, &KsComboControl::valueChanged, this, &KsIllumInspector::viewChanged);
    connect(m_measurementCombo, &KsComboControl::valueChanged, this, &KsIllumInspector::chartComboChanged);
}

KsIllumInspector::~KsIllumInspector()
{
    // The view lets go of the scene before the scene is deleted. The scene is also a child of this
    // dialog, but deleting it here removes it from the children, so it is not deleted twice.
    m_view->setScene(nullptr);
    delete m_scene;
}

void KsIllumInspector::inspectDataSet(QWidget* parent, KsIllumProfile* profile, int dataSet,
                                      KsCameraProfile* cameraProfile)
{
    // View 0 is the metrics page, so data set 0 is view 1.
    inspect(parent, profile, dataSet + 1, cameraProfile);
}

void KsIllumInspector::inspect(QWidget* parent, KsIllumProfile* profile, int view, KsCameraProfile* cameraProfile)
{
    if (!profile)
        return;
    setTitle(tr("Light source profile inspector"));
    m_profile = profile;
    m_cameraProfile = cameraProfile;
    const int count = profile->dataSetCount();
    if (count == 0) {
        KsMessageBox::showError(
            parent, tr("The profile for '%1' does not have any data sets to inspect.  ").arg(profile->info().name()),
            tr("Error"));
        m_profile = nullptr;
        m_cameraProfile = nullptr;
        return;
    }
    // Out-of-range views are clamped: with 3 data sets, view 5 opens data set 3 and view -1 opens
    // the metrics.
    const int index = view < 1 ? 0 : std::min(view, count);
    {
        // m_profile is already set, so without the blocker each change to the list could reach
        // viewChanged and draw a page from a half-filled list. The chosen page is drawn once, by
        // the showView call below.
        const QSignalBlocker blocker(m_viewCombo);
        m_viewCombo->clear();
        m_viewCombo->addItem(tr("Metrics"));
        for (int k = 1; k <= count; ++k)
            m_viewCombo->addItem(tr("Data set %1").arg(k));
        m_viewCombo->setCurrentIndex(index);
    }
    showView(index);

    // Loaded before the dialog runs, because showEvent applies the stored place while execOk is
    // showing the window.
    m_place.load();
    execOk(parent, tr("Done"));
    m_place.save(this);
    // The profile is only borrowed for the modal run; with the pointer cleared, the combo slots do
    // nothing until the next inspect.
    m_profile = nullptr;
}

void KsIllumInspector::resizeEvent(QResizeEvent* event)
{
    KsDialog::resizeEvent(event);
    fitScene();
}

// A stored place holds over the centring of the modal run.
void KsIllumInspector::showEvent(QShowEvent* event)
{
    KsDialog::showEvent(event);
    m_place.apply(this);
    // The scene was first fitted before the dialog was shown, when the view need not have had its
    // final size, so it is fitted again here.
    fitScene();
}

void KsIllumInspector::viewChanged()
{
    if (m_profile)
        showView(m_viewCombo->currentIndex());
}

void KsIllumInspector::chartComboChanged()
{
    const int index = m_viewCombo->currentIndex();
    // Index 0 is the metrics page, which does not depend on the measurement choice, so nothing is
    // redrawn there.
    if (m_profile && index > 0)
        showDataSet(index - 1);
}

void KsIllumInspector::fitScene()
{
    // Nothing is done before the first scene exists or while the metrics page is in front; a scene
    // from an earlier data set may still be alive then.
    if (!m_scene || m_pages->currentWidget() != m_view)
        return;
    const QRectF rect = m_scene->sceneRect();
    // The margin is 3 % of the width on all four sides, so a scene 1000 units wide gets 30 units
    // around it.
    const qreal m = 0.03 * rect.width();
    m_view->fitInView(rect.adjusted(-m, -m, m, m), m_fitMode);
}

void KsIllumInspector::showView(int index)
{
    if (index > 0)
        showDataSet(index - 1);
    else
        showMetrics();
    // The choice between measured and corrected colours applies to the chart pictures only.
    m_measurementCombo->setVisible(index > 0);
}

QString KsIllumInspector::dataSetTitle(const QString& name, float exposure)
{
    // The floor keeps the logarithm finite for an exposure of 0 or below, which shows as -33.22
    // stops. An exposure of 2 gives +1.00 and one of 0.5 gives -1.00; the plus sign is added by
    // hand because a formatted number carries only a minus.
    const double stops = std::log2(std::max(double(exposure), 1e-10));
    return QStringLiteral("%1 (%2%3 stops)")
        .arg(name, stops >= 0.0 ? QStringLiteral("+") : QString(), QString::number(stops, 'f', 2));
}

QString KsIllumInspector::patchText(const KsColorSample& patch, const KsIllumProfile& profile)
{
    QString text = QStringLiteral("<table>") + statusRow(patch);
    // A flat-field patch gets no colour rows, so its tooltip holds at most the status row.
    if (!patch.isFlatField()) {
        // The colour error is taken on the corrected colour whatever the measurement combo shows,
        // so the tooltip figures do not change with the drawing mode.
        const KsPixel fixedColor = corrected(patch, profile);
        const float de = ksDeltaE2000(patch.targetLab(), fixedColor.toLab());
        text += QStringLiteral("<tr><td><nobr>Target RGB:</nobr></td><td><nobr>%1</nobr></td></tr>")
                    .arg(rgbText(patch.target()));
        text += QStringLiteral("<tr><td>Corrected:</td><td><nobr>%1</nobr></td>").arg(rgbText(fixedColor));
        text += QStringLiteral("<td><nobr>(%1 DE)</nobr></td></tr>").arg(QString::number(double(de), 'f', 1));
    }
    return text + QStringLiteral("</table>");
}

void KsIllumInspector::showDataSet(int index)
{
    // The old scene is detached from the view and then deleted, which also deletes every item in
    // it.
    m_view->setScene(nullptr);
    delete m_scene;
    m_scene = new QGraphicsScene(this);
    m_scene->setBackgroundBrush(QBrush(QColor(128, 128, 128), Qt::SolidPattern));

    const KsProfileDataSet* set = m_profile->dataSet(index);
    // Taken over all data sets rather than this one, so each picture is drawn at the same scale
    // and proportions.
    const QRectF extent = chartExtent(*m_profile);
    // The longer side runs horizontally, so a chart shot upright is also drawn lying down. An
    // extent of 600 by 900 gives L = 900 and S = 600, and the body with its margin of 45 becomes
    // 990 by 690.
    const qreal L = std::max(extent.width(), extent.height());
    const qreal S = std::min(extent.width(), extent.height());
    const QRectF bodyRect = QRectF(0, 0, L, S).adjusted(-0.05 * L, -0.05 * L, 0.05 * L, 0.05 * L);
    QPainterPath path;
    // Relative radii are percentages of half the width and half the height, so using the height
    // for the first and the width for the second makes the corners nearly circular. A body of 990
    // by 690 gets 3 % of 495 and 4 % of 345, about 15 and 14 units. A side below 200 truncates to
    // 0 and leaves the corners square.
    path.addRoundedRect(bodyRect, int(bodyRect.height() / 200), int(bodyRect.width() / 200), Qt::RelativeSize);
    auto* body = new QGraphicsPathItem(path);
    body->setBrush(QBrush(QColor(32, 32, 32), Qt::SolidPattern));
    m_scene->addItem(body);

    QFont labelFont = font();
    const qreal pointSize = 0.02 * S;
    // A font's point size has to be above zero, which an empty extent would not give. A short side
    // of 600 gives 12 points.
    labelFont.setPointSizeF(pointSize >= 1.0 ? pointSize : 1.0);

    // Without a data set only the empty chart body is drawn.
    if (set) {
        // The title and the patches are children of the body, which sits at the origin, so their
        // coordinates equal scene coordinates and they are deleted along with it.
        auto* title = new QGraphicsSimpleTextItem(dataSetTitle(set->sourceName(), set->exposure()), body);
        title->setFont(labelFont);
        title->setBrush(Qt::white);
        title->setZValue(1000);
        const QRectF t = title->boundingRect();
        title->setPos(bodyRect.center().x() - t.width() / 2, bodyRect.top() + t.height() / 2);

        const float* wb = m_profile->info().multipliers();
        const bool correctedColors = m_measurementCombo->currentIndex() == 1;
        for (const KsColorSample& patch : set->patches()) {
            const KsRectF& u = patch.rect();
            // Patch rectangles are scaled by L across and S down: with L = 900 and S = 600, an x
            // of 0.1 lands at 90 and a y of 0.5 at 300.
            const QRectF r(QPointF(u.x1 * L, u.y1 * S), QPointF(u.x2 * L, u.y2 * S));
            const KsPixel& m = patch.measured();
            // Uncorrected colours still get the profile's channel multipliers; only the profile's
            // transform is left out.
            const KsPixel fill = correctedColors ? corrected(patch, *m_profile)
                                                 : KsPixel{m.r * wb[0], m.g * wb[1], m.b * wb[2], m.a};
            auto* item = new QGraphicsRectItem(r, body);
            item->setBrush(QBrush(displayColor(fill), Qt::SolidPattern));
            item->setToolTip(patchText(patch, *m_profile));
            item->setAcceptHoverEvents(true);
            if (patch.isFlatField())
                continue;
            // A quarter is cut from each side, so the target square covers the middle half in both
            // directions and the measured colour stays visible as a frame around it.
            const QRectF innerRect = r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
            auto* inner = new QGraphicsRectItem(innerRect, item);
            inner->setPen(Qt::NoPen);
            inner->setBrush(QBrush(displayColor(patch.target()), Qt::SolidPattern));
            inner->setAcceptHoverEvents(true);
            QString label;
            // X takes precedence over C, so a clipped patch that is also disabled or excluded is
            // marked X.
            if (!patch.isEnabled() || patch.isExcluded())
                label = QStringLiteral("X");
            else if (patch.isClipped())
                label = QStringLiteral("C");
            if (label.isEmpty())
                continue;
            auto* text = new QGraphicsSimpleTextItem(label, inner);
            text->setFont(labelFont);
            const KsPixel& target = patch.target();
            // The letter sits on the target colour, so its contrast is chosen from that: a target
            // of 40, 50, 30 averages 40 and gets a white letter, while an average of exactly 50
            // gets a black one.
            const bool dark = (target.r + target.g + target.b) / 3.0f < 50.0f;
            text->setBrush(dark ? Qt::white : Qt::black);
            const QRectF b = text->boundingRect();
            text->setPos(innerRect.center() - QPointF(b.width() / 2, b.height() / 2));
        }
    }
    m_view->setScene(m_scene);
    // The view has to be the current page before fitScene is called, since fitScene returns at
    // once otherwise.
    m_pages->setCurrentWidget(m_view);
    m_fitMode = Qt::KeepAspectRatio;
    fitScene();
}

void KsIllumInspector::showMetrics()
{
    QString text = QStringLiteral("<br><br>") + ksProfilingReport(m_profile->dataSets());
    float maxAll = 0.0f;
    float maxNeutral = 0.0f;
    // Each call returns the mean and fills in the matching maximum through its last argument, so
    // both must run before the table is built.
    const float meanAll = m_profile->meanError(-1, false, false, &maxAll);
    const float meanNeutral = m_profile->meanError(-1, false, true, &maxNeutral);
    // Formats a mean and a maximum with one decimal each, as in "0.8, 2.4".
    const auto pair = [](float mean, float max) {
        return QStringLiteral("%1, %2").arg(QString::number(double(mean), 'f', 1),
                                            QString::number(double(max), 'f', 1));
    };
    KsHtmlTable errors(true, QStringLiteral("LogText"));
    errors.setLabelWidth(ksScaled(120));
    errors.setValueWidth(ksScaled(100));
    errors.beginRow(QString());
    errors.addCell(tr("All colors"), true);
    errors.addCell(tr("Neutrals"), true);
    errors.addCell(tr("Units"), true);
    errors.beginRow(tr("Profile error (avg, max): "));
    errors.addCell(pair(meanAll, maxAll), true);
    errors.addCell(pair(meanNeutral, maxNeutral), true);
    errors.addCell(QStringLiteral("DE2000"), true);
    text += QStringLiteral("<br><br>") + errors.finish();

    KsHtmlTable name(true, QStringLiteral("LogText"));
    name.setValueWidth(ksScaled(200));
    name.beginRow(QStringLiteral("Name: "));
    // The profile name is free text, so it is escaped to keep characters such as < from being read
    // as markup.
    name.addCell(ksHtmlEscape(m_profile->info().name()));
    text += QStringLiteral("<br><br>") + name.finish();

    KsStyleManager* styles = KsStyleManager::instance();
    // The page refers to its style sheet by a bare file name, so the search paths are set before
    // the text is handed over.
    m_browser->setSearchPaths(KsApplication::docSearchPaths());
    m_browser->setStyleSheetUrl(styles->appStyleSheetUrl());
    m_browser->setHtmlText(ksHtmlPage(text, QStringLiteral("message_log.css")));
    m_pages->setCurrentWidget(m_browser);
}

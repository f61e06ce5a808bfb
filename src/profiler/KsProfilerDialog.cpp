/*
 * Measures a colour chart in an open image and builds a camera sensor profile or a light source
 * profile from it. Opening stores the image, raster and viewer, loads the installed profile into
 * m_working and the chart files into m_charts, then gives the viewer the chart tool. A build sets
 * the image's own profile aside, measures the chart, computes the result in m_working and puts it
 * on the image as a preview. Saving writes m_working or the session light, and cancelling puts the
 * backup back. The session state is dropped in onFinished, which both ways of closing reach.
 */
#include "profiler/KsProfilerDialog.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsDisplayScaling.h"
#include "core/KsDownload.h"
#include "core/KsEx.h"
#include "core/KsHtmlPage.h"
#include "core/KsOverrideCursor.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditorFolders.h"
#include "image/viewport/KsViewport.h"
#include "io/KsFileUtils.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsWhitePoint.h"
#include "processing/profiles/KsColorChart.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "profiler/KsIllumInspector.h"
#include "profiler/KsProfilerTool.h"
#include "profiler/KsSensorInspector.h"
#include "profiler/KsSessionProfileValidator.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsControlBase.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsOpenFileDialog.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStatusDlg.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTextBox.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QDir>
#include <QFile>
#include <QBoxLayout>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

// One folder for the whole process, handed out by reference so that setChartDirectory can write
// through it. Being a function static, it is constructed on first use. An empty string means that
// no override is set.
QString& chartDirectoryOverride()
{
    static QString folder;
    return folder;
}

// The temporaries of chart installations in the chart folder; the lead
// keeps them out of the "*.chartdef" listing.
const char kTempLead[] = ".chart-install-";
// Lead and tail are used as a pair, once to create a temporary and once as the pattern that finds
// orphaned ones. Change them together, or leftovers under the former pair are no longer
// recognised.
const char kTempTail[] = ".tmp";

// The last component of a download URL's path when it can name a file in
// the chart folder and nothing else: not empty, not a dot name, without
// separators or control characters. Empty otherwise.
QString chartFileNameOf(const QString& url)
{
    // Decoding comes first so that the tests below see the characters the file system would see: a
    // last component "my%20chart.chartdef" becomes "my chart.chartdef", and an encoded slash
    // counts as a separator.
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading ':' names a Qt resource: QDir::filePath would take the
    // name as a path of its own, outside the chart folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char(':')))
        return QString();
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return QString();
    return name;
}

} // namespace

// The tool is a child of the dialog and is reused for every opening; only the chart and raster it
// points at change. Those pointers are borrowed from m_charts and from the caller.
KsProfilerDialog::KsProfilerDialog(QWidget* parent) : KsDialog(parent), m_tool(new KsProfilerTool(this))
{
    setTitle(tr("Build camera profile"));
    setMinimumWidth(ksScaled(350));
    setSizeGripEnabled(false);
    buildControls();
    m_tool->setChart(nullptr, nullptr);
    // QDialog emits finished for accepting and rejecting alike, so the clean-up has one place.
    connect(this, &QDialog::finished, this, &KsProfilerDialog::onFinished);
}

KsProfilerDialog::~KsProfilerDialog()
{
    // Members such as m_charts are destroyed before QObject deletes the child tool. Taking the
    // chart away here keeps the tool from holding a pointer to a chart that is already gone.
    m_tool->setChart(nullptr, nullptr);
}

QString KsProfilerDialog::chartDirectory()
{
    const QString& folder = chartDirectoryOverride();
    return folder.isEmpty() ? chartDefsDirectory() : folder;
}

void KsProfilerDialog::setChartDirectory(const QString& folder)
{
    chartDirectoryOverride() = folder;
}

QString KsProfilerDialog::chartHostKey()
{
    return QStringLiteral("editor/profiler_dlg/chart_host");
}

// Runs once, from the constructor. Both modes share these rows: the light rows sit in one group so
// that a single hide or show switches them, and the action row is switched on its own.
void KsProfilerDialog::buildControls()
{
    const int comboWidth = ksScaled(200);
    m_lightCombo = new KsComboControl(tr("Light source"), tr("Type of illuminant to be profiled"));
    m_lightCombo->comboBox()->setFixedWidth(comboWidth);
    connect(m_lightCombo, &KsComboControl::valueChanged, this, [this] { updateControlStates(); });
    m_customName = new KsLineEditControl(tr("Custom name"));
    m_customName->setToolTip(tr("Custom light source name"));
    m_customName->lineEdit()->setFixedWidth(comboWidth);
    m_customName->lineEdit()->setValidator(new KsSessionProfileValidator(this));
    m_whitePoint = new KsComboControl(tr("White point"), tr("Indicate whether illuminant white point is known"));
    m_whitePoint->comboBox()->setFixedWidth(comboWidth);
    // The row order is part of the logic: updateControlStates, checkLightChoices and
    // prepareIllumProfile test for index 1 as "Measured". The rows are filled before the signal is
    // connected, because updateControlStates uses controls that are created further down.
    m_whitePoint->addItem(tr("Not measured"));
    m_whitePoint->addItem(tr("Measured"));
    m_whitePoint->setCurrentIndex(0);
    connect(m_whitePoint, &KsComboControl::valueChanged, this, [this] { updateControlStates(); });
    m_temperature = new KsLineEditControl(tr("Temperature (K)"));
    m_temperature->setToolTip(tr("Color temperature of white point in degrees Kelvin"));
    m_temperature->lineEdit()->setFixedWidth(comboWidth);
    m_action = new KsComboControl(tr("Action"), tr("Profile action"));
    m_action->comboBox()->setFixedWidth(comboWidth);

    m_chartCombo = new KsComboControl(tr("Chart"), tr("Select chart layout and color data"));
    m_chartCombo->comboBox()->setFixedWidth(200);
    connect(m_chartCombo, &KsComboControl::valueChanged, this, [this] { chartSelected(); });
    // Installing and removing chart definitions are reached through the
    // chart row's menu, beside its "Reset".
    m_installChartAction = m_chartCombo->addPopupAction(tr("Install chart definitions..."), this, SLOT(addChart()));
    // Both menu entries name their slots through SLOT strings. Renaming addChart or removeChart,
    // or changing their parameters, would still compile and only fail to connect at run time.
    m_removeChartAction = m_chartCombo->addPopupAction(tr("Remove chart"), this, SLOT(removeChart()));

    m_rotate = new KsButtonControl;
    m_rotate->setButtonText(tr("Rotate 90"));
    m_rotate->setToolTip(tr("Rotate the chart template by 90 degrees"));
    m_rotate->button()->setObjectName(QStringLiteral("button"));
    connect(m_rotate, &KsButtonControl::clicked, m_tool, &KsProfilerTool::rotateChart90);

    m_buildButton = new KsPushButton(tr("Build profile"));
    m_buildButton->setObjectName(QStringLiteral("button"));
    m_inspectButton = new KsPushButton(tr("Inspect profile"));
    m_inspectButton->setObjectName(QStringLiteral("button"));
    connect(m_inspectButton, &QPushButton::clicked, this, &KsProfilerDialog::inspectProfile);
    connect(m_buildButton, &QPushButton::clicked, this, &KsProfilerDialog::buildButtonClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_buildButton);
    buttons->addStretch();
    buttons->addWidget(m_inspectButton);
    buttons->addStretch();

    const int row = KsControlBase::rowHeight();
    m_lightGroup = new KsVPaneGroup;
    m_lightGroup->boxLayout()->setSpacing(ksScaled(2));
    m_lightGroup->boxLayout()->setContentsMargins(0, 0, 0, 0);
    m_lightGroup->addWidget(m_lightCombo);
    m_lightGroup->addWidget(m_customName);
    m_lightGroup->addSpacing(row);
    m_lightGroup->addWidget(m_whitePoint);
    m_lightGroup->addWidget(m_temperature);

    auto* pane = new KsVPane;
    pane->boxLayout()->setSpacing(ksScaled(2));
    pane->addSpacing(row);
    pane->addWidget(m_lightGroup);
    pane->addWidget(m_action);
    pane->addSpacing(row);
    pane->addWidget(m_chartCombo);
    pane->addSpacing(ksScaled(2));
    pane->addWidget(m_rotate);
    pane->addSpacing(row);
    pane->addSpacing(row);
    pane->addLayout(buttons);
    pane->addSpacing(row);
    setContentWidget(pane);
}

// --- Opening -------------------------------------------------------------------

void KsProfilerDialog::open(KsImage* image, KsRaster* raster, KsRasterViewer* viewer)
{
    // Must run before the steps that read the image's metadata, starting with the subtitle below.
    // m_illum and m_sensor point at profiles handed to m_working, so pointers from an earlier
    // session are dropped here.
    m_image = KsImageRef(image);
    m_raster = raster;
    m_viewer = viewer;
    m_illum = nullptr;
    m_sensor = nullptr;
    setSubtitle(subtitleFor());
}

// The order matters: open sets the image that prepareSensorProfile reads, prepareSensorProfile
// sets the m_sensor that fillActionRows inspects, and run shows the dialog when the rows are
// ready. Mode 1 selects the sensor branches throughout the class.
void KsProfilerDialog::profileSensor(QWidget* parent, KsImage* image, KsRaster* raster, KsRasterViewer* viewer)
{
    setTitle(tr("Profile camera sensor"));
    setHelpPage(QStringLiteral("editor/create_sensor_profile.htm"), tr("Help"));
    m_mode = 1;
    open(image, raster, viewer);
    m_lightGroup->hide();
    prepareSensorProfile();
    fillActionRows();
    m_action->show();
    run(parent);
}

// Mode 0 selects the light source branches. The entries of an earlier session are reset because
// the dialog object can be opened again. No profile is prepared here: prepareIllumProfile does
// that when the build starts, since it depends on the chosen light.
void KsProfilerDialog::profileIlluminant(QWidget* parent, KsImage* image, KsRaster* raster,
                                         KsRasterViewer* viewer)
{
    setTitle(tr("Profile light source"));
    setHelpPage(QStringLiteral("editor/create_illum_profile.htm"), tr("Help"));
    m_mode = 0;
    open(image, raster, viewer);
    m_customName->setText(QString());
    m_whitePoint->setCurrentIndex(0);
    m_temperature->setText(QString());
    loadLightSources();
    m_lightGroup->show();
    m_action->hide();
    run(parent);
}

QString KsProfilerDialog::subtitleFor() const
{
    const KsMetadata& metadata = m_image->metadataRecord();
    // The three-argument call fills %1 to %3 in one pass, and the second call fills %4, the lowest
    // marker left.
    return tr("%1 %2  (%3, %4MP)")
        .arg(metadata.tiff.displayMake(QString()), metadata.tiff.displayModel(QString()),
             metadata.output.formatKey)
        .arg(KsCameraProfile::megapixelsOf(metadata));
}

// Make, model and format together determine installPath, so loading the existing profile, listing
// its custom lights and saving the result meet at the same file. Change what goes in here and
// existing profiles are looked for elsewhere.
KsCameraProfile::Info KsProfilerDialog::cameraInfo() const
{
    const KsMetadata& metadata = m_image->metadataRecord();
    KsCameraProfile::Info info;
    info.make = metadata.tiff.displayMake(QString());
    info.model = metadata.tiff.displayModel(QString());
    info.format = metadata.output.formatKey;
    return info;
}

// Picks the sensor profile to build into: the installed camera profile's entry for this image's
// ISO and megapixels, or a new empty one. The whole installed profile is loaded first, so a later
// save writes its other entries back too.
void KsProfilerDialog::prepareSensorProfile()
{
    m_working.clear();
    const KsCameraProfile::Info info = cameraInfo();
    m_working.setInfo(info);
    loadExistingProfile(info, m_working);
    KsSensorProfile::Info sensorInfo;
    sensorInfo.iso = KsCameraProfile::isoOf(m_image->metadataRecord());
    sensorInfo.megapixels = KsCameraProfile::megapixelsOf(m_image->metadataRecord());
    m_sensor = m_working.findSensorProfile(sensorInfo);
    if (!m_sensor) {
        // The new profile is handed to m_working; m_sensor stays a borrowed pointer and is never
        // deleted in this class.
        m_sensor = new KsSensorProfile;
        m_sensor->setInfo(sensorInfo);
        m_working.appendSensorProfile(m_sensor);
    }
}

// Row 0 serves two cases. At ISO 400 with data present the rows read "Replace ISO 400 profile" and
// "Extend ISO 400 profile", with Extend chosen. Without data row 0 reads "Create ISO 400 profile"
// and Extend is disabled. buildButtonClicked discards old data only for row 0 with data present.
void KsProfilerDialog::fillActionRows()
{
    const int iso = KsCameraProfile::isoOf(m_image->metadataRecord());
    const bool hasData = m_sensor && m_sensor->dataSetCount() > 0;
    m_action->clear();
    m_action->addItem(hasData ? tr("Replace ISO %1 profile").arg(iso) : tr("Create ISO %1 profile").arg(iso));
    m_action->addItem(tr("Extend ISO %1 profile").arg(iso));
    m_action->comboBox()->setItemEnabled(1, hasData);
    m_action->setCurrentIndex(hasData ? 1 : 0);
}

// Leaves the target usable whatever happens. A missing file is the normal case for a new camera
// and gives an empty profile without a message; a failed load is reported first.
void KsProfilerDialog::loadExistingProfile(const KsCameraProfile::Info& info, KsCameraProfile& target)
{
    const QString file = info.installPath();
    if (QFileInfo::exists(file)) {
        KsOverrideCursor wait;
        try {
            target.load(file, m_image->metadataRecord().output.path, 2);
            return;
        } catch (const KsEx& e) {
            KsMessageBox::showError(this, tr("Unable to load existing profile: %1  Using empty profile.").arg(e.message()),
                                    tr("Error"));
        } catch (...) {
            KsMessageBox::showError(this, tr("Unable to load existing profile.  Using empty profile."), tr("Error"));
        }
    }
    // A load that threw may have filled part of the target, so it is emptied, and the camera
    // identity is set again because the file did not supply it.
    target.clear();
    target.setInfo(info);
}

// Adds to the combo box and to m_lightInfos together, so that a row number is also the index of
// its info. Headings take an entry as well, an empty info in a disabled row; without it the rows
// below would map to the wrong light.
void KsProfilerDialog::addLightRow(const QString& text, const KsIllumProfile::Info& info, bool enabled)
{
    m_lightCombo->addItem(text);
    m_lightInfos.push_back(info);
    if (!enabled)
        m_lightCombo->comboBox()->setItemEnabled(m_lightCombo->count() - 1, false);
}

// Rows 0 and 1 are fixed as the session and the custom light, and other methods test for those
// numbers. Row 2 is a heading and the standard types start at row 3, followed by the named lights
// stored for this camera.
void KsProfilerDialog::loadLightSources()
{
    m_lightCombo->clear();
    m_lightInfos.clear();
    addLightRow(tr("New session light"), KsIllumProfile::Info());
    addLightRow(tr("New custom light"), KsIllumProfile::Info());
    addLightRow(tr("--- Standard lights ---"), KsIllumProfile::Info(), false);
    for (const KsIllumProfile::Info& info : KsIllumProfile::standardTypes())
        addLightRow(info.name(), info);
    loadCustomLights();
    m_lightCombo->setCurrentIndex(0);
}

// Lists the named lights of the installed profile. A missing or unreadable file just leaves these
// rows out; no message is shown at this point. The infos are copied into m_lightInfos, so the
// local profile may go out of scope at the end.
void KsProfilerDialog::loadCustomLights()
{
    const KsCameraProfile::Info info = cameraInfo();
    const QString file = info.installPath();
    if (!QFileInfo::exists(file))
        return;
    KsCameraProfile stored;
    try {
        KsOverrideCursor wait;
        stored.load(file, m_image->metadataRecord().output.path, 1);
    } catch (...) {
        return;
    }
    // Two passes sort the lights into groups, custom ones first and excluded ones, the session
    // lights, second. With a session light A stored before a custom light B, the rows become the
    // custom heading, B, the session heading, A. A group without lights gets no heading.
    for (const bool session : {false, true}) {
        bool header = false;
        for (int i = 0; i < stored.illumProfileCount(); ++i) {
            const KsIllumProfile::Info& light = stored.illumProfileAt(i)->info();
            if (light.type() != 100 || light.isExcluded() != session)
                continue;
            if (!header)
                addLightRow(session ? tr("--- Session lights ---") : tr("--- Custom lights ---"),
                            KsIllumProfile::Info(), false);
            header = true;
            addLightRow(light.name(), light);
        }
    }
}

// Common end of both openings. m_built and m_backupValid start false so that cancelling without a
// build neither asks nor touches the image's profile.
void KsProfilerDialog::run(QWidget* parent)
{
    KsOverrideCursor wait;
    m_built = false;
    m_backupValid = false;
    loadCharts();
    const int saved = QSettings().value(QStringLiteral("editor/profiler_dlg/chart_type"), 0).toInt();
    if (chartCount() > 0) {
        // The flag holds chartSelected back while the saved row is restored; it is called once
        // below instead. The saved row is limited to the charts present now: a saved 5 with three
        // charts gives row 2.
        m_loadingCharts = true;
        m_chartCombo->setCurrentIndex(std::min(saved, chartCount() - 1));
        m_loadingCharts = false;
    }
    showOkCancel(parent, tr("Save/Exit"), tr("Cancel"));
    chartSelected();
    if (m_viewer)
        m_viewer->setTool(m_tool);
    updateControlStates();
    if (chartCount() == 0)
        KsMessageBox::showError(this, tr("Unable to locate chart definition files"), tr("Error"));
}

// --- While open ----------------------------------------------------------------

void KsProfilerDialog::inspectProfile()
{
    // Light source mode shows the last data set, at index count minus one. Both pointers can be
    // null, m_illum until a build has set it, and then nothing opens.
    if (m_mode == 1 && m_sensor) {
        KsSensorInspector inspector(this);
        inspector.inspect(this, m_sensor, 1);
    } else if (m_mode == 0 && m_illum) {
        KsIllumInspector inspector(this);
        inspector.inspectDataSet(this, m_illum, m_illum->dataSetCount() - 1, &m_working);
    }
}

// Together with leaveEvent this lets activation follow the pointer: the dialog takes key input
// while the pointer is over it, and the viewer's window gets it back afterwards.
void KsProfilerDialog::enterEvent(QEvent* event)
{
    activateWindow();
    KsDialog::enterEvent(event);
}

void KsProfilerDialog::leaveEvent(QEvent* event)
{
    // A leave event can also arrive with the pointer still inside the dialog's frame, for instance
    // when a popup opens over it. The position test keeps the dialog active then.
    if (m_viewer && !geometry().contains(QCursor::pos()))
        m_viewer->window()->activateWindow();
    KsDialog::leaveEvent(event);
}

// --- Closing -------------------------------------------------------------------

QString KsProfilerDialog::sessionProfileFileName(const QString& name)
{
    // Turns a light's name into a file name without folders. Separators and control characters are
    // dropped, runs of dots shrink to one, white space becomes single underscores and leading dots
    // go: "My ../Lamp 1" gives "My_.Lamp_1.colorprof".
    QString clean;
    for (const QChar c : name)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.category() != QChar::Other_Control)
            clean += c;
    // Repeated because one pass over "..." leaves "..", which only the next pass reduces to a
    // single dot.
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("."));
    clean = clean.simplified();
    clean.replace(QLatin1Char(' '), QLatin1Char('_'));
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    return clean + QStringLiteral(".colorprof");
}

// A session light is written beside the image instead of into the installed camera profile.
// Failures are shown here, and the false result keeps the dialog open.
bool KsProfilerDialog::saveSessionProfile()
{
    if (!m_image || !m_illum)
        return false;
    const QString folder = QFileInfo(m_image->metadataRecord().output.path).dir().canonicalPath();
    const QString file = folder + QLatin1Char('/') + sessionProfileFileName(m_illum->info().name());
    try {
        m_illum->saveFile(file, true);
        return true;
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("Error while saving session profile: %1").arg(e.message()), tr("Error"));
    } catch (...) {
        KsMessageBox::showError(this, tr("Unspecified error while saving session profile"), tr("Error"));
    }
    return false;
}

// Chooses the destination by the light's excluded flag, which prepareIllumProfile sets for row 0.
// In the other cases the whole of m_working goes to the camera's install path, including the
// entries that were loaded from there.
bool KsProfilerDialog::saveProfile()
{
    if (m_mode == 0 && m_illum && m_illum->info().isExcluded())
        return saveSessionProfile();
    try {
        // Declared inside the try block, so unwinding has already restored the cursor when a catch
        // block shows its message.
        KsOverrideCursor wait;
        m_working.save(m_working.info().installPath(), false, true);
        return true;
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("Error while saving profile: %1").arg(e.message()), tr("Error"));
    } catch (...) {
        KsMessageBox::showError(this, tr("Unspecified error while saving profile"), tr("Error"));
    }
    return false;
}

// The dialog closes only after a successful save. After a failure the built result is still there
// and the user can try again or cancel.
void KsProfilerDialog::yesButtonClicked()
{
    if (saveProfile())
        KsDialog::yesButtonClicked();
}

void KsProfilerDialog::cancelButtonClicked()
{
    if (m_built &&
        !KsMessageBox::confirm(
            this, tr("<p>You have not saved the profile that you created.  Are you sure you want to cancel?"),
            tr("Yes"), tr("No")))
        return;
    // Rendering is held while the profile changes, and is resumed before the base class closes the
    // dialog.
    KsViewport* view = m_viewer ? m_viewer->viewport() : nullptr;
    if (view)
        view->suspendRendering();
    if (m_image) {
        // True only once a build has taken the image's profile aside. Without the test, cancelling
        // an untouched session would replace the image's profile with whatever m_backup holds.
        if (m_backupValid) {
            KsWriteLocker locker(m_image->lock());
            m_image->setCameraProfile(m_backup, locker, true);
        }
        m_image->setClipMasksEnabled(true);
    }
    if (view)
        view->resumeRendering();
    KsDialog::cancelButtonClicked();
}

// Ends the session after saving or cancelling. The viewer is released first, while m_viewer is
// still set, and only if it still uses this dialog's tool, so a tool chosen since then stays
// active.
void KsProfilerDialog::onFinished(int)
{
    if (m_viewer && m_viewer->activeTool() == m_tool)
        m_viewer->setTool(nullptr);
    // run reads this row number back at the next opening.
    QSettings().setValue(QStringLiteral("editor/profiler_dlg/chart_type"), m_chartCombo->currentIndex());
    m_backup.clear();
    m_backupValid = false;
    // m_illum and m_sensor refer to profiles handed to m_working and are nulled right after it is
    // cleared.
    m_working.clear();
    m_illum = nullptr;
    m_sensor = nullptr;
    m_raster = nullptr;
    m_image = KsImageRef();
    m_viewer = nullptr;
    m_tool->setChart(nullptr, nullptr);
    m_built = false;
}

// --- Charts --------------------------------------------------------------------

void KsProfilerDialog::detachChart()
{
    // The tool is invalidated while it still holds the chart; after the next call it no longer has
    // one.
    m_tool->invalidate();
    m_tool->setChart(nullptr, nullptr);
}

void KsProfilerDialog::deleteCharts()
{
    // The tool borrows its chart from m_charts, so it lets go before the charts are destroyed.
    m_tool->setChart(nullptr, nullptr);
    m_charts.clear();
}

// Rebuilds the combo box and m_charts from the chart folder. Row i of the box must stay the chart
// at index i, so a file that fails to load is reported and gets neither: if the second of three
// fails, rows 0 and 1 are the first and third files. A missing folder gives an empty list without
// a message.
void KsProfilerDialog::loadCharts()
{
    // Clearing and filling the combo box can change its current row. The flag keeps chartSelected
    // from acting while rows and charts are out of step.
    m_loadingCharts = true;
    m_chartCombo->clear();
    deleteCharts();
    const QDir folder(chartDirectory());
    if (folder.exists()) {
        const QStringList files =
            folder.entryList(QStringList{QStringLiteral("*.chartdef")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& file : files) {
            const QString path = folder.absoluteFilePath(file);
            auto chart = std::make_unique<KsColorChart>();
            try {
                chart->load(path);
            } catch (const KsEx& e) {
                KsMessageBox::showError(
                    this, tr("Unable to load chart definition file '%1': %2").arg(path, e.message()), tr("Error"));
                continue;
            } catch (...) {
                KsMessageBox::showError(this, tr("Unable to load chart definition file '%1'").arg(path), tr("Error"));
                continue;
            }
            m_chartCombo->addItem(chart->name());
            m_charts.push_back(std::move(chart));
        }
    }
    m_loadingCharts = false;
    selectFirstChart();
}

// Selects row 0 and makes sure that the tool is set up again. If the row changes, the combo box's
// signal calls chartSelected; if it was 0 already, or the list is empty, no change is reported and
// the call is made here. Paths that detached the chart rely on this.
void KsProfilerDialog::selectFirstChart()
{
    const int before = m_chartCombo->currentIndex();
    m_chartCombo->setCurrentIndex(0);
    if (m_chartCombo->currentIndex() == before)
        chartSelected();
}

void KsProfilerDialog::chartSelected()
{
    // During loading the row may have no matching chart yet; whoever set the flag selects a chart
    // afterwards.
    if (m_loadingCharts)
        return;
    detachChart();
    const int row = m_chartCombo->currentIndex();
    if (row < 0 || row >= chartCount())
        return;
    m_tool->setChart(chart(row), m_raster);
    m_built = false;
    m_tool->refresh();
}

// Derives the enabled states from the current rows and m_built. It does not run by itself after
// m_built changes, so code that changes the flag has to call it for the buttons to follow.
void KsProfilerDialog::updateControlStates()
{
    const bool chartChosen = m_chartCombo->currentIndex() >= 0;
    m_rotate->setEnabled(chartChosen);
    m_removeChartAction->setEnabled(chartChosen);
    const int light = m_lightCombo->currentIndex();
    // Set before the temperature row, which reads the enabled state back. With the session light
    // in row 0 both are disabled, even if "Measured" is still selected.
    m_whitePoint->setEnabled(light != 0);
    m_temperature->setEnabled(m_whitePoint->currentIndex() == 1 && m_whitePoint->isEnabled());
    m_customName->setEnabled(light == 0 || light == 1);
    // This method can run while loadLightSources fills the combo box, before showOkCancel is
    // called, so the button is tested first.
    if (yesButton())
        yesButton()->setEnabled(m_built);
    m_inspectButton->setEnabled(m_built);
}

void KsProfilerDialog::addChart()
{
    detachChart();
    const int answer = KsMessageBox::askYesNoCancel(
        this,
        tr("<p>Choose 'Internet' to download chart definitions from the Ardenfield website. ") +
            tr("Choose 'Disk' to install chart definitions from your hard disk."),
        tr("Internet"), tr("Disk"), tr("Cancel"));
    // The answers follow the order of the button texts: 0 is Internet and 1 is Disk.
    if (answer == 0)
        downloadChartList();
    else if (answer == 1)
        installChartsFromDisk();
}

// The file goes first, and the row and chart object follow only if that worked. A failed deletion
// therefore leaves the list in agreement with the folder.
void KsProfilerDialog::removeChart()
{
    const int row = m_chartCombo->currentIndex();
    if (row < 0 || row >= chartCount())
        return;
    KsColorChart* doomed = chart(row);
    if (!KsMessageBox::confirm(this,
                               tr("Are you sure you want to delete the chart definition file '%1'").arg(doomed->name()),
                               tr("Yes"), tr("No")))
        return;
    detachChart();
    try {
        ksRemoveFile(doomed->filePath());
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, tr("Failed to delete chart file: %1").arg(e.message()), tr("Error"));
        return;
    } catch (...) {
        KsMessageBox::showError(this, tr("Failed to delete chart file: Unspecified error"), tr("Error"));
        return;
    }
    // Between removing the row and erasing the chart, row numbers and chart indexes disagree. With
    // three charts and row 1 removed, row 1 would still find the deleted chart, so selection
    // handling is held back. doomed is invalid after the erase.
    m_loadingCharts = true;
    m_chartCombo->comboBox()->removeItem(row);
    m_charts.erase(m_charts.begin() + row);
    m_loadingCharts = false;
    m_chartCombo->setCurrentIndex(0);
    // Called directly because setting row 0 reports nothing if the box already stands there. With
    // no charts left it only detaches the tool.
    chartSelected();
    updateControlStates();
}

// --- Installing ----------------------------------------------------------------

bool KsProfilerDialog::makeChartDirectory()
{
    // mkpath also creates missing parent folders. The callers stop on false and need no message of
    // their own, since it is shown here.
    const QString folder = chartDirectory();
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    KsMessageBox::showError(
        this, tr("Unable to create chart directory '%1'.  Check disk permissions.").arg(folder), tr("Error"));
    return false;
}

// Asks only when the name is taken; false means that the user keeps the installed file. It does
// not reserve the name, and installChartFile does the replacing.
bool KsProfilerDialog::mayInstallAs(const QString& name)
{
    if (!QFileInfo::exists(QDir(chartDirectory()).filePath(name)))
        return true;
    return KsMessageBox::confirm(
        this, tr("A chart file named '%1' has already been installed.  Overwrite?").arg(name), tr("Yes"), tr("No"));
}

// Installs from memory when bytes is set and otherwise copies sourceFile. The content goes to a
// temporary in the chart folder, is loaded as a chart and only then takes the final name, so an
// installed chart of that name stays in place if writing or checking fails. Errors are thrown for
// the caller to report.
void KsProfilerDialog::installChartFile(const QString& name, const QByteArray* bytes, const QString& sourceFile)
{
    const QString folder = chartDirectory();
    const QString target = QDir(folder).filePath(name);
    // Clears temporaries left by interrupted installations before a new one is made. The lead and
    // tail contain dots, which are escaped so that the pattern matches them literally.
    ksRemoveOrphanedTemporaries(folder, ksOwnTempPattern(QRegularExpression::escape(QLatin1String(kTempLead)),
                                                         QRegularExpression::escape(QLatin1String(kTempTail))));
    const QString temp = ksCreateOwnTempFile(folder, QLatin1String(kTempLead), QLatin1String(kTempTail));
    try {
        const int error = bytes ? ksWriteFileData(temp, *bytes) : ksCopyFileData(sourceFile, temp);
        if (error != 0)
            throw KsEx(tr("Failed to open file '%1' for writing. Check permissions and disk space.").arg(target));
        // What was written is read back: the file that takes the name must
        // load as a chart.
        QFile written(temp);
        if (!written.open(QIODevice::ReadOnly))
            throw KsEx(tr("Failed to open file '%1' for writing. Check permissions and disk space.").arg(target));
        KsColorChart check;
        try {
            check.loadBytes(written.readAll());
        } catch (const KsEx& e) {
            // The message names the source the user knows, the download's name or the path on
            // disk, instead of the temporary.
            throw KsEx(tr("Unable to load chart definition file '%1': %2").arg(bytes ? name : sourceFile,
                                                                                 e.message()));
        }
        ksSafeReplace(target, temp);
    } catch (...) {
        // The temporary is removed on failure, and the exception goes on unchanged to the caller.
        QFile::remove(temp);
        throw;
    }
}

// Fetches a list with one chart address per line, installs the entries one after another and
// reloads the charts once at the end. The error paths select a chart again because addChart has
// detached the current one.
void KsProfilerDialog::downloadChartList()
{
    KsApplication* app = KsApplication::instance();
    KsStatusDlg progress(app ? app->mainWindowFor(this) : nullptr);
    const QString host = QSettings().value(chartHostKey()).toString();
    const QString listUrl = host + QStringLiteral("/chartdefs/list.txt");
    QString list;
    try {
        // Thrown inside the try block so that a missing setting takes the same path as a failed
        // download.
        if (host.isEmpty())
            throw KsEx(tr("No address is set for chart downloads (setting '%1').").arg(chartHostKey()));
        list = ksDownload(listUrl, &progress);
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, e.message(), tr("Error"));
        selectFirstChart();
        updateControlStates();
        return;
    } catch (...) {
        KsMessageBox::showError(this, tr("Failed to download '%1'").arg(listUrl), tr("Error"));
        selectFirstChart();
        updateControlStates();
        return;
    }
    for (const ChartListEntry& entry : parseChartList(list))
        installDownloadedChart(entry, &progress);
    loadCharts();
    updateControlStates();
}

// Blank lines are skipped. An address without a usable file name is kept with an empty name, so
// that installDownloadedChart can report it: "x/a.chartdef", a blank line and "x/" give two
// entries, named "a.chartdef" and "".
QList<KsProfilerDialog::ChartListEntry> KsProfilerDialog::parseChartList(const QString& list)
{
    QList<ChartListEntry> entries;
    for (const QString& line : list.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            entries.append(ChartListEntry{line, chartFileNameOf(line)});
    return entries;
}

// Handles one entry and reports its KsEx failures itself, so the loop in downloadChartList goes on
// with the next. The overwrite question comes after the download and is not asked for a chart that
// could not be fetched.
void KsProfilerDialog::installDownloadedChart(const ChartListEntry& entry, KsStatus* progress)
{
    const QString& url = entry.url;
    const QString& name = entry.name;
    if (name.isEmpty()) {
        KsMessageBox::showError(this, tr("Download failed for '%1'").arg(url), tr("Error"));
        return;
    }
    QString text;
    try {
        text = ksDownload(url, progress);
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, e.message(), tr("Error"));
        return;
    } catch (...) {
        KsMessageBox::showError(this, tr("Download failed for '%1'").arg(url), tr("Error"));
        return;
    }
    if (!makeChartDirectory() || !mayInstallAs(name))
        return;
    try {
        // The local array has to outlive the call below, which takes a pointer to it.
        const QByteArray bytes = text.toUtf8();
        installChartFile(name, &bytes, QString());
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, e.message(), tr("Error"));
    }
}

void KsProfilerDialog::installChartsFromDisk()
{
    // Created on first use and kept, so later installations use the same dialog object.
    if (!m_fileDialog) {
        m_fileDialog = std::make_unique<KsOpenFileDialog>(QStringLiteral("add_chart_dlg"));
        m_fileDialog->setCaption(QStringLiteral("Install chart definition files"));
        m_fileDialog->setFilter(QStringLiteral("Chart definition file (*.chartdef)"));
    }
    if (!m_fileDialog->execMultiple(nullptr)) {
        selectFirstChart();
        return;
    }
    if (!makeChartDirectory()) {
        selectFirstChart();
        updateControlStates();
        return;
    }
    // Failures are collected into one message after the loop, and the remaining files are still
    // installed. A file the user declines to overwrite is skipped and does not count as failed.
    bool failed = false;
    for (const QString& file : m_fileDialog->selectedFiles()) {
        const QString name = QFileInfo(file).fileName();
        if (!mayInstallAs(name))
            continue;
        try {
            installChartFile(name, nullptr, file);
        } catch (const KsEx&) {
            failed = true;
        }
    }
    if (failed)
        KsMessageBox::showError(
            this,
            tr("Failed to copy one or more charts to '%1'.  Check permissions and disk space.").arg(chartDirectory()),
            tr("Error"));
    // Reloading also gives the tool a chart again after addChart detached it.
    loadCharts();
    updateControlStates();
}

// --- The build -----------------------------------------------------------------

QString KsProfilerDialog::imageFileName() const
{
    // The name without its folder identifies an image within a profile: measureChart stores it in
    // the data set and mayReplaceImageData compares against it. Both must use this method or
    // repeats go unnoticed.
    return m_image ? QFileInfo(m_image->metadataRecord().output.path).fileName() : QString();
}

bool KsProfilerDialog::checkLightChoices()
{
    const int light = m_lightCombo->currentIndex();
    // Only rows 0 and 1 need a typed name; the other lights bring their own.
    const bool unnamed = m_customName->text().trimmed().isEmpty();
    QString message;
    if (light == 0 && unnamed)
        message = tr("Please enter a name for the session light source, or select a standard light source.");
    else if (light == 1 && unnamed)
        message = tr("Please enter a name for the custom light source, or select a standard light source.");
    else if (m_whitePoint->currentIndex() == 1 && m_temperature->text().trimmed().toInt() == 0)
        message = tr("Please enter the color temperature of the light source, or choose 'Not measured' if it is "
                     "not known.");
    if (message.isEmpty())
        return true;
    KsMessageBox::showError(this, message, tr("Error"));
    return false;
}

// Empties the sensor profile in place, so that m_sensor and the entry in m_working remain the same
// object. The info is copied first and set again because clear may drop it, and the ISO and
// megapixels in it are what the profile is found by.
void KsProfilerDialog::resetSensorForReplace()
{
    const KsSensorProfile::Info info = m_sensor->info();
    m_sensor->clear();
    m_sensor->setInfo(info);
    // Nothing is left to extend, so only row 0 can be chosen now.
    m_action->comboBox()->setItemEnabled(1, false);
}

// Asks once, at the first data set with this image's file name. Folders are not compared, so two
// images named alike count as the same. This method only asks and removes nothing.
bool KsProfilerDialog::mayReplaceImageData()
{
    const QString name = imageFileName();
    for (int i = 0; i < m_sensor->dataSetCount(); ++i)
        if (m_sensor->dataSet(i)->sourceName() == name)
            return KsMessageBox::confirm(
                this,
                tr("The profile already contains measurements from image '%1'.  ").arg(name) +
                    tr("Do you want to replace the previous measurements?"),
                tr("Replace"), tr("Cancel"));
    return true;
}

void KsProfilerDialog::buildButtonClicked()
{
    if (!m_image)
        return;
    if (m_mode == 0 && !checkLightChoices())
        return;
    if (m_mode == 1 && m_sensor) {
        // The replacing reset comes before the question about this image: with the data sets gone,
        // mayReplaceImageData finds no match and the user is not asked a second time.
        if (m_sensor->dataSetCount() > 0 && m_action->currentIndex() == 0)
            resetSensorForReplace();
        if (!mayReplaceImageData())
            return;
    }
    // Rendering stops before the image's raster and profile are exchanged, and clip masks are off
    // while the chart is measured.
    KsViewport* view = m_viewer ? m_viewer->viewport() : nullptr;
    if (view)
        view->suspendRendering();
    m_image->setClipMasksEnabled(false);
    bool succeeded = true;
    QStringList errors;
    QString failure;
    try {
        succeeded = buildProfile(errors);
    } catch (const KsEx& e) {
        // The image gets its raster and profile back; the dialog stays open
        // for another try.
        restoreImage();
        m_built = false;
        failure = e.message();
    } catch (...) {
        restoreImage();
        m_built = false;
        failure = tr("Unspecified error while building the profile");
    }
    // Dropped only after the catch blocks, since restoreImage needs it to give the image its
    // raster back.
    m_rememberedRaster = nullptr;
    m_image->setClipMasksEnabled(true);
    // The viewer renders again, and the wait cursor is gone, before any
    // report waits for the user.
    if (view)
        view->resumeRendering();
    if (m_viewer)
        m_viewer->displayWidget()->update();
    // Brings the Save and Inspect buttons in line with m_built, which the build or a catch block
    // has just set.
    updateControlStates();
    if (!failure.isEmpty())
        KsMessageBox::showError(this, failure, tr("Error"));
    showErrors(errors);
    if (!succeeded)
        reject();
}

void KsProfilerDialog::restoreImage()
{
    // Undoes setProfileAside as far as it got. A raster that was not remembered, or a backup that
    // was not taken, is left alone, so this may run after a failure at an early step. The backup
    // stays valid for a later cancel.
    if (!m_image)
        return;
    {
        // Raster and profile return under one write lock, so a reader never sees one without the
        // other. The lock ends before the viewer is asked to repaint.
        KsWriteLocker locker(m_image->lock());
        if (m_rememberedRaster)
            m_image->setActiveRaster(m_rememberedRaster, locker);
        if (m_backupValid)
            m_image->setCameraProfile(m_backup, locker, true);
    }
    if (m_viewer)
        m_viewer->displayWidget()->update();
}

// Loads the installed camera profile into m_working and returns the light entry to build into,
// which m_working holds. Null means that the user declined to replace an existing entry; the
// caller stops then.
KsIllumProfile* KsProfilerDialog::prepareIllumProfile()
{
    m_working.clear();
    const KsCameraProfile::Info cameraInfo = this->cameraInfo();
    m_working.setInfo(cameraInfo);
    const int row = m_lightCombo->currentIndex();
    KsIllumProfile::Info info;
    if (row == 0 || row == 1) {
        // Typed names share type 100 and are told apart by name. The excluded flag marks the
        // session light; saveProfile and loadCustomLights rely on it.
        info = KsIllumProfile::Info(100);
        info.setName(m_customName->text());
        info.setExcluded(row == 0);
    } else if (row >= 0 && row < int(m_lightInfos.size())) {
        // The row indexes m_lightInfos directly, which works because addLightRow fills both
        // together.
        info = m_lightInfos[size_t(row)];
    }
    const bool measured = m_whitePoint->currentIndex() == 1;
    info.setHasWhite(measured);
    // A temperature of 3200 entered as measured gives the white of 3200 K with hasWhite true.
    // Without a measurement 5000 K is only a starting value, and hasWhite false lets buildProfile
    // set another white later.
    info.setWhite(ksTemperatureToXYZ(measured ? float(m_temperature->text().trimmed().toInt()) : 5000.0f));
    info.setSourceImage(imageFileName());
    info.setMake(cameraInfo.make);
    info.setModel(cameraInfo.model);
    info.setFormat(cameraInfo.format);
    loadExistingProfile(cameraInfo, m_working);

    // Searched only after the load, because an installed entry for the same light has to be found.
    // It is then emptied and reused in place, which avoids a second entry for that light.
    if (KsIllumProfile* existing = m_working.findIllumProfile(info)) {
        const QString name = existing->info().name();
        const QString question = (existing->info().isBuiltIn() ? tr("A builtin profile for '%1' already exists. ")
                                                                : tr("A profile for '%1' already exists."))
                                     .arg(name) +
                                 tr("Do you want to replace it?");
        if (!KsMessageBox::confirm(this, question, tr("Replace"), tr("Cancel")))
            return nullptr;
        existing->clear();
        existing->setInfo(info);
        return existing;
    }
    auto* light = new KsIllumProfile;
    light->setInfo(info);
    m_working.appendIllumProfile(light);
    return light;
}

// Data sets of one sensor profile are combined, so they have to come from one chart. The first set
// stands for the others, and the comparison is by chart name. An empty profile accepts the chart
// that is selected.
bool KsProfilerDialog::checkSensorChart()
{
    const int row = m_chartCombo->currentIndex();
    if (m_sensor->dataSetCount() == 0 || row < 0 || row >= chartCount())
        return true;
    const QString previous = m_sensor->dataSet(0)->chartName();
    const QString selected = chart(row)->name();
    if (previous == selected)
        return true;
    KsMessageBox::showError(this,
                            tr("Previous data sets for this profile use the chart named '%1'.  ").arg(previous) +
                                tr("The currently selected chart is '%1'.  ").arg(selected) +
                                tr("All data sets in a sensor profile must use the same chart. "),
                            tr("Error"));
    return false;
}

// Returns a new data set that the caller owns, or null when no chart is selected. The read lock
// must be held on entry and is passed on to the measurement.
KsProfileDataSet* KsProfilerDialog::measureChart(const KsPixel& clipLevels, KsReadLocker& lock)
{
    const int row = m_chartCombo->currentIndex();
    if (row < 0 || row >= chartCount())
        return nullptr;
    KsColorChart* measured = chart(row);
    measured->measure(m_raster, nullptr, lock);
    // Raw planes stop at the white level rather than going negative: a
    // patch that reaches the image's raw clip level is clipped, for the
    // tool to show and the noise measurement to leave out.
    const float levels[3] = {KsSensorProfile::kClipShare * clipLevels.r, KsSensorProfile::kClipShare * clipLevels.g,
                             KsSensorProfile::kClipShare * clipLevels.b};
    for (int i = 0; i < measured->sampleCount(); ++i) {
        KsColorSample& patch = measured->sample(i);
        const KsPixel& m = patch.measured();
        // One channel at its limit is enough, since that patch no longer gives a true colour. The
        // flag is set on the chart's own samples before they are passed to the data set below, so
        // both carry it.
        if (m.r >= levels[0] || m.g >= levels[1] || m.b >= levels[2])
            patch.setClipped(true);
    }
    auto* set = new KsProfileDataSet;
    set->setSourceName(imageFileName());
    set->setChartName(measured->name());
    set->setPatches(measured->samples());
    return set;
}

void KsProfilerDialog::passRawLevels(KsProfileDataSet& set, const KsPixel& clipLevels) const
{
    // Only this raster type supplies green adjustment values; for others the data set keeps its
    // defaults. Without a raw raster, gain 1 and offset 0 leave the green values as they are.
    auto* converter = dynamic_cast<KsRGGBConverter*>(m_raster);
    if (!converter)
        return;
    const KsRawRaster* raw = converter->rawRaster();
    set.setG0Adjust(raw ? raw->greenGain() : 1.0f, raw ? raw->greenOffset() : 0.0f);
    set.setRawClipLevels(clipLevels.r, clipLevels.g, clipLevels.b);
}

void KsProfilerDialog::buildNoiseProfile(KsStatus* progress, const KsPixel& clipLevels)
{
    // The row is not checked here. This runs only after measureChart has returned a data set for
    // the same row.
    const int row = m_chartCombo->currentIndex();
    KsRect area;
    bool any = false;
    for (const KsColorSample& patch : chart(row)->samples()) {
        if (!patch.isUsable() || patch.isFlatField())
            continue;
        const KsRect r = patch.polygon().inscribedRect().toRect();
        if (r.isEmpty())
            continue;
        // Grows one rectangle around the usable patches. The first is taken as it is, so the
        // default rectangle never enters the union: patches at (10, 10, 20, 20) and (40, 15, 50,
        // 30) give (10, 10, 50, 30).
        area = any ? KsRect::united(area, r) : r;
        any = true;
    }
    KsNoiseProfile& noise = m_sensor->noiseProfile();
    // The blocks above the clip levels are not measured: saturated raw
    // data have lost their noise.
    noise.setClipLevels(clipLevels.r, clipLevels.g, clipLevels.b);
    // Without a usable patch nothing is measured for this shot, but the fit still runs on the
    // samples the profile already holds.
    if (any) {
        KsReadLocker locker(m_image->lock());
        noise.measureRaster(m_raster, photositeArea(area, locker), m_sensor, progress, locker);
    }
    // The samples of every shot accumulate; the fit keeps one per level.
    noise.fit(true);
}

// Raw planes are measured over the photosites, twice the planes' size; an
// image that stretches them to square pixels (or the half-size one) has
// other coordinates, so the image rectangle is carried over by the ratio.
KsRect KsProfilerDialog::photositeArea(const KsRect& area, KsReadLocker& locker) const
{
    auto* raw = dynamic_cast<KsRawPlaneRaster*>(m_raster);
    // The sizes are widened to 64 bits for the products below: a coordinate of 40000 times a width
    // of 60000 is 2,400,000,000, too large for 32 signed bits.
    const int64_t w = m_raster->levelWidth(0), h = m_raster->levelHeight(0);
    if (!raw || w <= 0 || h <= 0)
        return area;
    const int64_t pw = 2 * int64_t(raw->rawPlaneWidth(locker)), ph = 2 * int64_t(raw->rawPlaneHeight(locker));
    if (pw == w && ph == h)
        return area;
    // Left and top round down, right and bottom round up, so the result covers the area in full.
    // From 3000 image columns to 4000 photosites, left 100 becomes 133 and right 200 becomes 267.
    return KsRect(int32_t(area.left * pw / w), int32_t(area.top * ph / h), int32_t((area.right * pw + w - 1) / w),
                  int32_t((area.bottom * ph + h - 1) / h));
}

void KsProfilerDialog::showErrors(const QStringList& errors)
{
    // A build can finish and still return messages, so this is called after success too and stays
    // silent when there are none.
    if (errors.isEmpty())
        return;
    QString body = QStringLiteral("<p class=\"LogText\">*** ERRORS: <br>");
    for (const QString& error : errors)
        body += QStringLiteral("&nbsp;%1<br>").arg(error);
    body += QStringLiteral("</p>");
    const QString styleSheet = KsStyleManager::instance()->appStyleSheet();
    KsTextBox::showText(this, tr("Error"), ksHtmlPage(body, styleSheet), styleSheet, false, tr("OK"));
}

// Runs the whole build for either mode. False means it stopped before a result: the light's
// replacement was declined, the chart does not match earlier data, or no chart is selected.
// Exceptions pass through to buildButtonClicked, which restores the image. Messages from the
// profile builds are appended to errors and do not stop it.
bool KsProfilerDialog::buildProfile(QStringList& errors)
{
    KsIllumProfile* light = nullptr;
    if (m_mode == 0) {
        light = prepareIllumProfile();
        if (!light)
            return false;
        // Kept for inspectProfile and saveProfile, which run after the build.
        m_illum = light;
    } else if (!m_sensor || !checkSensorChart()) {
        return false;
    }
    m_working.resetSelection();
    KsOverrideCursor wait;
    const KsMetadata& metadata = m_image->metadataRecord();
    KsPixel clip;
    float white = 0.0f;
    // Comes before measuring, so that the chart is read from the build raster with no camera
    // profile active. It takes the write lock itself, so no lock may be held here.
    setProfileAside(clip, white);
    // Owns the data set until a profile takes it through release; an exception before that frees
    // it.
    std::unique_ptr<KsProfileDataSet> set;
    {
        // The read lock covers only the measurement. It must be gone before restoreImage or
        // installResult asks for the write lock.
        KsReadLocker locker(m_image->lock());
        set.reset(measureChart(clip, locker));
    }
    if (!set) {
        // Without a chart nothing was measured: the image is left as it was.
        restoreImage();
        return false;
    }
    KsApplication* app = KsApplication::instance();
    KsStatusDlg progress(app ? app->mainWindowFor(this) : nullptr);
    if (m_mode == 1) {
        passRawLevels(*set, clip);
        m_sensor->addDataSet(set.release());
        errors += m_sensor->build(&progress);
        // Follows the sensor build because the measurement is given m_sensor. It takes its own
        // read lock, so none is held here.
        buildNoiseProfile(&progress, clip);
    } else {
        light->addDataSet(set.release());
        // A light source is built on top of a sensor profile, so the one for this image is
        // selected before it is passed to the build.
        m_working.selectSensorProfile(metadata, clip, white);
        errors += light->build(m_working.sensorProfile(), &progress);
        // An unmeasured white still holds the 5000 K start value. Type 2 gets the 5200 K white
        // point and type 1 the white of 3000 K, while other types wait for updateIllumWhite below.
        // The info is edited as a copy and has to be set back.
        if (!light->info().hasWhite() && (light->info().type() == 2 || light->info().type() == 1)) {
            KsIllumProfile::Info info = light->info();
            info.setWhite(info.type() == 2 ? whitePoint5200K() : ksTemperatureToXYZ(3000.0f));
            light->setInfo(info);
        }
    }
    // The built-in profile is looked for only if m_working has no light of type 2, so a stored one
    // is never doubled.
    if (!m_working.findIllumProfileOfType(2) && m_working.addIllumProfile(metadata)) {
        KsMessageBox::showInformation(this, tr("A builtin Daylight profile was located and added."),
                                      tr("Information"));
        if (m_mode == 1)
            m_working.selectIllumProfile(2, QString());
    }
    // Selection is made again now that the new data and perhaps an added light are in place; the
    // steps below work on the selected profiles.
    if (m_mode == 1) {
        m_working.selectSensorProfile(metadata, clip, white);
        m_working.selectIllumProfile(2, QString());
    } else {
        m_working.selectIllumProfile(light->info().type(), light->info().name());
    }
    // A result of 0 leads to the question about the camera's white balance, and answering No
    // repeats the call with true. The matrix is inferred afterwards, and the light's white is
    // updated last.
    if (m_working.updateReferenceWhite(metadata, false) == 0 &&
        !KsMessageBox::confirm(this, tr("Was the camera's white balance set to Daylight for this image?"), tr("Yes"),
                               tr("No")))
        m_working.updateReferenceWhite(metadata, true);
    m_working.inferXYZToCameraMatrix(metadata);
    if (light && !light->info().hasWhite())
        m_working.updateIllumWhite(*light);
    // Set only when the computation is complete, which enables Save and Inspect. If installing
    // then throws, buildButtonClicked clears it again.
    m_built = true;
    updateControlStates();
    installResult(light, clip, white);
    return true;
}

// Prepares the image for measuring under a single write lock: the build raster becomes active, and
// the camera profile is backed up, cleared and switched off. restoreImage and installResult are
// its counterparts.
void KsProfilerDialog::setProfileAside(KsPixel& clipLevels, float& whiteLevel)
{
    KsWriteLocker locker(m_image->lock());
    m_built = false;
    m_rememberedRaster = m_image->activeRaster();
    m_image->setActiveRaster(m_raster, locker);
    // The backup is taken before the image's profile is cleared in place, and the flag is raised
    // only once it exists.
    m_backup = m_image->cameraProfile(locker);
    m_backupValid = true;
    m_image->cameraProfile(locker).clear();
    m_image->setCameraProfileActive(false, locker);
    // Read after the switch, so the levels belong to the build raster without a camera profile.
    clipLevels = m_image->rawClipLevels(locker);
    whiteLevel = m_image->rawWhiteLevel(locker);
}

// Puts the finished profile on the image so that the viewer shows its effect before anything is
// saved. light is null in sensor mode, which decides how the selection is made.
// cancelButtonClicked can take the result off again through the backup.
void KsProfilerDialog::installResult(const KsIllumProfile* light, const KsPixel& clipLevels, float whiteLevel)
{
    {
        KsWriteLocker locker(m_image->lock());
        m_image->setActiveRaster(m_rememberedRaster, locker);
        m_image->setCameraProfile(m_working, locker, false);
        m_image->setCameraProfileActive(true, locker);
        // The selection is made on the profile the image itself holds. The reference is obtained
        // with the lock and is not used beyond this block.
        KsCameraProfile& installed = m_image->cameraProfile(locker);
        if (light) {
            installed.selectIllumProfile(light->info().type(), light->info().name());
        } else {
            installed.selectSensorProfile(m_image->metadataRecord(), clipLevels, whiteLevel);
            installed.selectIllumProfile(2, QString());
        }
    }
    m_rememberedRaster = nullptr;
    // The signals go out with no lock held.
    emit m_image->cameraProfileCreated();
    // The created signal goes out before the changed one, with the raster, profile and selection
    // already in place for receivers that read the image.
    emit m_image->cameraProfileChanged();
    if (m_viewer)
        m_viewer->displayWidget()->update();
}

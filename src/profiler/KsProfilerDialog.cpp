#include "profiler/KsProfilerDialog.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "core/KsDisplayScaling.h"
#include "core/KsDownload.h"
#include "core/KsEx.h"
#include "editor/KsEditorFolders.h"
#include "io/KsFileUtils.h"
#include "processing/profiles/KsColorChart.h"
#include "profiler/KsProfilerTool.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsControlBase.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsOpenFileDialog.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStatusDlg.h"
#include "widgets/KsVPane.h"

#include <QDir>
#include <QFile>
#include <QBoxLayout>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

QString& chartDirectoryOverride()
{
    static QString folder;
    return folder;
}

// The temporaries of chart installations in the chart folder; the lead
// keeps them out of the "*.chartdef" listing.
const char kTempLead[] = ".chart-install-";
const char kTempTail[] = ".tmp";

// The last component of a download URL's path when it can name a file in
// the chart folder and nothing else: not empty, not a dot name, without
// separators or control characters. Empty otherwise.
QString chartFileNameOf(const QString& url)
{
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return QString();
    return name;
}

} // namespace

KsProfilerDialog::KsProfilerDialog(QWidget* parent) : KsDialog(parent), m_tool(new KsProfilerTool(this))
{
    setTitle(tr("Build camera profile"));
    setMinimumWidth(ksScaled(350));
    setSizeGripEnabled(false);
    buildControls();
    m_tool->setChart(nullptr, nullptr);
}

KsProfilerDialog::~KsProfilerDialog()
{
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

void KsProfilerDialog::buildControls()
{
    m_chartCombo = new KsComboControl(tr("Chart"), tr("Select chart layout and color data"));
    m_chartCombo->comboBox()->setFixedWidth(200);
    connect(m_chartCombo, &KsComboControl::valueChanged, this, [this] { chartSelected(); });

    m_rotate = new KsButtonControl;
    m_rotate->setButtonText(tr("Rotate 90"));
    m_rotate->setToolTip(tr("Rotate the chart template by 90 degrees"));
    m_rotate->button()->setObjectName(QStringLiteral("button"));
    connect(m_rotate, &KsButtonControl::clicked, m_tool, &KsProfilerTool::rotateChart90);

    auto* pane = new KsVPane;
    pane->boxLayout()->setSpacing(ksScaled(2));
    pane->addSpacing(KsControlBase::rowHeight());
    pane->addWidget(m_chartCombo);
    pane->addSpacing(ksScaled(2));
    pane->addWidget(m_rotate);
    pane->addSpacing(KsControlBase::rowHeight());
    setContentWidget(pane);
}

// --- Charts --------------------------------------------------------------------

void KsProfilerDialog::detachChart()
{
    m_tool->invalidate();
    m_tool->setChart(nullptr, nullptr);
}

void KsProfilerDialog::deleteCharts()
{
    m_tool->setChart(nullptr, nullptr);
    m_charts.clear();
}

void KsProfilerDialog::loadCharts()
{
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

void KsProfilerDialog::selectFirstChart()
{
    const int before = m_chartCombo->currentIndex();
    m_chartCombo->setCurrentIndex(0);
    if (m_chartCombo->currentIndex() == before)
        chartSelected();
}

void KsProfilerDialog::chartSelected()
{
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

void KsProfilerDialog::updateControlStates()
{
    m_rotate->setEnabled(m_chartCombo->currentIndex() >= 0);
}

void KsProfilerDialog::addChart()
{
    detachChart();
    const int answer = KsMessageBox::askYesNoCancel(
        this,
        tr("<p>Choose 'Internet' to download chart definitions from the Ardenfield website. ") +
            tr("Choose 'Disk' to install chart definitions from your hard disk."),
        tr("Internet"), tr("Disk"), tr("Cancel"));
    if (answer == 0)
        downloadChartList();
    else if (answer == 1)
        installChartsFromDisk();
}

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
    m_loadingCharts = true;
    m_chartCombo->comboBox()->removeItem(row);
    m_charts.erase(m_charts.begin() + row);
    m_loadingCharts = false;
    m_chartCombo->setCurrentIndex(0);
    chartSelected();
    updateControlStates();
}

// --- Installing ----------------------------------------------------------------

bool KsProfilerDialog::makeChartDirectory()
{
    const QString folder = chartDirectory();
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    KsMessageBox::showError(
        this, tr("Unable to create chart directory '%1'.  Check disk permissions.").arg(folder), tr("Error"));
    return false;
}

bool KsProfilerDialog::mayInstallAs(const QString& name)
{
    if (!QFileInfo::exists(QDir(chartDirectory()).filePath(name)))
        return true;
    return KsMessageBox::confirm(
        this, tr("A chart file named '%1' has already been installed.  Overwrite?").arg(name), tr("Yes"), tr("No"));
}

void KsProfilerDialog::installChartFile(const QString& name, const QByteArray* bytes, const QString& sourceFile)
{
    const QString folder = chartDirectory();
    const QString target = QDir(folder).filePath(name);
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
            throw KsEx(tr("Unable to load chart definition file '%1': %2").arg(bytes ? name : sourceFile,
                                                                                 e.message()));
        }
        ksSafeReplace(target, temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

void KsProfilerDialog::downloadChartList()
{
    KsApplication* app = KsApplication::instance();
    KsStatusDlg progress(app ? app->mainWindowFor(this) : nullptr);
    const QString host = QSettings().value(chartHostKey()).toString();
    const QString listUrl = host + QStringLiteral("/chartdefs/list.txt");
    QString list;
    try {
        if (host.isEmpty())
            throw KsEx(tr("No address is set for chart downloads (setting '%1').").arg(chartHostKey()));
        list = ksDownload(listUrl, &progress);
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, e.message(), tr("Error"));
        m_chartCombo->setCurrentIndex(0);
        updateControlStates();
        return;
    } catch (...) {
        KsMessageBox::showError(this, tr("Failed to download '%1'").arg(listUrl), tr("Error"));
        m_chartCombo->setCurrentIndex(0);
        updateControlStates();
        return;
    }
    for (const QString& line : list.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            installDownloadedChart(line, &progress);
    loadCharts();
    updateControlStates();
}

void KsProfilerDialog::installDownloadedChart(const QString& url, KsStatus* progress)
{
    const QString name = chartFileNameOf(url);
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
        const QByteArray bytes = text.toUtf8();
        installChartFile(name, &bytes, QString());
    } catch (const KsEx& e) {
        KsMessageBox::showError(this, e.message(), tr("Error"));
    }
}

void KsProfilerDialog::installChartsFromDisk()
{
    if (!m_fileDialog) {
        m_fileDialog = std::make_unique<KsOpenFileDialog>(QStringLiteral("add_chart_dlg"));
        m_fileDialog->setCaption(QStringLiteral("Install chart definition files"));
        m_fileDialog->setFilter(QStringLiteral("Chart definition file (*.chartdef)"));
    }
    if (!m_fileDialog->execMultiple(nullptr)) {
        m_chartCombo->setCurrentIndex(0);
        return;
    }
    if (!makeChartDirectory()) {
        m_chartCombo->setCurrentIndex(0);
        updateControlStates();
        return;
    }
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
    loadCharts();
    updateControlStates();
}

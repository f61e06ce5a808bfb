#include "editor/KsEditorPreferences.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsPsPluginSettings.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditorFolders.h"
#include "io/KsFileUtils.h"
#include "platform/KsOsSystem.h"
#include "processing/color/KsColorManager.h"
#include "widgets/KsFolderChooser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsRadioButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsSpinBox.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTemporaryFile>
#include <QWindow>

namespace KsEditorPreferences {

namespace {

const char* const kSwitchPolicyKey = "editor/browser_switch_policy";
const char* const kLaunchModuleKey = "editor/launch_module";
const char* const kBrowserStartKey = "browser/browser_start";
const int kDefaultSwitchPolicy = 2;
// "Never", also shown for a stored value outside the four choices.
const int kNeverSwitch = 3;
// The colour space and device class of the profiles offered for Photoshop.
const int kRgbSpace = 5;
const int kDisplayClass = 1;

QLabel* wrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// A block indented by the given margins (scaled) around one layout.
QWidget* indentedBlock(QLayout* content, int left, int top, int right, int bottom)
{
    auto* block = new QWidget;
    content->setContentsMargins(ksScaled(left), ksScaled(top), ksScaled(right), ksScaled(bottom));
    block->setLayout(content);
    return block;
}

int screenNumberOf(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    const int number = handle ? QGuiApplication::screens().indexOf(handle->screen()) : -1;
    return number < 0 ? 0 : number;
}

} // namespace

bool isWritableDirectory(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Named with the process's id, so that the probe of a killed process
    // goes with the next probe.
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\.sorvane_probe_"));
    ksRemoveOrphanedTemporaries(folder, orphans);
    QTemporaryFile probe(
        QDir(folder).filePath(QStringLiteral(".sorvane_probe_%1-XXXXXX").arg(KsOsSystem::processId())));
    return probe.open();
}

// ---------------------------------------------------------------- General

MiscPage::MiscPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_launchGroup(new QButtonGroup(this))
    , m_browserStartGroup(new QButtonGroup(this))
    , m_switchPolicyGroup(new QButtonGroup(this))
    , m_mouseZoom(new QCheckBox(tr("Enable zooming with the mouse wheel in the editor")))
{
    setObjectName(QStringLiteral("prefs_misc_page"));
    m_launch[1] = new KsRadioButton(tr("Show the browser"));
    m_launch[0] = new KsRadioButton(tr("Show the editor"));
    m_browserStart[0] = new KsRadioButton(tr("In my local Pictures folder if present, else in my home folder"));
    m_browserStart[1] =
        new KsRadioButton(tr("Where I was browsing previously (can delay startup if on a network drive)"));
    m_switchPolicy[0] = new KsRadioButton(tr("Always"));
    m_switchPolicy[1] = new KsRadioButton(tr("Only if the editor's browser thumb strip is not showing"));
    m_switchPolicy[2] = new KsRadioButton(tr("Only if none of the editor's thumb strips are showing"));
    m_switchPolicy[3] = new KsRadioButton(tr("Never"));

    addStretch();
    addRadioSet(tr("When Sorvane starts up: "), {m_launch[1], m_launch[0]}, m_launchGroup);
    addSpacing(ksScaled(18));
    addStretch();
    addRadioSet(tr("Start the browser: "), {m_browserStart[0], m_browserStart[1]}, m_browserStartGroup);
    addSpacing(ksScaled(18));
    addStretch();
    addRadioSet(tr("After closing the last image in the editor, switch to the browser:"),
                {m_switchPolicy[0], m_switchPolicy[1], m_switchPolicy[2], m_switchPolicy[3]}, m_switchPolicyGroup);
    addSpacing(ksScaled(24));
    addWidget(m_mouseZoom);
    addSpacing(ksScaled(24));
    addStretch();
}

MiscPage::~MiscPage() = default;

void MiscPage::addRadioSet(const QString& caption, const QList<KsRadioButton*>& radios, QButtonGroup* group)
{
    addWidget(wrappedLabel(caption));
    addSpacing(ksScaled(8));
    group->setExclusive(true);
    for (KsRadioButton* radio : radios) {
        group->addButton(radio);
        addWidget(radio);
    }
}

int MiscPage::storedSwitchPolicy()
{
    bool ok = false;
    const int policy = QSettings().value(QLatin1String(kSwitchPolicyKey), kDefaultSwitchPolicy).toInt(&ok);
    return ok && policy >= 0 && policy <= kNeverSwitch ? policy : kNeverSwitch;
}

void MiscPage::load()
{
    QSettings settings;
    m_switchPolicy[storedSwitchPolicy()]->setChecked(true);
    const bool browserFirst = settings.value(QLatin1String(kLaunchModuleKey), 0).toInt() == 1;
    m_launch[browserFirst ? 1 : 0]->setChecked(true);
    const bool previous = settings.value(QLatin1String(kBrowserStartKey), 0).toInt() != 0;
    m_browserStart[previous ? 1 : 0]->setChecked(true);
    m_mouseZoom->setChecked(KsApplication::mouseZoom());
}

bool MiscPage::apply()
{
    QSettings settings;
    int policy = kDefaultSwitchPolicy;
    for (int i = 0; i < 4; ++i) {
        if (m_switchPolicy[i]->isChecked())
            policy = i;
    }
    settings.setValue(QLatin1String(kSwitchPolicyKey), policy);
    settings.setValue(QLatin1String(kLaunchModuleKey), m_launch[1]->isChecked() ? 1 : 0);
    settings.setValue(QLatin1String(kBrowserStartKey), m_browserStart[1]->isChecked() ? 1 : 0);
    KsApplication::setMouseZoom(m_mouseZoom->isChecked());
    return false;
}

// ---------------------------------------------------------------- Image cache

ImageCachePage::ImageCachePage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_size(new KsSpinBox)
{
    setObjectName(QStringLiteral("prefs_image_cache_page"));
    const QString text =
        tr("Specify the size of the in-memory image cache. ")
        + tr("In most cases, one-third to one-half of installed RAM is a reasonable choice on a 64-bit system. ")
        + tr("Too much can conflict with other memory-intensive applications. ")
        + tr("Too little can cause excessive disk swapping during processing, especially if you are working "
             "with large images. ")
        + tr("Your computer appears to have %1 megabytes of physical memory. ").arg(ksTotalMemoryMB());
    m_size->setFixedWidth(ksScaled(150));
    m_size->setSuffix(tr(" megabytes"));
    addStretch();
    addWidget(wrappedLabel(text));
    addSpacing(12);
    addWidget(m_size);
    addStretch();
}

ImageCachePage::~ImageCachePage() = default;

void ImageCachePage::load()
{
    const int step = imageCacheStepMegabytes();
    int maximum = maxImageCacheMegabytes();
    maximum -= maximum % step;
    m_size->setRange(minImageCacheMegabytes(), qMax(maximum, step));
    m_size->setSingleStep(step);
    m_size->setValue(imageCacheMegabytes());
}

bool ImageCachePage::apply()
{
    if (m_size->value() == imageCacheMegabytes())
        return false;
    setImageCacheMegabytes(m_size->value());
    return true;
}

// ---------------------------------------------------------------- Scratch file

ScratchFilePage::ScratchFilePage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_folder(new QLineEdit)
    , m_change(new KsPushButton(tr("Change...")))
{
    setObjectName(QStringLiteral("prefs_scratch_file_page"));
    m_folder->setReadOnly(true);
    m_folder->setSizePolicy(QSizePolicy::Expanding, m_folder->sizePolicy().verticalPolicy());
    auto* row = new QHBoxLayout;
    row->addWidget(m_folder);
    row->addWidget(m_change);
    addStretch();
    addWidget(wrappedLabel(tr("Choose a location for the editor scratch file. ")
                           + tr("It should be on a fast hard disk or solid state drive with lots of free space.  ")));
    addSpacing(ksScaled(12));
    addLayout(row);
    addStretch();
    connect(m_change, &QPushButton::clicked, this, &ScratchFilePage::dirBtnClicked);
}

ScratchFilePage::~ScratchFilePage() = default;

void ScratchFilePage::load()
{
    m_folder->setText(scratchDirectory());
}

bool ScratchFilePage::apply()
{
    if (m_folder->text() == scratchDirectory())
        return false;
    setScratchDirectory(m_folder->text());
    return true;
}

void ScratchFilePage::dirBtnClicked()
{
    const QString choice = ksChooseFolder(this, tr("Choose a directory for the scratch file"), m_folder->text());
    if (choice.isEmpty())
        return;
    if (!isWritableDirectory(choice)) {
        KsMessageBox::showWarning(this, tr("<p>Unable to write to directory.  Please choose another location.</p>"),
                                  tr("Warning"));
        return;
    }
    m_folder->setText(QDir::cleanPath(choice));
}

// ---------------------------------------------------------------- Display

DisplayOptionsPage::DisplayOptionsPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_retina(new QCheckBox(tr("On Mac Retina displays, show images and thumbnails at native screen resolution")))
    , m_scaling(new QCheckBox(tr("Scale fonts and controls on high-DPI displays")))
{
    setObjectName(QStringLiteral("prefs_display_page"));
    auto* retinaRow = new QVBoxLayout;
    retinaRow->addWidget(m_retina);
    auto* scalingRow = new QVBoxLayout;
    scalingRow->addWidget(m_scaling);
    addStretch();
    addWidget(new KsSectionTitle(tr("Apple Retina displays")));
    addWidget(indentedBlock(retinaRow, 12, 8, 12, 16));
    addSpacing(ksScaled(24));
    addWidget(new KsSectionTitle(tr("Windows and non-Retina high-DPI displays")));
    addWidget(indentedBlock(scalingRow, 12, 8, 12, 16));
    addStretch();
    addSpacing(ksScaled(24));
    addWidget(new QLabel(tr("(See also the 'Change appearance' menu command.)")));
    addSpacing(ksScaled(24));
    addStretch();
}

DisplayOptionsPage::~DisplayOptionsPage() = default;

void DisplayOptionsPage::load()
{
    m_retina->setChecked(ksRetinaEnabled());
    m_scaling->setChecked(ksHighDpiScalingMode(true) == 1);
}

bool DisplayOptionsPage::apply()
{
    if (m_retina->isChecked() != ksRetinaEnabled()) {
        ksSetRetinaEnabled(m_retina->isChecked());
        KsApplication* app = KsApplication::instance();
        KsMainWindow* window = app ? app->mainWindow(0) : nullptr;
        if (window) {
            // Hidden and shown again, the window lays itself out anew; a
            // window that was not showing stays hidden.
            const bool visible = window->isVisible();
            window->hide();
            emit app->screenChanged(window, screenNumberOf(window));
            if (visible)
                window->show();
        }
    }
    const bool scaled = ksHighDpiScalingMode(true) == 1;
    if (m_scaling->isChecked() == scaled)
        return false;
    ksSetHighDpiScalingMode(m_scaling->isChecked() ? 1 : 0);
    return true;
}

// ---------------------------------------------------------------- Photoshop

PSFilePluginPage::PSFilePluginPage(QWidget* parent)
    : KsPreferencesPage(parent)
    , m_window(new QComboBox)
    , m_raw(new QCheckBox(tr("Open all RAW files supported by Sorvane")))
    , m_jpeg(new QCheckBox(tr("Open JPEG files")))
    , m_tiff(new QCheckBox(tr("Open TIFF files")))
    , m_bitDepth(new QComboBox)
    , m_colorSpace(new QComboBox)
    , m_size(new QComboBox)
    , m_resolution(new QLineEdit)
    , m_unit(new QComboBox)
{
    setObjectName(QStringLiteral("prefs_ps_plugin_page"));
    addStretch();
    addWidget(new KsSectionTitle(tr("Window management")));
    addWidget(buildWindowBlock());
    addWidget(new KsSectionTitle(tr("File plug-in configuration")));
    addWidget(buildFileKindBlock());
    addLayout(buildOutputGrid());
    addStretch();
}

PSFilePluginPage::~PSFilePluginPage() = default;

QWidget* PSFilePluginPage::buildWindowBlock()
{
    m_window->addItem(tr("Lower Sorvane window on return to Photoshop"), 0);
    m_window->addItem(tr("Minimize Sorvane window on return to Photoshop"), 1);
    m_window->addItem(tr("Quit Sorvane on return to Photoshop"), 2);
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_window);
    return indentedBlock(layout, 12, 8, 12, 16);
}

QWidget* PSFilePluginPage::buildFileKindBlock()
{
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_raw);
    layout->addWidget(m_jpeg);
    layout->addWidget(m_tiff);
    layout->addSpacing(ksScaled(8));
    layout->addWidget(wrappedLabel(tr("NOTE: Restart Photoshop if you change the above settings. You should also "
                                      "uncheck the 'Prefer Adobe Camera Raw' option in Photoshop's 'File Handling' "
                                      "preferences. ")));
    return indentedBlock(layout, 12, 8, 12, 16);
}

QLayout* PSFilePluginPage::buildOutputGrid()
{
    m_bitDepth->addItems({tr("8 bits/channel"), tr("16 bits/channel")});
    m_size->addItems({tr("100%"), tr("50%"), tr("25%")});
    m_unit->addItems({tr("Pixels per inch"), tr("Pixels per cm")});
    m_resolution->setValidator(new QIntValidator(1, 10000, m_resolution));
    auto* grid = new QGridLayout;
    grid->setSpacing(ksScaled(8));
    grid->setContentsMargins(ksScaled(12), ksScaled(12), ksScaled(12), ksScaled(12));
    grid->addWidget(new QLabel(tr("Bit depth  ")), 0, 0);
    grid->addWidget(m_bitDepth, 0, 1);
    grid->addWidget(new QLabel(tr("Color space  ")), 1, 0);
    grid->addWidget(m_colorSpace, 1, 1);
    grid->addWidget(new QLabel(tr("Size  ")), 2, 0);
    grid->addWidget(m_size, 2, 1);
    grid->addWidget(new QLabel(tr("Resolution  ")), 3, 0);
    grid->addWidget(m_resolution, 3, 1);
    grid->addWidget(m_unit, 3, 2);
    auto* row = new QHBoxLayout;
    row->addLayout(grid);
    row->addStretch();
    return row;
}

void PSFilePluginPage::loadColorSpaces()
{
    m_colorSpace->clear();
    m_profiles =
        KsColorManager::sortByDescription(KsColorManager::instance()->profiles(kRgbSpace, kDisplayClass));
    const KsColorProfileRef current = psFilePluginIccProfile();
    const QString wanted = current ? current->description() : QString();
    int selected = -1;
    for (int row = 0; row < m_profiles.size(); ++row) {
        const QString description = m_profiles[row] ? m_profiles[row]->description() : QString();
        m_colorSpace->addItem(description);
        if (current && description == wanted)
            selected = row;
    }
    if (selected < 0 && current) {
        m_profiles.prepend(current);
        m_colorSpace->insertItem(0, wanted);
        selected = 0;
    }
    m_colorSpace->setCurrentIndex(selected);
}

void PSFilePluginPage::load()
{
    const int windowRow = m_window->findData(psFilePluginTerminationPolicy());
    m_window->setCurrentIndex(windowRow < 0 ? 0 : windowRow);
    m_raw->setChecked(psFormatPluginOpensRaw());
    m_jpeg->setChecked(psFormatPluginOpensJpeg());
    m_tiff->setChecked(psFormatPluginOpensTiff());
    loadColorSpaces();
    const int sizeRow = psFilePluginSizeFactor();
    m_size->setCurrentIndex(sizeRow >= 0 && sizeRow < m_size->count() ? sizeRow : 0);
    m_bitDepth->setCurrentIndex(psFilePluginBitDepth() == 8 ? 0 : 1);
    m_resolution->setText(QString::number(psFilePluginResolution()));
    m_unit->setCurrentIndex(psFilePluginResolutionUnit() == 3 ? 1 : 0);
}

bool PSFilePluginPage::apply()
{
    setPsFilePluginTerminationPolicy(m_window->currentData().toInt());
    setPsFormatPluginOpensRaw(m_raw->isChecked());
    setPsFormatPluginOpensJpeg(m_jpeg->isChecked());
    setPsFormatPluginOpensTiff(m_tiff->isChecked());
    const int profileRow = qMax(0, m_colorSpace->currentIndex());
    if (profileRow < m_profiles.size() && m_profiles[profileRow])
        setPsFilePluginIccProfile(m_profiles[profileRow]);
    setPsFilePluginSizeFactor(m_size->currentIndex());
    setPsFilePluginBitDepth(m_bitDepth->currentIndex() != 0 ? 16 : 8);
    // An empty or out-of-range field keeps the stored resolution: 0 pixels
    // per unit must never reach the images sent to Photoshop.
    bool ok = false;
    int resolution = m_resolution->text().trimmed().toInt(&ok);
    if (!ok || resolution < 1 || resolution > 10000)
        resolution = psFilePluginResolution();
    setPsFilePluginResolution(resolution, m_unit->currentIndex() == 1 ? 3 : 2);
    return false;
}

} // namespace KsEditorPreferences

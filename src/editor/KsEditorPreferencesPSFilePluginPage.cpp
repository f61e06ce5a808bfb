/*
 * Edits how the program works with Photoshop: the window's fate on return, the file kinds the
 * plug-in opens and the format of the images sent. The constructor builds the blocks, but the
 * colour-space list is filled only by load(), so that it reflects the profiles known at that time.
 * The combo boxes translate between rows and stored values, some by item data, some by row number.
 * apply() writes the settings back without comparing them and always returns false.
 */
#include "editor/KsEditorPreferencesPSFilePluginPage.h"

#include "app/KsPsPluginSettings.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditorPreferences.h"
#include "color/KsColorManager.h"
#include "widgets/KsSectionTitle.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace KsEditorPreferences {

namespace {

// The colour space and device class of the profiles offered for Photoshop.
const int kRgbSpace = 5;
const int kDisplayClass = 1;

} // namespace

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

// Each item carries its policy number as data. load() and apply() go by that data, so the rows can
// be reordered without changing what is stored.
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

// Row order matters here. The size row is itself the stored size factor, while rows 0 and 1 stand
// for 8 and 16 bits and for the unit values 2 and 3. Reordering the texts means changing load()
// and apply() too.
QLayout* PSFilePluginPage::buildOutputGrid()
{
    m_bitDepth->addItems({tr("8 bits/channel"), tr("16 bits/channel")});
    m_size->addItems({tr("100%"), tr("50%"), tr("25%")});
    m_unit->addItems({tr("Pixels per inch"), tr("Pixels per cm")});
    // The validator restricts typing but still lets the field be empty in between, which is why
    // apply() checks the number again.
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
    // The stretch after the grid takes up the spare width, keeping the fields together at the
    // left.
    auto* row = new QHBoxLayout;
    row->addLayout(grid);
    row->addStretch();
    return row;
}

// Fills the combo box and m_profiles in step, so that a row number picks the matching profile in
// apply().
void PSFilePluginPage::loadColorSpaces()
{
    m_colorSpace->clear();
    m_profiles =
        KsColorManager::sortByDescription(KsColorManager::instance()->profiles(kRgbSpace, kDisplayClass));
    const KsColorProfileRef current = psFilePluginIccProfile();
    const QString wanted = current ? current->description() : QString();
    int selected = -1;
    for (int row = 0; row < m_profiles.size(); ++row) {
        // A null profile still gets a row, with an empty text, because skipping it would shift the
        // later rows against m_profiles.
        const QString description = m_profiles[row] ? m_profiles[row]->description() : QString();
        m_colorSpace->addItem(description);
        // Profiles are matched by description. If several share it, the last one is selected, as
        // the loop does not stop at a match.
        if (current && description == wanted)
            selected = row;
    }
    // A current profile that is not among those offered goes to the front of both the list and the
    // combo box. With three profiles offered this makes four rows, the current one at row 0.
    if (selected < 0 && current) {
        m_profiles.prepend(current);
        m_colorSpace->insertItem(0, wanted);
        selected = 0;
    }
    // Set explicitly, since a combo box selects its first item by itself when filled. Without a
    // current profile the index is -1 and nothing is selected.
    m_colorSpace->setCurrentIndex(selected);
}

void PSFilePluginPage::load()
{
    const int windowRow = m_window->findData(psFilePluginTerminationPolicy());
    // findData() gives -1 for a policy that has no row; the first row is shown then.
    m_window->setCurrentIndex(windowRow < 0 ? 0 : windowRow);
    m_raw->setChecked(psFormatPluginOpensRaw());
    m_jpeg->setChecked(psFormatPluginOpensJpeg());
    m_tiff->setChecked(psFormatPluginOpensTiff());
    loadColorSpaces();
    const int sizeRow = psFilePluginSizeFactor();
    m_size->setCurrentIndex(sizeRow >= 0 && sizeRow < m_size->count() ? sizeRow : 0);
    // Any stored depth other than 8 is shown as 16 bits.
    m_bitDepth->setCurrentIndex(psFilePluginBitDepth() == 8 ? 0 : 1);
    m_resolution->setText(QString::number(psFilePluginResolution()));
    // Unit 3 is pixels per cm; every other value is shown as pixels per inch.
    m_unit->setCurrentIndex(psFilePluginResolutionUnit() == 3 ? 1 : 0);
}

bool PSFilePluginPage::apply()
{
    setPsFilePluginTerminationPolicy(m_window->currentData().toInt());
    setPsFormatPluginOpensRaw(m_raw->isChecked());
    setPsFormatPluginOpensJpeg(m_jpeg->isChecked());
    setPsFormatPluginOpensTiff(m_tiff->isChecked());
    // No selection (-1) counts as row 0. With an empty list or a null profile in that row, the
    // stored profile is left alone.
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
    // Number and unit are stored together, so a newly chosen unit is written even when the number
    // falls back to the stored one.
    setPsFilePluginResolution(resolution, m_unit->currentIndex() == 1 ? 3 : 2);
    return false;
}

} // namespace KsEditorPreferences

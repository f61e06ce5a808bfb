/*
 * Collects the destination, format, size, colour and metadata choices for a rendered image and
 * writes them into the caller's KsOutputSettings. A run goes through runDialog, which sets the
 * group, refills the controls from histories, remembered choices or the caller's settings, shows
 * the dialog in some modes, and reads the controls back. The widgets hold the state: presets, the
 * example path and the final path are read from the same controls. The group must be set first,
 * since it prefixes the settings keys and selects the template context. While m_loading is set,
 * control changes do not mark the shown preset as edited.
 */
#include "image/dialogs/KsImageSaveDlg.h"

#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsGUID.h"
#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsFileTemplate.h"
#include "formats/imageio/KsImageIO.h"
#include "image/dialogs/KsImageSaveDlgSerializer.h"
#include "image/manager/KsBrowserHook.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetManager.h"
#include "color/KsColorManager.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsFolderChooser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSaveFileDialog.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsTemplateEditor.h"
#include "widgets/KsVPane.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStringListModel>

#include <algorithm>
#include <cmath>

namespace {

const int kRgbSpace = 5;
const int kGraySpace = 6;
const int kDisplayClass = 1;
// Row of the 32 bit float entry in m_bitDepth; together with a TIFF format it switches the colour
// space list to linear profiles.
const int kFloatEntry = 2;
// First TIFF row of kFormats; lower rows are JPEG variants, so one comparison tells the two
// families apart.
const int kFirstTiffEntry = 4;
const int kMaxResolution = 65535;

// Entries come in pairs, upper case at the even row and lower case at the odd one, and
// formatIndexForTypedName computes rows from that: ".tif" is its suffix 2 and gives row 5, ".TIF"
// gives row 4. Settings and presets store the row number, so a changed order would make stored
// choices select another format.
const char* const kFormats[] = {"JPG", "jpg", "JPEG", "jpeg", "TIF", "tif", "TIFF", "tiff"};
const int kFormatCount = 8;

const char kPhotoshopPrefix[] = "[Photoshop]";
const char kDataFolderSuffix[] = "_Sorvane";

QLabel* rowLabel(const QString& text)
{
    return new QLabel(text);
}

// A row of widgets from the left, then a stretch.
QHBoxLayout* leftRow(std::initializer_list<QWidget*> widgets, int leadingGap = 0)
{
    // The row and its widgets have no parent yet; adding the row to a grid that is installed on a
    // frame hands them over to that frame.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (leadingGap > 0)
        row->addSpacing(leadingGap);
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch();
    return row;
}

KsComboBox* comboWith(std::initializer_list<QString> entries, const QString& tip)
{
    auto* combo = new KsComboBox;
    for (const QString& e : entries)
        combo->addItem(e);
    combo->setToolTip(tip);
    return combo;
}

// Compares GUIDs with three known linear profiles first, then looks for the word "Linear" in the
// description. A null or invalid profile counts as not linear, so fillProfileCombo has to test
// validity separately.
bool isLinearProfile(const KsColorProfileRef& profile)
{
    if (!profile || !profile->isValid())
        return false;
    const KsGUID guid = profile->guid();
    return guid == KsColorProfile::proPhotoLinearRGB()->guid() || guid == KsColorProfile::grayscaleLinear()->guid()
        || guid == KsColorProfile::sRGBLinear()->guid()
        || profile->description().contains(QLatin1String("Linear"), Qt::CaseInsensitive);
}

void setRowEnabled(QWidget* label, QWidget* field, bool enabled)
{
    label->setEnabled(enabled);
    field->setEnabled(enabled);
}

} // namespace

KsImageSaveDlg::KsImageSaveDlg(QWidget* parent)
    : KsDialog(parent)
{
    auto* pane = new KsVPane;
    const int margin = ksScaled(8);
    pane->boxLayout()->setContentsMargins(margin, margin, margin, margin);
    pane->addWidget(buildUpperGrid());
    pane->addWidget(buildOptionsGrid());
    pane->addStretch();
    setContentWidget(pane);

    // The model starts empty and is refilled by updateFolderCompleter with the subfolders of the
    // typed path, in place of the combo box's built-in completion over its own rows.
    m_completerModel = new QStringListModel(this);
    m_folderCompleter = new QCompleter(m_completerModel, this);
    m_folderCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_folder->setCompleter(m_folderCompleter);

    connectControls();
    // The format box got its entries before its signals were connected, so the handler is called
    // by hand to hide the TIFF rows for the first entry, which is a JPEG one.
    formatComboChanged(m_format->currentIndex());
    m_presets = new KsPresetManager(ksRenderDialogPresetKind(), new KsImageSaveDlgSerializer(this));
    loadPresets();
}

KsImageSaveDlg::~KsImageSaveDlg()
{
    // The manager has no Qt parent here, so the dialog deletes it. The child widgets still exist
    // at this point; they go later, in the base class destructors.
    delete m_presets;
}

// Rows 1, 3, 6, 9 and 11 hold no widgets and serve as vertical gaps, so inserting a row means
// renumbering these minimum heights along with the widgets.
QWidget* KsImageSaveDlg::buildUpperGrid()
{
    auto* frame = new QWidget;
    auto* grid = new QGridLayout(frame);
    m_upperGrid = grid;
    grid->setHorizontalSpacing(ksScaled(8));
    grid->setVerticalSpacing(ksScaled(6));
    grid->setContentsMargins(ksScaled(8), ksScaled(8), ksScaled(8), ksScaled(8));
    grid->setColumnMinimumWidth(0, ksScaled(85));
    grid->setColumnMinimumWidth(1, ksScaled(250));

    m_preset = comboWith({}, tr("Preset configurations"));
    m_preset->setMaxVisibleItems(25);
    m_addPreset = new KsPushButton(QStringLiteral("+"));
    m_addPreset->setToolTip(tr("Create a new preset from current settings"));
    m_removePreset = new KsPushButton(QStringLiteral("-"));
    m_removePreset->setToolTip(tr("Remove currently selected preset"));
    grid->addWidget(rowLabel(tr("Preset")), 0, 0);
    grid->addWidget(m_preset, 0, 1);
    grid->addLayout(leftRow({m_addPreset, m_removePreset}, ksScaled(10)), 0, 2);
    grid->setRowMinimumHeight(1, ksScaled(10));
    grid->addWidget(new KsSectionTitle(tr("File name and location")), 2, 0, 1, 4);
    grid->setRowMinimumHeight(3, ksScaled(8));

    m_folder = comboWith({}, tr("Type or choose a folder, or select 'Save to original folder'"));
    m_folder->setEditable(true);
    m_folder->setInsertPolicy(QComboBox::InsertAtTop);
    m_folder->setMaxVisibleItems(25);
    m_folder->setFocusPolicy(Qt::StrongFocus);
    // An editable combo box is the focus proxy of its line edit, so the FocusOut event that
    // eventFilter waits for arrives at the combo box and not at the edit.
    m_folder->installEventFilter(this);
    m_browseFolder = new KsPushButton(tr("Browse..."));
    m_browseFolder->setToolTip(tr("Browse to a folder with a chooser dialog"));
    grid->addWidget(rowLabel(tr("Folder")), 4, 0);
    grid->addWidget(m_folder, 4, 1);
    grid->addLayout(leftRow({m_browseFolder}), 4, 2);

    m_subfolder = comboWith({}, tr("Type a subfolder name (e.g. for use with 'Save to original folder')"));
    m_subfolder->setEditable(true);
    m_subfolder->setFixedWidth(ksScaled(125));
    m_subfolder->setMaxVisibleItems(25);
    m_subfolder->setFocusPolicy(Qt::StrongFocus);
    m_subfolder->installEventFilter(this);
    grid->addWidget(rowLabel(tr("Subfolder")), 5, 0);
    grid->addWidget(m_subfolder, 5, 1);
    grid->setRowMinimumHeight(6, ksScaled(10));

    m_fileName = comboWith({}, tr("Type or choose a file name or naming template (without file extension)"));
    m_fileName->setEditable(true);
    m_fileName->setMaxVisibleItems(25);
    m_fileName->installEventFilter(this);
    m_template = new KsPushButton(tr("Template..."));
    m_template->setToolTip(tr("Build a naming template"));
    m_browseFile = new KsPushButton(tr("Browse..."));
    m_browseFile->setToolTip(tr("Set the file and folder with a file chooser dialog"));
    grid->addWidget(rowLabel(tr("File name")), 7, 0);
    grid->addWidget(m_fileName, 7, 1);
    grid->addLayout(leftRow({m_template, m_browseFile}), 7, 2);

    m_projectLabel = rowLabel(tr("Project"));
    m_project = new QLineEdit;
    m_project->setFixedWidth(ksScaled(110));
    m_project->setFocusPolicy(Qt::StrongFocus);
    m_project->setToolTip(tr("Enter a project name for use with the {Project} template"));
    m_seqLabel = rowLabel(tr("Seq start"));
    m_seqStart = new QLineEdit;
    m_seqStart->setFixedWidth(ksScaled(60));
    // The validator limits what can be typed; text that code sets, such as a preset's, does not
    // pass through it.
    m_seqStart->setValidator(new QIntValidator(0, 999999, m_seqStart));
    m_seqStart->setToolTip(tr("Enter a starting number for the {Seq} templates"));
    auto* projectRow = new QHBoxLayout;
    projectRow->setContentsMargins(0, 0, 0, 0);
    projectRow->setSpacing(ksScaled(6));
    for (QWidget* w : {static_cast<QWidget*>(m_projectLabel), static_cast<QWidget*>(m_project),
                       static_cast<QWidget*>(m_seqLabel), static_cast<QWidget*>(m_seqStart)})
        projectRow->addWidget(w);
    projectRow->addStretch();
    grid->addLayout(projectRow, 8, 1, 1, 2);
    grid->setRowMinimumHeight(9, ksScaled(10));

    m_format = comboWith({}, tr("Choose a file format and suffix"));
    for (const char* format : kFormats)
        m_format->addItem(QString::fromLatin1(format));
    m_format->setFixedWidth(ksScaled(125));
    grid->addWidget(rowLabel(tr("Format")), 10, 0);
    grid->addWidget(m_format, 10, 1);
    grid->setRowMinimumHeight(11, ksScaled(10));

    m_destinationCaption = rowLabel(tr("Destination"));
    m_destination = new QLabel;
    m_destination->setObjectName(QStringLiteral("file_path"));
    m_destination->setWordWrap(true);
    grid->addWidget(m_destinationCaption, 12, 0);
    grid->addWidget(m_destination, 12, 1, 1, 3);
    return frame;
}

// The order of entries in several lists is a contract with the mapping methods: the metadata row
// is itself the filter code, and the unit, depth and compression rows index kUnits, kDepths and
// kCodes. Quality on row 4 takes turns with bit depth and compression on rows 5 and 6, depending
// on the format.
QWidget* KsImageSaveDlg::buildOptionsGrid()
{
    auto* frame = new QWidget;
    auto* grid = new QGridLayout(frame);
    m_optionsGrid = grid;
    grid->setHorizontalSpacing(ksScaled(8));
    grid->setVerticalSpacing(ksScaled(6));
    grid->setContentsMargins(ksScaled(8), ksScaled(8), ksScaled(8), ksScaled(8));
    grid->setColumnMinimumWidth(0, ksScaled(85));
    grid->setColumnMinimumWidth(1, ksScaled(125));
    grid->setColumnMinimumWidth(2, ksScaled(125));
    grid->setColumnStretch(6, 10);
    grid->addWidget(new KsSectionTitle(tr("Options")), 0, 0, 1, 7);

    m_size = comboWith({}, tr("Choose the output dimensions (currently limited to power-of-two sizes)"));
    auto* metadataLabel = rowLabel(tr("Metadata"));
    metadataLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_metadata = comboWith({tr("Minimal"), tr("Minimal with copyright"), tr("Core XMP with IPTC"),
                            tr("Full XMP, IPTC, EXIF, GPS")},
                           tr("Choose what metadata to embed in the output file"));
    grid->addWidget(rowLabel(tr("Size")), 1, 0);
    grid->addWidget(m_size, 1, 1, 1, 2);
    grid->addWidget(metadataLabel, 1, 4);
    grid->addWidget(m_metadata, 1, 5);

    m_resolution = new QLineEdit;
    m_resolution->setFixedWidth(ksScaled(100));
    m_resolution->setToolTip(tr("Enter the output resolution"));
    m_unit = comboWith({tr("px/in"), tr("px/cm"), tr("No unit")}, tr("Choose a resolution unit"));
    m_embedSettings = new QCheckBox(tr("Include Sorvane settings"));
    m_embedSettings->setToolTip(tr("Embed linked editor settings in the output file"));
    grid->addWidget(rowLabel(tr("Resolution")), 2, 0);
    grid->addWidget(m_resolution, 2, 1);
    grid->addWidget(m_unit, 2, 2);
    grid->addWidget(m_embedSettings, 2, 5);

    m_colorSpace = comboWith({}, tr("Choose the output color space"));
    m_colorSpace->setMaxVisibleItems(50);
    m_embedProfile = new QCheckBox(tr("Embed profile"));
    m_embedProfile->setToolTip(tr("Embed an ICC color profile in the output file"));
    m_copyMakernote = new QCheckBox(tr("Copy makernote from sidecar"));
    m_copyMakernote->setToolTip(tr("Copy makernote from THM or JPG sidecar file"));
    grid->addWidget(rowLabel(tr("Color space")), 3, 0);
    grid->addWidget(m_colorSpace, 3, 1, 1, 2);
    grid->addWidget(m_embedProfile, 3, 3);
    grid->addWidget(m_copyMakernote, 3, 5);

    m_qualityLabel = rowLabel(tr("Quality"));
    m_quality = comboWith({}, tr("Choose the JPEG compression quality"));
    grid->addWidget(m_qualityLabel, 4, 0);
    grid->addWidget(m_quality, 4, 1, 1, 2);

    m_bitDepthLabel = rowLabel(tr("Bit depth"));
    m_bitDepth = comboWith({tr("8 bit integer"), tr("16 bit integer"), tr("32 bit float")},
                           tr("Choose the per-channel bit depth"));
    grid->addWidget(m_bitDepthLabel, 5, 0);
    grid->addWidget(m_bitDepth, 5, 1, 1, 2);

    m_compressionLabel = rowLabel(tr("Compression"));
    m_compression = comboWith({tr("None"), tr("ZIP"), tr("LZW")}, tr("Lossless compression for TIFF"));
    grid->addWidget(m_compressionLabel, 6, 0);
    grid->addWidget(m_compression, 6, 1, 1, 2);
    return frame;
}

// Qt calls directly connected slots in the order of connection, so folderTextChanged first brings
// the folder text into its final form and the later slots see the result. The folder box reports
// both text and index, as folderShowsFirstEntry depends on the two together.
void KsImageSaveDlg::connectControls()
{
    using Combo = QComboBox;
    const auto indexChanged = QOverload<int>::of(&Combo::currentIndexChanged);
    connect(m_preset, indexChanged, this, &KsImageSaveDlg::presetChanged);
    connect(m_addPreset, &QPushButton::clicked, this, &KsImageSaveDlg::addPreset);
    connect(m_removePreset, &QPushButton::clicked, this, &KsImageSaveDlg::removePreset);
    QLineEdit* folderEdit = m_folder->lineEdit();
    connect(folderEdit, &QLineEdit::textChanged, this, &KsImageSaveDlg::folderTextChanged);
    connect(folderEdit, &QLineEdit::textChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(folderEdit, &QLineEdit::textChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_folder, indexChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(m_folder, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_browseFolder, &QPushButton::clicked, this, &KsImageSaveDlg::browseFolder);
    connect(m_subfolder->lineEdit(), &QLineEdit::textChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(m_subfolder->lineEdit(), &QLineEdit::textChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_subfolder, indexChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(m_subfolder, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_fileName->lineEdit(), &QLineEdit::textChanged, this, &KsImageSaveDlg::fileNameEdited);
    connect(m_fileName, indexChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(m_fileName, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_template, &QPushButton::clicked, this, &KsImageSaveDlg::editFileTemplate);
    connect(m_browseFile, &QPushButton::clicked, this, &KsImageSaveDlg::browseFile);
    connect(m_project, &QLineEdit::textChanged, this, &KsImageSaveDlg::projectChanged);
    connect(m_project, &QLineEdit::textChanged, this, &KsImageSaveDlg::invalidatePreset);
    // textEdited fires for typing but not for setText, so filling this field from a run or a
    // preset does not write the number to the group's counter at once.
    connect(m_seqStart, &QLineEdit::textEdited, this, &KsImageSaveDlg::seqStartChanged);
    connect(m_seqStart, &QLineEdit::textEdited, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_format, indexChanged, this, &KsImageSaveDlg::formatComboChanged);
    connect(m_format, indexChanged, this, &KsImageSaveDlg::updateFileExample);
    connect(m_format, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    for (KsComboBox* combo : {m_size, m_unit, m_colorSpace, m_quality, m_compression})
        connect(combo, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_bitDepth, indexChanged, this, &KsImageSaveDlg::bitDepthChanged);
    connect(m_bitDepth, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_metadata, indexChanged, this, &KsImageSaveDlg::metadataComboChanged);
    connect(m_metadata, indexChanged, this, &KsImageSaveDlg::invalidatePreset);
    for (QCheckBox* box : {m_embedSettings, m_embedProfile, m_copyMakernote})
        connect(box, &QCheckBox::stateChanged, this, &KsImageSaveDlg::invalidatePreset);
    connect(m_folderCompleter, QOverload<const QString&>::of(&QCompleter::activated), this,
            &KsImageSaveDlg::folderCompleterActivated);
}

// Has to come before settings are read or templates expanded, as both depend on m_group.
// m_settings is a working copy. Without a source path m_sourceFolder stays empty, because
// normalizeFolder would turn an empty text into "/".
void KsImageSaveDlg::setRunContext(const QString& group, int mode, const KsOutputSettings& settings)
{
    m_group = group;
    m_mode = mode;
    m_settings = settings;
    const QString source = stripPhotoshopPrefix(settings.path);
    m_sourceFolder = source.isEmpty() ? QString() : normalizeFolder(QFileInfo(source).absolutePath());
}

// --- Static text operations ---

QString KsImageSaveDlg::stripImageSuffix(const QString& text)
{
    // At most one suffix is removed: "a.tif.jpg" becomes "a.tif". With the dot included, no entry
    // is the ending of another, so their order does not matter.
    for (const char* suffix : {".jpg", ".jpeg", ".tif", ".tiff"}) {
        if (text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return text.left(text.size() - int(qstrlen(suffix)));
    }
    return text;
}

// The result ends in a slash, so folders can be compared as text whether or not one was typed.
// Empty input gives "/", which is why loadFolderHistory tests for empty text before calling.
QString KsImageSaveDlg::normalizeFolder(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString folder = trimmed.isEmpty() ? QString() : ksNativePath(trimmed);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Unlike in normalizeFolder, an empty text stays empty, so outputPath can append the result
// without a doubled slash. Otherwise one trailing slash is removed and one added, which leaves
// "web" and "web/" both as "web/".
QString KsImageSaveDlg::normalizeSubfolder(const QString& text)
{
    QString folder = text.isEmpty() ? QString() : ksNativePath(text);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!folder.isEmpty())
        folder += QLatin1Char('/');
    return folder;
}

QString KsImageSaveDlg::stripPhotoshopPrefix(const QString& path)
{
    const QLatin1String prefix(kPhotoshopPrefix);
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

// Saves the tick on the step from enabled to disabled and restores it on the way back. A call that
// does not change the enabled state leaves *saved alone, so disabling twice does not overwrite a
// saved true with the forced false. A disabled box is unchecked, which makes isChecked() the
// effective choice.
void KsImageSaveDlg::setCheckEnabled(QCheckBox* box, bool enabled, bool* saved)
{
    if (box->isEnabled() && !enabled)
        *saved = box->isChecked();
    else if (!box->isEnabled() && enabled)
        box->setChecked(*saved);
    box->setEnabled(enabled);
    if (!enabled)
        box->setChecked(false);
}

// Each group keeps its own choices and histories: for group "batch", the name "quality" is stored
// under "batch/quality".
QString KsImageSaveDlg::settingsKey(const QString& name) const
{
    return m_group + QLatin1Char('/') + name;
}

// --- Destination ---

bool KsImageSaveDlg::folderShowsFirstEntry() const
{
    // The index alone is not enough, since typing into an editable combo box leaves the current
    // index as it is. Both sides are trimmed because folderTextChanged puts a space in front of
    // the shown text.
    return m_folder->count() > 0 && m_folder->currentIndex() == 0
        && m_folder->lineEdit()->text().trimmed() == m_folder->itemText(0).trimmed();
}

// Trial mode brackets the expansion, so showing a path never advances the
// group's sequence counter. Before a run there is no context to expand in.
QString KsImageSaveDlg::expandForSource(const QString& text) const
{
    if (m_group.isEmpty())
        return text;
    KsFileTemplate context(m_group);
    context.setSourceRoot(QString());
    context.saveSequence();
    QString expanded;
    try {
        expanded = context.expand(text, stripPhotoshopPrefix(m_settings.path));
    } catch (const KsEx&) {
        // A source whose metadata cannot be read shows the template itself.
        expanded = text;
    }
    // Reached after a KsEx as well, so a failed expansion still puts the counter back.
    context.restoreSequence();
    return expanded;
}

// Replaces the translated first entry with the {FolderPath} template, so that the label does not
// end up in the path and expansion fills in the folder for the source.
QString KsImageSaveDlg::folderText(bool expand) const
{
    const QString text = folderShowsFirstEntry() ? QStringLiteral("{FolderPath}") : m_folder->lineEdit()->text().trimmed();
    return expand ? expandForSource(text) : text;
}

// Joins the fields into one template and expands the whole at the end. With the first folder
// entry, subfolder "web", name "{FileName}.jpg" and format row 5, the joined text is
// "{FolderPath}/web/{FileName}.tif": a suffix in the name is dropped and the format box decides.
QString KsImageSaveDlg::outputPath(bool expand) const
{
    QString path = folderText(false);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += normalizeSubfolder(m_subfolder->lineEdit()->text().trimmed());
    path += stripImageSuffix(m_fileName->lineEdit()->text().trimmed());
    path += selectedSuffix();
    if (expand)
        path = expandForSource(path);
    return ksNativePath(path);
}

void KsImageSaveDlg::updateFileExample()
{
    const QString path = outputPath(true);
    // A window narrower than 200 pixels would give a negative width, so the room is held at zero
    // or above. Eliding on the left keeps the file name visible.
    const int room = std::max(0, width() - 200);
    m_destination->setText(m_destination->fontMetrics().elidedText(path, Qt::ElideLeft, room));
    const QString name = m_fileName->lineEdit()->text();
    setRowEnabled(m_projectLabel, m_project, name.contains(QLatin1String("{Project}"), Qt::CaseInsensitive));
    // Searching for "{Seq" without the closing brace also finds templates that have more text
    // before it, so the start number can be edited for those too.
    setRowEnabled(m_seqLabel, m_seqStart, name.contains(QLatin1String("{Seq"), Qt::CaseInsensitive));
}

// --- Value mappings ---

void KsImageSaveDlg::fillQualityCombo(int quality)
{
    m_quality->clear();
    for (const QString& text : {tr("Maximum"), tr("Very High"), tr("High"), tr("Medium"), tr("Low")})
        m_quality->addItem(text);
    // Picks the first band whose lower bound the quality reaches. For the upper four bands
    // selectedQuality returns that bound, so 92 falls into High and is read back as 90; anything
    // under 75 becomes Low and is read back as 50.
    int index = 4;
    if (quality >= 98)
        index = 0;
    else if (quality >= 95)
        index = 1;
    else if (quality >= 90)
        index = 2;
    else if (quality >= 75)
        index = 3;
    m_quality->setCurrentIndex(index);
}

int KsImageSaveDlg::selectedQuality() const
{
    static const int kQualities[] = {98, 95, 90, 75, 50};
    const int index = m_quality->currentIndex();
    return index >= 0 && index < 5 ? kQualities[index] : 94;
}

void KsImageSaveDlg::setBitDepth(int bitDepth)
{
    // A depth other than 16 or 32 is shown as 8 bit.
    m_bitDepth->setCurrentIndex(bitDepth == 32 ? 2 : bitDepth == 16 ? 1 : 0);
}

int KsImageSaveDlg::selectedBitDepth() const
{
    static const int kDepths[] = {8, 16, 32};
    const int index = m_bitDepth->currentIndex();
    return index >= 0 && index < 3 ? kDepths[index] : 8;
}

// The entries read "None", "ZIP", "LZW"; the codes are 0 none, 1 LZW, 2 ZIP.
void KsImageSaveDlg::setCompression(int compression)
{
    // Rows and codes differ: code 1 is row 2 and code 2 is row 1. Other values, such as the 3 that
    // readOptions writes for JPEG, select "None".
    m_compression->setCurrentIndex(compression == 1 ? 2 : compression == 2 ? 1 : 0);
}

int KsImageSaveDlg::selectedCompression() const
{
    // The inverse of setCompression, indexed by row; reordering the entries in buildOptionsGrid
    // means changing both mappings.
    static const int kCodes[] = {0, 2, 1};
    const int index = m_compression->currentIndex();
    return index >= 0 && index < 3 ? kCodes[index] : 0;
}

QString KsImageSaveDlg::selectedSuffix() const
{
    const int index = m_format->currentIndex();
    if (index < 0 || index >= kFormatCount)
        return QStringLiteral(".jpg");
    return QLatin1Char('.') + QString::fromLatin1(kFormats[index]);
}

int KsImageSaveDlg::selectedMetadataFilter() const
{
    // Gives -1 when nothing is selected; readOptions and rememberChoices read the box themselves
    // and raise that to 0.
    return m_metadata->currentIndex();
}

void KsImageSaveDlg::fillSizeCombo(const KsOutputSettings& settings)
{
    // Each entry halves the size, and the loop ends once the next size would fit into 128 x 128. A
    // 1024 x 512 image thus gets 1:1, 1:2 and 1:4, the last being 256 x 128. Row n stands for the
    // fraction 1 / 2^n, which selectedSizeFraction relies on.
    m_size->clear();
    const double f = settings.sizeFraction;
    int w = settings.width;
    int h = settings.height;
    int m = 1;
    double s = 1.0;
    double bestError = std::abs(1.0 / f - 1.0);
    int best = 0;
    for (int entry = 0;; ++entry) {
        m_size->addItem(QStringLiteral("1:%1  (%2 x %3)").arg(m).arg(w).arg(h));
        // Relative distance of this entry from the wanted fraction. For 0.3 the first three errors
        // are about 2.33, 0.67 and 0.17, so 1:4 wins; on a tie the earlier, larger entry stays.
        const double error = std::abs(s / f - 1.0);
        if (error < bestError) {
            bestError = error;
            best = entry;
        }
        w /= 2;
        h /= 2;
        m *= 2;
        s /= 2.0;
        if (w <= 128 && h <= 128)
            break;
    }
    m_size->setCurrentIndex(best);
}

float KsImageSaveDlg::selectedSizeFraction() const
{
    // The clamp keeps the shift within the range of int and lets an empty box, row -1, count as
    // full size. Row 3 gives 1 / 8 = 0.125.
    return 1.0f / float(1 << std::clamp(m_size->currentIndex(), 0, 30));
}

void KsImageSaveDlg::showResolution(const KsOutputSettings& settings)
{
    // Shows the horizontal value alone, and readResolution writes the one field back to both
    // directions. Unit codes 2 and 3 become px/in and px/cm, and other codes show as no unit.
    m_resolution->setText(QString::number(settings.xResolution));
    const int unit = settings.resolutionUnit;
    m_unit->setCurrentIndex(unit == 2 ? 0 : unit == 3 ? 1 : 2);
}

// The TIFF writer stores the value as it is, so only what the JPEG header
// can hold as well is taken.
void KsImageSaveDlg::readResolution(KsOutputSettings& settings) const
{
    bool ok = false;
    const uint value = m_resolution->text().toUInt(&ok, 10);
    // Text that is not a whole number from 1 to 65535 discards the unit choice too: "300.5" with
    // px/cm ends as 72 with unit code 2, which is px/in.
    if (!ok || value < 1 || value > uint(kMaxResolution)) {
        settings.xResolution = 72;
        settings.yResolution = 72;
        settings.resolutionUnit = 2;
        return;
    }
    settings.xResolution = int(value);
    settings.yResolution = int(value);
    static const int kUnits[] = {2, 3, 1};
    const int index = m_unit->currentIndex();
    settings.resolutionUnit = index >= 0 && index < 3 ? kUnits[index] : 1;
}

// --- Colour spaces ---

void KsImageSaveDlg::fillProfileCombo(const KsColorProfileRef& profile)
{
    // A 32 bit float TIFF gets the short linear list. The format and bit depth boxes must be set
    // before this method is called, or the list is chosen by their old rows.
    if (m_format->currentIndex() >= kFirstTiffEntry && m_bitDepth->currentIndex() == kFloatEntry) {
        fillLinearProfileCombo(profile);
        return;
    }
    m_colorSpace->clear();
    m_profiles.clear();
    KsColorManager* manager = KsColorManager::instance();
    const QList<KsColorProfileRef> sorted = KsColorManager::sortByDescription(
        manager->profiles(kRgbSpace, kDisplayClass) + manager->profiles(kGraySpace, kDisplayClass));

    // A remembered linear space (chosen for float output) is no default for
    // integer output.
    KsColorProfileRef fallback = KsColorProfile::adobeRGB();
    const QString remembered = QSettings().value(settingsKey(QStringLiteral("prev_profile"))).toString();
    for (const KsColorProfileRef& p : sorted) {
        if (!remembered.isEmpty() && p->description() == remembered && !isLinearProfile(p))
            fallback = p;
    }
    // The requested profile wins if it is valid and not linear, next comes the remembered one if
    // it is still in the list, and last Adobe RGB.
    KsColorProfileRef chosen = profile;
    if (!chosen || !chosen->isValid() || isLinearProfile(chosen))
        chosen = fallback;

    // m_profiles runs parallel to the rows of the combo box, and selectedProfile looks up by row.
    // The blank row therefore needs its null profile: without it, each later row would return the
    // profile that follows its own.
    m_profiles.append(chosen);
    m_colorSpace->addItem(chosen->description());
    m_profiles.append(KsColorProfile::nullProfile());
    m_colorSpace->addItem(QString());
    for (const KsColorProfileRef& p : sorted) {
        m_profiles.append(p);
        m_colorSpace->addItem(p->description());
    }
    m_colorSpace->setCurrentIndex(std::max(0, m_colorSpace->findText(chosen->description(), true)));
    m_colorSpace->setMaxVisibleItems(50);
}

void KsImageSaveDlg::fillLinearProfileCombo(const KsColorProfileRef& profile)
{
    m_colorSpace->clear();
    m_profiles.clear();
    // A requested profile that is neither of the two rows is not added; the search for its
    // description fails and row 0, ProPhoto linear, is selected.
    const KsColorProfileRef chosen = profile && profile->isValid() ? profile : KsColorProfile::proPhotoLinearRGB();
    for (const KsColorProfileRef& p : {KsColorProfile::proPhotoLinearRGB(), KsColorProfile::grayscaleLinear()}) {
        m_profiles.append(p);
        m_colorSpace->addItem(p->description());
    }
    m_colorSpace->setCurrentIndex(std::max(0, m_colorSpace->findText(chosen->description(), true)));
    m_colorSpace->setMaxVisibleItems(50);
}

KsColorProfileRef KsImageSaveDlg::selectedProfile() const
{
    const int index = m_colorSpace->currentIndex();
    return index >= 0 && index < m_profiles.size() ? m_profiles.at(index) : KsColorProfile::nullProfile();
}

// --- Slots tying the controls together ---

void KsImageSaveDlg::formatComboChanged(int index)
{
    if (index >= 0 && index < kFormatCount) {
        const bool jpeg = index < kFirstTiffEntry;
        for (QWidget* w : {static_cast<QWidget*>(m_bitDepthLabel), static_cast<QWidget*>(m_bitDepth),
                           static_cast<QWidget*>(m_compressionLabel), static_cast<QWidget*>(m_compression)})
            w->setVisible(!jpeg);
        m_qualityLabel->setVisible(jpeg);
        m_quality->setVisible(jpeg);
    }
    // Showing or hiding rows changes the height the layout asks for, so the dialog is fitted to it
    // again.
    resize(sizeHint());
}

void KsImageSaveDlg::bitDepthChanged(int index)
{
    // Refills when float is entered or left, or while m_previousBitDepth is -1. Going from 8 to 16
    // bit keeps the list and the profile picked in it, while 16 to 32 with a TIFF format swaps in
    // the linear list.
    if (m_previousBitDepth == -1 || (index == kFloatEntry) != (m_previousBitDepth == kFloatEntry))
        fillProfileCombo(m_settings.profile);
    m_previousBitDepth = index;
}

void KsImageSaveDlg::metadataComboChanged(int index)
{
    // Editor settings can be embedded with metadata rows 2 and 3. Going from row 3 to row 0 clears
    // and disables the box, and going back restores the tick it had.
    setCheckEnabled(m_embedSettings, index == 2 || index == 3, &m_savedEmbedSettings);
}

int KsImageSaveDlg::formatIndexForTypedName(const QString& name)
{
    // A lower case match gives the odd row and other casing, mixed included, the even one:
    // "a.tiff" gives 7 and "a.Tiff" gives 6. The result -1 means no known suffix, which is common
    // while a name is being typed, and fileNameEdited then leaves the format alone.
    static const char* const kSuffixes[] = {".jpg", ".jpeg", ".tif", ".tiff"};
    for (int i = 0; i < 4; ++i) {
        const QLatin1String suffix(kSuffixes[i]);
        if (name.endsWith(suffix, Qt::CaseSensitive))
            return 2 * i + 1;
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return 2 * i;
    }
    return -1;
}

int KsImageSaveDlg::formatIndexForChosenSuffix(const QString& suffix)
{
    // Takes the suffix without its dot. The exact lower case test has to come before the
    // case-insensitive one for the same suffix; otherwise "jpeg" would be taken for row 2. Empty
    // or unknown text gives -1, and callers choose the default: browseFile takes row 0, runDialog
    // the remembered format.
    if (suffix == QLatin1String("jpeg"))
        return 3;
    if (suffix == QLatin1String("jpg"))
        return 1;
    if (suffix.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0)
        return 2;
    if (suffix.compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0)
        return 0;
    if (suffix == QLatin1String("tiff"))
        return 7;
    if (suffix == QLatin1String("tif"))
        return 5;
    if (suffix.compare(QLatin1String("TIFF"), Qt::CaseInsensitive) == 0)
        return 6;
    if (suffix.compare(QLatin1String("TIF"), Qt::CaseInsensitive) == 0)
        return 4;
    return -1;
}

void KsImageSaveDlg::fileNameEdited()
{
    // A suffix moves the format box but stays in the field until the focus leaves, so typing can
    // go on: "a.tif" selects row 5 and one more "f" selects row 7.
    const int index = formatIndexForTypedName(m_fileName->lineEdit()->text());
    if (index >= 0)
        m_format->setCurrentIndex(index);
    updateFileExample();
    invalidatePreset();
}

void KsImageSaveDlg::seqStartChanged()
{
    // The number goes to the group's context at once, because expandForSource builds a context
    // from the group and does not look at this field. Empty text counts as 0.
    if (!m_group.isEmpty())
        KsFileTemplate(m_group).setSequence(m_seqStart->text().toInt());
    updateFileExample();
}

void KsImageSaveDlg::projectChanged()
{
    if (!m_group.isEmpty())
        KsFileTemplate(m_group).setProject(m_project->text());
    updateFileExample();
}

void KsImageSaveDlg::editFileTemplate()
{
    KsTemplateEditor editor(0);
    editor.setSamplePath(stripPhotoshopPrefix(m_settings.path));
    editor.setSourceRoot(QStringLiteral(""));
    editor.setSequenceStart(m_seqStart->text().toInt());
    const QString project = m_project->text();
    // The placeholder goes to the template editor and is not written to the project field.
    editor.setProject(project.isEmpty() ? QStringLiteral("MyProject") : project);
    const QString result = editor.editTemplate(nullptr, m_fileName->lineEdit()->text());
    // An empty result changes nothing. Otherwise setText leads to fileNameEdited, which refreshes
    // the example as well.
    if (result.isEmpty())
        return;
    m_fileName->lineEdit()->setText(result);
    invalidatePreset();
}

void KsImageSaveDlg::browseFolder()
{
    const QString choice = ksChooseFolder(this, tr("Select a folder"), folderText(true).trimmed());
    if (!choice.isEmpty())
        setFolder(choice);
}

void KsImageSaveDlg::browseFile()
{
    const QString path = outputPath(true);
    KsSaveFileDialog chooser(QStringLiteral("file_dlg"));
    chooser.setTitle(tr("Specify destination file name and type"));
    chooser.setFilters(KsImageIO::saveFilters());
    chooser.setSelectedFilter(KsImageIO::saveFilterForSuffix(ksFileExtension(path)));
    // yesButtonClicked asks about an existing file through confirmTarget, so a question here would
    // come twice in a render run.
    chooser.setConfirmOverwrite(false);
    if (!chooser.exec(this, ksParentPath(path), ksBaseName(path)))
        return;
    const QString file = chooser.selectedFile();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    setFolder(info.absolutePath());
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The name is set before the format because setText runs fileNameEdited, which may move the
    // format box. For "a.jpg.tif" the remaining "a.jpg" first selects row 1, and the chosen suffix
    // then sets row 5.
    m_fileName->lineEdit()->setText(dot < 0 ? name : name.left(dot));
    const int format = formatIndexForChosenSuffix(dot < 0 ? QString() : name.mid(dot + 1));
    m_format->setCurrentIndex(std::max(0, format));
    invalidatePreset();
}

// --- Folder field and completer ---

void KsImageSaveDlg::folderTextChanged(const QString& text)
{
    QLineEdit* edit = m_folder->lineEdit();
    QString shown = QDir::toNativeSeparators(text);
    // The shown text starts with a space, as do the entries from subfolderCompletions. The
    // completer compares from the first character, so without the space on both sides nothing
    // would match.
    if (!shown.startsWith(QLatin1Char(' ')))
        shown = QLatin1Char(' ') + shown.trimmed();
    if (shown != text) {
        const int cursor = edit->cursorPosition();
        // setText calls this slot again, now with a text that already starts with a space. The
        // cursor moves on by one to make up for the space put in front.
        edit->setText(shown);
        edit->setCursorPosition(cursor + 1);
    }
    updateFolderCompleter();
    // Without focus, as when a run fills the field, no popup opens. The original-folder entry is a
    // label and has nothing to complete.
    if ((m_folder->hasFocus() || edit->hasFocus()) && !folderShowsFirstEntry())
        m_folderCompleter->complete();
}

QStringList KsImageSaveDlg::subfolderCompletions(const QString& folder) const
{
    QStringList completions;
    const QDir dir(folder + QLatin1Char('/'));
    if (folder.isEmpty() || !dir.exists())
        return completions;
    KsOverrideCursor wait;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        // canonicalFilePath resolves links and is empty for a broken one, which the test below
        // skips. Two links to one directory give the same path, hence removeDuplicates at the end.
        QString path = QDir::toNativeSeparators(info.canonicalFilePath());
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty() || path.endsWith(QLatin1String(kDataFolderSuffix)))
            continue;
        completions.append(QLatin1Char(' ') + path);
    }
    completions.removeDuplicates();
    return completions;
}

// A text without a separator names no folder to list.
void KsImageSaveDlg::updateFolderCompleter()
{
    if (folderShowsFirstEntry()) {
        m_completerFolder.clear();
        m_completerModel->setStringList(QStringList());
        return;
    }
    const QString text = QDir::toNativeSeparators(m_folder->lineEdit()->text().trimmed());
    // Takes the text up to and including the last slash: "/photos/su" lists "/photos/", and the
    // completer narrows that down to "su". Without a slash, lastIndexOf gives -1 and the folder is
    // empty.
    const QString folder = text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
    // The directory is not read again while typing stays within one folder. An empty folder does
    // not leave here, so that the old list is replaced by an empty one.
    if (folder == m_completerFolder && !folder.isEmpty())
        return;
    m_completerFolder = folder;
    m_completerModel->setStringList(subfolderCompletions(folder));
}

void KsImageSaveDlg::folderCompleterActivated(const QString& text)
{
    // The added slash makes the chosen folder the one to list, so updateFolderCompleter loads its
    // subfolders and completion can go on one level deeper.
    m_folder->lineEdit()->setText(text + QLatin1Char('/'));
}

void KsImageSaveDlg::completeFolder()
{
    // The flag, set by runDialog, swallows one call and is then cleared.
    if (m_suppressCompletion) {
        m_suppressCompletion = false;
        return;
    }
    if (m_folder->hasFocus() || m_folder->lineEdit()->hasFocus())
        m_folderCompleter->complete();
}

void KsImageSaveDlg::setFolder(const QString& path)
{
    const QString folder = normalizeFolder(path);
    int index = m_folder->findText(folder, false);
    if (index < 0) {
        // Rows 0 and 1 are the original-folder entry and a blank, so a new folder goes in at row
        // 2, ahead of older ones. A list with one row gets its blank first; otherwise the folder
        // would land on row 1, which saveFolderHistory passes over.
        if (m_folder->count() == 1)
            m_folder->addItem(QString());
        m_folder->insertItem(2, folder);
        index = m_folder->findText(folder, false);
    }
    m_folder->setCurrentIndex(index);
    updateFolderCompleter();
}

// --- Presets ---

void KsImageSaveDlg::loadPresets()
{
    // Refilling the box changes its index, and presetChanged could answer by applying a preset;
    // the blocker prevents that. Putting the blank back into row 0 also removes a "*name" left
    // there by invalidatePreset.
    const QSignalBlocker block(m_preset);
    m_preset->clear();
    m_preset->addItem(QStringLiteral(" "));
    m_preset->addItem(tr("----- Builtins -----"));
    m_preset->setItemEnabled(1, false);
    for (const QString& name : m_presets->builtinPresetNames())
        m_preset->addItem(name);
    m_preset->addItem(tr("----- Custom -----"));
    m_preset->setItemEnabled(m_preset->count() - 1, false);
    QStringList users = m_presets->userPresetNames();
    std::sort(users.begin(), users.end());
    for (const QString& name : users)
        m_preset->addItem(name);
    m_preset->setCurrentIndex(0);
    m_removePreset->setEnabled(false);
}

void KsImageSaveDlg::presetChanged()
{
    // Row 0 is the blank or the "*name" mark, so there is no preset to apply.
    if (m_preset->currentIndex() <= 0)
        return;
    const QString name = m_preset->currentText();
    m_presets->applyNamedPreset(name, 0);
    m_removePreset->setEnabled(!m_presets->isBuiltin(name));
}

void KsImageSaveDlg::addPreset()
{
    const QString name = m_presets->savePreset(QString(), 0, true, m_addPreset);
    if (name.isEmpty())
        return;
    loadPresets();
    {
        // The controls already hold the values just saved, so the new name is selected without
        // applying it again. Since presetChanged does not run and loadPresets has switched the
        // remove button off, the button is enabled by hand afterwards.
        const QSignalBlocker block(m_preset);
        m_preset->setCurrentIndex(std::max(0, m_preset->findText(name, true)));
    }
    m_removePreset->setEnabled(true);
}

void KsImageSaveDlg::removePreset()
{
    if (m_preset->currentIndex() <= 0)
        return;
    const QString name = m_preset->currentText();
    if (!name.isEmpty())
        m_presets->removePreset(name, m_removePreset);
    const int row = m_preset->findText(name, true, 1);
    if (row > 0)
        m_preset->removeItem(row);
    m_preset->setCurrentIndex(0);
}

// Any change of a connected control while a preset is shown marks it
// changed by hand; applying a preset changes the controls without that.
void KsImageSaveDlg::invalidatePreset()
{
    // After the first change row 0 is current, so later changes leave here and the mark keeps the
    // name of the preset that was edited.
    if (m_loading || m_preset->currentIndex() <= 0)
        return;
    // Read first, because selecting row 0 replaces the current text. That selection also calls
    // presetChanged, which ignores row 0, so the edited values stay.
    const QString name = m_preset->currentText();
    m_preset->setCurrentIndex(0);
    m_preset->setItemText(0, QLatin1Char('*') + name);
    m_removePreset->setEnabled(false);
}

void KsImageSaveDlg::serializeToXmp(KsXMP& xmp) const
{
    const char* ns = kXmpNsSv;
    // The original-folder choice is stored as an empty string and not as its translated label, so
    // applyXmp recognises it whatever the language of the dialog.
    const bool original = m_folder->currentIndex() < 0 || folderShowsFirstEntry();
    xmp.setString(ns, "RenderFolder", original ? QString() : m_folder->lineEdit()->text());
    xmp.setString(ns, "RenderSubfolder", m_subfolder->lineEdit()->text());
    xmp.setString(ns, "RenderFile", m_fileName->lineEdit()->text());
    xmp.setString(ns, "RenderProject", m_project->text());
    xmp.setString(ns, "RenderSeq", m_seqStart->text());
    xmp.setInt(ns, "RenderFormat", m_format->currentIndex());
    xmp.setInt(ns, "RenderSize", m_size->currentIndex());
    xmp.setString(ns, "RenderRes", m_resolution->text());
    xmp.setInt(ns, "RenderQuality", m_quality->currentIndex());
    xmp.setInt(ns, "RenderBitDepth", m_bitDepth->currentIndex());
    xmp.setInt(ns, "RenderCompression", m_compression->currentIndex());
    // Stored by name, unlike the boxes saved by row: the profile list starts with whichever
    // profile was chosen when it was filled, so a row number would not keep its meaning.
    xmp.setString(ns, "RenderProfile", m_colorSpace->currentText());
    xmp.setBool(ns, "RenderEmbedProfile", m_embedProfile->isChecked());
    xmp.setInt(ns, "RenderMetadataFilter", m_metadata->currentIndex());
    xmp.setBool(ns, "RenderEmbedSettings", m_embedSettings->isChecked());
    xmp.setBool(ns, "RenderInheritMakernote", m_copyMakernote->isChecked());
}

namespace {

// A stored index that the list lacks (a size saved for a larger image)
// selects the last entry, so that a valid one is always current.
void selectStored(const KsXMP& xmp, const char* name, QComboBox* combo)
{
    // An absent property leaves the box as it is. With three sizes in the list, a stored row 5
    // selects row 2.
    int index = 0;
    if (xmp.getInt(kXmpNsSv, name, index) && combo->count() > 0)
        combo->setCurrentIndex(std::clamp(index, 0, combo->count() - 1));
}

void checkStored(const KsXMP& xmp, const char* name, QCheckBox* box)
{
    bool checked = false;
    if (xmp.getBool(kXmpNsSv, name, checked))
        box->setChecked(checked);
}

} // namespace

void KsImageSaveDlg::applyXmp(const KsXMP& xmp)
{
    // Absent properties leave their controls alone, except for the folder, which falls back to the
    // original-folder entry. The order matters: setting the file name may move the format box, so
    // the stored format comes after it, and format and bit depth come before the profile, whose
    // list depends on both.
    const char* ns = kXmpNsSv;
    m_loading = true;
    // Clears m_loading when an exception leaves the method too; if it stayed set, later edits
    // would no longer mark the preset as changed.
    struct LoadingEnd
    {
        bool& flag;
        ~LoadingEnd() { flag = false; }
    } loadingEnd{m_loading};

    QString text;
    if (xmp.getString(ns, "RenderFolder", text) && !text.trimmed().isEmpty())
        setFolder(text);
    else if (m_folder->count() > 0)
        m_folder->setCurrentIndex(0);
    if (xmp.getString(ns, "RenderSubfolder", text))
        m_subfolder->setEditText(text);
    if (xmp.getString(ns, "RenderFile", text))
        m_fileName->setEditText(text);
    if (xmp.getString(ns, "RenderProject", text))
        m_project->setText(text);
    if (xmp.getString(ns, "RenderSeq", text))
        m_seqStart->setText(text);
    if (xmp.getString(ns, "RenderRes", text))
        m_resolution->setText(text);
    selectStored(xmp, "RenderFormat", m_format);
    selectStored(xmp, "RenderSize", m_size);
    selectStored(xmp, "RenderQuality", m_quality);
    selectStored(xmp, "RenderBitDepth", m_bitDepth);
    selectStored(xmp, "RenderCompression", m_compression);
    selectStored(xmp, "RenderMetadataFilter", m_metadata);
    if (xmp.getString(ns, "RenderProfile", text)) {
        // A null profile makes the list start with the remembered or default profile, so a stored
        // name that is not found ends on that one. Row 0 is current after the refill, so a match
        // there needs no further step.
        fillProfileCombo(KsColorProfile::nullProfile());
        const int index = m_colorSpace->findText(text, true);
        if (index > 0)
            m_colorSpace->setCurrentIndex(index);
    }
    checkStored(xmp, "RenderEmbedProfile", m_embedProfile);
    // A box disabled by the metadata choice stays unchecked and keeps the
    // preset's state for when it is enabled again.
    bool embedSettings = false;
    if (xmp.getBool(ns, "RenderEmbedSettings", embedSettings)) {
        if (m_embedSettings->isEnabled())
            m_embedSettings->setChecked(embedSettings);
        else
            m_savedEmbedSettings = embedSettings;
    }
    checkStored(xmp, "RenderInheritMakernote", m_copyMakernote);
    m_loading = false;
    updateFileExample();
}

// --- Events ---

bool KsImageSaveDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_folder || watched == m_subfolder) {
            updateFileExample();
        } else if (watched == m_fileName) {
            QLineEdit* edit = m_fileName->lineEdit();
            // fileNameEdited has already used the suffix to set the format. For "a.tif" the field
            // now shows "a", and with no suffix left the format stays on row 5.
            edit->setText(stripImageSuffix(edit->text().trimmed()));
        }
    }
    // The filter just observes; the base class decides whether the event goes on to the combo box.
    return KsDialog::eventFilter(watched, event);
}

void KsImageSaveDlg::resizeEvent(QResizeEvent* event)
{
    KsDialog::resizeEvent(event);
    // The example is elided to the window width, so it has to be built again for a new one.
    updateFileExample();
}

// --- Histories ---

namespace {

const int kMaxHistory = 20;

// The entries of a settings array. A damaged or hand-edited store may give
// any size; no more than a history can hold is read.
QStringList readHistory(const QString& array, const QString& key)
{
    QSettings settings;
    const int size = std::min(settings.beginReadArray(array), kMaxHistory);
    QStringList entries;
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        entries.append(settings.value(key).toString());
    }
    settings.endArray();
    return entries;
}

void writeHistory(const QString& array, const QString& key, const QStringList& entries)
{
    QSettings settings;
    // Removes the old array first: going from 12 entries to 3 would otherwise leave the keys of
    // the other 9 in the store.
    settings.remove(array);
    settings.beginWriteArray(array, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(key, entries.at(i));
    }
    settings.endArray();
}

bool isSeparatorText(const QString& text)
{
    return text.startsWith(QLatin1String("------"));
}

} // namespace

void KsImageSaveDlg::loadFolderHistory()
{
    m_folder->clear();
    m_folder->addItem(tr("Save to original folder"));
    m_folder->addItem(QString());
    QStringList candidates;
    if (!m_sourceFolder.isEmpty())
        candidates.append(m_sourceFolder);
    const QStringList stored = readHistory(settingsKey(QStringLiteral("folder_history")), QStringLiteral("folder"));
    QString remembered;
    for (int i = 0; i < stored.size(); ++i) {
        // Entry 0 is the folder field of the last remembered run. For the original-folder choice
        // saveFolderHistory stores the label with a slash added, which matches no row, so the
        // search at the end fails and row 0 is selected.
        const QString folder = stored.at(i).trimmed().isEmpty() ? QString() : normalizeFolder(stored.at(i));
        if (i == 0)
            remembered = folder;
        // Folders that do not exist at the moment, for example on a drive that is not attached,
        // drop out. Names that differ in case alone count as repeats.
        if (!folder.isEmpty() && !candidates.contains(folder, Qt::CaseInsensitive) && QFileInfo(folder).isDir())
            candidates.append(folder);
    }
    // The first five keep their stored order; from five candidates on, a sorted list of the whole
    // set follows below a blank row. An existing remembered folder is at most second, after the
    // source's folder, so it is among the first five.
    for (const QString& folder : candidates.mid(0, 5)) {
        if (m_folder->findText(folder, false) < 0)
            m_folder->addItem(folder);
    }
    if (candidates.size() >= 5) {
        m_folder->addItem(QString());
        QStringList sorted = candidates;
        std::sort(sorted.begin(), sorted.end());
        for (const QString& folder : sorted)
            m_folder->addItem(folder);
    }
    const int index = remembered.isEmpty() ? -1 : m_folder->findText(remembered, false);
    m_folder->setCurrentIndex(std::max(0, index));
}

// Separator rows are not folders and are never stored.
void KsImageSaveDlg::saveFolderHistory()
{
    // The current text goes first, whatever row it came from, since the loader selects entry 0. It
    // may be stored again when its own row comes up, and the loader drops the repeat.
    QStringList entries = {normalizeFolder(m_folder->lineEdit()->text())};
    for (int i = 2; i < m_folder->count() && entries.size() < kMaxHistory; ++i) {
        const QString text = m_folder->itemText(i);
        if (!text.trimmed().isEmpty() && !isSeparatorText(text))
            entries.append(normalizeFolder(text));
    }
    writeHistory(settingsKey(QStringLiteral("folder_history")), QStringLiteral("folder"), entries);
}

void KsImageSaveDlg::loadSubfolderHistory()
{
    m_subfolder->clear();
    // An empty entry that can be chosen, not the kit's separator row.
    m_subfolder->insertItem(0, QString());
    const QStringList stored =
        readHistory(settingsKey(QStringLiteral("subfolder_history")), QStringLiteral("subfolder"));
    for (const QString& entry : stored) {
        const QString subfolder = normalizeSubfolder(entry);
        if (!subfolder.isEmpty() && m_subfolder->findText(subfolder, false) < 0)
            m_subfolder->addItem(subfolder);
    }
    const QString remembered = stored.isEmpty() ? QString() : normalizeSubfolder(stored.first());
    const int index = remembered.isEmpty() ? -1 : m_subfolder->findText(remembered, false);
    m_subfolder->setCurrentIndex(std::max(0, index));
}

void KsImageSaveDlg::saveSubfolderHistory()
{
    // Entry 0 is stored even when empty, which makes the loader select the blank row next time.
    // The other entries start at row 1, below that blank, and are skipped when empty.
    QStringList entries = {normalizeSubfolder(m_subfolder->lineEdit()->text().trimmed())};
    for (int i = 1; i < m_subfolder->count() && entries.size() < kMaxHistory; ++i) {
        const QString subfolder = normalizeSubfolder(m_subfolder->itemText(i));
        if (!subfolder.isEmpty())
            entries.append(subfolder);
    }
    writeHistory(settingsKey(QStringLiteral("subfolder_history")), QStringLiteral("subfolder"), entries);
}

void KsImageSaveDlg::loadFileHistory()
{
    m_fileName->clear();
    for (const QString& name : KsTemplateEditor::builtInFileTemplates())
        m_fileName->addItem(name);
    m_fileName->addItem(QString());
    const QStringList stored = readHistory(settingsKey(QStringLiteral("file_history")), QStringLiteral("fname"));
    for (const QString& name : stored) {
        if (!name.isEmpty() && m_fileName->findText(name, false) < 0)
            m_fileName->addItem(name);
    }
    const QString remembered = stored.value(0);
    // Without a remembered name this template is looked up, and row 0 is taken if the list lacks
    // it.
    const QString wanted = remembered.isEmpty() ? QStringLiteral("{FileName}_v{Uniq1}") : remembered;
    m_fileName->setCurrentIndex(std::max(0, m_fileName->findText(wanted, false)));
}

void KsImageSaveDlg::saveFileHistory()
{
    const QStringList builtIns = KsTemplateEditor::builtInFileTemplates();
    QStringList entries = {m_fileName->lineEdit()->text()};
    for (int i = 0; i < m_fileName->count() && entries.size() < kMaxHistory; ++i) {
        const QString name = m_fileName->itemText(i);
        // Built-in templates are left out because loadFileHistory adds them itself and they would
        // use up places among the 20. The current name in entry 0 is kept even if it is a built-in
        // one, so that it can be selected again.
        if (!name.isEmpty() && !builtIns.contains(name, Qt::CaseInsensitive) && !isSeparatorText(name))
            entries.append(name);
    }
    writeHistory(settingsKey(QStringLiteral("file_history")), QStringLiteral("fname"), entries);
}

// --- Runs ---

void KsImageSaveDlg::showRunTitle()
{
    // Mode 5 shows no dialog and so needs no title. In mode 0 the path is the file to be written;
    // the remaining modes present it as an example.
    if (m_mode == 5)
        return;
    if (m_mode == 0) {
        setTitle(tr("Render image to JPEG/TIFF"));
        m_destinationCaption->setText(tr("Destination"));
    } else {
        setTitle(m_mode == 4 ? tr("Batch render") : tr("Configure quick-render button"));
        m_destinationCaption->setText(tr("Example"));
    }
}

void KsImageSaveDlg::readRememberedChoices()
{
    QSettings s;
    auto value = [&](const char* key, const QVariant& fallback) {
        return s.value(settingsKey(QLatin1String(key)), fallback);
    };
    // Fills the working copy, leaving its path, dimensions and makernote flag as the caller gave
    // them. The null profile at the end lets fillProfileCombo choose its own default.
    m_settings.bitDepth = value("bit_depth", 16).toInt();
    m_settings.compression = value("compression", 0).toInt();
    m_settings.quality = value("quality", 95).toInt();
    m_settings.embedProfile = value("embed_profile", true).toBool();
    m_settings.sizeFraction = float(value("size_frac", 1.0).toDouble());
    m_settings.metadataFilter = value("md_filter", 3).toInt();
    m_settings.embedSettings = value("embed_settings", true).toBool();
    m_settings.inheritMakernote = value("inherit_mknote", true).toBool();
    m_settings.xResolution = value("xres", 72).toInt();
    m_settings.yResolution = value("yres", 72).toInt();
    m_settings.resolutionUnit = value("resunit", 2).toInt();
    m_settings.profile = KsColorProfile::nullProfile();
}

void KsImageSaveDlg::showWorkingCopy()
{
    setCompression(m_settings.compression);
    fillQualityCombo(m_settings.quality);
    fillSizeCombo(m_settings);
    showResolution(m_settings);
    // Bit depth goes before the profile list because it decides which list is built. Changing the
    // row can trigger that build through bitDepthChanged, but an unchanged row does not, so the
    // explicit call is needed.
    setBitDepth(m_settings.bitDepth);
    fillProfileCombo(m_settings.profile);
    m_embedProfile->setChecked(m_settings.embedProfile);
    m_metadata->setCurrentIndex(std::clamp(m_settings.metadataFilter, 0, 3));
    // The box's own state, not a saved one, is what the working copy says.
    m_embedSettings->setEnabled(true);
    m_embedSettings->setChecked(m_settings.embedSettings);
    m_copyMakernote->setChecked(m_settings.inheritMakernote);
    m_copyMakernote->setEnabled(m_settings.hasMakernote);
    // A local takes the saved state here, and runDialog sets the member afterwards. With filter 1
    // and embedding on, the box shows disabled and unchecked, and choosing row 3 later brings the
    // tick back.
    bool saved = m_settings.embedSettings;
    const int filter = m_metadata->currentIndex();
    setCheckEnabled(m_embedSettings, filter == 2 || filter == 3, &saved);
}

bool KsImageSaveDlg::runDialog(QWidget* parent, KsOutputSettings& settings, const QString& group, int mode)
{
    // Modes 0, 1 and 4 show the dialog, and the others go on with the controls as they stand. Mode
    // 5 leaves the folder, subfolder and file name lists as they are and fills in the destination
    // alone. A false result means the dialog was cancelled, and settings is then unchanged.
    setRunContext(group, mode, settings);
    showRunTitle();
    // The run refills the controls itself: that marks no preset as changed.
    m_loading = true;
    {
        KsFileTemplate context(m_group);
        m_seqStart->setText(QString::number(context.sequence()));
        m_project->setText(context.project());
    }
    if (mode != 5) {
        loadFolderHistory();
        m_folder->clearFocus();
        m_suppressCompletion = true;
        updateFolderCompleter();
        loadSubfolderHistory();
        loadFileHistory();
    }
    // A mode 2 run with a path of its own takes folder and name from it and clears the subfolder,
    // which would otherwise be added to that path. It also skips the remembered choices, so the
    // working copy keeps the caller's options.
    const bool ownDestination = mode == 2 && !settings.outputPath.isEmpty();
    const int format = formatIndexForChosenSuffix(ownDestination ? ksFileExtension(settings.outputName) : QString());
    m_format->setCurrentIndex(
        format >= 0 ? format : std::clamp(QSettings().value(settingsKey(QStringLiteral("prev_fmt")), 1).toInt(), 0, kFormatCount - 1));
    if (mode != 5)
        m_preset->setCurrentIndex(m_preset->count() > 0 ? 0 : -1);
    if (ownDestination) {
        setFolder(ksParentPath(settings.outputPath));
        m_fileName->lineEdit()->setText(ksStripExtension(ksFileNameOf(settings.outputPath)));
        m_subfolder->lineEdit()->setText(QString());
    } else {
        readRememberedChoices();
    }
    if (mode != 5)
        showWorkingCopy();
    m_loading = false;
    if (settings.outputPath.isEmpty()) {
        const QString preset = QSettings().value(settingsKey(QStringLiteral("preset"))).toString();
        const int index = preset.isEmpty() ? -1 : m_preset->findText(preset, false);
        if (index >= 0) {
            // The controls already show the remembered choices, so just the preset's name is
            // selected; applying the preset here would replace them.
            const QSignalBlocker block(m_preset);
            m_preset->setCurrentIndex(index);
        }
    }
    // Set after the controls are filled, because a change of the metadata row on the way may have
    // overwritten it through metadataComboChanged.
    m_savedEmbedSettings = m_settings.embedSettings;
    if (mode != 5)
        updateFileExample();
    if ((mode == 0 || mode == 1 || mode == 4) && !execOkCancel(parent, tr("OK"), tr("Cancel")))
        return false;
    fillDestination(settings);
    if (mode == 5)
        return true;
    readOptions(settings);
    if (mode == 0 || mode == 1 || mode == 4)
        rememberChoices();
    return true;
}

// Only the batch settings run shows an example without consuming sequence
// numbers; every other run takes them, so the files of a batch are
// numbered one after another.
void KsImageSaveDlg::fillDestination(KsOutputSettings& settings)
{
    settings.outputTemplate = outputPath(false);
    KsFileTemplate context(m_group);
    context.setSourceRoot(QString());
    // Start number and project are written before saveSequence, so a mode 4 run returns the
    // counter to the entered start and not to an older value.
    context.setSequence(m_seqStart->text().toInt());
    context.setProject(m_project->text());
    const bool trial = m_mode == 4;
    if (trial)
        context.saveSequence();
    QString expanded;
    try {
        expanded = context.expand(settings.outputTemplate, stripPhotoshopPrefix(settings.path));
    } catch (...) {
        // The counter is put back before the exception goes on to the caller. Unlike in
        // expandForSource, a failed expansion is not replaced by the template text, since this
        // path is handed out as the destination.
        if (trial)
            context.restoreSequence();
        throw;
    }
    if (trial)
        context.restoreSequence();
    settings.outputPath = ksNativePath(expanded);
    settings.outputName = ksFileNameOf(settings.outputPath);
    settings.outputSuffix = ksFileExtension(settings.outputPath);
}

void KsImageSaveDlg::readOptions(KsOutputSettings& settings) const
{
    // The bit depth and compression boxes are hidden for JPEG but keep their rows, so they are not
    // read in that case: JPEG gets depth 8 and compression code 3.
    if (m_format->currentIndex() < kFirstTiffEntry) {
        settings.bitDepth = 8;
        settings.compression = 3;
    } else {
        settings.bitDepth = selectedBitDepth();
        settings.compression = selectedCompression();
    }
    settings.quality = selectedQuality();
    settings.sizeFraction = selectedSizeFraction();
    readResolution(settings);
    settings.profile = selectedProfile();
    settings.embedProfile = m_embedProfile->isChecked();
    settings.metadataFilter = std::max(0, m_metadata->currentIndex());
    settings.embedSettings = m_embedSettings->isChecked();
    settings.inheritMakernote = m_copyMakernote->isChecked();
}

void KsImageSaveDlg::rememberChoices()
{
    QSettings s;
    auto store = [&](const char* key, const QVariant& value) { s.setValue(settingsKey(QLatin1String(key)), value); };
    // An edited preset sits on row 0 and is stored as empty, so the next run does not show the
    // name of a preset whose values were changed.
    store("preset", m_preset->currentIndex() > 0 ? m_preset->currentText() : QString());
    store("fname", m_fileName->lineEdit()->text());
    store("prev_fmt", m_format->currentIndex());
    const bool tiff = m_format->currentIndex() >= kFirstTiffEntry;
    // Stores what applies to the chosen format and nothing for the other, so a JPEG run leaves the
    // remembered TIFF depth and compression as they were.
    if (tiff) {
        store("bit_depth", selectedBitDepth());
        store("compression", selectedCompression());
    } else {
        store("quality", selectedQuality());
    }
    store("embed_profile", m_embedProfile->isChecked());
    store("size_frac", double(selectedSizeFraction()));
    store("md_filter", std::max(0, m_metadata->currentIndex()));
    store("embed_settings", m_embedSettings->isChecked());
    store("inherit_mknote", m_copyMakernote->isChecked());
    store("prev_profile", m_colorSpace->currentText());
    // Goes through readResolution, so an entry that cannot be used is remembered as 72 px/in and
    // not as typed.
    KsOutputSettings resolution;
    readResolution(resolution);
    store("xres", resolution.xResolution);
    store("yres", resolution.yResolution);
    store("resunit", resolution.resolutionUnit);
    s.sync();
    saveFolderHistory();
    saveSubfolderHistory();
    saveFileHistory();
}

// --- Checks on OK ---

// The render of one image never replaces its own source, and asks before
// it replaces another file.
bool KsImageSaveDlg::confirmTarget(const QString& target)
{
    const QFileInfo targetInfo(target);
    if (!targetInfo.exists())
        return true;
    const QFileInfo sourceInfo(stripPhotoshopPrefix(m_settings.path));
    // Canonical paths resolve links and ".." parts, so the source is recognised under another path
    // too. They are empty for missing files, hence the exists() tests before the comparison.
    if (sourceInfo.exists() && targetInfo.canonicalFilePath() == sourceInfo.canonicalFilePath()) {
        KsMessageBox::showError(this,
                                tr("The file '%1' is the source image itself.  Please choose another name or folder.")
                                    .arg(target.toHtmlEscaped()),
                                KsMessageBox::tr("Error"));
        return false;
    }
    // The path is escaped because a file name may contain "&" or "<", which rich text would read
    // as markup.
    return KsMessageBox::confirm(
        this, tr("The file '%1' exists.  Do you want to overwrite it?").arg(target.toHtmlEscaped()), tr("Yes"), tr("No"));
}

// A folder that cannot be created keeps the dialog open: the render would
// only fail later.
bool KsImageSaveDlg::ensureFolder(const QString& folder)
{
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    if (!KsMessageBox::confirm(
            this, tr("The folder '%1' does not exist.  Do you want to create it?").arg(folder.toHtmlEscaped()),
            tr("Yes"), tr("No")))
        return false;
    try {
        ksMakePath(folder + QLatin1Char('/'));
    } catch (const KsEx& e) {
        const QString reason = e.message().isEmpty() ? tr("Unspecified error.") : e.message();
        KsMessageBox::showError(this, tr("Unable to create folder: %1").arg(reason.toHtmlEscaped()),
                                KsMessageBox::tr("Error"));
        return false;
    }
    // Reached after ksMakePath has succeeded, as a caught error returns above.
    ksBrowserNotifyFolderCreated(folder);
    return true;
}

void KsImageSaveDlg::yesButtonClicked()
{
    // An emptied folder field holds a single space from folderTextChanged; folderText trims it, so
    // it is caught here as empty.
    if (folderText(true).isEmpty()) {
        KsMessageBox::showError(this, tr("Please specify a folder."), KsMessageBox::tr("Error"));
        return;
    }
    if (m_fileName->lineEdit()->text().trimmed().isEmpty()) {
        KsMessageBox::showError(this, tr("Please specify a file name."), KsMessageBox::tr("Error"));
        return;
    }
    const QString target = outputPath(true);
    // Modes 1 and 4 set up later renders and show the path as an example, so an existing file is
    // no obstacle there. The folder check below applies in each mode.
    if (m_mode != 1 && m_mode != 4 && !confirmTarget(target))
        return;
    if (!ensureFolder(ksParentPath(target)))
        return;
    // The base class handler comes last: each failed check returns before it, which leaves the
    // dialog open with its entries.
    KsDialog::yesButtonClicked();
}

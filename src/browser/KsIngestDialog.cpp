/*
 * Builds the ingest form and keeps its source choices in QSettings between runs. The constructor
 * creates one grid, and four build methods fill it, each using its own fixed range of row numbers.
 * run() then loads the form for a source root and a possibly empty selection, shows it with OK and
 * Cancel, and has storeChoices() save the source row and the three check boxes if it was accepted.
 * The source combo's row numbers double as the AllImages, NewImages and SelectedImages values
 * throughout.
 */
#include "browser/KsIngestDialog.h"

#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>

namespace {

// Read when the dialog is run and written by storeChoices(). Renaming a key abandons the value
// users have stored under it, and the default applies again.
const char kSourceRowKey[] = "ingest/src_combo";
const char kRawKey[] = "ingest/raw_chk";
const char kNonRawKey[] = "ingest/nonraw_chk";
const char kXmpKey[] = "ingest/xmp_chk";

// The form's metrics are fixed pixels, not scaled.
constexpr int kColumns = 5;
// Used as the margin of both the pane and the grid inside it, so the form's content starts 16
// pixels in.
constexpr int kGap = 8;
constexpr int kFirstColumnWidth = 85;
constexpr int kGapRowHeight = 15;
constexpr int kComboWidth = 350;

QHBoxLayout* rowLayout()
{
    // The row has no parent yet; the caller's addLayout() on the grid takes ownership.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

KsIngestDialog::KsIngestDialog(QWidget* parent)
    : KsDialog(parent)
{
    setTitle(tr("Ingest images"));
    setSizeGripEnabled(false);
    auto* pane = new KsVPane;
    pane->boxLayout()->setContentsMargins(kGap, kGap, kGap, kGap);
    // Must exist before the build methods run, since they all add to it.
    m_grid = new QGridLayout;
    m_grid->setColumnMinimumWidth(0, kFirstColumnWidth);
    m_grid->setHorizontalSpacing(kGap);
    m_grid->setVerticalSpacing(kGap);
    m_grid->setContentsMargins(kGap, kGap, kGap, kGap);
    pane->addLayout(m_grid);
    pane->addStretch();
    // Row numbers are assigned by hand: source 1 to 3, destination 4 to 7, naming 8 to 13,
    // settings 14 to 16. Inserting a row means renumbering every row after it, across the methods.
    buildSourceRows();
    buildDestinationRows();
    buildNamingRows();
    buildSettingsRows();
    setContentWidget(pane);
    m_previewBtn = new KsPushButton(tr("Preview..."));
    addButtonRowWidget(m_previewBtn, false);
}

KsIngestDialog::~KsIngestDialog() = default;

// Serves the two naming templates as well as the two root folders. Being editable, it accepts text
// that is not in its list.
KsComboBox* KsIngestDialog::rootCombo()
{
    auto* combo = new KsComboBox;
    combo->setEditable(true);
    combo->setFixedWidth(kComboWidth);
    return combo;
}

void KsIngestDialog::addHeading(int row, const QString& text)
{
    auto* heading = new QLabel(text);
    heading->setObjectName(QStringLiteral("heading"));
    m_grid->addWidget(heading, row, 0, 1, kColumns);
}

void KsIngestDialog::addGap(int row)
{
    // Nothing is placed in the row; the minimum height alone opens the space between sections.
    m_grid->setRowMinimumHeight(row, kGapRowHeight);
}

void KsIngestDialog::buildSourceRows()
{
    m_grid->addWidget(new QLabel(tr("Source root: ")), 1, 0);
    m_sourceRootLabel = new QLabel(QStringLiteral(" "));
    m_grid->addWidget(m_sourceRootLabel, 1, 1, 1, kColumns - 1);

    m_sourceCombo = new KsComboBox;
    // The order of these items must match the enum values, because run() and storedSourceRow() use
    // those values as row numbers.
    m_sourceCombo->addItem(QStringLiteral("All images"));
    m_sourceCombo->addItem(QStringLiteral("New images"));
    m_sourceCombo->addItem(QStringLiteral("Selected images"));
    m_rawChk = new QCheckBox(tr("RAW images"));
    m_nonRawChk = new QCheckBox(tr("Non-RAW images"));
    m_xmpChk = new QCheckBox(tr("XMP sidecars"));
    QHBoxLayout* row = rowLayout();
    row->addWidget(m_sourceCombo);
    row->addWidget(m_rawChk);
    row->addWidget(m_nonRawChk);
    row->addWidget(m_xmpChk);
    row->addStretch();
    m_grid->addLayout(row, 2, 0, 1, kColumns);
    addGap(3);
}

void KsIngestDialog::buildDestinationRows()
{
    addHeading(4, tr("Destination"));
    m_grid->addWidget(new QLabel(tr("Root folder")), 5, 0);
    m_dstRootCombo = rootCombo();
    m_dstRootBrowseBtn = new KsPushButton(tr("Browse..."));
    QHBoxLayout* dst = rowLayout();
    dst->addWidget(m_dstRootCombo);
    dst->addWidget(m_dstRootBrowseBtn);
    dst->addStretch();
    m_grid->addLayout(dst, 5, 1, 1, kColumns - 1);

    // The check box takes the label column, where the row above has a plain label.
    m_backupChk = new QCheckBox(tr("Backup root"));
    m_grid->addWidget(m_backupChk, 6, 0);
    m_backupRootCombo = rootCombo();
    m_backupRootBrowseBtn = new KsPushButton(tr("Browse..."));
    QHBoxLayout* backup = rowLayout();
    backup->addWidget(m_backupRootCombo);
    backup->addWidget(m_backupRootBrowseBtn);
    backup->addStretch();
    m_grid->addLayout(backup, 6, 1, 1, kColumns - 1);
    addGap(7);

    connect(m_dstRootBrowseBtn, &QPushButton::clicked, this, &KsIngestDialog::browseDstRoot);
    connect(m_backupRootBrowseBtn, &QPushButton::clicked, this, &KsIngestDialog::browseBackupRoot);
    connect(m_backupChk, &QCheckBox::clicked, this, &KsIngestDialog::backupChkChanged);
}

void KsIngestDialog::buildNamingRows()
{
    addHeading(8, tr("File and folder naming"));
    struct TemplateRow
    {
        int row;
        QString label;
        KsComboBox** combo;
        KsPushButton** edit;
    };
    // The table holds the addresses of the member pointers, so the loop below sets the members
    // themselves. Another template row needs only an entry here and a free grid row.
    const TemplateRow rows[] = {{9, tr("Folder name"), &m_folderTemplateCombo, &m_folderTemplateEditBtn},
                                {10, tr("File name"), &m_fileTemplateCombo, &m_fileTemplateEditBtn}};
    for (const TemplateRow& entry : rows) {
        m_grid->addWidget(new QLabel(entry.label), entry.row, 0);
        *entry.combo = rootCombo();
        (*entry.combo)->setMaxVisibleItems(25);
        *entry.edit = new KsPushButton(tr("Edit..."));
        QHBoxLayout* row = rowLayout();
        row->addWidget(*entry.combo);
        row->addWidget(*entry.edit);
        row->addStretch();
        m_grid->addLayout(row, entry.row, 1);
    }

    m_projectLabel = new QLabel(tr("Project"));
    m_projectField = new QLineEdit;
    m_projectField->setFixedWidth(120);
    m_seqStartLabel = new QLabel(tr("Seq start"));
    m_seqStartField = new QLineEdit;
    // QLineEdit does not take ownership of a validator, so the field is made its parent. The range
    // limits what can be typed, but the field can still be left empty.
    m_seqStartField->setValidator(new QIntValidator(0, 999999, m_seqStartField));
    m_seqStartField->setFixedWidth(60);
    QHBoxLayout* project = rowLayout();
    project->addWidget(m_projectLabel);
    project->addWidget(m_projectField);
    project->addSpacing(20);
    project->addWidget(m_seqStartLabel);
    project->addWidget(m_seqStartField);
    project->addStretch();
    m_grid->addLayout(project, 11, 1);

    m_exampleLabel = new QLabel(tr("Example"));
    // Wrapping lets a long example grow downwards instead of widening the dialog, and the minimum
    // width keeps it from being squeezed into a narrow column.
    m_exampleLabel->setWordWrap(true);
    m_exampleLabel->setMinimumWidth(kComboWidth);
    m_grid->addWidget(m_exampleLabel, 12, 0, 1, kColumns);
    addGap(13);
}

void KsIngestDialog::buildSettingsRows()
{
    addHeading(14, tr("Default editor settings"));
    m_rawSettingsCombo = new KsComboBox;
    m_rawSettingsCombo->setFixedWidth(150);
    m_jpegSettingsCombo = new KsComboBox;
    m_jpegSettingsCombo->setFixedWidth(150);
    QHBoxLayout* row = rowLayout();
    // Together with the stretch at the end, this centres the two combos across the form.
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("RAW")));
    row->addWidget(m_rawSettingsCombo);
    row->addSpacing(20);
    row->addWidget(new QLabel(QStringLiteral("JPEG/TIFF")));
    row->addWidget(m_jpegSettingsCombo);
    row->addStretch();
    m_grid->addLayout(row, 15, 0, 1, kColumns);
    addGap(16);
}

// The roots and the backup carry no behaviour in this program.
void KsIngestDialog::browseDstRoot() {}
void KsIngestDialog::browseBackupRoot() {}
void KsIngestDialog::backupChkChanged() {}

int KsIngestDialog::storedSourceRow()
{
    bool ok = false;
    const int row = QSettings().value(QLatin1String(kSourceRowKey), int(NewImages)).toInt(&ok);
    // A value that is not a number, or is any other row, falls back to NewImages. SelectedImages
    // is refused too, because this is asked only when there is no selection and that item is
    // disabled.
    return ok && (row == AllImages || row == NewImages) ? row : int(NewImages);
}

void KsIngestDialog::run(QWidget* parent, const QString& sourceRoot, const QStringList& selectedFiles)
{
    m_sourceRoot = sourceRoot;
    m_sourceRootLabel->setText(sourceRoot);
    m_selectedFiles = selectedFiles;
    const bool selection = !selectedFiles.isEmpty();
    // The choices exclude each other: with files selected only the selection can be ingested, and
    // without any only all or new images can.
    m_sourceCombo->setItemEnabled(AllImages, !selection);
    m_sourceCombo->setItemEnabled(NewImages, !selection);
    m_sourceCombo->setItemEnabled(SelectedImages, selection);
    m_sourceCombo->setCurrentIndex(selection ? int(SelectedImages) : storedSourceRow());
    const QSettings settings;
    // Reloaded on every run, so ticks changed in a cancelled run do not carry over. Each box
    // starts ticked while nothing is stored for it.
    m_rawChk->setChecked(settings.value(QLatin1String(kRawKey), true).toBool());
    m_nonRawChk->setChecked(settings.value(QLatin1String(kNonRawKey), true).toBool());
    m_xmpChk->setChecked(settings.value(QLatin1String(kXmpKey), true).toBool());
    if (execOkCancel(parent, tr("OK"), tr("Cancel")))
        storeChoices();
}

void KsIngestDialog::storeChoices() const
{
    QSettings settings;
    const int row = m_sourceCombo->currentIndex();
    // A run on a selection leaves the stored row alone, so the last choice between all and new
    // survives. After choosing all images once and then ingesting three selected files, the next
    // run without a selection opens on all images again.
    if (row != SelectedImages)
        settings.setValue(QLatin1String(kSourceRowKey), row);
    settings.setValue(QLatin1String(kRawKey), m_rawChk->isChecked());
    settings.setValue(QLatin1String(kNonRawKey), m_nonRawChk->isChecked());
    settings.setValue(QLatin1String(kXmpKey), m_xmpChk->isChecked());
}

#pragma once

#include "formats/metadata/KsOutputSettings.h"
#include "color/KsColorProfile.h"
#include "widgets/KsDialog.h"

#include <QList>
#include <QString>

class QCheckBox;
class QCompleter;
class QGridLayout;
class QLabel;
class QLineEdit;
class QStringListModel;
class KsComboBox;
class KsPresetManager;
class KsPushButton;
class KsXMP;

// The dialog in which the user decides where and how a rendered image is
// written: folder, subfolder, file name or naming template, project and
// sequence start, format and suffix, size, resolution, colour space, JPEG
// quality, TIFF bit depth and compression, and metadata. The image
// manager's render, the editor's quick-render configuration and the
// browser's batch render all use it; it works on a copy of the caller's
// output settings. Each caller creates it once and runs it again for every
// render, so entries and texts carry over from run to run.
class KsImageSaveDlg : public KsDialog
{
    Q_OBJECT

public:
    explicit KsImageSaveDlg(QWidget* parent = nullptr);
    ~KsImageSaveDlg() override;

    // The text without a final ".jpg", ".jpeg", ".tif" or ".tiff" (any case).
    static QString stripImageSuffix(const QString& text);
    // Trimmed, cleaned, with one separator at the end.
    static QString normalizeFolder(const QString& text);
    // Cleaned, with one separator at the end unless empty.
    static QString normalizeSubfolder(const QString& text);
    // The path without a leading "[Photoshop]".
    static QString stripPhotoshopPrefix(const QString& path);
    // Enables or disables the box; a box being disabled keeps its checked
    // state in *saved and is unchecked, one being enabled takes it back.
    static void setCheckEnabled(QCheckBox* box, bool enabled, bool* saved);

    // The settings group, "/" and the name.
    QString settingsKey(const QString& name) const;
    // "{FolderPath}" while "Save to original folder" is current, else the
    // folder field trimmed; expanded for the source when asked.
    QString folderText(bool expand) const;
    // Folder, subfolder, file name and suffix; expanded when asked.
    QString outputPath(bool expand) const;

    void fillQualityCombo(int quality);
    int selectedQuality() const;
    void setBitDepth(int bitDepth);
    int selectedBitDepth() const;
    void setCompression(int compression);
    int selectedCompression() const;
    // The suffix of the format entry, dot included; ".jpg" without one.
    QString selectedSuffix() const;
    int selectedMetadataFilter() const;
    // The sizes 1:1, 1:2, 1:4 ... of the source, the one nearest the
    // settings' size fraction selected.
    void fillSizeCombo(const KsOutputSettings& settings);
    // 1 / 2^i for size entry i.
    float selectedSizeFraction() const;
    void showResolution(const KsOutputSettings& settings);
    // A resolution outside 1 to 65535 or not a number gives 72 by 72 pixels
    // per inch.
    void readResolution(KsOutputSettings& settings) const;
    void fillProfileCombo(const KsColorProfileRef& profile);
    void fillLinearProfileCombo(const KsColorProfileRef& profile);
    KsColorProfileRef selectedProfile() const;
    // Selects the folder, adding it after the fixed entries when missing.
    void setFolder(const QString& path);

    // The one entry of the dialog: fills the record for the mode (0 render
    // of one image, 1 quick-render configuration, 2 and 3 quick-render
    // destination, 4 batch settings, 5 the destination of one batch file),
    // showing the dialog in modes 0, 1 and 4. False when the user cancelled.
    bool runDialog(QWidget* parent, KsOutputSettings& settings, const QString& group, int mode);

    // The histories of the group, as settings arrays of at most 20 entries.
    void loadFolderHistory();
    void saveFolderHistory();
    void loadSubfolderHistory();
    void saveSubfolderHistory();
    void loadFileHistory();
    void saveFileHistory();

    // The form as the sixteen properties of a preset, and a preset's
    // properties onto the form.
    void serializeToXmp(KsXMP& xmp) const;
    void applyXmp(const KsXMP& xmp);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Checks the destination before the dialog is accepted.
    void yesButtonClicked() override;

protected slots:
    void metadataComboChanged(int index);
    void formatComboChanged(int index);
    void bitDepthChanged(int index);
    void browseFile();
    void browseFolder();
    void completeFolder();
    void updateFolderCompleter();
    void folderTextChanged(const QString& text);
    void folderCompleterActivated(const QString& text);
    void updateFileExample();
    void seqStartChanged();
    void projectChanged();
    void editFileTemplate();
    void loadPresets();
    void presetChanged();
    void addPreset();
    void removePreset();
    void invalidatePreset();
    void fileNameEdited();

protected:
    void resizeEvent(QResizeEvent* event) override;

    // What a run gives the form: the settings group, the run mode and the
    // working copy of the caller's output settings.
    void setRunContext(const QString& group, int mode, const KsOutputSettings& settings);

    // The format entry for a file-name suffix, or -1.
    static int formatIndexForTypedName(const QString& name);
    static int formatIndexForChosenSuffix(const QString& suffix);

    KsOutputSettings m_settings;
    QString m_sourceFolder;
    QString m_group;
    int m_mode = 0;
    KsPresetManager* m_presets = nullptr;
    bool m_loading = false;
    QList<KsColorProfileRef> m_profiles;
    QCompleter* m_folderCompleter = nullptr;
    QStringListModel* m_completerModel = nullptr;
    QString m_completerFolder;
    bool m_suppressCompletion = false;
    bool m_savedEmbedSettings = true;
    int m_previousBitDepth = -1;

    QGridLayout* m_upperGrid = nullptr;
    QGridLayout* m_optionsGrid = nullptr;
    KsComboBox* m_preset = nullptr;
    KsPushButton* m_addPreset = nullptr;
    KsPushButton* m_removePreset = nullptr;
    KsComboBox* m_folder = nullptr;
    KsPushButton* m_browseFolder = nullptr;
    KsComboBox* m_subfolder = nullptr;
    KsComboBox* m_fileName = nullptr;
    KsPushButton* m_template = nullptr;
    KsPushButton* m_browseFile = nullptr;
    QLabel* m_projectLabel = nullptr;
    QLineEdit* m_project = nullptr;
    QLabel* m_seqLabel = nullptr;
    QLineEdit* m_seqStart = nullptr;
    KsComboBox* m_format = nullptr;
    QLabel* m_destinationCaption = nullptr;
    QLabel* m_destination = nullptr;
    KsComboBox* m_size = nullptr;
    KsComboBox* m_metadata = nullptr;
    QLineEdit* m_resolution = nullptr;
    KsComboBox* m_unit = nullptr;
    QCheckBox* m_embedSettings = nullptr;
    KsComboBox* m_colorSpace = nullptr;
    QCheckBox* m_embedProfile = nullptr;
    QCheckBox* m_copyMakernote = nullptr;
    QLabel* m_qualityLabel = nullptr;
    KsComboBox* m_quality = nullptr;
    QLabel* m_bitDepthLabel = nullptr;
    KsComboBox* m_bitDepth = nullptr;
    QLabel* m_compressionLabel = nullptr;
    KsComboBox* m_compression = nullptr;

private:
    void showRunTitle();
    void readRememberedChoices();
    void showWorkingCopy();
    void fillDestination(KsOutputSettings& settings);
    void readOptions(KsOutputSettings& settings) const;
    void rememberChoices();
    bool confirmTarget(const QString& target);
    bool ensureFolder(const QString& folder);
    QWidget* buildUpperGrid();
    QWidget* buildOptionsGrid();
    void connectControls();
    QString expandForSource(const QString& text) const;
    bool folderShowsFirstEntry() const;
    QStringList subfolderCompletions(const QString& folder) const;
};

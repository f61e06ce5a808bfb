#pragma once

#include "widgets/KsDialog.h"

#include <QStringList>

class KsComboBox;
class KsPushButton;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;

// "Ingest images": which images of a source folder to take (all, new or
// the selected ones) and which kinds of file. Those choices are kept in
// the four "ingest/" settings, written only on OK; "Selected images" is
// never stored, since it only applies to the selection it was opened
// with. The destination, naming and default-settings controls below them
// are laid out but carry no behaviour: nothing fills, reads or stores
// them. Created for one run by the caller and deleted after it. GUI
// thread only.
class KsIngestDialog : public KsDialog
{
    Q_OBJECT

public:
    // The rows of the source combo.
    enum SourceRow { AllImages = 0, NewImages = 1, SelectedImages = 2 };

    explicit KsIngestDialog(QWidget* parent = nullptr);
    ~KsIngestDialog() override;

    // Fills the dialog for the source folder and the selected files (none
    // from the folder tree), runs it over the parent (the main window for
    // none) and stores the choices on OK.
    void run(QWidget* parent, const QString& sourceRoot, const QStringList& selectedFiles);

    const QStringList& selectedFiles() const { return m_selectedFiles; }
    const QString& sourceRoot() const { return m_sourceRoot; }
    QLabel* sourceRootLabel() const { return m_sourceRootLabel; }
    KsComboBox* sourceCombo() const { return m_sourceCombo; }
    QCheckBox* rawCheck() const { return m_rawChk; }
    QCheckBox* nonRawCheck() const { return m_nonRawChk; }
    QCheckBox* xmpCheck() const { return m_xmpChk; }
    KsComboBox* dstRootCombo() const { return m_dstRootCombo; }
    QCheckBox* backupCheck() const { return m_backupChk; }
    KsComboBox* backupRootCombo() const { return m_backupRootCombo; }
    KsComboBox* folderTemplateCombo() const { return m_folderTemplateCombo; }
    KsComboBox* fileTemplateCombo() const { return m_fileTemplateCombo; }
    QLineEdit* projectField() const { return m_projectField; }
    QLineEdit* seqStartField() const { return m_seqStartField; }
    QLabel* exampleLabel() const { return m_exampleLabel; }
    KsComboBox* rawSettingsCombo() const { return m_rawSettingsCombo; }
    KsComboBox* jpegSettingsCombo() const { return m_jpegSettingsCombo; }
    KsPushButton* previewButton() const { return m_previewBtn; }
    QGridLayout* grid() const { return m_grid; }

private slots:
    void browseDstRoot();
    void browseBackupRoot();
    void backupChkChanged();

private:
    void buildSourceRows();
    void buildDestinationRows();
    void buildNamingRows();
    void buildSettingsRows();
    void addHeading(int row, const QString& text);
    void addGap(int row);
    static KsComboBox* rootCombo();
    // The stored row of the source combo; anything but "All images" and
    // "New images" reads as the default.
    static int storedSourceRow();
    void storeChoices() const;

    QStringList m_selectedFiles;
    QString m_sourceRoot;
    QLabel* m_sourceRootLabel = nullptr;
    KsComboBox* m_sourceCombo = nullptr;
    QCheckBox* m_rawChk = nullptr;
    QCheckBox* m_nonRawChk = nullptr;
    QCheckBox* m_xmpChk = nullptr;
    KsComboBox* m_dstRootCombo = nullptr;
    KsPushButton* m_dstRootBrowseBtn = nullptr;
    QCheckBox* m_backupChk = nullptr;
    KsComboBox* m_backupRootCombo = nullptr;
    KsPushButton* m_backupRootBrowseBtn = nullptr;
    KsComboBox* m_folderTemplateCombo = nullptr;
    KsPushButton* m_folderTemplateEditBtn = nullptr;
    KsComboBox* m_fileTemplateCombo = nullptr;
    KsPushButton* m_fileTemplateEditBtn = nullptr;
    QLabel* m_projectLabel = nullptr;
    QLineEdit* m_projectField = nullptr;
    QLabel* m_seqStartLabel = nullptr;
    QLineEdit* m_seqStartField = nullptr;
    QLabel* m_exampleLabel = nullptr;
    KsComboBox* m_rawSettingsCombo = nullptr;
    KsComboBox* m_jpegSettingsCombo = nullptr;
    KsPushButton* m_previewBtn = nullptr;
    QGridLayout* m_grid = nullptr;
};

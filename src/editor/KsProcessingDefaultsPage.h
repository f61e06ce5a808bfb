#pragma once

#include "widgets/KsVPaneGroup.h"

class KsComboControl;
class KsPushButton;

// The defaults page of the adjustment tree: the presets and stage defaults
// that images get when they are first opened, stored under
// "preset_defaults/". The page shows what is stored when it opens; "Apply"
// stores the page and "Cancel" leaves everything as it was. The editor is
// locked while the page is open.
class KsProcessingDefaultsPage : public KsVPaneGroup
{
    Q_OBJECT

public:
    explicit KsProcessingDefaultsPage(QWidget* parent = nullptr);
    ~KsProcessingDefaultsPage() override;

    // Selects the entry that matches the name (ignoring case), else the
    // default preset ("Portrait" for raw files, "Neutral" for the others),
    // else entry 0.
    static void selectPresetOrDefault(const QString& name, KsComboControl* row, bool raw);

    KsComboControl* rawPresetRow() const { return m_rawPreset; }
    KsComboControl* exposureModeRow() const { return m_exposureMode; }
    KsComboControl* compPolicyRow() const { return m_compPolicy; }
    KsComboControl* colorRecoveryRow() const { return m_colorRecovery; }
    KsComboControl* rawLumNrRow() const { return m_rawLumNr; }
    KsComboControl* jpegPresetRow() const { return m_jpegPreset; }
    KsComboControl* tiffPresetRow() const { return m_tiffPreset; }
    KsComboControl* psFilterPresetRow() const { return m_psFilterPreset; }
    KsComboControl* jpegLumNrRow() const { return m_jpegLumNr; }
    KsComboControl* noiseEngineRow() const { return m_noiseEngine; }
    KsPushButton* helpButton() const { return m_help; }
    KsPushButton* cancelButton() const { return m_cancel; }
    KsPushButton* applyButton() const { return m_apply; }

signals:
    // The page is done ("Apply" or "Cancel"); the owner shows its tree.
    void closed();

public slots:
    // Fills the page from the store, shows it and locks the editor.
    void showPrefsPage();
    void onPrefsPageDone();
    void onPrefsPageCancelled();
    void showPrefsHelp();

private:
    KsComboControl* addRow(QWidget* pane, const QString& label, const QStringList& entries, int gap);
    void addTitle(QWidget* pane, const QString& title);
    void fillPresetRows();
    void loadStageDefaults();
    void close();
    static void lockEditor(bool locked);

    KsComboControl* m_rawPreset;
    KsComboControl* m_exposureMode;
    KsComboControl* m_compPolicy;
    KsComboControl* m_colorRecovery;
    KsComboControl* m_rawLumNr;
    KsComboControl* m_jpegPreset;
    KsComboControl* m_tiffPreset;
    KsComboControl* m_psFilterPreset;
    KsComboControl* m_jpegLumNr;
    KsComboControl* m_noiseEngine;
    KsPushButton* m_help;
    KsPushButton* m_cancel;
    KsPushButton* m_apply;
};

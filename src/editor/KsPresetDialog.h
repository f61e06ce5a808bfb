#pragma once

#include "core/KsRefPtr.h"
#include "params/KsPreset.h"
#include "widgets/KsSmallDialog.h"

#include <QStringList>

#include <cstdint>

class KsPresetManager;
class KsPushButton;
class QListWidget;

// The "Preset manager": the presets of one manager in a list where a
// choice is applied to the manager's owner at once, always over the state
// the owner had when the dialog opened (the snapshot), never over the
// preset tried before. OK keeps the last applied preset, Cancel and Revert
// put the snapshot back. Presets saved, renamed, removed or imported stay
// so whatever the dialog ends with. A failed application is shown in an
// error box. Created, run once and deleted by its opener; GUI thread.
class KsPresetDialog : public KsSmallDialog
{
    Q_OBJECT

public:
    explicit KsPresetDialog(QWidget* parent = nullptr);
    ~KsPresetDialog() override;

    // Runs the dialog modally over the parent; nothing for a null manager.
    void run(QWidget* parent, KsPresetManager* manager);
    // Appends a row that cannot be chosen; an empty text shows as a line
    // of hyphens.
    void addHeaderItem(const QString& text);

    QListWidget* presetList() const { return m_list; }
    KsPushButton* revertButton() const { return m_revert; }
    KsPushButton* saveButton() const { return m_save; }
    KsPushButton* renameButton() const { return m_rename; }
    KsPushButton* removeButton() const { return m_remove; }
    KsPushButton* importButton() const { return m_import; }
    KsPushButton* exportButton() const { return m_export; }
    bool isApplied() const { return m_applied; }

    // The list's minimum height for the rows at the font's pixel size.
    static int listHeight(int fontPixelSize, int rows);

signals:
    void beginApplyPreset();
    void finishApplyPreset();
    // Each time the list is filled, with an empty list: a receiver that
    // fills it replaces the manager's own listing. Names starting with '-'
    // become header rows.
    void requestLoadPresetNames(KsPresetManager* manager, QStringList& names);
    // Before saving, with flags 0 (every group), cancel false and the
    // Save... button.
    void requestGetSaveFlags(uint32_t& flags, bool& cancel, QWidget* parent);

public slots:
    void revert();
    void loadPresetNames();
    void savePreset();
    void renamePreset();
    void removePreset();
    void importPreset();
    void exportPreset();
    void updateControls();
    void itemSelected();

private:
    void buildContent();
    void addPresetItem(const QString& name);
    QString currentName() const;
    bool restoreSnapshot();
    void showFailure(const QString& message);

    KsPresetManager* m_manager = nullptr;
    KsRefPtr<KsPreset> m_snapshot;
    QListWidget* m_list;
    KsPushButton* m_revert;
    KsPushButton* m_save;
    KsPushButton* m_rename;
    KsPushButton* m_remove;
    KsPushButton* m_import;
    KsPushButton* m_export;
    bool m_applied = false;
};

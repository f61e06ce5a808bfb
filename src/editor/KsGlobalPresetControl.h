#pragma once

#include "image/document/KsImage.h"

#include <QFrame>
#include <QStringList>

#include <cstdint>

class KsComboBox;
class KsPresetManager;
class KsPushButton;

// The "Preset..." bar at the top of the adjustment tree: opens the preset
// manager on the active image's whole-image presets, gives it the ordered
// name list and asks which settings groups a new preset stores. Its static
// functions build that name list and fill a combo box with it.
class KsGlobalPresetControl : public QFrame
{
    Q_OBJECT

public:
    explicit KsGlobalPresetControl(QWidget* parent = nullptr);
    ~KsGlobalPresetControl() override;

    // The active image (null for none); its whole-image presets become
    // the control's.
    void setImage(const KsImageRef& image);
    KsImageRef image() const { return m_image; }
    KsPresetManager* presetManager() const { return m_manager; }
    KsPushButton* button() const { return m_button; }

    // Appends the whole-image preset names of the manager to the list in
    // their offered order, with separator entries of fifteen hyphens.
    static void presetNames(KsPresetManager* manager, QStringList& names, bool includeLastSaved);
    // Replaces the combo's rows by those names; separators become
    // disabled rows.
    static void fillPresetCombo(KsComboBox* combo, KsPresetManager* manager, bool includeLastSaved);

    // The separator entry of the name lists.
    static const QString& separatorName();

signals:
    void beginApplyPreset();
    void finishApplyPreset();

public slots:
    void showDialog();
    void loadPresetNames(KsPresetManager* manager, QStringList& names);
    void getSaveFlags(uint32_t& flags, bool& cancel, QWidget* parent);

private:
    KsImageRef m_image;
    KsPresetManager* m_manager = nullptr;
    KsPushButton* m_button;
};

#pragma once

#include "params/KsPreset.h"
#include "params/KsPresetType.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>

class KsPresetSerializer;
class QWidget;

// The presets of one kind for one owner. It moves settings between the
// owner and presets through its serializer (owned; none for a manager that
// only lists names), keeps them in the preset database, and runs the
// save, rename, remove, import and export conversations through the
// installed preset boxes. Runs on the GUI thread.
class KsPresetManager
{
    Q_DECLARE_TR_FUNCTIONS(KsPresetManager)
public:
    KsPresetManager(const KsPresetType& kind, KsPresetSerializer* serializer = nullptr);
    ~KsPresetManager();
    KsPresetManager(const KsPresetManager&) = delete;
    KsPresetManager& operator=(const KsPresetManager&) = delete;

    const KsPresetType& presetType() const { return m_kind; }
    KsPresetSerializer* serializer() const { return m_serializer; }

    // The owner's settings into the preset's packet, and a preset's packet
    // onto the owner; exceptions are dropped.
    void serializePreset(uint32_t groupMask, const KsRefPtr<KsPreset>& preset);
    void applyPreset(const KsRefPtr<KsPreset>& preset, uint32_t groupMask);
    // Applies the preset of the name; an unknown name does nothing and a
    // failure goes to the log, never to the caller.
    void applyNamedPreset(const QString& name, uint32_t groupMask);
    void applyPresetByName(const QString& name, uint32_t groupMask) { applyNamedPreset(name, groupMask); }

    // --- Applying with the failure reported ---
    // As applyPreset and applyPresetByName, but a failure comes back to the
    // caller: false with the error's text, so that a dialog can tell the
    // user that the owner did not take the settings. The named form still
    // writes its log entry; an unknown name applies nothing and succeeds.
    bool applyPresetChecked(const KsRefPtr<KsPreset>& preset, uint32_t groupMask, QString& error);
    bool applyPresetByNameChecked(const QString& name, uint32_t groupMask, QString& error);

    bool findPreset(const QString& name, KsRefPtr<KsPreset>& preset) const;
    // Sorted, "Neutral" first when there is one.
    QStringList builtinPresetNames() const;
    // Sorted.
    QStringList userPresetNames() const;
    bool isBuiltinPreset(const QString& name) const;
    bool isBuiltin(const QString& name) const { return isBuiltinPreset(name); }

    // Stores the owner's settings of the mask as a user preset, asking for
    // the name when told to; the stored name, empty when the user cancelled
    // or saving failed (failures are shown).
    QString savePreset(const QString& suggestedName, uint32_t groupMask, bool askName, QWidget* parent);
    // The new name, empty when the name was not changed.
    QString renamePreset(const QString& name, QWidget* parent);
    void removePreset(const QString& name, QWidget* parent);
    // The stored name, empty when nothing was imported.
    QString importPreset(QWidget* parent);
    void exportPreset(const QString& name, QWidget* parent);

    // What the name prompt accepts: letters, digits, blanks and '_', not
    // empty.
    static bool isValidName(const QString& name);

private:
    enum NameCheck { NameAccepted, NameAgain, NameCancelled };
    bool askForName(const QString& prompt, QString& name, const QString& keep, QWidget* parent) const;
    NameCheck checkName(const QString& name, const QString& keep, QWidget* parent) const;
    QString fileFilter() const;

    KsPresetType m_kind;
    KsPresetSerializer* m_serializer;
};

// The preset of any known kind with the name.
bool ksFindPreset(const QString& kindName, const QString& presetName, KsRefPtr<KsPreset>& preset);

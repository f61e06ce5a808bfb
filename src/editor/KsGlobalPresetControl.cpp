/*
 * Puts a single button in a frame that opens the preset dialog on the current image's preset
 * manager, and builds the ordered name list that the dialog and combo boxes share. showDialog
 * connects a dialog's signals to this object before running it, so its requests for names and save
 * flags are answered here. Separators travel through the list as ordinary hyphen entries, and
 * fillPresetCombo turns them into empty rows.
 */
#include "editor/KsGlobalPresetControl.h"

#include "editor/KsPresetDialog.h"
#include "editor/KsSettingsDlg.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetType.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsPushButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>

#include <memory>

namespace {

// The builtin presets offered in fixed groups, each group after a
// separator.
const QList<QStringList>& builtinGroups()
{
    static const QList<QStringList> groups = {
        {QStringLiteral("Neutral")},
        {QStringLiteral("Portrait"), QStringLiteral("Portrait enhanced"), QStringLiteral("Portrait vivid")},
        {QStringLiteral("Scenic"), QStringLiteral("Scenic enhanced"), QStringLiteral("Scenic vivid")},
        {QStringLiteral("Portrait mono low"), QStringLiteral("Portrait mono med"), QStringLiteral("Portrait mono high")},
        {QStringLiteral("Scenic mono low"), QStringLiteral("Scenic mono med"), QStringLiteral("Scenic mono high")},
    };
    return groups;
}

// Variants offered only inside the fixed groups.
bool isVariantName(const QString& name)
{
    // Only the ending counts, in any case: "Scenic mono high" matches, "Scenic vivid" does not.
    for (const char* ending : {"fade", "high", "low", "med"}) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

KsGlobalPresetControl::KsGlobalPresetControl(QWidget* parent)
    : QFrame(parent), m_button(new KsPushButton(tr("Preset..."), this))
{
    m_button->setToolTip(tr("Apply and manage presets"));
    connect(m_button, &QAbstractButton::clicked, this, &KsGlobalPresetControl::showDialog);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addSpacing(5);
    layout->addWidget(m_button);
    layout->addStretch();
}

KsGlobalPresetControl::~KsGlobalPresetControl() = default;

void KsGlobalPresetControl::setImage(const KsImageRef& image)
{
    m_image = image;
    // Set together with the image, so the manager is the held image's or null, and null makes
    // showDialog do nothing.
    m_manager = m_image ? m_image->presetManager() : nullptr;
}

const QString& KsGlobalPresetControl::separatorName()
{
    static const QString separator(15, QLatin1Char('-'));
    return separator;
}

void KsGlobalPresetControl::presetNames(KsPresetManager* manager, QStringList& names, bool includeLastSaved)
{
    // The caller's list is left as it was; otherwise names are appended and earlier entries stay.
    if (!manager)
        return;
    const QStringList builtin = manager->builtinPresetNames();
    QStringList custom = manager->userPresetNames();

    // These names leave the custom list in both cases, so they never show up again among the user
    // presets at the end. When wanted, they come first, each once and only if it was stored.
    const QStringList lastSaved = {ksLastSavedSettingsName(), ksLastSavedWithCropName()};
    for (const QString& name : lastSaved) {
        if (!includeLastSaved)
            custom.removeAll(name);
        else if (custom.removeAll(name) > 0)
            names.append(name);
    }

    for (const QStringList& group : builtinGroups()) {
        bool first = true;
        for (const QString& name : group) {
            if (!builtin.contains(name))
                continue;
            // The separator waits for the group's first available name, so a group with none
            // leaves no stray line. With only "Neutral" and "Scenic vivid" builtin, the result is
            // separator, Neutral, separator, Scenic vivid.
            if (first)
                names.append(separatorName());
            first = false;
            names.append(name);
        }
    }

    bool first = true;
    for (const QString& name : builtin) {
        // Skips what the groups already added, such as "Portrait vivid". A variant missing from
        // the groups is not listed at all.
        if (isVariantName(name) || names.contains(name, Qt::CaseInsensitive))
            continue;
        if (first)
            names.append(separatorName());
        first = false;
        names.append(name);
    }

    if (!builtin.isEmpty() && !custom.isEmpty())
        names.append(separatorName());
    names.append(custom);
}

void KsGlobalPresetControl::fillPresetCombo(KsComboBox* combo, KsPresetManager* manager, bool includeLastSaved)
{
    QStringList names;
    presetNames(manager, names, includeLastSaved);
    combo->clear();
    // Rows match the name list one to one, separators included.
    for (const QString& name : names)
        combo->addItem(name.startsWith(QLatin1String("---")) ? QString() : name);
}

void KsGlobalPresetControl::showDialog()
{
    if (!m_manager)
        return;
    const std::unique_ptr<KsPresetDialog> dialog(new KsPresetDialog(this));
    connect(dialog.get(), &KsPresetDialog::beginApplyPreset, this, &KsGlobalPresetControl::beginApplyPreset);
    connect(dialog.get(), &KsPresetDialog::finishApplyPreset, this, &KsGlobalPresetControl::finishApplyPreset);
    // The slot fills the emitter's list by reference, which relies on a direct connection: the
    // names must be there when the emit returns.
    connect(dialog.get(), &KsPresetDialog::requestLoadPresetNames, this, &KsGlobalPresetControl::loadPresetNames);
    connect(dialog.get(), &KsPresetDialog::requestGetSaveFlags, this, &KsGlobalPresetControl::getSaveFlags);
    dialog->setHelpPage(QStringLiteral("editor/global_presets.htm"), QCoreApplication::translate("KsDialog", "Help"));
    dialog->run(this, m_manager);
}

void KsGlobalPresetControl::loadPresetNames(KsPresetManager* manager, QStringList& names)
{
    presetNames(manager, names, true);
}

// A mask of 0 would store every group, so an empty choice cancels.
void KsGlobalPresetControl::getSaveFlags(uint32_t& flags, bool& cancel, QWidget* parent)
{
    const std::unique_ptr<KsSettingsDlg> dialog(new KsSettingsDlg);
    dialog->setTitle(tr("Choose settings to include in preset"));
    flags = uint32_t(dialog->execForImage(parent, m_image, QStringLiteral("global_settings_dlg")));
    // cancel is only ever raised here, so the caller must start it at false.
    if (flags == 0)
        cancel = true;
}

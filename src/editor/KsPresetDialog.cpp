/*
 * Lets the user try, save, rename, remove, import and export presets, with a way back to the
 * starting settings. run() takes a snapshot of the owner's settings before the list is shown;
 * choosing a preset first restores that snapshot and then applies the preset, and Revert or Cancel
 * restores it alone. Each change of settings is bracketed by beginApplyPreset and
 * finishApplyPreset. Commands that change the set of presets reload the list, and updateControls()
 * derives the button states from the selection and m_applied.
 */
#include "editor/KsPresetDialog.h"

#include "core/KsDisplayScaling.h"
#include "params/KsPresetManager.h"
#include "widgets/KsHPane.h"
#include "widgets/KsListItemDelegate.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsScrollBar.h"

#include <QBoxLayout>
#include <QFontInfo>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Stands in for a header with no text, so the row still reads as a divider.
const char kEmptyHeader[] = "------------------";

} // namespace

KsPresetDialog::KsPresetDialog(QWidget* parent)
    : KsSmallDialog(parent),
      m_snapshot(KsPreset::create()),
      m_list(new QListWidget),
      m_revert(new KsPushButton(tr("Revert"), this)),
      m_save(new KsPushButton(tr("Save..."), this)),
      m_rename(new KsPushButton(tr("Rename..."), this)),
      m_remove(new KsPushButton(tr("Remove..."), this)),
      m_import(new KsPushButton(tr("Import..."), this)),
      m_export(new KsPushButton(tr("Export..."), this))
{
    // The list is created without a parent and gets one here, when it is put into the pane.
    buildContent();
    setTitle(QStringLiteral("Preset manager"));
    setSizeGripEnabled(true);
    m_list->setFixedWidth(ksScaled(250));
    setFixedWidth(ksScaled(375));
    // No manager is set yet and the list is empty, so only Save and Import come out enabled.
    updateControls();
}

KsPresetDialog::~KsPresetDialog() = default;

void KsPresetDialog::buildContent()
{
    m_list->setSpacing(ksScaled(1));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setItemDelegate(new KsListItemDelegate(m_list));
    m_list->setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal, m_list));
    m_list->setVerticalScrollBar(new KsScrollBar(Qt::Vertical, m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFrameShape(QFrame::StyledPanel);
    // Selecting a row applies the preset at once; there is no separate apply button.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &KsPresetDialog::itemSelected);

    // The buttons act on the press, not on the click.
    connect(m_revert, &QAbstractButton::pressed, this, &KsPresetDialog::revert);
    connect(m_save, &QAbstractButton::pressed, this, &KsPresetDialog::savePreset);
    connect(m_rename, &QAbstractButton::pressed, this, &KsPresetDialog::renamePreset);
    connect(m_remove, &QAbstractButton::pressed, this, &KsPresetDialog::removePreset);
    connect(m_import, &QAbstractButton::pressed, this, &KsPresetDialog::importPreset);
    connect(m_export, &QAbstractButton::pressed, this, &KsPresetDialog::exportPreset);

    auto* pane = new KsHPane;
    pane->setObjectName(QStringLiteral("hpane"));
    pane->boxLayout()->setContentsMargins(ksScaled(10), ksScaled(10), ksScaled(10), ksScaled(10));
    pane->boxLayout()->setSpacing(ksScaled(10));
    pane->addWidget(m_list);
    pane->addSpacing(ksScaled(10));
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(ksScaled(2));
    buttons->addWidget(m_revert);
    buttons->addSpacing(ksScaled(10));
    buttons->addWidget(m_save);
    buttons->addWidget(m_rename);
    buttons->addWidget(m_remove);
    buttons->addSpacing(ksScaled(10));
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    buttons->addStretch();
    pane->addLayout(buttons);
    pane->addSpacing(ksScaled(10));
    setContentWidget(pane);
}

// Gives each row the font height plus 7 scaled pixels, and keeps the total between 225 and 500
// scaled pixels. At a scale of 1 with a 13-pixel font, 10 rows want 200 and get 225, 20 rows get
// 400, and 40 rows want 800 and get 500.
int KsPresetDialog::listHeight(int fontPixelSize, int rows)
{
    const int wanted = (fontPixelSize + ksScaled(7)) * rows;
    return std::clamp(wanted, ksScaled(225), ksScaled(500));
}

void KsPresetDialog::run(QWidget* parent, KsPresetManager* manager)
{
    if (!manager)
        return;
    m_manager = manager;
    // Has to come before any preset can be chosen, since every later restore goes back to this
    // state.
    m_manager->serializePreset(0, m_snapshot);
    m_applied = false;
    loadPresetNames();
    // Applies the style first, so the font measured in the next line is the one the list is drawn
    // with.
    m_list->ensurePolished();
    m_list->setMinimumHeight(listHeight(QFontInfo(m_list->font()).pixelSize(), m_list->count()));
    // OK keeps whatever was applied last; any other way out puts the snapshot back, even when no
    // preset was chosen.
    if (!execOkCancel(parent, tr("OK"), tr("Cancel")))
        revert();
}

void KsPresetDialog::addHeaderItem(const QString& text)
{
    auto* item = new QListWidgetItem(text.isEmpty() ? QString::fromLatin1(kEmptyHeader) : text, m_list);
    // A header can't be selected, so currentName() doesn't return its text as a preset name.
    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
}

void KsPresetDialog::addPresetItem(const QString& name)
{
    new QListWidgetItem(name, m_list);
}

// The chosen preset: the selected row (the list takes one at most).
QString KsPresetDialog::currentName() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Rebuilds the list from one of two sources: names supplied by a receiver of the signal, or else
// the manager's own lists. The old selection is lost, so afterwards Rename, Remove and Export are
// disabled until a row is chosen.
void KsPresetDialog::loadPresetNames()
{
    {
        // Keeps the clearing from reaching itemSelected(); the block ends before the list is
        // refilled.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
    }
    QStringList names;
    // The names are read right after the emit, so a receiver has to fill them during it, which
    // means a direct connection.
    emit requestLoadPresetNames(m_manager, names);
    if (!names.isEmpty()) {
        for (const QString& name : names) {
            // In supplied names a leading '-' marks a header, so a preset whose name starts with
            // one would show up as a header here.
            if (name.startsWith(QLatin1Char('-')))
                addHeaderItem(name);
            else
                addPresetItem(name);
        }
    } else if (m_manager) {
        const QStringList builtin = m_manager->builtinPresetNames();
        const QStringList custom = m_manager->userPresetNames();
        // Headers appear only when there are builtin presets; "Custom" also needs at least one
        // user preset. With user presets alone the list is plain.
        if (!builtin.isEmpty()) {
            addHeaderItem(QStringLiteral("--- Builtin ---"));
            for (const QString& name : builtin)
                addPresetItem(name);
            if (!custom.isEmpty())
                addHeaderItem(QStringLiteral("--- Custom ---"));
        }
        for (const QString& name : custom)
            addPresetItem(name);
    }
    updateControls();
}

// Call this after each change of the selection, of m_applied or of the list. Builtin presets can
// be exported but not renamed or removed, and Revert depends only on m_applied.
void KsPresetDialog::updateControls()
{
    const QString name = currentName();
    const bool current = !name.isEmpty();
    const bool builtin = current && m_manager && m_manager->isBuiltinPreset(name);
    m_revert->setEnabled(m_applied);
    m_rename->setEnabled(current && !builtin);
    m_remove->setEnabled(current && !builtin);
    m_export->setEnabled(current);
    m_save->setEnabled(true);
    m_import->setEnabled(true);
}

// Presets don't pile up: choosing A and then B gives the snapshot plus B, not the snapshot plus A
// plus B.
void KsPresetDialog::itemSelected()
{
    const QString name = currentName();
    // An empty name means the selection was cleared, which must not touch the settings.
    if (name.isEmpty() || !m_manager)
        return;
    emit beginApplyPreset();
    const bool restored = restoreSnapshot();
    QString error;
    // If the snapshot can't be restored the preset isn't applied, as it would land on top of
    // unknown settings.
    const bool applied = restored && m_manager->applyPresetByNameChecked(name, 0, error);
    // Emitted on failure as well, so that every begin has its finish.
    emit finishApplyPreset();
    // Set even after a failure, since the settings may have changed by then and Revert has to be
    // available.
    m_applied = true;
    updateControls();
    // A failed restore has already shown its own message, so only a failed apply is reported here,
    // after the finish signal.
    if (restored && !applied)
        showFailure(error);
}

void KsPresetDialog::revert()
{
    emit beginApplyPreset();
    restoreSnapshot();
    emit finishApplyPreset();
    m_applied = false;
    {
        // Clearing the selection is part of the revert and must not be handled as a new choice by
        // itemSelected().
        const QSignalBlocker blocker(m_list);
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    updateControls();
}

// The owner back in its state at opening; a failure is shown, so that the
// user knows the owner did not go back.
bool KsPresetDialog::restoreSnapshot()
{
    // With no manager nothing was changed through this dialog, so this counts as success.
    if (!m_manager)
        return true;
    QString error;
    if (m_manager->applyPresetChecked(m_snapshot, 0, error))
        return true;
    showFailure(tr("The settings from before the preset manager opened could not be restored: %1").arg(error));
    return false;
}

void KsPresetDialog::showFailure(const QString& message)
{
    KsMessageBox::showError(this, message, tr("Error"));
}

void KsPresetDialog::savePreset()
{
    uint32_t flags = 0;
    bool cancel = false;
    // The receiver sets flags and cancel by reference, so it has to be connected directly; without
    // a receiver, saving goes on with flags 0.
    emit requestGetSaveFlags(flags, cancel, m_save);
    if (cancel || !m_manager)
        return;
    const QString name = m_manager->savePreset(QString(), flags, true, m_save);
    // An empty name means there is no saved preset to show, so the list and its selection stay as
    // they are.
    if (!name.isEmpty()) {
        loadPresetNames();
        updateControls();
    }
}

void KsPresetDialog::renamePreset()
{
    const QString name = currentName();
    if (name.isEmpty() || !m_manager)
        return;
    // The list is reloaded whatever came of the renaming, so the selection goes even if the name
    // stayed the same. The button is passed along, as in the other commands.
    m_manager->renamePreset(name, m_rename);
    loadPresetNames();
    updateControls();
}

void KsPresetDialog::removePreset()
{
    const QString name = currentName();
    if (name.isEmpty() || !m_manager)
        return;
    // Removing a preset doesn't undo its settings: if it was applied they stay, and Revert remains
    // enabled.
    m_manager->removePreset(name, m_remove);
    loadPresetNames();
    updateControls();
}

void KsPresetDialog::importPreset()
{
    if (!m_manager)
        return;
    // Reloads only if something was imported; an empty result keeps the current selection.
    if (!m_manager->importPreset(m_import).isEmpty()) {
        loadPresetNames();
        updateControls();
    }
}

void KsPresetDialog::exportPreset()
{
    const QString name = currentName();
    // Exporting leaves both the list and the settings alone, so nothing is refreshed afterwards.
    if (!name.isEmpty() && m_manager)
        m_manager->exportPreset(name, m_export);
}

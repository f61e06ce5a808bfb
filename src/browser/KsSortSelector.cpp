/*
 * Fills the combo with the sort orders, each stored as item data so that row positions and
 * enumeration values may differ. A user's choice goes to the browser manager, whose
 * sortOrderChanged signal returns through the event queue to setSortOrder().
 */
#include "browser/KsSortSelector.h"

#include "browser/KsBrowserManager.h"
#include "core/KsDisplayScaling.h"

#include <QIcon>
#include <QSignalBlocker>

#include <utility>

KsSortSelector::KsSortSelector(QWidget* parent)
    : KsComboBox(parent)
{
    // "Newest first" is offered before "Oldest first", so positions 5 and 6
    // carry orders 6 and 5.
    const std::pair<const char*, KsSortOrder> entries[] = {
        {QT_TR_NOOP("By name"), KsSortByName},
        {QT_TR_NOOP("By file suffix"), KsSortBySuffix},
        {QT_TR_NOOP("By rating"), KsSortByRating},
        {QT_TR_NOOP("By color"), KsSortByColor},
        {QT_TR_NOOP("Tagged first"), KsSortTaggedFirst},
        {QT_TR_NOOP("Newest first"), KsSortNewestFirst},
        {QT_TR_NOOP("Oldest first"), KsSortOldestFirst},
        {QT_TR_NOOP("Have settings first"), KsSortSettingsFirst},
    };
    for (const auto& entry : entries)
        addItem(QIcon(), tr(entry.first), int(entry.second));
    setToolTip(tr("Change thumbnail sort order"));
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(ksScaled(150));
    // QComboBox emits activated() only for a choice by the user, so selecting a row in
    // setSortOrder() cannot send the order back to the manager.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &KsSortSelector::selectionChanged);
    connect(KsBrowserManager::instance(), &KsBrowserManager::sortOrderChanged, this, &KsSortSelector::setSortOrder,
            Qt::QueuedConnection);
}

KsSortSelector::~KsSortSelector() = default;

void KsSortSelector::setSortOrder(KsSortOrder o)
{
    const QSignalBlocker blocker(this);
    // Searched by data, not by position: KsSortNewestFirst has the value 6 but is found at row 5.
    const int row = findData(int(o));
    setCurrentIndex(row < 0 ? 0 : row);
}

void KsSortSelector::selectionChanged()
{
    KsBrowserManager::instance()->setSortOrder(KsSortOrder(currentData().toInt()));
}

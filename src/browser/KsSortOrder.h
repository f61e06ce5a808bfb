#pragma once

// The orders in which a folder's files can be listed. The folder listing
// and the browser manager use them without the thumbnail grid, whose
// SortOrder is this enumeration. Any other value sorts by name.

#include <QMetaType>

enum KsSortOrder : int {
    KsSortByName = 0,
    KsSortBySuffix = 1,
    KsSortByRating = 2,
    KsSortByColor = 3,
    KsSortTaggedFirst = 4,
    KsSortOldestFirst = 5,
    KsSortNewestFirst = 6,
    KsSortSettingsFirst = 7
};

Q_DECLARE_METATYPE(KsSortOrder)

// Registers the order for queued signals under the grid's name for it,
// "KsThumbLayout::SortOrder"; once per process, from any thread.
void ksRegisterSortOrderMetaType();

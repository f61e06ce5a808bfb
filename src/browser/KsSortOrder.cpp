/*
 * Registers the type through a function-local static, so repeated calls register once.
 */
#include "browser/KsSortOrder.h"

void ksRegisterSortOrderMetaType()
{
    static const int type = qRegisterMetaType<KsSortOrder>("KsThumbLayout::SortOrder");
    (void)type;
}

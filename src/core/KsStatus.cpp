/*
 * Drops a cancel left from an earlier run; the arguments are unused.
 */
#include "core/KsStatus.h"

void KsStatus::begin(int min, int max, bool can_cancel)
{
    (void)min;
    (void)max;
    (void)can_cancel;
    cancelled = false;
}

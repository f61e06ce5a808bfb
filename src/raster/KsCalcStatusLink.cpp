/*
 * Polls the computation's abort flag on every progress report except end(), and only ever sets the
 * cancel state, never clears it.
 */
#include "raster/KsCalcStatusLink.h"

#include "raster/KsCalcStatus.h"

void KsCalcStatusLink::setRange(int, int) { follow(); }

void KsCalcStatusLink::showMessage(const QString&) { follow(); }

void KsCalcStatusLink::showProgress(int, const QString&) { follow(); }

void KsCalcStatusLink::end() {}

void KsCalcStatusLink::follow()
{
    if (m_calc.aborted())
        setCancelled(true);
}

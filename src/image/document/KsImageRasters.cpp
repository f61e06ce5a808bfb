/*
 * Registration happens when this function is called, not during static initialisation.
 */
#include "image/document/KsImageRasters.h"

#include "processing/stages/KsPackedRaster.h"
#include "raster/KsRasterRegistration.h"

void ksRegisterImageRasters()
{
    ksRegisterRaster<KsPackedRaster>();
}

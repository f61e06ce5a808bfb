/*
 * Registers the packed raster class with the raster registration when called.
 */
#include "image/KsImageRasters.h"

#include "image/KsPackedRaster.h"
#include "raster/KsRasterRegistration.h"

void ksRegisterImageRasters()
{
    ksRegisterRaster<KsPackedRaster>();
}

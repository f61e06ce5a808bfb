#pragma once

#include "raster/KsImageCore.h"

// An image class of a layer above the rasters, as the raster tests see it:
// a raster may be asked for its image as this class.
class OwnerTestImage : public KsImageCore
{
    Q_OBJECT
};

#pragma once

#include "core/KsReadLocker.h"
#include "raster/KsRaster.h"

// Two registrable rasters for the factory and layer tests.

class FactoryTestRasterA : public KsRaster
{
    Q_OBJECT
public:
    FactoryTestRasterA(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }
};

class FactoryTestRasterB : public KsRaster
{
    Q_OBJECT
public:
    FactoryTestRasterB(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock) { init(lock); }
};


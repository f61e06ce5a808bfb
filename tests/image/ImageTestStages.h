/*
 * Gives tests two minimal rasters, each with a single plain parameter set and no pixel computation
 * of its own.
 */
#pragma once

#include "core/KsReadLocker.h"
#include "params/KsParamSet.h"
#include "raster/KsRaster.h"

// A stage with one parameter set, registrable by class name.
class ImageTestStage : public KsRaster
{
    Q_OBJECT
public:
    ImageTestStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        // The parameter set is in place before init runs.
        paramSets().append(new KsParamSet);
        init(lock);
    }
};

class ImageTestSource : public KsRaster
{
    Q_OBJECT
public:
    ImageTestSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        paramSets().append(new KsParamSet);
        init(lock);
    }
};


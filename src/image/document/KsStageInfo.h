#pragma once

#include "params/KsSettingsGroup.h"

#include <QString>

#include <cstdint>

// One row of the stage table: a stage of the image's stack, the raster
// class that carries it and the parameter set (instance) of that raster
// that switches it, the image kinds it applies to, whether it is the
// layer's source, and the settings groups its settings belong to.
struct KsStageInfo
{
    QString stageName;
    QString className;
    int32_t instance = 0;
    bool raw = false;
    bool nonRaw = false;
    bool source = false;
    KsSettingsGroups groups;
    bool rawDefault = false;
    bool needsMosaic = false;

    bool appliesTo(bool rawImage) const { return rawImage ? raw : nonRaw; }
};

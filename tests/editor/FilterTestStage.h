/*
 * Builds a fixed list of labelled parameters in the constructor and hands it to the raster base
 * through paramSets before calling init. Tests reach the parameters by their index in the first
 * set, so a new one belongs at the end or the indices used elsewhere must move with it.
 */
#pragma once

#include "core/KsReadLocker.h"
#include "params/KsBoolParam.h"
#include "params/KsColorListParam.h"
#include "params/KsColorMapParam.h"
#include "params/KsColorParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsNoiseProfileParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsPresetParam.h"
#include "params/KsSpacerParam.h"
#include "params/KsTextParam.h"
#include "raster/KsRaster.h"
#include "raster/KsRasterRegistration.h"

// A stage whose first parameter set holds one parameter of every kind the
// filter panel shows, in type-code order; its second set is empty. It is
// registered in the raster factory, so images can switch it on by name.
class FilterTestStage : public KsRaster
{
    Q_OBJECT
public:
    FilterTestStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        // The group takes index 0 and holds its own switch inside, so the outer Switch is index 1,
        // Count 2 and so on up to Exposure at 16.
        auto* set = new KsParamSet;
        auto* group = new KsParamGroup(QStringLiteral("group"), QStringLiteral("A group"));
        group->addParam(labelled(new KsBoolParam, "In group"));
        set->addParam(group);
        set->addParam(labelled(new KsBoolParam, "Switch"));
        set->addParam(labelled(new KsIntParam, "Count"));
        set->addParam(labelled(new KsFloatParam, "Amount"));
        auto* choice = new KsEnumParam;
        choice->addItem(QStringLiteral("One"));
        choice->addItem(QStringLiteral("Two"));
        set->addParam(labelled(choice, "Choice"));
        set->addParam(labelled(new KsTextParam, "Line"));
        // The same class as Line, but with three lines and read-only, so one parameter kind
        // appears in two forms.
        auto* box = new KsTextParam;
        box->setLineCount(3);
        box->setReadOnly(true);
        set->addParam(labelled(box, "Box"));
        set->addParam(labelled(new KsColorParam, "Colour"));
        set->addParam(labelled(new KsColorListParam, "Colours"));
        set->addParam(labelled(new KsNoiseProfileParam, "Noise profile"));
        set->addParam(labelled(new KsColorMapParam, "Colour map"));
        set->addParam(labelled(new KsPresetParam(nullptr), "Preset"));
        set->addParam(labelled(new KsCropParam, "Crop"));
        set->addParam(labelled(new KsModeParam, "Mode"));
        set->addParam(labelled(new KsDistortionParam, "Distortion"));
        // The one entry of the set added without a label or a name.
        set->addParam(new KsSpacerParam);
        set->addParam(labelled(new KsExposureParam, "Exposure"));
        paramSets().append(set);
        paramSets().append(new KsParamSet);
        init(lock);
    }

    static void registerOnce() { ksRegisterRaster<FilterTestStage>(); }

private:
    // Derives the name from the label by dropping its spaces: "Noise profile" is named
    // "Noiseprofile". The pointer comes back as the base type, so settings of a subclass, such as
    // the items of Choice, are made before this call.
    static KsParamSpec* labelled(KsParamSpec* param, const char* label)
    {
        param->setLabel(QString::fromLatin1(label));
        param->setName(QString::fromLatin1(label).remove(QLatin1Char(' ')));
        return param;
    }
};

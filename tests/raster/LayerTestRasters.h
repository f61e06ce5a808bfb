/*
 * Four stage classes differ only in type and in the number of parameter sets they hand to a shared
 * base. The base builds those sets, then its two overrides record each notification before passing
 * it on to KsRaster, so the ordinary handling still runs.
 */
#pragma once

#include "core/KsReadLocker.h"
#include "params/KsParamSet.h"
#include "raster/KsRaster.h"

#include <atomic>
#include <vector>

// Registrable stages for the layer tests: each has a number of instances
// (parameter sets) and counts what the layer calls on it.
class LayerTestStage : public KsRaster
{
    Q_OBJECT
public:
    LayerTestStage(KsImageCore* image, KsReadLocker& lock, int instances) : KsRaster(image, lock)
    {
        // The sets are appended before init, so they are already there for whatever it does with
        // them.
        for (int i = 0; i < instances; ++i)
            paramSets().append(new KsParamSet);
        init(lock);
        ++s_created;
    }

    void paramSetChanged(KsParamSet* set, KsReadLocker& lock) override
    {
        // Kept in call order with repeats: a set that changes twice is listed twice.
        changedSets.push_back(set);
        KsRaster::paramSetChanged(set, lock);
    }
    void paramChanged(KsParamSpec* param, KsReadLocker& lock) override
    {
        // Only a null param is counted; a change naming its parameter leaves wholeChanges alone.
        if (!param)
            ++wholeChanges;
        KsRaster::paramChanged(param, lock);
    }
    bool instanceEnabled(int instance) const { return paramSet(instance)->isEnabled(); }

    // Rasters made by any constructor of these classes.
    static inline std::atomic<int> s_created{0};

    std::vector<KsParamSet*> changedSets;
    int wholeChanges = 0;
};

class LayerTestBase : public LayerTestStage
{
    Q_OBJECT
public:
    LayerTestBase(KsImageCore* image, KsReadLocker& lock) : LayerTestStage(image, lock, 2) {}
};

class LayerTestCrop : public LayerTestStage
{
    Q_OBJECT
public:
    LayerTestCrop(KsImageCore* image, KsReadLocker& lock) : LayerTestStage(image, lock, 3) {}
};

class LayerTestCurve : public LayerTestStage
{
    Q_OBJECT
public:
    LayerTestCurve(KsImageCore* image, KsReadLocker& lock) : LayerTestStage(image, lock, 1) {}
};

class LayerTestSharpen : public LayerTestStage
{
    Q_OBJECT
public:
    LayerTestSharpen(KsImageCore* image, KsReadLocker& lock) : LayerTestStage(image, lock, 1) {}
};

/*
 * Puts a switchable throw in front of the base class's loading and saving of the editing form. The
 * switches and records are static, so a test can set and read them without the stage, and they
 * carry over from one stage to the next.
 */
#pragma once

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "params/KsParamSet.h"
#include "raster/KsRaster.h"

// A stage whose editing form can be told to fail on entry or on exit.
class FailingEditStage : public KsRaster
{
    Q_OBJECT

public:
    FailingEditStage(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        paramSets().append(new KsParamSet);
        init(lock);
    }

    void loadUiState(int32_t instance, KsReadLocker& lock) override
    {
        if (failEntry)
            throw KsEx("entry failed");
        KsRaster::loadUiState(instance, lock);
    }
    void saveUiState(bool cancelled, KsReadLocker& lock) override
    {
        // Counted before the throw, so a failing exit is recorded too.
        ++exits;
        lastExitCancelled = cancelled;
        if (failExit)
            throw KsEx("exit failed");
        KsRaster::saveUiState(cancelled, lock);
    }

    static inline bool failEntry = false;
    static inline bool failExit = false;
    static inline int exits = 0;
    static inline bool lastExitCancelled = false;
};

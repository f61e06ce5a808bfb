#pragma once

#include "core/KsCoreDefaults.h"
#include "formats/imageio/KsImageIODefaults.h"
#include "io/KsIoDefaults.h"
#include "params/KsParamsDefaults.h"

// The defaults records that the widgets of the GUI read and change (core,
// io, params, the image input and output) as a program without stored
// preferences has them, and no observers: for fixtures that start each test
// from an empty settings store.
inline void resetLibraryDefaults()
{
    ksSetCoreDefaultsObserver(nullptr);
    ksSetIoDefaultsObserver(nullptr);
    ksSetParamsDefaultsObserver(nullptr);
    ksSetImageIODefaultsObserver(nullptr);
    ksSetCoreDefaults(KsCoreDefaults());
    ksSetIoDefaults(KsIoDefaults());
    ksSetParamsDefaults(KsParamsDefaults());
    ksSetImageIODefaults(KsImageIODefaults());
}

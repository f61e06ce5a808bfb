#pragma once

#include <QString>

#include <cstdint>

class KsImageCore;
class KsRaster;
class KsReadLocker;

// A registration entry of the raster factory: makes new rasters of one
// class, named as KsRaster::className reports it. The stages of an image
// are named by these class names in the stage table and in saved settings.
//
// Registrations are made by explicit calls (ksRegisterRaster<T>() from each
// library's registration function, run once at start-up), never by static
// initialisers: a static library drops object files that nothing refers
// to, and their registrations with them.
class KsRasterFactory
{
public:
    // Does not leave the list.
    virtual ~KsRasterFactory();
    virtual QString className() const = 0;
    // A new raster, owned by the caller.
    virtual KsRaster* create(KsImageCore* image, KsReadLocker& lock) const = 0;

    // Appends the registration (a second one of the same name too).
    static void registerFactory(KsRasterFactory* factory);
    static int32_t count();
    static KsRasterFactory* at(int32_t index);
    // The first registration in list order with exactly this name, or null.
    static KsRasterFactory* find(const QString& className);
};

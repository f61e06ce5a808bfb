#pragma once

#include "raster/KsRasterFactory.h"

// The registration of raster class T (a Q_OBJECT class derived from
// KsRaster with the constructor T(KsImageCore*, KsReadLocker&)). Its
// constructor adds it to the factory list.
template <class T>
class KsRasterRegistration : public KsRasterFactory
{
public:
    KsRasterRegistration() { registerFactory(this); }

    QString className() const override { return QString::fromLatin1(T::staticMetaObject.className()); }
    KsRaster* create(KsImageCore* image, KsReadLocker& lock) const override { return new T(image, lock); }
};

// Registers T once, however often it is called; the registration lives
// until the program ends. Each library that defines registrable rasters
// calls this for them from its registration function at start-up, in the
// order the factory list is to have.
template <class T>
KsRasterFactory* ksRegisterRaster()
{
    static KsRasterRegistration<T> registration;
    return &registration;
}

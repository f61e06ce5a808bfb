/*
 * Keeps one list of raster registrations, in the order they were made, and finds entries by
 * position or by a linear search on class name.
 */
#include "raster/KsRasterFactory.h"

#include <QList>

namespace {

// Created on first use, so that a registration always finds it.
QList<KsRasterFactory*>& factories()
{
    static QList<KsRasterFactory*> list;
    return list;
}

} // namespace

KsRasterFactory::~KsRasterFactory() = default;

void KsRasterFactory::registerFactory(KsRasterFactory* factory)
{
    factories().append(factory);
}

int32_t KsRasterFactory::count()
{
    return int32_t(factories().size());
}

KsRasterFactory* KsRasterFactory::at(int32_t index)
{
    // An index outside 0 to count() - 1 gives null: with three entries, at(3) is null.
    return index >= 0 && index < count() ? factories().at(index) : nullptr;
}

KsRasterFactory* KsRasterFactory::find(const QString& className)
{
    for (int32_t i = 0; i < count(); ++i) {
        if (factories().at(i)->className() == className)
            return factories().at(i);
    }
    return nullptr;
}

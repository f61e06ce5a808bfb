#include "raster/KsImageCore.h"

#include "raster/KsOwnerThreadRelease.h"

KsImageCore::KsImageCore()
    : m_lock(new KsReadWriteLock)
{
}

KsImageCore::~KsImageCore() = default;

void KsImageCore::release() const
{
    ksReleaseOnOwnerThread(this, this);
}

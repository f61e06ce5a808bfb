/*
 * Supplies the neutral answers an image gives when a derived class overrides nothing: false, null,
 * a scale of 1 or clip levels of 256. Stages can therefore query any image without testing its
 * type first. The camera profile is the exception and throws. The object also owns the lock and a
 * counted reference to the base layer.
 */
#include "raster/KsImageCore.h"

#include "core/KsEx.h"
#include "raster/KsLayer.h"
#include "raster/KsOwnerThreadRelease.h"
#include "raster/KsOwnerThreadReleaser.h"

KsImageCore::KsImageCore()
    : m_lock(new KsReadWriteLock)
{
    // Made here, on the owner's thread, before any pool thread needs it.
    KsOwnerThreadReleaser::forThread(thread());
}

// Defined here, where KsLayer is a complete type, because destroying the base layer reference may
// have to delete the layer.
KsImageCore::~KsImageCore() = default;

void KsImageCore::setBaseLayer(const KsRefPtr<KsLayer>& layer) { m_baseLayer = layer; }

void KsImageCore::release() const
{
    ksReleaseOnOwnerThread(this, this);
}

bool KsImageCore::isRaw() const { return false; }

bool KsImageCore::previewHistogram(KsHistogram&) { return false; }

KsPixel KsImageCore::sensorClipLevels() const { return KsPixel(256.0f, 256.0f, 256.0f, 256.0f); }

bool KsImageCore::asShotColorEstimate(KsReadLocker&, float gains[4])
{
    // The gains are filled in even though the result is false, so a caller without a measured
    // balance still has usable numbers.
    gains[0] = 2.0f;
    gains[1] = 1.0f;
    gains[2] = 1.4f;
    gains[3] = 1.0f;
    return false;
}

bool KsImageCore::isPackedMode1() const { return false; }

KsLayer* KsImageCore::activeLayer() const { return baseLayer(); }

const KsCameraProfile& KsImageCore::cameraProfile(KsReadLocker&) const
{
    // The function returns a reference, so it cannot report a missing profile as null.
    throw KsEx(tr("The image has no camera profile"));
}

int32_t KsImageCore::photoshopMode() const { return 0; }

void KsImageCore::setBalanceGreens(bool, KsReadLocker&) {}
const KsSensorProfile* KsImageCore::rawSensorProfile(KsReadLocker&) { return nullptr; }

KsRefPtr<KsChunkyData> KsImageCore::clipMask(int32_t, KsReadLocker&, KsStatus*) { return KsRefPtr<KsChunkyData>(); }

int32_t KsImageCore::clipMaskScale(int32_t, KsReadLocker&) { return 1; }

KsRefPtr<KsChunkyData> KsImageCore::holdClipMaskRows(int32_t, int32_t, int32_t, KsPoint& held, KsReadLocker&)
{
    // First row 0 and last row -1 form an empty range, which tells the caller that there is
    // nothing to release.
    held = KsPoint(0, -1);
    return KsRefPtr<KsChunkyData>();
}

void KsImageCore::releaseClipMaskRows(int32_t, int32_t) {}

void KsImageCore::startClipMasks(KsReadLocker&) {}

void KsImageCore::planClipMaskRows(int32_t, int32_t) {}

void KsImageCore::plannedClipMaskRowsRead(int32_t, int32_t) {}

KsPixel KsImageCore::rawClipLevels(KsReadLocker&) const { return KsPixel(256.0f, 256.0f, 256.0f, 256.0f); }

void KsImageCore::selectIllumProfile(int32_t, const QString&, KsReadLocker&) {}

bool KsImageCore::matchColorTemperature(const KsPixel&, KsReadLocker&) { return false; }

bool KsImageCore::autoNoiseProfile(KsRaster*, KsReadLocker&, KsNoiseProfile&) { return false; }

#pragma once

#include "core/KsReadWriteLock.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"

#include <QObject>

#include <cstdint>

class KsCameraProfile;
class KsHistogram;
class KsLayer;
class KsMetadata;
class KsNoiseProfile;
class KsRaster;
class KsReadLocker;
class KsSensorProfile;
class KsStatus;

// What the rasters and stages below the image model see of their image:
// the read/write lock that guards the image's rasters, the metadata
// record and the camera-profile notification. KsImage derives from it;
// the lower layers hold a KsImageCore* where they mean the image.
class KsImageCore : public QObject, public KsRefCountBase
{
    Q_OBJECT

public:
    KsImageCore();
    ~KsImageCore() override;

    // The image's lock; each raster keeps a counted reference to it.
    const KsRefPtr<KsReadWriteLock>& lock() const { return m_lock; }
    // The image's metadata record; null while the image has none.
    KsMetadata* metadata() const { return m_metadata; }
    // The layer that renders the image's whole stage stack; null until the
    // image has a source raster. Read under the image's lock.
    KsLayer* baseLayer() const { return m_baseLayer.get(); }

    // Hides the base's release: the last reference is dropped on the
    // image's own thread (see ksReleaseOnOwnerThread).
    void release() const;

signals:
    void cameraProfileChanged();
    // The profiler built a camera profile for the image.
    void cameraProfileCreated();
    // The user named the image's lens.
    void lensInfoChanged();

protected:
    // The record stays owned by the derived image.
    void setMetadataRecord(KsMetadata* metadata) { m_metadata = metadata; }
    // Replaces the base layer; called with the image's lock held for writing.
    void setBaseLayer(const KsRefPtr<KsLayer>& layer);

private:
    KsRefPtr<KsReadWriteLock> m_lock;
    KsMetadata* m_metadata = nullptr;
    KsRefPtr<KsLayer> m_baseLayer;

public:
    // --- What automatic exposure asks of the image ---------------------------
    // True when the image's source raster holds raw data; false here.
    virtual bool isRaw() const;
    // Copies the brightness histogram of the camera's embedded preview into
    // the caller's histogram; false (histogram unspecified) when the image
    // is not raw or has no readable preview. False here.
    virtual bool previewHistogram(KsHistogram& histogram);
    // The linear clip levels (R, G, B; 256 in the fourth lane) of the
    // image's active sensor profile on the 0 to 256 scale; 256 each here.
    virtual KsPixel sensorClipLevels() const;

    // --- What the raw stages ask of the image ---------------------------------
    // The camera's as-shot white balance as gains (red, green 1, blue,
    // fourth) and true when they come from the camera or a measurement;
    // (2, 1, 1.4, 1) and false here.
    virtual bool asShotColorEstimate(KsReadLocker& locker, float gains[4]);
    // The active sensor profile of the image's camera profile while that
    // profile is in use, else null; null here. Read under the caller's hold.
    virtual const KsSensorProfile* rawSensorProfile(KsReadLocker& locker);
    // The clip mask of the image's raw data for a pyramid level of its
    // source raster, built on first use; null here and whenever the image
    // has none.
    virtual KsRefPtr<KsChunkyData> clipMask(int32_t level, KsReadLocker& locker, KsStatus* status);
    // How many source pixels one mask pixel spans at the level; 1 here.
    virtual int32_t clipMaskScale(int32_t level, KsReadLocker& locker);
    // The clip mask of the level, with the mask rows that a tile of the
    // level with rows top .. top + height - 1 samples kept in memory until
    // releaseClipMaskRows(held.x, held.y); held.x > held.y when nothing
    // is held. Null here, with nothing held.
    virtual KsRefPtr<KsChunkyData> holdClipMaskRows(int32_t level, int32_t top, int32_t height, KsPoint& held,
                                                    KsReadLocker& locker);
    virtual void releaseClipMaskRows(int32_t first, int32_t last);
    // Builds the clip masks now unless they are built or another thread is
    // building them, in which case it returns at once: a tile asks before
    // its own work, so the build overlaps the other tiles' work, and
    // holdClipMaskRows waits for it later. Nothing here.
    virtual void startClipMasks(KsReadLocker& locker);
    // A one-shot render will read rows first..last of the full-size clip
    // mask once more (planClipMaskRows), or has read them
    // (plannedClipMaskRowsRead). Rows that no planned read and no holder
    // wants any more may give their memory back; a later hold of them
    // builds the mask again. Nothing here.
    virtual void planClipMaskRows(int32_t first, int32_t last);
    virtual void plannedClipMaskRowsRead(int32_t first, int32_t last);

    // --- What the stages ask of the image ------------------------------------
    // True when the source raster is a packed raster of the X-Trans kind
    // (1), whose data the reader has demosaiced already; false here.
    virtual bool isPackedMode1() const;
    // The layer whose stack the stage operations change; the base layer
    // here. Read under the image's lock.
    virtual KsLayer* activeLayer() const;
    // The image's camera profile, read under the caller's hold. An image
    // without one (as here) throws KsEx.
    virtual const KsCameraProfile& cameraProfile(KsReadLocker& lock) const;
    // 0 an ordinary file, 1 a file opened for the Photoshop file-format
    // plug-in, 2 an image sent by the Photoshop filter plug-in; 0 here.
    virtual int32_t photoshopMode() const;

    // --- What the demosaic stage asks of the image -----------------------------
    // Switches the green balance of the active sensor profile of the
    // image's camera profile; nothing here.
    virtual void setBalanceGreens(bool on, KsReadLocker& lock);

    // --- What the colour-correction stage asks of the image ---
    // The raw clip levels (R, G, B, fourth) on the 0 to 256 scale; 256
    // each here.
    virtual KsPixel rawClipLevels(KsReadLocker& lock) const;
    // Makes the camera profile's illuminant of the kind and name the
    // active one (its default when none matches); nothing here. Called
    // on the image's thread under a read hold.
    virtual void selectIllumProfile(int32_t kind, const QString& name, KsReadLocker& lock);
    // Lets the camera profile interpolate the illuminant of the linear
    // camera neutral; false (nothing matched) here.
    virtual bool matchColorTemperature(const KsPixel& neutral, KsReadLocker& lock);

    // --- What the noise stage asks of the image ---
    // Copies the image's automatic noise profile, measured once from the
    // bottom of the raster's chain, into profile and returns whether it is
    // valid; false with profile untouched here.
    virtual bool autoNoiseProfile(KsRaster* raster, KsReadLocker& lock, KsNoiseProfile& profile);
};

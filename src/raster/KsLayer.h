#pragma once

#include "core/KsRefPtr.h"
#include "raster/KsRaster.h"

#include <QList>
#include <QPointer>
#include <QString>

class KsWriteLocker;

// The ordered stack of rasters of one image: a base raster followed by
// the active stages, each raster's source the one below it. The layer is
// itself an uncached raster whose source is the top of the stack, so
// computing the layer computes the developed image. Stages are switched
// on and off by class name and instance; stages switched off stay with the
// layer, without tiles, and are reused when switched on again.
//
// Changes of the stack run with the image's lock held for writing (the
// members that change it take the caller's KsWriteLocker); readers
// (baseRaster, topRaster, findRaster) under a read hold.
class KsLayer : public KsRaster
{
    Q_OBJECT

public:
    KsLayer(KsImageCore* image, KsReadLocker& lock);
    ~KsLayer() override;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    KsRaster* baseRaster() const;
    KsRaster* topRaster() const;
    int rasterCount() const { return m_rasters.size(); }
    KsRaster* rasterAt(int index) const;
    // The active raster of the class in the stack, and the switched-off
    // raster of the class kept for reuse; null when there is none.
    KsRaster* findRaster(const QString& className) const;
    KsRaster* findDeactivatedRaster(const QString& className) const;
    int inactiveRasterCount() const { return m_inactiveRasters.size(); }
    bool isRasterEnabled(const QString& className, int instance, KsReadLocker& lock) const;

    void setBaseRaster(KsRaster* raster, KsWriteLocker& lock);
    void insertRaster(int index, KsRaster* raster, KsWriteLocker& lock);
    // Inserts after `after`; false (nothing changed) when it is not in the
    // stack.
    bool insertRasterAfter(KsRaster* after, KsRaster* raster, KsWriteLocker& lock);
    void removeRasterAt(int index, KsWriteLocker& lock);
    void removeRaster(KsRaster* raster, KsWriteLocker& lock);
    void relink(KsWriteLocker& lock);
    void activateRaster(const QString& className, int instance, KsRaster* after, KsWriteLocker& lock);
    void deactivateRaster(const QString& className, int instance, KsWriteLocker& lock);
    static bool isUpstream(KsRaster* a, KsRaster* b);
    void linkIfUpstream(KsRaster* a, KsRaster* b, KsReadLocker& lock);

    void blockParamChanges() override;
    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    KsRect sourceRect(KsRaster* source, const KsRect& rect) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;

    // --- Parking: a stage switched off while another stage is edited ---
    // A parked stage counts as on for everything that records the
    // settings (presets, the clipboard, snapshots, saving); only the stack
    // leaves it out. parkRaster switches the instance off as
    // deactivateRaster does and remembers the raster it stood after; false
    // (nothing changed) when the instance was not on. unparkRaster
    // switches a parked instance on again after that raster; false when it
    // is no longer parked. Switching a parked instance on or off by
    // activateRaster or deactivateRaster ends its parking, so the later
    // unparkRaster does not undo that choice.
    bool parkRaster(const QString& className, int instance, KsWriteLocker& lock);
    bool unparkRaster(const QString& className, int instance, KsWriteLocker& lock);
    bool isRasterParked(const QString& className, int instance) const;
    // The raster of a parked instance, in the stack or kept for reuse;
    // null when the instance is not parked.
    KsRaster* parkedRaster(const QString& className, int instance) const;

signals:
    // After a raster has left the stack; connect directly (the locker is
    // the caller's write hold on the image's lock).
    void rasterDeactivating(KsLayer* layer, KsRaster* raster, KsWriteLocker& lock);

private:
    KsRaster* obtainRaster(const QString& className, bool& fromInactive, KsReadLocker& lock);
    static int indexOf(const QList<KsRefPtr<KsRaster>>& list, const KsRaster* raster);
    static KsRaster* findIn(const QList<KsRefPtr<KsRaster>>& list, const QString& className);

    struct Parked
    {
        QString className;
        int instance;
        QPointer<KsRaster> after;
    };
    int indexOfParked(const QString& className, int instance) const;

    QList<Parked> m_parked;
    QList<KsRefPtr<KsRaster>> m_rasters;
    QList<KsRefPtr<KsRaster>> m_inactiveRasters;
    QString m_name;
};

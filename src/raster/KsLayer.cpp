/*
 * Keeps a list of rasters and their source links in step: setBaseRaster, insertRaster and
 * removeRasterAt change the list and end in relink, which rebuilds the links from list order.
 * activateRaster and deactivateRaster move rasters between this stack and the inactive list, a
 * raster going inactive once none of its param sets is enabled. Parking builds on these two,
 * adding a record of the raster below the stage. Size, pixel and prefetch requests go to the
 * layer's own source, which relink sets to the top raster.
 */
#include "raster/KsLayer.h"

#include "core/KsEx.h"
#include "core/KsWriteLocker.h"
#include "params/KsParamSet.h"
#include "pixel/KsBufferOps.h"
#include "raster/KsRasterFactory.h"

KsLayer::KsLayer(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock), m_name(tr("Unnamed layer"))
{
    setUncached(1);
    init(lock);
}

KsLayer::~KsLayer()
{
    // The layer leaves the top raster while it is whole; the stack's
    // references are dropped afterwards, outside the hold, since a
    // raster's destructor takes the image's lock for writing.
    KsWriteLocker locker(imageLock());
    setSource(nullptr, locker);
    // The rasters are reference counted and may outlive the layer, so their back pointer is
    // cleared here. Those in the inactive list lost theirs in removeRasterAt.
    for (const KsRefPtr<KsRaster>& r : m_rasters)
        r->setLayer(nullptr);
}

KsRaster* KsLayer::baseRaster() const
{
    return m_rasters.isEmpty() ? nullptr : m_rasters.first().get();
}

KsRaster* KsLayer::topRaster() const
{
    return m_rasters.isEmpty() ? nullptr : m_rasters.last().get();
}

KsRaster* KsLayer::rasterAt(int index) const
{
    return index >= 0 && index < m_rasters.size() ? m_rasters.at(index).get() : nullptr;
}

KsRaster* KsLayer::findIn(const QList<KsRefPtr<KsRaster>>& list, const QString& className)
{
    for (const KsRefPtr<KsRaster>& r : list) {
        if (r->className() == className)
            return r.get();
    }
    return nullptr;
}

// A null raster gives -1 without a search, which is how activateRaster treats a missing `after`
// like one that is not in the stack.
int KsLayer::indexOf(const QList<KsRefPtr<KsRaster>>& list, const KsRaster* raster)
{
    for (int i = 0; raster && i < list.size(); ++i) {
        if (list.at(i).get() == raster)
            return i;
    }
    return -1;
}

KsRaster* KsLayer::findRaster(const QString& className) const
{
    return findIn(m_rasters, className);
}

KsRaster* KsLayer::findDeactivatedRaster(const QString& className) const
{
    return findIn(m_inactiveRasters, className);
}

// A parked instance gives false here, since parking clears its param set; ask isRasterParked for
// that state.
bool KsLayer::isRasterEnabled(const QString& className, int instance, KsReadLocker&) const
{
    KsRaster* r = findRaster(className);
    if (!r || !r->isActive())
        return false;
    KsParamSet* set = r->paramSet(instance);
    return set && set->isEnabled();
}

void KsLayer::setBaseRaster(KsRaster* raster, KsWriteLocker& lock)
{
    if (!m_rasters.isEmpty())
        throw KsEx("KsLayer:  Base raster already set");
    m_rasters.append(KsRefPtr<KsRaster>(raster));
    raster->setLayer(this);
    relink(lock);
}

// The index goes to QList unchecked and must lie in 0 to size. A raster put at 0 becomes the base
// raster and loses its source in relink.
void KsLayer::insertRaster(int index, KsRaster* raster, KsWriteLocker& lock)
{
    m_rasters.insert(index, KsRefPtr<KsRaster>(raster));
    raster->setLayer(this);
    relink(lock);
}

bool KsLayer::insertRasterAfter(KsRaster* after, KsRaster* raster, KsWriteLocker& lock)
{
    for (int i = 0; i < m_rasters.size(); ++i) {
        if (m_rasters.at(i).get() == after) {
            insertRaster(i + 1, raster, lock);
            return true;
        }
    }
    return false;
}

void KsLayer::removeRasterAt(int index, KsWriteLocker& lock)
{
    if (index < 0 || index >= m_rasters.size())
        return;
    // Keeps the raster alive until the stack is relinked without it.
    KsRefPtr<KsRaster> raster = m_rasters.at(index);
    // The removed raster lets go of its source first, so it does not hold on to a chain it is no
    // longer part of. For base, A, B, removing index 1 leaves A without source or layer, and
    // relink then gives B the base as its source.
    raster->setSource(nullptr, lock);
    raster->setLayer(nullptr);
    m_rasters.removeAt(index);
    relink(lock);
}

void KsLayer::removeRaster(KsRaster* raster, KsWriteLocker& lock)
{
    for (int i = 0; i < m_rasters.size(); ++i) {
        if (m_rasters.at(i).get() == raster) {
            removeRasterAt(i, lock);
            return;
        }
    }
}

// For the list base, A, B this sets the sources base to null, A to base, B to A and the layer to
// B. With an empty list the layer's own source becomes null, which the size and pixel methods
// below handle.
void KsLayer::relink(KsWriteLocker& lock)
{
    for (int i = 0; i < m_rasters.size(); ++i)
        m_rasters.at(i)->setSource(i == 0 ? nullptr : m_rasters.at(i - 1).get(), lock);
    setSource(topRaster(), lock);
}

// A raster found in the inactive list stays in that list; the caller takes it out once it is in
// the stack, and fromInactive tells it to do so.
KsRaster* KsLayer::obtainRaster(const QString& className, bool& fromInactive, KsReadLocker& lock)
{
    fromInactive = false;
    if (KsRaster* r = findDeactivatedRaster(className)) {
        r->reactivate(lock);
        fromInactive = true;
        return r;
    }
    KsRasterFactory* factory = KsRasterFactory::find(className);
    if (!factory)
        throw KsEx(QStringLiteral("Unregistered raster type '%1'").arg(className));
    return factory->create(imageCore(), lock);
}

// The parked entry goes first, so an explicit switch-on ends the parking even when the raster is
// still in the stack for another instance. In that case `after` is ignored and the raster keeps
// its place.
void KsLayer::activateRaster(const QString& className, int instance, KsRaster* after, KsWriteLocker& lock)
{
    const int parked = indexOfParked(className, instance);
    if (parked >= 0)
        m_parked.removeAt(parked);
    KsRaster* raster = findRaster(className);
    if (!raster) {
        // Where the raster goes is settled before anything changes: after
        // the given raster, or after the base raster when none is given or
        // the given one is not in the stack. A layer without a base raster
        // takes no stage.
        if (indexOf(m_rasters, after) < 0)
            after = baseRaster();
        if (!after)
            throw KsEx(QStringLiteral("KsLayer: No base raster to put '%1' on").arg(className));
        bool fromInactive = false;
        // Until insertion, a newly created raster may have no other owner than this reference.
        KsRefPtr<KsRaster> held(obtainRaster(className, fromInactive, lock));
        // A new or reused raster may arrive with param sets switched on. All are cleared so that
        // only the requested instance ends up enabled.
        for (KsParamSet* set : held->paramSets())
            set->setEnabled(false, this);
        insertRasterAfter(after, held.get(), lock);
        if (fromInactive)
            m_inactiveRasters.removeAt(indexOf(m_inactiveRasters, held.get()));
        raster = held.get();
    }
    KsParamSet* set = raster->paramSet(instance);
    if (set && !set->isEnabled()) {
        set->setEnabled(true, this);
        raster->paramSetChanged(set, lock);
    }
    raster->paramChanged(nullptr, lock);
}

void KsLayer::deactivateRaster(const QString& className, int instance, KsWriteLocker& lock)
{
    const int parked = indexOfParked(className, instance);
    if (parked >= 0)
        m_parked.removeAt(parked);
    KsRaster* raster = findRaster(className);
    if (!raster)
        return;
    if (raster == baseRaster() && instance == 0)
        throw KsEx(tr("The base raster of a layer cannot be deactivated."));
    if (KsParamSet* set = raster->paramSet(instance)) {
        set->setEnabled(false, this);
        raster->paramSetChanged(set, lock);
    }
    // One raster serves several instances, so it stays in the stack while any is on. With 0 and 1
    // enabled, switching off 1 ends here; switching off 0 afterwards goes on to remove the raster.
    for (KsParamSet* set : raster->paramSets()) {
        if (set->isEnabled())
            return;
    }
    // Removal drops the stack's reference, so this one keeps the raster alive for the signal and
    // the inactive list. During the signal the raster is in neither list, and
    // findDeactivatedRaster does not yet return it.
    KsRefPtr<KsRaster> held(raster);
    raster->deactivate(lock);
    removeRaster(raster, lock);
    emit rasterDeactivating(this, raster, lock);
    m_inactiveRasters.append(held);
}

// --- Parking ---------------------------------------------------------------------------------

int KsLayer::indexOfParked(const QString& className, int instance) const
{
    for (int i = 0; i < m_parked.size(); ++i) {
        if (m_parked.at(i).instance == instance && m_parked.at(i).className == className)
            return i;
    }
    return -1;
}

bool KsLayer::parkRaster(const QString& className, int instance, KsWriteLocker& lock)
{
    if (!isRasterEnabled(className, instance, lock))
        return false;
    // The source must be read before deactivateRaster, which may take the raster out and clear it.
    // The parked entry is appended only afterwards, because deactivateRaster erases an entry for
    // the same class and instance.
    KsRaster* after = findRaster(className)->source();
    deactivateRaster(className, instance, lock);
    m_parked.append(Parked{className, instance, QPointer<KsRaster>(after)});
    return true;
}

bool KsLayer::unparkRaster(const QString& className, int instance, KsWriteLocker& lock)
{
    const int index = indexOfParked(className, instance);
    if (index < 0)
        return false;
    // A raster that has left the stack meanwhile makes activateRaster put
    // the stage after the base raster.
    KsRaster* after = m_parked.at(index).after.data();
    activateRaster(className, instance, after, lock);
    return true;
}

bool KsLayer::isRasterParked(const QString& className, int instance) const
{
    return indexOfParked(className, instance) >= 0;
}

KsRaster* KsLayer::parkedRaster(const QString& className, int instance) const
{
    if (!isRasterParked(className, instance))
        return nullptr;
    KsRaster* raster = findRaster(className);
    return raster ? raster : findDeactivatedRaster(className);
}

// The test is strict and follows the source links, not the list: a raster is not upstream of
// itself, and a null on either side gives false.
bool KsLayer::isUpstream(KsRaster* a, KsRaster* b)
{
    if (a == b || !b)
        return false;
    for (KsRaster* r = b->source(); r; r = r->source()) {
        if (r == a)
            return true;
    }
    return false;
}

void KsLayer::linkIfUpstream(KsRaster* a, KsRaster* b, KsReadLocker& lock)
{
    if (isUpstream(a, b))
        b->setSource(a, lock);
}

// Only the layer and the rasters in the stack are blocked; inactive ones are left out.
void KsLayer::blockParamChanges()
{
    KsRaster::blockParamChanges();
    for (const KsRefPtr<KsRaster>& r : m_rasters)
        r->blockParamChanges();
}

void KsLayer::computeDimensions(int32_t& width, int32_t& height, KsReadLocker&)
{
    KsRaster* s = source();
    width = s ? s->levelWidth(0) : 0;
    height = s ? s->levelHeight(0) : 0;
}

void KsLayer::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                   KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* s = source();
    if (!s) {
        // The destination is addressed from its own origin, not in level coordinates: for a rect
        // from 100,50 to 164,114 the fill covers 0,0 to 64,64.
        ksFillChunkyRect(destination, KsRect(0, 0, rect.width(), rect.height()), KsPixel(0.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    KsRectContents contents;
    contents.level = level;
    contents.rect = rect;
    contents.edgeMode = 3;
    contents.fill = KsPixel(0.0f, 0.0f, 0.0f, 0.0f);
    s->calcChunkyInto(contents, destination, status, lock);
}

// Only the direct source, the top raster, needs the same area. Lower rasters get an empty rect, as
// they feed the layer only through the one above them.
KsRect KsLayer::sourceRect(KsRaster* raster, const KsRect& rect)
{
    return raster && raster == source() ? rect : KsRect(0, 0, 0, 0);
}

void KsLayer::requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list, KsReadLocker&)
{
    if (KsRaster* s = source()) {
        KsPrefetchItem item;
        item.raster = s;
        item.level = level;
        item.rect = rect;
        list.push_back(item);
    }
}

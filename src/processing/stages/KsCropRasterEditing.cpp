// The geometry stage's size and crop rectangle, the editing canvas with
// its guide overlays, and the trained-store actions of its two sections.

#include "processing/stages/KsCropRaster.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "params/KsBoolParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionPresetMgr.h"
#include "params/KsFloatParam.h"
#include "params/KsParamSet.h"
#include "params/KsVignettingPresetMgr.h"
#include "processing/stages/KsSmartPresetInfo.h"
#include "processing/stages/KsStageDefaults.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsGridOverlayItem.h"
#include "raster/KsOverlayClipRect.h"

#include <QColor>

#include <cmath>
#include <memory>

// --- Size and crop rectangle ---------------------------------------------------------------

int32_t KsCropRaster::canvasMargin(int32_t w, int32_t h)
{
    // A quarter of the longer side, rounded: 4000 x 3000 gives 1000 on every side of the image.
    return int32_t(std::floor(double(std::max(w, h)) * 0.25 + 0.5));
}

// The caller holds the settings mutex.
void KsCropRaster::clipCropRect(Settings& s) const
{
    // Without a source there is nothing to clip against and the rectangle stays as it is;
    // sourceChanged clips it once a source arrives.
    int32_t w = 0, h = 0;
    if (!sourceSize(w, h))
        return;
    const int32_t g = canvasMargin(w, h);
    // The crop may reach into the canvas margin but not past it. For 4000 x 3000, a left edge of
    // -1500 becomes -1000.
    if (!s.cropRect.isEmpty())
        s.cropRect &= KsRect(-g, -g, w + g, h + g);
    // Catches both a rectangle that was empty from the start and one that lay wholly beyond the
    // canvas: either becomes the full image.
    if (s.cropRect.isEmpty())
        s.cropRect = KsRect(0, 0, w, h);
}

// The size follows cropRect, so it is the canvas size during editing and the crop size afterwards.
void KsCropRaster::computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock)
{
    const KsRect r = cropRect(0);
    if (r.isEmpty()) {
        KsRaster::computeDimensions(width, height, lock);
        return;
    }
    width = r.width();
    height = r.height();
}

void KsCropRaster::updateSize(KsReadLocker& lock)
{
    if (!source())
        return;
    int32_t w = 0, h = 0;
    computeDimensions(w, h, lock);
    if (w < 1 || h < 1)
        return;
    // An unchanged size returns early, which spares the tiles an invalidation. The level count is
    // tested first because level 0 may not exist yet.
    if (levelCount() > 0 && w == levelWidth(0) && h == levelHeight(0))
        return;
    setDimensions(w, h, lock);
    invalidate(lock);
}

void KsCropRaster::setSettings(const SettingsBase& from, int32_t instance, KsReadLocker& lock)
{
    Settings* s = current();
    if (!s)
        return;
    {
        // Assigning and clipping share one lock, so no tile can read a crop rectangle that reaches
        // past the canvas.
        KsMutexLocker locker(s->mutex());
        s->assign(from, instance, locker);
        clipCropRect(*s);
    }
    settingsToParams(lock);
    invalidate(lock);
    // Only the crop instance, or a negative number for all instances, can change the size.
    if (instanceOn(2) && (instance == 2 || instance < 0))
        updateSize(lock);
}

void KsCropRaster::paramSetChanged(KsParamSet* set, KsReadLocker& lock)
{
    // Sets other than the crop set don't affect the size.
    if (set != paramSet(2))
        return;
    updateSize(lock);
    invalidate(lock);
}

void KsCropRaster::sourceChanged(KsReadLocker& lock)
{
    if (!source())
        return;
    {
        // The new source may be smaller than the one before, so the stored crop is clipped to it
        // before the parameters are refreshed from the settings.
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        clipCropRect(*s);
    }
    settingsToParams(lock);
}

// --- Editing ---------------------------------------------------------------------------------

void KsCropRaster::loadUiState(int32_t section, KsReadLocker& lock)
{
    // Prepares the canvas, the guides and the defaults, and only then switches to editing.
    // m_canvas has to be set before createOverlays, which reads it, and before the editing flag,
    // which makes cropRect return it.
    int32_t w = 0, h = 0;
    if (sourceSize(w, h)) {
        const int32_t g = canvasMargin(w, h);
        float r1 = 0.55f, r2 = 0.85f;
        {
            KsMutexLocker locker(current()->mutex());
            // In source coordinates, so its corner is negative: 4000 x 3000 gives -1000, -1000 to
            // 5000, 4000.
            m_canvas = KsRect(-g, -g, w + g, h + g);
            r1 = current()->vigR1;
            r2 = current()->vigR2;
        }
        // Entering a section twice must not stack a second set of guides on the first.
        deleteOverlays();
        const KsStageDefaults state = ksStageDefaults();
        if (section == 0 && instanceOn(0)) {
            createOverlays(0, g, w, h);
            m_showVigGuides->setValue(state.showVignettingGuides, this);
            // The mode has to be set before updateGuideOverlays, which shows the circles in mode 1
            // and the grid in mode 0.
            m_guideMode = 1;
            updateGuideOverlays(m_showVigGuides->value(), r1, r2);
            setOverlaysVisible(true);
        } else if (section == 1 && instanceOn(1)) {
            createOverlays(1, g, w, h);
            m_showGuides->setValue(state.showGrid, this);
            m_guideMode = 0;
            updateGuideOverlays(m_showGuides->value(), r1, r2);
            setOverlaysVisible(true);
        }
        // Works on a copy, so the mutex of the shared defaults is held only while reading.
        // Resetting the crop then means the whole of this image.
        Settings defaults(this);
        {
            KsMutexLocker locker(defaultSettings()->mutex());
            defaults.assign(*defaultSettings(), -1, locker);
        }
        defaults.cropRect = KsRect(0, 0, w, h);
        setDefaultSettings(defaults, lock);
    }
    // From here on cropRect answers with the canvas, and updateSize lets the raster grow to it.
    m_cropEditing.store(true);
    updateSize(lock);
    settingsToParams(lock);
}

// Runs on cancel as well. The flag then only keeps the aspect choice out of the stored defaults,
// while the guide switches are stored either way.
void KsCropRaster::saveUiState(bool cancelled, KsReadLocker& lock)
{
    // Cleared before updateSize, so that the raster returns to the crop size and not to the canvas
    // size.
    m_cropEditing.store(false);
    {
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        s->cropRect = m_crop->cropRect();
        s->cropMode = m_crop->aspectMode();
        s->cropModeWidth = m_crop->aspectWidth();
        s->cropModeHeight = m_crop->aspectHeight();
    }
    const int32_t aspect[3] = {m_crop->aspectMode(), m_crop->aspectWidth(), m_crop->aspectHeight()};
    paramToSettings(nullptr, lock);
    const bool vignettingGuides = m_showVigGuides->value();
    const bool grid = m_showGuides->value();
    ksUpdateStageDefaults([&](KsStageDefaults& d) {
        if (!cancelled) {
            d.cropMode = aspect[0];
            d.cropModeWidth = aspect[1];
            d.cropModeHeight = aspect[2];
        }
        d.showVignettingGuides = vignettingGuides;
        d.showGrid = grid;
    });
    deleteOverlays();
    setOverlaysVisible(false);
    updateSize(lock);
    settingsToParams(lock);
    invalidate(lock);
}

// The members are plain pointers to items in the overlay list. They are reset together with it,
// because updateGuideOverlays uses every one that isn't null.
void KsCropRaster::deleteOverlays()
{
    clearOverlayItems();
    m_clipItem = nullptr;
    m_gridItem = nullptr;
    m_ellipseItems[0] = nullptr;
    m_ellipseItems[1] = nullptr;
}

// The clip rectangle comes first, so that it clips the guide circles
// after it to the image area of the canvas.
void KsCropRaster::createOverlays(int32_t section, int32_t g, int32_t w, int32_t h)
{
    if (section == 0) {
        // Overlays use canvas coordinates, where the image starts at g, g: for 4000 x 3000 that is
        // 1000, 1000 to 5000, 4000.
        auto* clip = new KsOverlayClipRect(KsRect(g, g, g + w, g + h));
        addOverlayItem(clip);
        m_clipItem = clip;
        for (KsEllipseOverlayItem*& item : m_ellipseItems) {
            // The circles start with an empty rectangle; updateGuideOverlays gives them their
            // place once they are shown.
            item = new KsEllipseOverlayItem(KsRect(), QString());
            item->setColor(QColor(0, 230, 0, 255));
            addOverlayItem(item);
        }
        return;
    }
    KsRect canvas;
    {
        KsMutexLocker locker(current()->mutex());
        canvas = m_canvas;
    }
    auto* grid = new KsGridOverlayItem(KsRect(0, 0, canvas.width(), canvas.height()), 64);
    grid->setColor(QColor(0, 0, 0, 255));
    addOverlayItem(grid);
    m_gridItem = grid;
}

// Sets the visibility of both kinds of guide, then places the circles. It works with either set of
// items, since missing ones are null.
void KsCropRaster::updateGuideOverlays(bool show, float r1, float r2)
{
    if (m_gridItem)
        m_gridItem->setVisible(show && m_guideMode == 0);
    for (KsEllipseOverlayItem* item : m_ellipseItems)
        if (item)
            item->setVisible(show && m_guideMode == 1);
    int32_t w = 0, h = 0;
    // Hidden circles aren't moved. They get their current radii with the next call that shows
    // them.
    if (!show || m_guideMode != 1 || !sourceSize(w, h))
        return;
    KsRect canvas;
    {
        KsMutexLocker locker(current()->mutex());
        canvas = m_canvas;
    }
    const int32_t cx = canvas.left, cy = canvas.top;
    // Turns the image centre into canvas coordinates by subtracting the negative canvas corner:
    // 2000 + 1000 = 3000 for a 4000 pixel wide image.
    const int32_t centreX = w / 2 - cx, centreY = h / 2 - cy;
    // Half the image diagonal, the unit of both radii. For 4000 x 3000 it is 2500, so 0.55 gives a
    // circle of radius 1375 and 0.85 one of 2125.
    const double d = std::sqrt(double(h / 2) * double(h / 2) + double(w / 2) * double(w / 2));
    const float radii[2] = {r1, r2};
    for (int i = 0; i < 2; ++i) {
        if (!m_ellipseItems[i])
            continue;
        const int32_t r = int32_t(std::floor(d * double(radii[i]) + 0.5));
        m_ellipseItems[i]->setRect(KsRect(centreX - r, centreY - r, centreX + r, centreY + r));
    }
    if (m_clipItem)
        m_clipItem->setRect(KsRect(-cx, -cy, w - cx, h - cy));
}

// --- Trained stores ------------------------------------------------------------------------

KsSmartPresetMgr::ImageInfo KsCropRaster::imageInfo() const
{
    return ksSmartPresetInfo(metadata());
}

// Takes a reference to one of the guarded caches, so the mutex is locked before the first write.
// The values a, b and c remain; clearing the valid flag is what makes a later tile search again.
void KsCropRaster::invalidateCache(LensValues& cache)
{
    KsMutexLocker locker(current()->mutex());
    cache.valid = false;
    cache.result = 3;
}

// Used after a reset or after the record view reported a change. The cache goes first, so the
// settings update that follows can't rely on the old record.
void KsCropRaster::afterRecordsChanged(bool distortion)
{
    invalidateCache(distortion ? m_distortionCache : m_vignettingCache);
    KsReadLocker lock(imageLock());
    paramToSettings(distortion ? static_cast<KsParamSpec*>(m_distortion1) : m_vigFalloff, lock);
}

// An import or a copy may have replaced the image's record: the next tile
// looks it up again instead of keeping the values found before.
void KsCropRaster::recordsReplaced(bool distortion)
{
    // Done even when the instance is off, so that switching it on later finds the new record. Only
    // the redraw depends on the instance.
    invalidateCache(distortion ? m_distortionCache : m_vignettingCache);
    if (!instanceOn(distortion ? 1 : 0))
        return;
    KsReadLocker lock(imageLock());
    invalidate(lock);
}

void KsCropRaster::onLensInfoChanged()
{
    // The records are looked up by the image's metadata, so new lens information makes both
    // results stale at once.
    invalidateCache(m_distortionCache);
    invalidateCache(m_vignettingCache);
    if (!instanceOn(0) && !instanceOn(1))
        return;
    KsReadLocker lock(imageLock());
    invalidate(lock);
}

void KsCropRaster::distTrainPreset()
{
    {
        KsReadLocker lock(imageLock());
    }
    KsVector values(3);
    {
        KsMutexLocker locker(current()->mutex());
        // Sliders run in percent while the store keeps fractions: 25 becomes 0.25.
        values = KsVector(m_fisheye->value() / 100.0f, m_distortion1->value() / 100.0f,
                          m_distortion2->value() / 100.0f);
    }
    KsDistortionPresetMgr().train(imageInfo(), values);
    // The cached result predates the record just trained, so it must not be used any longer.
    invalidateCache(m_distortionCache);
}

void KsCropRaster::distResetPreset()
{
    // The cache and the settings are touched only if the reset reports a change.
    if (KsDistortionPresetMgr().resetRecords(imageInfo()))
        afterRecordsChanged(true);
}

void KsCropRaster::distExportPresets() { KsDistortionPresetMgr().exportStore(); }

void KsCropRaster::distImportPresets()
{
    KsDistortionPresetMgr().importStore();
    recordsReplaced(true);
}

void KsCropRaster::distCopyFromOtherPreset()
{
    // Invalidates without asking whether a record was copied; at worst this costs one more lookup.
    KsDistortionPresetMgr().copyFromOther(imageInfo());
    recordsReplaced(true);
}

void KsCropRaster::distViewPreset()
{
    if (KsDistortionPresetMgr().viewRecords(imageInfo(), QStringLiteral("Lens distortion")))
        afterRecordsChanged(true);
}

void KsCropRaster::vigTrainPreset()
{
    {
        KsReadLocker lock(imageLock());
    }
    KsVector values(3);
    {
        KsMutexLocker locker(current()->mutex());
        // The radii are stored as fractions of the half diagonal, and the falloff goes through the
        // slider's own conversion, so the order is r1, r2, falloff.
        values = KsVector(m_vigR1->value() / 100.0f, m_vigR2->value() / 100.0f,
                          ksFalloffFromSlider(m_vigFalloff->value()));
    }
    KsVignettingPresetMgr().train(imageInfo(), values);
    invalidateCache(m_vignettingCache);
}

void KsCropRaster::vigResetPreset()
{
    if (KsVignettingPresetMgr().resetRecords(imageInfo()))
        afterRecordsChanged(false);
}

void KsCropRaster::vigExportPresets() { KsVignettingPresetMgr().exportStore(); }

void KsCropRaster::vigImportPresets()
{
    // The store as a whole may have changed, so the vignetting result is dropped and the tiles are
    // redrawn if the instance is on.
    KsVignettingPresetMgr().importStore();
    recordsReplaced(false);
}

void KsCropRaster::vigCopyFromOtherPreset()
{
    KsVignettingPresetMgr().copyFromOther(imageInfo());
    recordsReplaced(false);
}

void KsCropRaster::vigViewPreset()
{
    if (KsVignettingPresetMgr().viewRecords(imageInfo(), tr("Vignetting")))
        afterRecordsChanged(false);
}

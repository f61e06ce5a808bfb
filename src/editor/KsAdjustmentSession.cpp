/*
 * Runs one filter edit as a unit that can be undone: begin() stores the settings to go back to and
 * puts the raster in editing form, and finish() unwinds this. In between m_raster is set, and
 * without it opened(), finish() and the button methods do nothing. The raster's alt settings are
 * the revert point, which commitApplied() moves forward and a revert reads back.
 */
#include "editor/KsAdjustmentSession.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/viewport/KsViewport.h"
#include "raster/KsRaster.h"

KsAdjustmentSession::KsAdjustmentSession(QObject* parent) : QObject(parent) {}

KsAdjustmentSession::~KsAdjustmentSession() = default;

void KsAdjustmentSession::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    emit lockChanged(locked);
}

void KsAdjustmentSession::suspend()
{
    if (m_viewport) {
        m_viewport->suspendRendering();
        m_suspended = true;
    }
}

void KsAdjustmentSession::resume()
{
    // The flag pairs this call with an earlier suspend(), so a second resume() in a row does
    // nothing. A viewport destroyed during the session reads as null through its QPointer and is
    // skipped.
    if (m_suspended && m_viewport)
        m_viewport->resumeRendering();
    m_suspended = false;
}

void KsAdjustmentSession::clear()
{
    m_image = KsImageRef();
    m_raster = nullptr;
    m_instance = 0;
    m_savedActiveRaster = nullptr;
    m_viewport = nullptr;
}

void KsAdjustmentSession::begin(const KsImageRef& image, KsRaster* raster, int instance, KsViewport* viewport,
                                const Step& open)
{
    if (isRunning())
        throw KsEx("An adjustment is running already");
    if (!image || !raster)
        throw KsEx("Unable to locate filter for selected item");
    {
        // Comes before setLocked() and the try block, so a KsEx thrown here leaves no lock or
        // suspension to undo.
        KsReadLocker locker(image->lock());
        raster->saveBeforeSettings(-1);
        raster->setAltSettings(*raster->settings(), locker);
    }
    m_image = image;
    m_instance = instance;
    m_viewport = viewport;
    setLocked(true);
    suspend();
    try {
        {
            KsWriteLocker locker(image->lock());
            m_savedActiveRaster = image->activeRaster();
            raster->beginEditing(instance, locker);
            image->setActiveRasterUnlocked(raster);
        }
        // Set once the editing form is entered, so isRunning() is already true while open() runs.
        m_raster = raster;
        if (open)
            open();
    } catch (const KsEx&) {
        // Nothing may stay locked, suspended or in editing form; a raster
        // whose entry failed may be marked as editing already.
        {
            KsWriteLocker locker(image->lock());
            if (raster->isEditing()) {
                try {
                    raster->endEditing(true, locker);
                } catch (const KsEx&) {
                    // The first failure is the one reported.
                }
            }
            image->setActiveRaster(m_savedActiveRaster, locker);
        }
        resume();
        setLocked(false);
        clear();
        throw;
    }
}

void KsAdjustmentSession::opened()
{
    if (!isRunning())
        return;
    resume();
    emit began();
}

void KsAdjustmentSession::finish(bool revert, const Step& releaseTools, const Step& restoreView)
{
    if (!isRunning())
        return;
    suspend();
    if (releaseTools)
        releaseTools();
    // Holds a failure back until the active raster, rendering and the editor lock are restored and
    // finished() is sent; only then is it thrown on.
    std::exception_ptr failure;
    {
        KsWriteLocker locker(m_image->lock());
        try {
            if (revert)
                m_raster->setSettings(*m_raster->altSettings(), m_instance, locker);
            m_raster->endEditing(revert, locker);
        } catch (const KsEx&) {
            failure = std::current_exception();
        }
        m_image->setActiveRaster(m_savedActiveRaster, locker);
    }
    if (restoreView)
        restoreView();
    resume();
    setLocked(false);
    // Clearing before the signal lets a directly connected slot see isRunning() as false.
    clear();
    emit finished(revert);
    if (failure)
        std::rethrow_exception(failure);
}

template <class Change>
void KsAdjustmentSession::changeSettings(Change change)
{
    if (!isRunning())
        return;
    // Until opened() has run, m_suspended is true and resuming is left to it; otherwise a settings
    // change would start rendering before the panel is shown.
    const bool resumeAfter = m_viewport && !m_suspended;
    if (m_viewport)
        m_viewport->suspendRendering();
    {
        KsWriteLocker locker(m_image->lock());
        change(*m_raster, locker);
    }
    if (resumeAfter)
        m_viewport->resumeRendering();
}

// Moves the revert point: revertToApplied() and finish(true) now go back to the settings in force
// at this call.
void KsAdjustmentSession::commitApplied()
{
    if (!isRunning())
        return;
    KsWriteLocker locker(m_image->lock());
    m_raster->setAltSettings(*m_raster->settings(), locker);
    m_raster->saveBeforeSettings(m_instance);
}

void KsAdjustmentSession::revertToApplied()
{
    const int instance = m_instance;
    changeSettings(
        [instance](KsRaster& raster, KsWriteLocker& locker) { raster.setSettings(*raster.altSettings(), instance, locker); });
}

void KsAdjustmentSession::resetToDefaults()
{
    const int instance = m_instance;
    changeSettings([instance](KsRaster& raster, KsWriteLocker& locker) {
        raster.setSettings(*raster.defaultSettings(), instance, locker);
    });
}

void KsAdjustmentSession::swapBefore()
{
    const int instance = m_instance;
    changeSettings([instance](KsRaster& raster, KsWriteLocker& locker) { raster.swapBeforeSettings(instance, locker); });
}

void KsAdjustmentSession::saveBefore()
{
    if (!isRunning())
        return;
    KsReadLocker locker(m_image->lock());
    m_raster->saveBeforeSettings(m_instance);
}

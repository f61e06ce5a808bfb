#pragma once

#include "image/document/KsImage.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KsRaster;
class KsViewport;
class KsWriteLocker;

// One filter adjustment of an image, without its widgets. Beginning saves
// the filter's before and revert settings, locks the editor (lockChanged),
// suspends the viewport's rendering, puts the filter in its editing form and
// makes it the image's active raster, then runs the caller's opening step
// (the panel). A KsEx of any step undoes the steps done before it, in
// reverse, and is thrown on. Finishing puts back the settings when
// reverting, ends the editing form, restores the active raster, resumes
// rendering and unlocks, even when ending the editing form fails.
class KsAdjustmentSession : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void()>;

    explicit KsAdjustmentSession(QObject* parent = nullptr);
    ~KsAdjustmentSession() override;

    bool isRunning() const { return m_raster != nullptr; }
    bool isLocked() const { return m_locked; }
    KsRaster* raster() const { return m_raster; }
    int instance() const { return m_instance; }
    const KsImageRef& image() const { return m_image; }

    // Throws KsEx without a raster or image, or when a step fails. The
    // viewport may be null; it stays suspended until opened().
    void begin(const KsImageRef& image, KsRaster* raster, int instance, KsViewport* viewport, const Step& open);
    // The caller has shown its panel: rendering resumes; began.
    void opened();
    // Nothing unless running. releaseTools runs before the settings are put
    // back (a tool's end writes its parameter); restoreView after the
    // image's lock is given up (the viewport's lock comes first). Throws
    // the editing form's KsEx after everything is restored.
    void finish(bool revert, const Step& releaseTools = Step(), const Step& restoreView = Step());

    // The panel's buttons, each under the write lock with rendering
    // suspended where the picture changes. Nothing unless running.
    void commitApplied();
    void revertToApplied();
    void resetToDefaults();
    void swapBefore();
    void saveBefore();

signals:
    void lockChanged(bool locked);
    void began();
    void finished(bool reverted);

private:
    void setLocked(bool locked);
    void suspend();
    void resume();
    void clear();
    template <class Change>
    void changeSettings(Change change);

    KsImageRef m_image;
    KsRaster* m_raster = nullptr;
    int m_instance = 0;
    KsRaster* m_savedActiveRaster = nullptr;
    QPointer<KsViewport> m_viewport;
    bool m_suspended = false;
    bool m_locked = false;
};

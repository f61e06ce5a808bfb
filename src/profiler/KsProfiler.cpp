/*
 * Carries the editor's profiling commands to the dialogs that do the work. The profiler dialog is
 * created once by the caller and passed back in for a sensor or light source run, while the
 * profile browser and the noise inspector live only for the length of one call. Nothing is kept
 * between calls here.
 */
#include "profiler/KsProfiler.h"

#include "editor/KsEditorModule.h"
#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsProfilerDialog.h"

#include <memory>

QDialog* KsProfiler::createProfilerDialog()
{
    // Created without a parent, so the caller holds the only pointer and has to see to its
    // deletion.
    return new KsProfilerDialog;
}

// The editor module is the parent widget the dialog opens over.
void KsProfiler::profileSensor(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                               KsRasterViewer* viewer)
{
    // Another kind of dialog, or null, casts to null and the command does nothing.
    if (auto* profiler = qobject_cast<KsProfilerDialog*>(dialog))
        profiler->profileSensor(module, image.get(), source, viewer);
}

void KsProfiler::profileIlluminant(QDialog* dialog, KsEditorModule* module, const KsImageRef& image,
                                   KsRaster* source, KsRasterViewer* viewer)
{
    if (auto* profiler = qobject_cast<KsProfilerDialog*>(dialog))
        profiler->profileIlluminant(module, image.get(), source, viewer);
}

void KsProfiler::manageProfiles(QWidget* parent)
{
    auto browser = std::make_unique<KsProfileBrowser>(parent);
    browser->manageProfiles(parent);
}

bool KsProfiler::selectCameraProfile(QWidget* parent, const KsImageRef& image, const KsCameraProfile::Info& current,
                                     KsCameraProfile& profile)
{
    // Checked before the reference is dereferenced below; false tells the caller that the profile
    // was not filled.
    if (!image)
        return false;
    auto browser = std::make_unique<KsProfileBrowser>(parent);
    return browser->selectProfile(parent, *image, current, profile);
}

void KsProfiler::showNoiseProfile(QWidget* parent, const KsNoiseProfile* profile)
{
    if (!profile)
        return;
    auto inspector = std::make_unique<KsNoiseInspector>(parent);
    inspector->inspect(parent, profile);
}

#pragma once

#include "image/document/KsImage.h"
#include "processing/profiles/KsCameraProfile.h"

class KsEditorModule;
class KsNoiseProfile;
class KsRaster;
class KsRasterViewer;
class QDialog;
class QWidget;

// What the editor asks of the profiler, which sits above it. The profiler
// installs its implementation at start-up; until then the profiling
// commands are disabled. Tests install their own. GUI thread only.
class KsProfilerServices
{
public:
    virtual ~KsProfilerServices() = default;

    // The profiler dialog, created without a parent; it emits
    // finished(int) when it closes. The caller keeps it.
    virtual QDialog* createProfilerDialog() = 0;
    // Runs the dialog to create, replace or extend the sensor profile for
    // the image's ISO, on the image's source raster.
    virtual void profileSensor(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                               KsRasterViewer* viewer) = 0;
    // Runs the dialog to build a light-source profile.
    virtual void profileIlluminant(QDialog* dialog, KsEditorModule* module, const KsImageRef& image,
                                   KsRaster* source, KsRasterViewer* viewer) = 0;
    // The profile manager, modal.
    virtual void manageProfiles(QWidget* parent) = 0;
    // The camera-profile chooser: fills the profile and returns true when
    // the user chose one.
    virtual bool selectCameraProfile(QWidget* parent, const KsImageRef& image, const KsCameraProfile::Info& current,
                                     KsCameraProfile& profile) = 0;
    // The noise-profile plot, modal; nothing for a null profile.
    virtual void showNoiseProfile(QWidget* parent, const KsNoiseProfile* profile) = 0;

    // The installed services (not owned), or null; the profiler installs
    // its own at start-up (ksInstallProfiler).
    static void install(KsProfilerServices* services);
    static KsProfilerServices* installed();
};

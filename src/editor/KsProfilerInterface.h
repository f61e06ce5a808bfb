#pragma once

#include "image/KsImage.h"
#include "processing/profiles/KsCameraProfile.h"

class KsEditorModule;
class KsNoiseProfile;
class KsRaster;
class KsRasterViewer;
class QDialog;
class QWidget;

// What the editor asks of the profiler: the sensor and light-source
// profiling dialog, the camera profile manager and chooser, and the noise
// profile inspector. The profiler library sits above the editor, so it
// installs its implementation at start-up; tests install their own. With
// none installed the editor disables the commands that need it.
class KsProfilerInterface
{
public:
    virtual ~KsProfilerInterface() = default;

    // The profiling dialog: created without parent on the first call and
    // kept from then on (owned by the implementation). It emits
    // finished(int) when closed, so the editor can unlock itself and keep
    // its position.
    virtual QDialog* profilerDialog() = 0;
    // Runs the profiling dialog to create, replace or extend the sensor
    // profile for the image's ISO, from the image's source raster shown in
    // the viewer.
    virtual void profileSensor(KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                               KsRasterViewer* viewer) = 0;
    // The same for a light-source profile.
    virtual void profileLightSource(KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                                    KsRasterViewer* viewer) = 0;
    // Runs the camera profile manager modally over the parent.
    virtual void manageProfiles(QWidget* parent) = 0;
    // Runs the "Select camera profile" chooser (Auto, Builtin or an
    // installed profile) for the image whose profile is described by
    // current; fills profile and returns true when the user chose one.
    virtual bool selectCameraProfile(QWidget* parent, const KsImageRef& image, const KsCameraProfile::Info& current,
                                     KsCameraProfile& profile) = 0;
    // Shows the "Noise profile" dialog with the profile's curves modally,
    // with an "OK" button; nothing for a null profile.
    virtual void showNoiseProfile(QWidget* parent, const KsNoiseProfile* profile) = 0;

    // The installed profiler (not owned), or null.
    static void install(KsProfilerInterface* profiler);
    static KsProfilerInterface* installed();
};

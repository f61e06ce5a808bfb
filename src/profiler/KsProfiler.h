#pragma once

#include "editor/KsProfilerServices.h"

// The profiler behind the editor's profiling commands: the profiler dialog
// in its two modes, the camera profile manager and chooser and the noise
// profile inspector.
class KsProfiler : public KsProfilerServices
{
public:
    QDialog* createProfilerDialog() override;
    void profileSensor(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                       KsRasterViewer* viewer) override;
    void profileIlluminant(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* source,
                           KsRasterViewer* viewer) override;
    void manageProfiles(QWidget* parent) override;
    bool selectCameraProfile(QWidget* parent, const KsImageRef& image, const KsCameraProfile::Info& current,
                             KsCameraProfile& profile) override;
    void showNoiseProfile(QWidget* parent, const KsNoiseProfile* profile) override;
};

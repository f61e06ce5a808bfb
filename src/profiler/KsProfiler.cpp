#include "profiler/KsProfiler.h"

#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"

#include <memory>

QDialog* KsProfiler::createProfilerDialog()
{
    return nullptr;
}

void KsProfiler::profileSensor(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) {}

void KsProfiler::profileIlluminant(QDialog*, KsEditorModule*, const KsImageRef&, KsRaster*, KsRasterViewer*) {}

void KsProfiler::manageProfiles(QWidget* parent)
{
    auto browser = std::make_unique<KsProfileBrowser>(parent);
    browser->manageProfiles(parent);
}

bool KsProfiler::selectCameraProfile(QWidget* parent, const KsImageRef& image, const KsCameraProfile::Info& current,
                                     KsCameraProfile& profile)
{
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

/*
 * Loads the cached preferences first, then copies the clamped cache size and the folders into one
 * record that ksSetupProcess starts from.
 */
#include "editor/KsProcessStart.h"

#include "app/KsApplication.h"
#include "app/KsProcessSetup.h"
#include "editor/KsEditorFolders.h"

void ksStartProcess()
{
    KsApplication::loadCachedSettings();
    KsProcessSettings settings;
    settings.cacheMegabytes = ksClampCacheMegabytes(imageCacheMegabytes(), maxImageCacheMegabytes());
    settings.scratchDir = scratchDirectory();
    settings.profilesDir = profilesDirectory();
    ksSetupProcess(settings);
}

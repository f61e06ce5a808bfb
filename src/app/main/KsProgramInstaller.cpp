/*
 * Runs the installers one after another, from the lower libraries up to the bridge; only the first
 * is given the profiles folder.
 */
#include "app/main/KsProgramInstaller.h"

#include "app/KsAppInstaller.h"
#include "app/KsProcessSetup.h"
#include "bridge/jobs/KsBridgeInstaller.h"
#include "browser/KsBrowserHookInstaller.h"
#include "editor/KsEditorInstaller.h"
#include "profiler/KsProfilerInstaller.h"

void ksInstallProgram(const QString& profilesDir)
{
    ksRegisterLowerLibraries(profilesDir);
    ksInstallApplication();
    ksInstallBrowserHook();
    ksInstallEditor();
    ksInstallProfiler();
    ksInstallBridge();
}

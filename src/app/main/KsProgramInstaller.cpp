#include "app/main/KsProgramInstaller.h"

#include "app/KsAppInstaller.h"
#include "app/KsProcessSetup.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "browser/KsBrowserHookInstaller.h"
#include "editor/KsEditorInstaller.h"
#include "profiler/KsProfilerInstaller.h"

void ksInstallProgram(const QString& profilesDir)
{
    ksbInitTransactions();
    ksRegisterLowerLibraries(profilesDir);
    ksInstallApplication();
    ksInstallBrowserHook();
    ksInstallEditor();
    ksInstallProfiler();
}

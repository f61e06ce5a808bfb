#pragma once

#include <QString>

// The window-free set-up of a process that develops images: the program
// and the render tool both run it once at start, each with its own values,
// and undo it once at the end.
struct KsProcessSettings
{
    // The image cache in megabytes, already brought into range.
    int cacheMegabytes = 256;
    // The folder of the scratch file, and of the camera profiles (for
    // ksRegisterLowerLibraries).
    QString scratchDir;
    QString profilesDir;
};

// The image cache and its scratch file, the allocator limits, the global
// work pool's thread count, the processor modules and the XMP toolkit; the
// registrations and hooks follow through the installers
// (ksRegisterLowerLibraries, or the program's ksInstallProgram). Throws the
// KsEx of the step that failed.
void ksSetupProcess(const KsProcessSettings& settings);

// The installer of the lower libraries, up to the image layer: every
// registration, hook and folder they take at start-up, lowest first:
//  - the container parsers (ksRegisterFileParsers);
//  - the image readers and writers with the RAF decoder hook
//    (ksRegisterImageIO);
//  - the stage rasters with the raw raster hook (ksRegisterStageRasters);
//  - the image rasters (ksRegisterImageRasters);
//  - the libraries' and the stages' defaults records from the settings
//    store (ksLoadLibraryDefaults, ksLoadStageDefaults);
//  - the lens identification hook (ksInstallLensIdentification);
//  - the boxes of the blob store, the preset store and fatal errors;
//  - the colour profiles' folder, the lens files', the presets' and the
//    smart presets';
//  - the camera profiles' folder and the boxes of camera-profile
//    installs.
void ksRegisterLowerLibraries(const QString& profilesDir);

// The camera-profile folder given at set-up.
QString ksCameraProfilesFolder();

// The stored cache size brought into [256, maximum] (256 when the maximum
// is smaller); a value that had to change is logged.
int ksClampCacheMegabytes(int stored, int maximum);

// The scratch file's path in its folder.
QString ksScratchFilePath(const QString& scratchDir);

// Stops the work pools, deletes the registered process-wide QObjects (the
// image manager with its open images among them), removes the image cache
// and its scratch file, deletes the other registered objects last first,
// and ends the XMP toolkit. The cache's memory regions are left to the
// process's end, which this call is. Safe to call when set-up did not run or stopped half way.
void ksTeardownProcess();

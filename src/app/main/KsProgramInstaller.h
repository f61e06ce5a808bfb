#pragma once

#include <QString>

// Every hook, registry and preference push of the program, installed once
// at start-up, one library's installer a line, lowest layer first:
//  - the lower libraries up to the image layer (ksRegisterLowerLibraries):
//    the container parsers, the image readers and writers with the RAF
//    decoder, the stage and image rasters, lens identification, the boxes
//    of the blob and preset stores, of camera-profile installs and of
//    fatal errors, and the folders of the colour profiles, lens files,
//    presets, smart presets and camera profiles;
//  - the application shell (ksInstallApplication): the main window's
//    screen for display scaling, the widget kit's shell hook, and the
//    shadow XMP and DNG sidecar preferences of the metadata record;
//  - the browser (ksInstallBrowserHook): the image layer's browser hook;
//  - the editor (ksInstallEditor): the image manager's settings chooser;
//  - the profiler (ksInstallProfiler): the editor's profiling services;
//  - the bridge (ksInstallBridge): the transaction registry, the maker of
//    the filter plug-in's session and the filter source raster.
// A library that adds hooks adds its installer here in its place.
void ksInstallProgram(const QString& profilesDir);

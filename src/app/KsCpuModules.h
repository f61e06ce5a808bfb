#pragma once

#include <QString>

class KsLibrary;

// Loads the optional processor-specific conversion modules once at
// start-up, before any work thread runs, and logs which ones loaded. Only
// processors with both AVX and F16C try them; a module that is missing or
// fails to load leaves the built-in routines in place.
void ksLoadCpuModules();

// Loads the module `name` (from the program's folder) into the holder when
// it holds none yet, adding "name " to the loaded list, then resolves the
// conversion routines with the suffix. A failure is logged and skipped.
void ksLoadCpuModule(const QString& name, KsLibrary& holder, const QString& suffix, QString& loaded);

// The file name of a module on this platform.
QString ksCpuModuleFileName(const QString& name);

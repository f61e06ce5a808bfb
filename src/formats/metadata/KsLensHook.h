#pragma once

#include <QStringList>

#include <functional>

class KsMetadata;

// The lens tables live in a library above the metadata record; it installs
// its identification here at start-up (ksInstallLensIdentification), so
// that loading resolves the lens without this library knowing the tables.

// The candidate lens names of a record and whether the user resolved them.
using KsLensIdentifyHook = std::function<QStringList(const KsMetadata& metadata, bool& userResolved)>;

// Null uninstalls. Install before loading starts; the hook is read
// without a lock. The lens library installs it at start-up
// (ksInstallLensIdentification, from ksRegisterLowerLibraries).
void ksSetLensIdentifyHook(const KsLensIdentifyHook& hook);

// What the installed hook answers; no candidates while none is installed.
QStringList ksIdentifyLens(const KsMetadata& metadata, bool& userResolved);

/*
 * Loads the modules that hold processor-specific pixel conversion routines and logs the outcome.
 * ksLoadCpuModules checks the processor first, then calls ksLoadCpuModule once for each pair of
 * module and suffix. The static holders carry a loaded module from one call to the next, and a
 * shared string gathers the names for the closing log line.
 */
#include "app/KsCpuModules.h"

#include "core/KsEx.h"
#include "core/KsLibrary.h"
#include "core/KsMessageLog.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsPixelConverters.h"

QString ksCpuModuleFileName(const QString& name)
{
    return KsLibrary::programFolder() + QStringLiteral("/") + name + QStringLiteral("64.so");
}

void ksLoadCpuModule(const QString& name, KsLibrary& holder, const QString& suffix, QString& loaded)
{
    try {
        if (!holder.isLoaded()) {
            holder.load(ksCpuModuleFileName(name));
            loaded += name + QStringLiteral(" ");
        }
        // Runs even when an earlier call filled the holder, which is how one module serves two
        // suffixes.
        ksResolvePixelConverters(holder, suffix);
    } catch (const KsEx& ex) {
        KsMessageLog::warning(QStringLiteral("Failed to load library %1: %2").arg(name, ex.message()));
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Failed to load library %1: Unspecified reason").arg(name));
    }
}

void ksLoadCpuModules()
{
    // Loaded modules stay loaded until the process ends.
    static KsLibrary avx1;
    static KsLibrary f16c;
    QString loaded;
    const KsCpuFeatures& features = ksCpuFeatures();
    if (features.avx && features.f16c) {
        ksLoadCpuModule(QStringLiteral("SVTurboAVX1"), avx1, QStringLiteral("_avx1"), loaded);
        ksLoadCpuModule(QStringLiteral("SVTurboAVX1"), avx1, QStringLiteral("_sse2"), loaded);
        ksLoadCpuModule(QStringLiteral("SVTurboF16C"), f16c, QStringLiteral("_f16c"), loaded);
    }
    KsMessageLog::info(QStringLiteral("CPU-specific modules loaded: %1")
                           .arg(loaded.isEmpty() ? QStringLiteral("[None]") : loaded));
}

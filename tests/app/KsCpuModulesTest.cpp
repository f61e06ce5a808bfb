/*
 * Runs the module loader where no processor-specific library is present and checks what it leaves
 * behind: the shared converter pointers stay as they were and the message log tells what happened.
 * Both tests clear the shared log first, so the text they search comes from their own load.
 */
#include "app/KsCpuModules.h"
#include "core/KsLibrary.h"
#include "core/KsMessageLog.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsPixelConverters.h"

#include <gtest/gtest.h>

// No processor-specific module ships with the program here: start-up keeps
// the built-in routines and says so in the log.
TEST(KsCpuModules, MissingModulesKeepTheBuiltInRoutines)
{
    ksResetPixelConverters();
    // Taken after the reset and before the load, so the copy holds the built-in pointers.
    const KsPixelConverterSlots before = ksPixelConverters;
    KsMessageLog::clear();
    ksLoadCpuModules();
    const QString log = KsMessageLog::instance()->text();
    EXPECT_TRUE(log.contains(QStringLiteral("CPU-specific modules loaded: [None]"))) << log.toStdString();
    if (ksCpuFeatures().avx && ksCpuFeatures().f16c) {
        EXPECT_TRUE(log.contains(QStringLiteral("Failed to load library SVTurboF16C"))) << log.toStdString();
    }
    EXPECT_EQ(before.px_convert16To32, ksPixelConverters.px_convert16To32);
    EXPECT_EQ(before.px_convert32To16Carefully, ksPixelConverters.px_convert32To16Carefully);
}

TEST(KsCpuModules, ModulesComeOnlyFromTheProgramFolder)
{
    EXPECT_EQ(KsLibrary::programFolder() + QStringLiteral("/SVTurboAVX1" "64.so"),
              ksCpuModuleFileName(QStringLiteral("SVTurboAVX1")));
    KsLibrary holder;
    QString loaded;
    KsMessageLog::clear();
    // The name leads out of the program folder, so the load must fail and leave both holder and
    // loaded empty.
    ksLoadCpuModule(QStringLiteral("../elsewhere/evil"), holder, QStringLiteral("_sse2"), loaded);
    EXPECT_FALSE(holder.isLoaded());
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Failed to load library")));
}

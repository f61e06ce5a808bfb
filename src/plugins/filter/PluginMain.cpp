#include "bridge/protocol/KsbTransactionRegistry.h"
#include "plugins/common/KsbCpuProbe.h"
#include "plugins/common/KsbEntryPoint.h"
#include "plugins/common/KsbMessageSinkScope.h"
#include "plugins/filter/KsbFilterPlugin.h"
#include "plugins/host/KshPluginProperties.h"

#define KSB_EXPORT __attribute__((visibility("default")))

extern "C" {

// What the host reads before it calls the plug-in.
KSB_EXPORT extern const KshPluginProperties SorvanePluginProperties;
const KshPluginProperties SorvanePluginProperties = {
    KSH_PROPERTIES_SIGNATURE,
    KSH_PROPERTIES_VERSION,
    KSH_KIND_FILTER,
    "Sorvane Filter Plugin...",
    "Ardenfield",
    1,
    0,
    "PluginMain",
    KSH_MODE_RGB,
    "in (PSHOP_ImageMode, RGBMode, RGB48Mode, RGB96Mode)",
    2000000,
    2000000,
    1,
    KSH_FOURCC('g', 'z', 'Q', 'd'),
    KSH_FOURCC('g', 'z', 'Q', 'd'),
    "sorvaneFilterPluginAc7e1f",
};

KSB_EXPORT void PluginMain(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result);

} // extern "C"

namespace {

// The processor probe sets the byte streams' alignment once, when the
// library is loaded.
__attribute__((constructor)) void probeProcessorOnLoad()
{
    ksbDetectCpu();
}

// One call: the plug-in object stays in the slot while a run goes on and
// is deleted after About, after Finish and after any failure.
void runFilterCall(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result)
{
    ksbInitTransactions();
    if (!data) {
        if (result)
            *result = kshOtherFailure;
        return;
    }
    const KsbMessageSinkScope sink(ksbCallPlatform<KshFilterRecord>(selector == kshFilterAbout, record));
    auto* plugin = ksbPluginForCall<KsbFilterPlugin>(selector, record, data, result);
    if (plugin->setCall(selector, record, data, result) && plugin->dispatch()) {
        if (result)
            *result = int16_t(plugin->result());
        if (plugin->result() == 0 && selector != kshFilterAbout && selector != kshFilterFinish)
            return;
    } else if (result && *result == 0) {
        *result = kshOtherFailure;
    }
    ksbDeletePluginInSlot<KsbFilterPlugin>(data);
}

} // namespace

void PluginMain(int16_t selector, KshFilterRecord* record, intptr_t* data, int16_t* result)
{
    ksbRunEntryCall(result, [&] { runFilterCall(selector, record, data, result); });
}
